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
//   LostOutput { name, inChild, reason }, LostOutputs()
//     For a child's body, run before the code under test: standard output on
//     a full device (/dev/full) or closed; reason is the system's text for
//     the write that fails there ("No space left on device", "Bad file
//     descriptor").
#pragma once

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

struct LostOutput {
  const char *name;
  std::function<void()> inChild;
  std::string reason;
};

const std::vector<LostOutput> &LostOutputs();
