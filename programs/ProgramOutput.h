// ProgramOutput.h - a report that cannot be written is a failure of the run,
// not a success: the programs check their standard output and say so on
// standard error, as the standard command-line tools do.
//
// Provides (namespace ProgramOutput):
//   standardOutputOpen()      descriptor 1 is open. Asked before a program
//                             opens a file, which would otherwise take the
//                             closed descriptor's place and the report.
//   standardOutputFailed(reason)
//                             flushes std::cout and the C library's stdout;
//                             true when either has failed to write, now or
//                             before; reason is then the system's text for
//                             the failure when one is known, else a general one.
//   lostOutput(program, reason, consequence)
//                             writes one line on standard error: program,
//                             ": cannot write the report to standard output (",
//                             reason, ")", and "; " consequence when not
//                             empty; returns the exit status 1.
#pragma once

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <iostream>
#include <string>

namespace ProgramOutput {

inline bool standardOutputOpen() { return fcntl(STDOUT_FILENO, F_GETFL) != -1 || errno != EBADF; }

inline bool standardOutputFailed(std::string &reason) {
  if (!standardOutputOpen()) {
    reason = std::strerror(EBADF);
    return true;
  }
  errno = 0;
  std::cout.flush();
  int error = errno;
  if (std::fflush(stdout) != 0)
    error = errno;
  if (std::cout && !std::ferror(stdout))
    return false;
  reason = error ? std::strerror(error) : "an earlier write failed";
  return true;
}

inline int lostOutput(const char *program, const std::string &reason,
                      const std::string &consequence = "") {
  std::string line =
      std::string(program) + ": cannot write the report to standard output (" + reason + ")";
  if (!consequence.empty())
    line += "; " + consequence;
  line += "\n";
  std::fputs(line.c_str(), stderr);
  std::fflush(stderr);
  return 1;
}

} // namespace ProgramOutput
