// kernel_sweep.h - one step of the kernel sweep: fresh layouts, random fields
// and a domain-wall operator for one lattice shape, the even-to-odd hopping
// term timed with the portable kernels and with the optimised entry, and the
// norm of their difference. Included by kernel_sweep.cc (its main) and by the
// program's tests.
//
// Provides (namespace KernelSweep):
//   Impl, Operator     WilsonImpl over vComplexD and its DomainWallFermion.
//   BenchOutcome       Ran (both loops ran and agree), Mismatch (they
//                      disagree), Skipped (the shape does not fit in memory).
//   shapeName(latticeSize, Ls)   "LxLxLzxLtxLs", e.g. "4x4x8x8x16".
//   benchMemoryEstimate(latticeSize, Ls)
//       The bytes one step holds at its peak (fields, generators, the
//       operator's stencils, links and orderings, and the temporaries of its
//       gauge import), from the sizes of the types involved; size_t
//       throughout, so the largest shapes (tens of GiB) do not overflow.
//   availableMemoryBytes()  (ProgramMemory.h)
//       The memory the system can give without swapping: the least of
//       MemAvailable, what the process's address-space and data limits
//       still allow, and what its memory cgroups still allow.
//   sweepLayouts()     every layout a step created; they are never released
//                      (the list only keeps them reachable).
//   bench<Op>(results, latticeSize, Ls[, availableBytes])
//       One step (the results stream is not used). When the shape's estimate
//       exceeds availableBytes (default: availableMemoryBytes() read now) it
//       writes one Warning line naming the shape and both byte counts and the
//       closing empty line, builds nothing and returns Skipped. Otherwise it
//       builds layouts, generators, fields and the operator Op (constructed
//       as DomainWallFermion), then with AsmOpt 0 times 50 DhopOE calls
//       (portable kernels; hand-unrolled when HandOpt is set), with AsmOpt 1
//       times 50 more (optimised entry), writes both rates and "diff " with
//       normSquared of the difference. A difference above 1e-20 times
//       normSquared of the portable result (or not a number) adds one Error
//       line and gives Mismatch. The Warning and the Error line explain the
//       exit status: each goes to standard error when its stream is disabled
//       or standard output does not take it (TesselLogExitReason). AsmOpt is
//       1 afterwards. Op is a template
//       argument so that tests can watch the calls; the program uses
//       Operator.
#pragma once

#include <sys/time.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <iostream>
#include <ostream>
#include <sstream>
#include <string>
#include <vector>

#include "Init.h"
#include "Log.h"
#include "Stencil.h"
#include "cartesian/Cartesian_full.h"
#include "cartesian/Cartesian_red_black.h"
#include "lattice/Lattice_base.h"
#include "lattice/Lattice_reduction.h"
#include "lattice/Lattice_rng.h"
#include "lattice/Lattice_serial_rng.h"
#include "lattice/Lattice_transfer.h"
#include "qcd/QCD.h"
#include "qcd/action/fermion/DomainWallFermion.h"
#include "qcd/action/fermion/WilsonKernelsStatic.h"
#include "qcd/utils/SpaceTimeTessel.h"

#include "ProgramMemory.h"
#include "ProgramSeeds.h"

