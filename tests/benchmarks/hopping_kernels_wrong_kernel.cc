// hopping_kernels_wrong_kernel.cc - a test build of the kernel benchmark
// whose optimised entry is deliberately wrong, for the test of its agreement
// check.
//
// The benchmark's own source is compiled unchanged; only the two operators it
// names are replaced by ones whose Dhop runs the real hopping term and then,
// when the optimised entry is switched on (AsmOpt), adds 1 to the first word
// of the output's first site, at every lattice size, or makes that word a NaN
// when the environment variable HOPPING_KERNELS_WRONG_BY is "nan". Nothing in
// the library or in the shipped benchmark knows of it.
#include "../support/WrongResult.h"
#include "lattice/Lattice_base.h"
#include "qcd/action/fermion/DomainWallFermion.h"
#include "qcd/action/fermion/WilsonFermion5D.h"
#include "qcd/action/fermion/WilsonKernelsStatic.h"

namespace Tessel {
namespace QCD {

template <class Operator> class WrongOptimised : public Operator {
public:
  typedef typename Operator::FermionField FermionField;
  using Operator::Operator;

  void Dhop(const FermionField &in, FermionField &out, int dag) override {
    Operator::Dhop(in, out, dag);
    if (WilsonKernelsStatic::AsmOpt) TesselTest::SpoilFirstWord(out, "HOPPING_KERNELS_WRONG_BY");
  }
};

template <class Impl>
using WrongOptimisedDomainWallFermion = WrongOptimised<DomainWallFermion<Impl>>;
template <class Impl> using WrongOptimisedWilsonFermion5D = WrongOptimised<WilsonFermion5D<Impl>>;

} // namespace QCD
} // namespace Tessel

#define DomainWallFermion WrongOptimisedDomainWallFermion
#define WilsonFermion5D WrongOptimisedWilsonFermion5D
#include "../../benchmarks/hopping_kernels.cc"
