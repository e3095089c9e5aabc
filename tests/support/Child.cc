// Child.cc - forked-child runner (see Child.h).
#include "support/Child.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <limits>

namespace {

double MonotonicSeconds() {
  struct timespec ts;
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return (double)ts.tv_sec + 1e-9 * (double)ts.tv_nsec;
}

} // namespace

ChildResult RunInChild(const std::function<void()> &body) {
  return RunInChild(body, nullptr, std::numeric_limits<double>::infinity());
}

ChildResult RunInChild(const std::function<void()> &body,
                       const std::function<bool(const std::string &)> &stopWhen, double seconds) {
  ChildResult r;
  int out[2], err[2];
  if (pipe(out) != 0 || pipe(err) != 0) std::abort();
  std::cout.flush();
  std::fflush(nullptr);
  pid_t pid = fork();
  if (pid < 0) std::abort();
  if (pid == 0) {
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
  close(out[1]);
  close(err[1]);
  const double deadline = MonotonicSeconds() + seconds;
  pollfd fds[2] = {{out[0], POLLIN, 0}, {err[0], POLLIN, 0}};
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
