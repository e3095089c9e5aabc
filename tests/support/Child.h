// Child.h - run a piece of code in a forked child and collect what it wrote.
//
// Provides:
//   ChildResult { std::string out, err; int status; }
//     out/err: everything the child wrote to standard output / standard error;
//     status: the raw wait status (use WIFEXITED, WEXITSTATUS, WIFSIGNALED).
//   RunInChild(body)
//     forks; the child points descriptors 1 and 2 at pipes, runs body, flushes
//     and ends with _exit(0) if body returns. The parent reads both pipes to
//     the end and waits. Process-wide state the child changes (start-up, log
//     configuration, signal actions) stays in the child.
#pragma once

#include <functional>
#include <string>

struct ChildResult {
  std::string out;
  std::string err;
  int status = 0;
};

ChildResult RunInChild(const std::function<void()> &body);
