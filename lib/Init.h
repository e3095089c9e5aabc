// Init.h - library start-up, command-line options and the crash reporter.
//
// Provides (all in namespace Tessel):
//   Tessel_init(int* argc, char*** argv)
//       Start-up; call once, first in main, before any log line. Gives a
//       closed descriptor 0 or 2 /dev/null and watches standard output for
//       failed writes (StandardStreams.h), reads the arguments (changes
//       neither count nor vector), starts the stop-watch, configures the log
//       streams (default Error,Warning,Message,Performance, or the list after
//       "--log"), handles "--help" (help text, exit 0; when standard output
//       does not take it, one line "<program>: cannot write the help text to
//       standard output (<reason>)" on standard error and exit 1),
//       "--debug-signals", "--dslash-opt", "--lebesgue", "--cacheblocking",
//       parses the default extents and process layout, prints the
//       decomposition report under "--decomposition", then the banner.
//       A payload the library cannot use ("--threads", "--tessel", "--mpi",
//       "--cacheblocking") is refused, before anything else is printed for
//       its option (so "--threads x" gives no warning), with one line naming
//       option and payload
//       (Error stream; standard error when that stream is disabled or
//       standard output does not take the line) and exit status 1. The
//       line shows at most 64 bytes of the payload, in double quotes,
//       bytes outside printable ASCII and the quote and backslash as \xNN;
//       a longer payload is cut, followed by "..." and its
//       length ("... (100000 bytes)"). "--cacheblocking" takes four block
//       sizes of at least 1, or any list whose first entry is 0 (the
//       bit-interleaved order, which reads nothing after the 0).
//   Tessel_finalize()                 nothing to release with one process.
//   TesselDefaultLatt(), TesselDefaultMpi()
//       the default lattice extents and process layout parsed by Tessel_init
//       (empty before it).
//   TesselDefaultSimd(dimensions, nn)
//       default SIMD layout for nn lanes: from the last dimension down, 2 per
//       dimension while lanes remain, then 1. nn must be a power of two (a
//       count below 1 or not a power of two is refused: one line "Tessel:
//       TesselDefaultSimd refused: ..." on standard error, then a failed
//       check) that fits in 2 lanes per dimension (a larger one is refused
//       with such a line, then the check "nn==1", "Init" line 75).
//   TesselCmdOptionExists(begin, end, option)   some argument equals option.
//   TesselCmdOptionPayload(begin, end, option)  the argument after the first
//       match, verbatim; "" when absent or last.
//   TesselCmdOptionCSL(list, out)        out = the pieces of list between
//       commas, the last piece always (so "" gives one empty entry).
//   TesselCmdOptionIntVector(text, out)  out = the whole numbers of text, each
//       optionally followed by one punctuation character; stops at the first
//       thing that is not a number.
//   TesselCmdVectorIntToString(v)        each entry followed by one blank.
//   TesselParseLayout(argv, argc, latt, mpi)
//       latt = {8,8,8,8} or "--tessel", mpi = {1,1,1,1} or "--mpi"; handles
//       "--threads" (one number, then a warning; the count stays 1) and
//       "--cores"; refuses unusable payloads as Tessel_init does.
//   Tessel_debug_handler_init()
//       installs Tessel_sa_signal_handler for SIGSEGV, then SIGTRAP (mask
//       SIGSEGV and SIGTRAP, SA_SIGINFO | SA_ONSTACK); returns the result of
//       the second sigaction. Gives the calling thread an alternate signal
//       stack for the report (so that a stack overflow is reported) unless it
//       has one enabled, which is kept.
//   Tessel_sa_signal_handler(sig, info, context)
//       writes the crash report (signal, address, code, instruction pointer,
//       17 registers, back-trace of at most 256 frames, each frame
//       "file(symbol+0xoffset)[0xaddress]") to standard output with
//       async-signal-safe calls; when standard output does not take all of
//       it (closed, full, a pipe without reader), the whole report goes to
//       standard error as well. SIGPIPE, SIGSEGV and SIGTRAP are blocked
//       while it runs (the two caught ones by the installation's mask, and
//       by the handler itself for an installation of the program's own), so
//       no second signal cuts the report short and the process always ends
//       with status 128 + sig. Does not return.
//   Tessel_quiesce_nodes(), Tessel_unquiesce_nodes()  nothing with one process.
//   Tessel_backtrace_buffer  the 256 return addresses of a crash report.
#pragma once

#include <csignal>
#include <string>
#include <vector>

namespace Tessel {

void Tessel_init(int *argc, char ***argv);
void Tessel_finalize();

const std::vector<int> &TesselDefaultLatt();
const std::vector<int> &TesselDefaultMpi();
std::vector<int> TesselDefaultSimd(int dimensions, int nn);

bool TesselCmdOptionExists(char **begin, char **end, const std::string &option);
std::string TesselCmdOptionPayload(char **begin, char **end, const std::string &option);
void TesselCmdOptionCSL(std::string list, std::vector<std::string> &out);
void TesselCmdOptionIntVector(std::string &text, std::vector<int> &out);
std::string TesselCmdVectorIntToString(const std::vector<int> &v);

void TesselParseLayout(char **argv, int argc, std::vector<int> &latt, std::vector<int> &mpi);

int Tessel_debug_handler_init();
void Tessel_sa_signal_handler(int sig, siginfo_t *si, void *ptr);

void Tessel_quiesce_nodes();
void Tessel_unquiesce_nodes();

extern void *Tessel_backtrace_buffer[256];

} // namespace Tessel
