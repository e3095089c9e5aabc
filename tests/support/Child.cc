// Child.cc - forked-child runner (see Child.h).
#include "support/Child.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iostream>
#include <limits>

namespace {

// Reads the monotonic clock, so a change of the system time can't move a deadline built on it.
double MonotonicSeconds() {
  struct timespec ts;
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return (double)ts.tv_sec + 1e-9 * (double)ts.tv_nsec;
}

// Runs body in the forked child (pid 0) with descriptors 1 and 2 on the
// write ends out[1] and err[1]; does not return there.
[[noreturn]] void RunBody(const std::function<void()> &body, const int out[2], const int err[2]) {
  dup2(out[1], STDOUT_FILENO);
  dup2(err[1], STDERR_FILENO);
  close(out[0]);
  close(out[1]);
  close(err[0]);
  close(err[1]);
  body();
  std::cout.flush();
  std::fflush(nullptr);
  _exit(0);
}

// The parent's side: reads the read ends outFd and errFd to the end (or kills
// the child once stopWhen holds or at the deadline), then waits for it.
void Collect(pid_t pid, int outFd, int errFd,
             const std::function<bool(const std::string &)> &stopWhen, double deadline,
             ChildResult &r) {
  pollfd fds[2] = {{outFd, POLLIN, 0}, {errFd, POLLIN, 0}};
  std::string *sinks[2] = {&r.out, &r.err};
  int open = 2;
  while (open > 0) {
    const double left = deadline - MonotonicSeconds();
    if (left <= 0 || (stopWhen && stopWhen(r.out))) {
      kill(pid, SIGKILL);
      r.stopped = true;
      break;
    }
    if (poll(fds, 2, std::isinf(left) ? -1 : (int)(left * 1000) + 1) <= 0) continue;
    for (int i = 0; i < 2; i++) {
      if (fds[i].fd < 0 || !(fds[i].revents & (POLLIN | POLLHUP | POLLERR))) continue;
      char buf[4096];
      const ssize_t n = read(fds[i].fd, buf, sizeof(buf));
      if (n > 0) {
        sinks[i]->append(buf, size_t(n));
      } else if (!(n < 0 && errno == EINTR)) {
        close(fds[i].fd);
        fds[i].fd = -1;
        open--;
      }
    }
  }
  for (pollfd &f : fds)
    if (f.fd >= 0) close(f.fd);
  waitpid(pid, &r.status, 0);
}

// The child is blocked in write(2) on its standard output: /proc/PID/syscall
// gives the number of the system call a sleeping task is in, then its
// arguments in hexadecimal, the descriptor first ("running" otherwise).
bool BlockedWritingStandardOutput(pid_t pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/syscall");
  long number = -1;
  std::string fd;
  return (in >> number >> fd) && number == SYS_write && fd == "0x1";
}

bool Ended(pid_t pid) {
  siginfo_t info;
  std::memset(&info, 0, sizeof(info));
  return waitid(P_PID, id_t(pid), &info, WEXITED | WNOHANG | WNOWAIT) == 0 && info.si_pid == pid;
}

// Forks a child that runs body with the write ends of out and err as its
// standard output and error; the parent keeps the read ends.
pid_t StartChild(const std::function<void()> &body, int out[2], int err[2]) {
  std::cout.flush();
  std::fflush(nullptr);
  const pid_t pid = fork();
  if (pid < 0) std::abort();
  if (pid == 0) RunBody(body, out, err);
  close(out[1]);
  close(err[1]);
  return pid;
}

} // namespace

ChildResult RunInChild(const std::function<void()> &body) {
  // An infinite limit keeps the time left infinite, so poll waits without a timeout; the null
  // stopWhen is skipped.
  return RunInChild(body, nullptr, std::numeric_limits<double>::infinity());
}

ChildResult RunInChild(const std::function<void()> &body,
                       const std::function<bool(const std::string &)> &stopWhen, double seconds) {
  ChildResult r;
  int out[2], err[2];
  if (pipe(out) != 0 || pipe(err) != 0) std::abort();
  const pid_t pid = StartChild(body, out, err);
  Collect(pid, out[0], err[0], stopWhen, MonotonicSeconds() + seconds, r);
  return r;
}

ChildResult RunInChildOnFullOutput(const std::function<void()> &body,
                                   const std::function<void(pid_t)> &whileBlocked) {
  ChildResult r;
  int out[2], err[2];
  if (pipe(out) != 0 || pipe(err) != 0) std::abort();
  // One page, filled without waiting: any write the child makes blocks.
  if (fcntl(out[1], F_SETPIPE_SZ, 4096) < 0 || fcntl(out[1], F_SETFL, O_WRONLY | O_NONBLOCK) < 0)
    std::abort();
  size_t filled = 0;
  while (write(out[1], ".", 1) == 1) filled++;
  if (errno != EAGAIN || fcntl(out[1], F_SETFL, O_WRONLY) < 0) std::abort();
  const pid_t pid = StartChild(body, out, err);
  const double deadline = MonotonicSeconds() + 60;
  const struct timespec pause = {0, 1000000};
  for (;;) {
    if (BlockedWritingStandardOutput(pid)) {
      whileBlocked(pid);
      break;
    }
    if (Ended(pid)) break;
    if (MonotonicSeconds() >= deadline) {
      kill(pid, SIGKILL);
      r.stopped = true;
      break;
    }
    nanosleep(&pause, nullptr);
  }
  Collect(pid, out[0], err[0], nullptr, deadline, r);
  r.out.erase(0, std::min(filled, r.out.size()));
  return r;
}

const std::vector<LostOutput> &LostOutputs() {
  static const std::vector<LostOutput> outputs = {
      {"a full device",
       [] {
         const int fd = open("/dev/full", O_WRONLY);
         if (fd < 0 || dup2(fd, STDOUT_FILENO) < 0) _exit(126);
         close(fd);
       },
       std::strerror(ENOSPC)},
      {"closed", [] { close(STDOUT_FILENO); }, std::strerror(EBADF)}};
  return outputs;
}
