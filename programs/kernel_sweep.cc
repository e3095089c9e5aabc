// kernel_sweep.cc - the kernel sweep program.
//
// Provides main: creates "zmm.dat" in the working directory with its header
// line, then for the 32 shapes L.L.(L m).(L m) x Ls (L = 4, 8, .., 32 outermost,
// then m = 1, 2, then Ls = 8, 16) prints the shape and runs one bench step
// (kernel_sweep.h): the even-to-odd hopping term timed with the portable
// kernels and with the optimised entry, and the norm of their difference.
//
// Options: the library's only; the shapes are fixed.
//
// Exit status: 1 when the two kernels disagreed on any shape (each such
// shape has its Error line), else 2 when any shape was skipped for lack of
// memory (each has its Warning line), else 0; those lines go to standard
// error when their stream is disabled or standard output does not take
// them. A "zmm.dat" that cannot be created or written gives one Warning line
// with the reason (where "--log" puts it); the sweep goes on without it. It
// is opened without waiting, so a FIFO that nobody reads is one such file.
// A report that cannot be written to standard output (a full device, a
// closed descriptor) stops the sweep before its next shape: one line on
// standard error with the system's reason, exit 1.
#include <fcntl.h>
#include <unistd.h>

#include <ext/stdio_filebuf.h>

#include <cerrno>
#include <cstring>
#include <iostream>
#include <string>
#include <vector>

#include "Init.h"
#include "Log.h"
#include "ProgramOutput.h"
#include "StandardStreams.h"
#include "kernel_sweep.h"

namespace {

const char *const kProgram = "kernel_sweep";

// One Warning line for the results file, the first time it fails.
void warnResultsFile(bool &warned, const char *what, int error) {
  if (warned) return;
  warned = true;
  std::cout << Tessel::TesselLogWarning << kProgram << ": " << what << " (" << std::strerror(error)
            << "); the sweep goes on without it" << std::endl;
}

// "zmm.dat" opened for writing, created or truncated, without waiting for
// a reader when it is a FIFO (which then fails at once with ENXIO); writes
// block as usual afterwards. -1, with errno, when it cannot be opened.
int openResultsFile() {
  const int fd = open("zmm.dat", O_WRONLY | O_CREAT | O_TRUNC | O_NONBLOCK | O_CLOEXEC, 0666);
  if (fd >= 0) fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) & ~O_NONBLOCK);
  return fd;
}

// True, with the line on standard error, when the report can no longer be written.
bool reportLost() {
  std::string reason;
  if (!Tessel::TesselStandardOutputFailed(reason)) return false;
  ProgramOutput::lostOutput(kProgram, reason, "the sweep stops");
  return true;
}

} // namespace

int main(int argc, char **argv) {
  using namespace Tessel;
  using KernelSweep::BenchOutcome;

  Tessel_init(&argc, &argv);
  // Before the results file is opened: it would take a closed output's place.
  if (reportLost()) return 1;

  bool warned = false;
  const int fd = openResultsFile();
  if (fd < 0) warnResultsFile(warned, "cannot create zmm.dat in the working directory", errno);
  // The stream owns the descriptor (closed with it); without one it takes nothing.
  __gnu_cxx::stdio_filebuf<char> file(fd, std::ios::out);
  std::ostream results(&file);
  results << "#V Ls Lxy Lzt C++ Asm OMP L1 " << std::endl;
  if (file.is_open() && !results) warnResultsFile(warned, "cannot write zmm.dat", errno);

  bool mismatch = false;
  bool skipped = false;
  for (int L = 4; L < 33; L += 4) {
    for (int m = 1; m < 3; m++) {
      for (int Ls = 8; Ls < 17; Ls += 8) {
        if (reportLost()) return 1;
        std::vector<int> latticeSize = {L, L, L * m, L * m};
        std::cout << L << "x" << latticeSize[1] << "x" << latticeSize[2] << "x" << latticeSize[3]
                  << "x" << Ls << std::endl;
        const BenchOutcome outcome = KernelSweep::bench(results, latticeSize, Ls);
        if (outcome == BenchOutcome::Mismatch) mismatch = true;
        if (outcome == BenchOutcome::Skipped) skipped = true;
      }
    }
  }

  const bool opened = file.is_open();
  errno = 0;
  if (opened && file.close() == nullptr) warnResultsFile(warned, "cannot write zmm.dat", errno);
  if (reportLost()) return 1;
  if (mismatch) return 1;
  if (skipped) return 2;
  return 0;
}
