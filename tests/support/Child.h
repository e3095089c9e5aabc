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
#pragma once

#include <functional>
#include <string>

struct ChildResult {
  std::string out;
  std::string err;
  int status = 0;
  bool stopped = false;
};

ChildResult RunInChild(const std::function<void()> &body);
ChildResult RunInChild(const std::function<void()> &body,
                       const std::function<bool(const std::string &)> &stopWhen, double seconds);
