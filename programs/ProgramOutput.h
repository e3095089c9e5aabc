// ProgramOutput.h - a report that cannot be written is a failure of the run,
// not a success: the programs check their standard output
// (TesselStandardOutputFailed, StandardStreams.h) and say so on standard
// error, as the standard command-line tools do.
//
// Provides (namespace ProgramOutput):
//   lostOutput(program, reason, consequence)
//                             writes one line on standard error: program,
//                             ": cannot write the report to standard output (",
//                             reason, ")", and "; " consequence when not
//                             empty; returns the exit status 1.
#pragma once

#include <string>

#include "StandardStreams.h"

namespace ProgramOutput {

inline int lostOutput(const char *program, const std::string &reason,
                      const std::string &consequence = "") {
  std::string line =
      std::string(program) + ": cannot write the report to standard output (" + reason + ")";
  if (!consequence.empty()) line += "; " + consequence;
  Tessel::TesselStandardErrorLine(line);
  return 1;
}

} // namespace ProgramOutput
