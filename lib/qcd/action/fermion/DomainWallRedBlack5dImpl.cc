// DomainWallRedBlack5dImpl.cc - the operations of the fifth-dimension-
// vectorised policy, compiled once for both precisions, and the operator
// interface over it.
//
// How:
// - DoubleStore first builds the backward links on the gauge field's own
//   SIMD layout (extract, shift by -1, adjoint: the same steps as the plain
//   policy), then walks the local coordinates of the lane-free link layout,
//   dimension 0 fastest, and moves the four forward and four backward links
//   of each site through local-site access into one scalar doubled site.
//   It runs once per gauge import, so the per-site lane extraction is fine.
// - InsertForce5D has no body for this policy: it says so and stops, rather
//   than leave a zero or stale force behind.
#include "qcd/action/fermion/DomainWallRedBlack5dImpl.h"

#include <cstdint>
#include <cstdio>
#include <vector>

#include "Assert.h"
#include "cshift/Cshift_none.h"
#include "lattice/Lattice_peekpoke.h"
#include "qcd/action/fermion/FermionOperator.h"

namespace Tessel {
namespace QCD {

template <class S, int Nrepresentation>
void DomainWallRedBlack5dImpl<S, Nrepresentation>::DoubleStore(TesselBase *GaugeTessel,
                                                               DoubledGaugeField &Uds,
                                                               const GaugeField &Umu) {
  conformable(Uds._tessel, GaugeTessel);
  // Both layouts enumerate the same local sites.
  tessel_assert(Umu._tessel->_pdimensions == GaugeTessel->_pdimensions);

  TesselBase *simd = Umu._tessel;
  GaugeLinkField link(simd);
  GaugeField backward(simd);
  for (int mu = 0; mu < Nd; mu++) {
    link = PeekIndex<0>(Umu, mu);
    // A shift by -1 puts at x the link of x - mu.
    link = adjoint(Cshift(link, mu, -1));
    for (int o = 0; o < simd->oSites(); o++)
      backward._odata[o]._internal[mu] = link._odata[o]._internal;
  }

  const int nd = (int)GaugeTessel->_ndimension;
  const int64_t nsites = (int64_t)GaugeTessel->oSites() * GaugeTessel->Nsimd();
  std::vector<int> x(nd);
  typename GaugeField::vector_object::scalar_object forwardSite, backwardSite;
  SiteDoubledGaugeField site;
  for (int64_t j = 0; j < nsites; j++) {
    int64_t rest = j;
    for (int d = 0; d < nd; d++) {
      x[d] = (int)(rest % GaugeTessel->_pdimensions[d]);
      rest /= GaugeTessel->_pdimensions[d];
    }
    peekLocalSite(forwardSite, Umu, x);
    peekLocalSite(backwardSite, backward, x);
    for (int mu = 0; mu < Nd; mu++) {
      site._internal[mu] = forwardSite._internal[mu];
      site._internal[mu + Nd] = backwardSite._internal[mu];
    }
    pokeLocalSite(site, Uds, x);
  }
}

template <class S, int Nrepresentation>
void DomainWallRedBlack5dImpl<S, Nrepresentation>::InsertForce5D(GaugeField &, FermionField &,
                                                                 FermionField &, int) {
  std::fflush(stdout);
  std::fprintf(stderr,
               "Tessel: InsertForce5D is not available for DomainWallRedBlack5dImpl: "
               "operators on fields vectorised along the fifth dimension have no gauge force\n");
  std::fflush(stderr);
  tessel_assert_at(0, "./qcd/action/fermion/FermionOperatorImpl", 276);
}

template class DomainWallRedBlack5dImpl<vComplexF, Nc>;
template class DomainWallRedBlack5dImpl<vComplexD, Nc>;

template class FermionOperator<DomainWallRedBlack5dImpl<vComplexF, Nc>>;
template class FermionOperator<DomainWallRedBlack5dImpl<vComplexD, Nc>>;

} // namespace QCD
} // namespace Tessel
