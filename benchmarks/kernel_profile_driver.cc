// kernel_profile_driver - runs the forward hopping term of the five-dimensional
// Wilson operator through one kernel form a given number of times, for
// instruction counting under valgrind (scripts/kernel_profile.sh).
//
// Usage: kernel_profile_driver KERNEL PRECISION LS CALLS
//   KERNEL     generic, hand or optimised (no switch, HandOpt or AsmOpt)
//   PRECISION  double or single
//   LS         fifth-dimension extent
//   CALLS      number of Dhop calls
// The lattice is 4.4.4.4 with the default SIMD layout of the precision,
// random links and source. Every forward site-loop call covers one
// four-dimensional site; the driver prints the number of those calls per
// Dhop, which the profile needs to scale its counts. Exit status 2 on a bad
// command line.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <random>
#include <string>

#include "Init.h"
#include "qcd/action/fermion/WilsonFermion5D.h"
#include "qcd/utils/SpaceTimeTessel.h"

using namespace Tessel;
using namespace Tessel::QCD;

namespace {

template <class vobj> void fillField(Lattice<vobj> &f, uint64_t seed) {
  typedef typename vobj::scalar_type::value_type R;
  R *w = reinterpret_cast<R *>(f._odata.data());
  const size_t n = f._odata.size() * sizeof(vobj) / sizeof(R);
  std::mt19937_64 rng(seed);
  std::uniform_real_distribution<double> dist(-1.0, 1.0);
  for (size_t i = 0; i < n; i++) w[i] = static_cast<R>(dist(rng));
}

template <class Impl> void run(int Ls, int calls) {
  typedef typename Impl::FermionField FermionField;
  const int nsimd = Impl::SiteSpinor::Nsimd();
  std::unique_ptr<TesselCartesian> g4(
      SpaceTimeTessel::makeFourDimTessel({4, 4, 4, 4}, TesselDefaultSimd(4, nsimd), {1, 1, 1, 1}));
  std::unique_ptr<TesselRedBlackCartesian> rb4(
      SpaceTimeTessel::makeFourDimRedBlackTessel(g4.get()));
  std::unique_ptr<TesselCartesian> g5(SpaceTimeTessel::makeFiveDimTessel(Ls, g4.get()));
  std::unique_ptr<TesselRedBlackCartesian> rb5(
      SpaceTimeTessel::makeFiveDimRedBlackTessel(Ls, g4.get()));
  typename Impl::GaugeField U(g4.get());
  fillField(U, 1);
  WilsonFermion5D<Impl> op(U, *g5, *rb5, *g4, *rb4, 1.8, typename Impl::ImplParams());
  FermionField src(g5.get()), res(g5.get());
  fillField(src, 2);
  for (int c = 0; c < calls; c++) op.Dhop(src, res, DaggerNo);
  std::printf("site-loop calls per Dhop %d\n", g4->oSites());
}

} // namespace

int main(int argc, char **argv) {
  if (argc != 5) {
    std::fprintf(stderr, "usage: %s generic|hand|optimised double|single LS CALLS\n", argv[0]);
    return 2;
  }
  const std::string kernel = argv[1], precision = argv[2];
  const int Ls = std::atoi(argv[3]), calls = std::atoi(argv[4]);
  if ((kernel != "generic" && kernel != "hand" && kernel != "optimised") ||
      (precision != "double" && precision != "single") || Ls <= 0 || calls <= 0) {
    std::fprintf(stderr, "usage: %s generic|hand|optimised double|single LS CALLS\n", argv[0]);
    return 2;
  }
  // The library's start-up, without the driver's own arguments.
  int libArgc = 1;
  char **libArgv = argv;
  Tessel_init(&libArgc, &libArgv);
  WilsonKernelsStatic::HandOpt = kernel == "hand";
  WilsonKernelsStatic::AsmOpt = kernel == "optimised";
  if (precision == "double")
    run<WilsonImpl<vComplexD, 3>>(Ls, calls);
  else
    run<WilsonImpl<vComplexF, 3>>(Ls, calls);
  return 0;
}
