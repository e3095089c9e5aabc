// kernel_sweep_wrong_kernel.cc - a test build of kernel_sweep whose optimised
// entry is deliberately wrong, for the test of its exit status.
//
// The program's own source is compiled unchanged; only the operator it names
// is replaced by one whose DhopOE runs the real hopping term and then, when
// the optimised entry is switched on (AsmOpt), adds 1 to the first word of
// the output's first site, on every shape (a NaN when the environment
// variable KERNEL_SWEEP_WRONG_BY is "nan"). Nothing in the library or in the
// shipped program knows of it.
#include "../support/WrongResult.h"
#include "lattice/Lattice_base.h"
#include "qcd/action/fermion/DomainWallFermion.h"
#include "qcd/action/fermion/WilsonKernelsStatic.h"

namespace Tessel {
namespace QCD {

template <class Impl> class WrongDhopOEDomainWallFermion : public DomainWallFermion<Impl> {
public:
  typedef typename Impl::FermionField FermionField;
  using DomainWallFermion<Impl>::DomainWallFermion;

  void DhopOE(const FermionField &in, FermionField &out, int dag) override {
    DomainWallFermion<Impl>::DhopOE(in, out, dag);
    if (WilsonKernelsStatic::AsmOpt) TesselTest::SpoilFirstWord(out, "KERNEL_SWEEP_WRONG_BY");
  }
};

} // namespace QCD
} // namespace Tessel

#define DomainWallFermion WrongDhopOEDomainWallFermion
#include "../../programs/kernel_sweep.cc"
