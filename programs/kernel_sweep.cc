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
// created gives one Warning line; the sweep goes on without it.
#include <cerrno>
#include <cstring>
#include <fstream>
#include <iostream>
#include <vector>

#include "Init.h"
#include "Log.h"
#include "kernel_sweep.h"

int main(int argc, char **argv) {
  using namespace Tessel;
  using KernelSweep::BenchOutcome;

  Tessel_init(&argc, &argv);

  std::ofstream results("zmm.dat", std::ios::out | std::ios::trunc);
  if (!results.is_open()) {
    std::cout << TesselLogWarning
              << "kernel_sweep: cannot create zmm.dat in the working directory ("
              << std::strerror(errno) << "); the sweep goes on without it" << std::endl;
  }
  results << "#V Ls Lxy Lzt C++ Asm OMP L1 " << std::endl;

  bool mismatch = false;
  bool skipped = false;
  for (int L = 4; L < 33; L += 4) {
    for (int m = 1; m < 3; m++) {
      for (int Ls = 8; Ls < 17; Ls += 8) {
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

  results.close();
  if (mismatch)
    return 1;
  if (skipped)
    return 2;
  return 0;
}
