// hop_rate_wrong_kernel.cc - a test build of hop_rate whose hopping term is
// deliberately wrong, for the test of its agreement check.
//
// The program's own source is compiled unchanged; only the operator it names
// is replaced by one whose Dhop runs the real hopping term and then adds 1
// to the first word of the output's first site. Nothing in the library or in
// the shipped program knows of it.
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
    typedef typename FermionField::vector_object::scalar_type::value_type Real;
    reinterpret_cast<Real *>(&out._odata[0])[0] += Real(1);
  }
};

} // namespace QCD
} // namespace Tessel

#define DomainWallFermion WrongDhopDomainWallFermion
#include "../../programs/hop_rate.cc"
