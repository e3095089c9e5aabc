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
// memory (each has its Warning line), else 0. A "zmm.dat" that cannot be
// created or written gives one Warning line with the reason; the sweep goes
// on without it. A report that cannot be written to standard output (a full
// device, a closed descriptor) stops the sweep before its next shape: one
// line on standard error, exit 1.
#include <cerrno>
#include <cstring>
#include <fstream>
#include <iostream>
#include <string>
#include <vector>

#include "Init.h"
#include "Log.h"
#include "ProgramOutput.h"
#include "kernel_sweep.h"

namespace {

const char *const kProgram = "kernel_sweep";

// One Warning line for the results file, the first time it fails.
void warnResultsFile(bool &warned, const char *what, int error) {
  if (warned)
    return;
  warned = true;
  std::cout << Tessel::TesselLogWarning << kProgram << ": " << what << " ("
            << std::strerror(error) << "); the sweep goes on without it" << std::endl;
}

// True, with the line on standard error, when the report can no longer be written.
bool reportLost() {
  std::string reason;
  if (!ProgramOutput::standardOutputFailed(reason))
    return false;
  ProgramOutput::lostOutput(kProgram, reason, "the sweep stops");
  return true;
}

} // namespace

int main(int argc, char **argv) {
  using namespace Tessel;
  using KernelSweep::BenchOutcome;

  Tessel_init(&argc, &argv);
  // Before the results file is opened: it would take a closed output's place.
  if (reportLost())
    return 1;

  bool warned = false;
  std::ofstream results("zmm.dat", std::ios::out | std::ios::trunc);
  if (!results.is_open())
    warnResultsFile(warned, "cannot create zmm.dat in the working directory", errno);
  results << "#V Ls Lxy Lzt C++ Asm OMP L1 " << std::endl;
  if (results.is_open() && !results)
    warnResultsFile(warned, "cannot write zmm.dat", errno);

  bool mismatch = false;
  bool skipped = false;
  for (int L = 4; L < 33; L += 4) {
    for (int m = 1; m < 3; m++) {
      for (int Ls = 8; Ls < 17; Ls += 8) {
        if (reportLost())
          return 1;
        std::vector<int> latticeSize = {L, L, L * m, L * m};
        std::cout << L << "x" << latticeSize[1] << "x" << latticeSize[2] << "x" << latticeSize[3]
                  << "x" << Ls << std::endl;
        const BenchOutcome outcome = KernelSweep::bench(results, latticeSize, Ls);
        if (outcome == BenchOutcome::Mismatch)
          mismatch = true;
        if (outcome == BenchOutcome::Skipped)
          skipped = true;
      }
    }
  }

  const bool opened = results.is_open();
  errno = 0;
  results.close();
  if (opened && results.fail())
    warnResultsFile(warned, "cannot write zmm.dat", errno);
  if (reportLost())
    return 1;
  if (mismatch)
    return 1;
  if (skipped)
    return 2;
  return 0;
}
