// StandardStreams.h - the process's standard descriptors and whether its
// standard output took what was written to it.
//
// Provides (namespace Tessel):
//   TesselOpenStandardDescriptors()
//       A closed descriptor 0 gets /dev/null for reading, a closed 2 /dev/null
//       for writing, as the standard tools do, so that no file the program
//       opens later takes their numbers (and, on 2, the text meant for
//       standard error). Descriptor 1 is left as it is, closed or not.
//       Called first by start-up.
//   TesselWatchStandardOutput()
//       Puts a pass-through buffer in front of std::cout's that records the
//       system's reason (errno) of the first write or flush to standard
//       output that fails; later calls change nothing. Called by start-up.
//   TesselStandardOutputOpen()
//       Descriptor 1 is open.
//   TesselStandardOutputFailed(reason)
//       Flushes std::cout and the C library's stdout; true when either has
//       failed to write, now or before, or descriptor 1 is closed. reason is
//       then the system's text for the first failed write when it is known
//       (TesselWatchStandardOutput), else for the failed flush, else "an
//       earlier write failed".
//   TesselStandardErrorLine(text)
//       text and a newline on std::cerr in one write, flushed.
//   TesselQuotedText(text)
//       text as a refusal line repeats what was typed: in double quotes, at
//       most 64 bytes of it, each byte outside printable ASCII (and the quote
//       and the backslash, which would make it ambiguous) as \xNN; a longer
//       text is cut, followed by "..." and its length. Keeps such a line one
//       short line of plain text whatever was typed.
#pragma once

#include <string>

namespace Tessel {

void TesselOpenStandardDescriptors();
void TesselWatchStandardOutput();
bool TesselStandardOutputOpen();
bool TesselStandardOutputFailed(std::string &reason);
void TesselStandardErrorLine(const std::string &text);
std::string TesselQuotedText(const std::string &text);

} // namespace Tessel
