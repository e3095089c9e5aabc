// hop_rate_wrong_kernel.cc - a test build of hop_rate whose hopping term is
// deliberately wrong, for the test of its agreement check.
//
// The program's own source is compiled unchanged; only the operator it names
// is replaced by one whose Dhop runs the real hopping term and then adds 1
// to the first word of the output's first site, or makes that word a NaN
// when the environment variable HOP_RATE_WRONG_BY is "nan". Nothing in the
// library or in the shipped program knows of it.
#include "../support/WrongResult.h"
#include "lattice/Lattice_base.h"
#include "qcd/action/fermion/DomainWallFermion.h"

namespace Tessel {
namespace QCD {

template <class Impl> class WrongDhopDomainWallFermion : public DomainWallFermion<Impl> {
public:
  typedef typename Impl::FermionField FermionField;
  using DomainWallFermion<Impl>::DomainWallFermion;

  void Dhop(const FermionField &in, FermionField &out, int dag) override {
    DomainWallFermion<Impl>::Dhop(in, out, dag);
    TesselTest::SpoilFirstWord(out, "HOP_RATE_WRONG_BY");
  }
};

} // namespace QCD
} // namespace Tessel

#define DomainWallFermion WrongDhopDomainWallFermion
#include "../../programs/hop_rate.cc"
