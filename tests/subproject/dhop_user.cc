// dhop_user.cc - a user's program on Tessel: one domain-wall hopping term on
// random fields of 4.4.4.4 x Ls 8, by the portable kernels and by the
// optimised entry.
//
// Provides main: prints both norms and the norm of their difference; exit
// status 0 when the result is non-zero and the two agree to rounding
// (normSquared of the difference at most 1e-20 times that of the result),
// 1 otherwise.
#include <cstdio>
#include <memory>
#include <vector>

#include "Init.h"
#include "lattice/Lattice_arith.h"
#include "lattice/Lattice_reduction.h"
#include "lattice/Lattice_rng.h"
#include "qcd/QCD.h"
#include "qcd/action/fermion/DomainWallFermion.h"
#include "qcd/action/fermion/WilsonKernelsStatic.h"
#include "qcd/utils/SpaceTimeTessel.h"

using namespace Tessel;
using namespace Tessel::QCD;

typedef WilsonImpl<vComplexD, Nc> Impl;

int main(int argc, char **argv) {
  Tessel_init(&argc, &argv);
  const int Ls = 8;
  std::unique_ptr<TesselCartesian> g4(SpaceTimeTessel::makeFourDimTessel(
      {4, 4, 4, 4}, TesselDefaultSimd(4, vComplexD::Nsimd()), TesselDefaultMpi()));
  std::unique_ptr<TesselRedBlackCartesian> rb4(
      SpaceTimeTessel::makeFourDimRedBlackTessel(g4.get()));
  std::unique_ptr<TesselCartesian> g5(SpaceTimeTessel::makeFiveDimTessel(Ls, g4.get()));
  std::unique_ptr<TesselRedBlackCartesian> rb5(
      SpaceTimeTessel::makeFiveDimRedBlackTessel(Ls, g4.get()));

  TesselParallelRNG rng4(g4.get()), rng5(g5.get());
  fixedSeed seeds4(std::vector<int>{1, 2, 3, 4}), seeds5(std::vector<int>{5, 6, 7, 8});
  rng4.Seed(seeds4);
  rng5.Seed(seeds5);
  Impl::GaugeField U(g4.get());
  Impl::FermionField src(g5.get()), portable(g5.get()), optimised(g5.get()), diff(g5.get());
  rng4.fill(U, rng4._uniform_dists);
  rng5.fill(src, rng5._uniform_dists);

  DomainWallFermion<Impl> Dw(U, *g5, *rb5, *g4, *rb4, 0.1, 1.8, Impl::ImplParams());
  WilsonKernelsStatic::AsmOpt = 0;
  Dw.Dhop(src, portable, DaggerNo);
  WilsonKernelsStatic::AsmOpt = 1;
  Dw.Dhop(src, optimised, DaggerNo);
  diff = portable - optimised;

  const double norm = normSquared(portable);
  const double normDiff = normSquared(diff);
  std::printf("dhop_user: norm portable %.17g, norm optimised %.17g, norm diff %.3g\n", norm,
              normSquared(optimised), normDiff);
  const bool ok = norm > 0 && normDiff <= 1e-20 * norm;
  std::printf("dhop_user: %s\n", ok ? "the two kernels agree" : "FAILED");
  Tessel_finalize();
  return ok ? 0 : 1;
}