namespace KernelSweep {

typedef Tessel::QCD::WilsonImpl<Tessel::vComplexD, Tessel::QCD::Nc> Impl;
typedef Tessel::QCD::DomainWallFermion<Impl> Operator;

enum class BenchOutcome { Ran, Mismatch, Skipped };

inline std::string shapeName(const std::vector<int> &latticeSize, int Ls) {
  std::ostringstream name;
  for (std::size_t d = 0; d < latticeSize.size(); d++) name << latticeSize[d] << "x";
  name << Ls;
  return name.str();
}

inline std::size_t benchMemoryEstimate(const std::vector<int> &latticeSize, int Ls) {
  typedef Impl::SiteSpinor Spinor;
  typedef Impl::GaugeField::vector_object Links;

  const ProgramMemory::SiteCounts c = ProgramMemory::siteCounts(latticeSize, Ls);
  const std::size_t outer4 = c.outer4, outer5 = c.outer5;

  // source on the full layout, four fields on the red-black one, links4.
  const std::size_t fields =
      outer5 * sizeof(Spinor) + 4 * (outer5 / 2) * sizeof(Spinor) + outer4 * sizeof(Links);
  const std::size_t generators = (c.sites4 + c.sites5) * ProgramMemory::rngSiteBytes();
  return fields + generators + ProgramMemory::operatorBytes(latticeSize, Ls);
}

// Allocated once and never destroyed, so that the layouts stay reachable
// after the static destructors have run at exit.
inline std::vector<Tessel::TesselBase *> &sweepLayouts() {
  static std::vector<Tessel::TesselBase *> *layouts = new std::vector<Tessel::TesselBase *>;
  return *layouts;
}

// ncall even-to-odd hopping terms through the operator's virtual entry,
// alone between two wall-clock reads; the elapsed microseconds.
template <class Field>
double timedDhopOE(Tessel::QCD::FermionOperator<Impl> &op, const Field &in, Field &out, int ncall) {
  struct timeval start;
  gettimeofday(&start, nullptr);
  const double t0 = (double)start.tv_usec + (double)start.tv_sec * 1.0e6;
  for (int i = 0; i < ncall; i++) op.DhopOE(in, out, Tessel::QCD::DaggerNo);
  struct timeval stop;
  gettimeofday(&stop, nullptr);
  return ((double)stop.tv_sec * 1.0e6 + (double)stop.tv_usec) - t0;
}

// Largest normSquared(difference) / normSquared(portable result) taken as rounding.
constexpr double agreementBound = 1e-20;

template <class Op = Operator>
BenchOutcome bench(std::ostream & /*results*/, std::vector<int> &latticeSize, int Ls,
                   std::size_t availableBytes) {
  using namespace Tessel;
  using namespace Tessel::QCD;
  typedef Impl::FermionField FermionField;
  typedef Impl::GaugeField GaugeField;
  const int ncall = 50;

  const std::size_t needed = benchMemoryEstimate(latticeSize, Ls);
  if (needed > availableBytes) {
    TesselLogExitReason(TesselLogWarning, "kernel_sweep: skipping " + shapeName(latticeSize, Ls) +
                                              ": it needs about " + std::to_string(needed) +
                                              " bytes, " + std::to_string(availableBytes) +
                                              " bytes of memory are available");
    std::cout << std::endl;
    return BenchOutcome::Skipped;
  }

  TesselCartesian *layout4 = SpaceTimeTessel::makeFourDimTessel(
      latticeSize, TesselDefaultSimd(4, vComplexD::Nsimd()), TesselDefaultMpi());
  TesselRedBlackCartesian *layout4cb = SpaceTimeTessel::makeFourDimRedBlackTessel(layout4);
  TesselCartesian *layout5 = SpaceTimeTessel::makeFiveDimTessel(Ls, layout4);
  TesselRedBlackCartesian *layout5cb = SpaceTimeTessel::makeFiveDimRedBlackTessel(Ls, layout4);
  sweepLayouts().insert(sweepLayouts().end(), {layout4, layout4cb, layout5, layout5cb});

  TesselSerialRNG serialRng;
  fixedSeed serialSeeds(std::vector<int>{1, 2, 3, 4});
  serialRng.Seed(serialSeeds);

  FermionField source(layout5);
  FermionField sourceEven(layout5cb);
  FermionField resultGeneric(layout5cb);
  FermionField resultOptimised(layout5cb);
  FermionField difference(layout5cb);
  GaugeField links4(layout4);
  resultGeneric = Zero();
  resultOptimised = Zero();

  TesselParallelRNG rng4(layout4);
  TesselParallelRNG rng5(layout5);
  ProgramSeeds::seedGenerators(rng4, rng5);

  rng5.fill(source, rng5._uniform_dists);
  rng4.fill(links4, rng4._uniform_dists);

  pickCheckerboard(Even, sourceEven, source);

  WilsonImplParams params;
  params.reserved_flag = false;
  Op Dw(links4, *layout5, *layout5cb, *layout4, *layout4cb, 0.1, 1.8, params);
  FermionOperator<Impl> &op = Dw;

  WilsonKernelsStatic::AsmOpt = 0;
  std::cout << TesselLogMessage << "Calling Dw" << std::endl;
  const double elapsed1 = timedDhopOE(op, sourceEven, resultGeneric, ncall);
  const double ls = Ls;
  const double L0 = latticeSize[0];
  const double L1 = latticeSize[1];
  const double L2 = latticeSize[2];
  const double L3 = latticeSize[3];

  const double flops = (((((((ls * L0) * L1) * L2) * L3) * 1344.0) * 0.5) * (double)ncall);
  const double rate1 = flops / elapsed1;
  std::cout << TesselLogMessage << "Called C++ Dw"
            << " mflop/s =   " << rate1 << std::endl;

  WilsonKernelsStatic::AsmOpt = 1;
  const double rate2 = flops / timedDhopOE(op, sourceEven, resultOptimised, ncall);
  std::cout << TesselLogMessage << "Called ASM Dw"
            << " mflop/s =   " << rate2 << std::endl;

  difference = resultGeneric - resultOptimised;
  const double normDifference = normSquared(difference);
  std::cout << TesselLogMessage << "diff " << normDifference << std::endl;

  BenchOutcome outcome = BenchOutcome::Ran;
  const double normGeneric = normSquared(resultGeneric);
  // Written so that a difference that is not a number fails too.
  if (!(normDifference <= agreementBound * normGeneric)) {
    std::ostringstream line;
    line << "kernel_sweep: " << shapeName(latticeSize, Ls)
         << ": the optimised hopping term disagrees with the portable one: diff / norm = "
         << normDifference / normGeneric << " (bound " << agreementBound << ")";
    TesselLogExitReason(TesselLogError, line.str());
    outcome = BenchOutcome::Mismatch;
  }

  std::cout << std::endl;
  return outcome;
}

template <class Op = Operator>
BenchOutcome bench(std::ostream &results, std::vector<int> &latticeSize, int Ls) {
  return bench<Op>(results, latticeSize, Ls, ProgramMemory::availableMemoryBytes());
}

} // namespace KernelSweep
