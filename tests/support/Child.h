// Child.h - run a piece of code in a forked child and collect what it wrote.
//
// Provides:
//   ChildResult { std::string out, err; int status; bool stopped; }
//     out/err: everything the child wrote to standard output / standard error;
//     status: the raw wait status (use WIFEXITED, WEXITSTATUS, WIFSIGNALED);
//     stopped: the child was killed by the stop condition or the time limit
//     (status is then SIGKILL's).
//   RunInChild(body)
//     forks; the child points descriptors 1 and 2 at pipes, runs body, flushes
//     and ends with _exit(0) if body returns. The parent reads both pipes to
//     the end and waits. Process-wide state the child changes (start-up, log
//     configuration, signal actions) stays in the child.
//   RunInChild(body, stopWhen, seconds)
//     The same, except that the child is killed (SIGKILL) once stopWhen(its
//     standard output so far) holds, or after `seconds`.
//   RunInChildOnFullOutput(body, whileBlocked)
//     As RunInChild(body), except that the child's standard output is a pipe
//     of one page that is already full when the child starts, and that the
//     parent reads nothing until the child is blocked in write(2) on it
//     (as /proc/PID/syscall shows):
//     whileBlocked(child's pid) then runs in the parent, and both pipes are
//     read to the end. out holds what the child wrote, without the bytes
//     that filled the pipe. A child that ends without blocking there is not
//     given to whileBlocked; one that neither blocks nor ends within 60
//     seconds is killed (stopped).
//   LostOutput { name, inChild, reason }, LostOutputs()
//     For a child's body, run before the code under test: standard output on
//     a full device (/dev/full) or closed; reason is the system's text for
//     the write that fails there ("No space left on device", "Bad file
//     descriptor").
#pragma once

#include <sys/types.h>

#include <functional>
#include <string>
#include <vector>

struct ChildResult {
  std::string out;
  std::string err;
  int status = 0;
  bool stopped = false;
};

ChildResult RunInChild(const std::function<void()> &body);
ChildResult RunInChild(const std::function<void()> &body,
                       const std::function<bool(const std::string &)> &stopWhen, double seconds);
ChildResult RunInChildOnFullOutput(const std::function<void()> &body,
                                   const std::function<void(pid_t)> &whileBlocked);

struct LostOutput {
  const char *name;
  std::function<void()> inChild;
  std::string reason;
};

const std::vector<LostOutput> &LostOutputs();
