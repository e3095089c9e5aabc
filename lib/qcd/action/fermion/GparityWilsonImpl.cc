// GparityWilsonImpl.cc - the operations of the two-flavour policy, compiled
// once for both precisions, and the operator interface over it.
//
// How:
// - DoubleStore builds each direction from four colour-matrix fields: the
//   links U, their conjugates Uc (negated on the last plane of a twisted
//   direction), and the shifted adjoints of both, which a twisted direction
//   exchanges between the flavours on its first plane (coordinate masks and
//   the lane-wise select).
// - multLink never copies on the untwisted path: the whole-vector exchange
//   only reads the other flavour. The two-lane exchange copies the neighbour
//   onto the stack and exchanges the two flavours of each lane that crossed
//   the boundary in that copy, word by word (the kernels allocate nothing).
// - InsertForce5D accumulates in a zeroed colour-matrix field, slice after
//   slice, the spin-traced outer product of flavour 0 and the conjugate of
//   that of flavour 1, and streams the sum into the force at the end.
#include "qcd/action/fermion/GparityWilsonImpl.h"

#include <cstring>
#include <string>

#include "Assert.h"
#include "cshift/Cshift_none.h"
#include "lattice/Lattice_comparison.h"
#include "lattice/Lattice_coordinate.h"
#include "tensors/Tensor_extract_merge.h"

namespace Tessel {
namespace QCD {

namespace {

const char *const implPath = "./qcd/action/fermion/FermionOperatorImpl";

// phi(f) = W(f) chi(g(f)) for both half-spin components: the row sums of
// iMatrix * iVector, link element first.
template <class Half, class Links>
inline void flavourProducts(Half &phi, const Links &Ux, const Half &chi, int mu, int from0,
                            int from1) {
  const int from[2] = {from0, from1};
  for (int f = 0; f < Nflavour; f++) {
    const auto &W = Ux._internal[f]._internal[mu]._internal;
    for (int h = 0; h < Nhs; h++)
      phi._internal[f]._internal[h] = W * chi._internal[from[f]]._internal[h];
  }
}

// Lane coordinate of lane l along dimension d: the lane index decomposed over
// the layout's lanes per dimension, dimension 0 fastest.
inline int laneCoordinate(const TesselBase *layout, int l, int d) {
  int stride = 1;
  for (int e = 0; e < d; e++) stride *= layout->_simd_layout[e];
  return (l / stride) % layout->_simd_layout[d];
}

// Exchanges lane `lane` of every word between two vector objects of one type
// (byte copies: lanes are addressed inside machine vectors).
template <class vobj> inline void exchangeLane(vobj &a, vobj &b, int lane) {
  typedef typename TesselTypeMapper<vobj>::vector_type vector_type;
  typedef typename TesselTypeMapper<vobj>::scalar_type scalar_type;
  char *pa = reinterpret_cast<char *>(&a);
  char *pb = reinterpret_cast<char *>(&b);
  for (int w = 0; w < TesselWordCount<vobj>::value; w++) {
    const size_t at = w * sizeof(vector_type) + lane * sizeof(scalar_type);
    scalar_type t;
    std::memcpy(&t, pa + at, sizeof(t));
    std::memcpy(pa + at, pb + at, sizeof(t));
    std::memcpy(pb + at, &t, sizeof(t));
  }
}

} // namespace

template <class S, int Nrepresentation>
void GparityWilsonImpl<S, Nrepresentation>::multLink(SiteHalfSpinor &phi,
                                                     const SiteDoubledGaugeField &Ux,
                                                     const SiteHalfSpinor &chi, int mu,
                                                     StencilEntry *SE, StencilImpl &St) const {
  const int direction = St._point_directions[mu];
  const int distance = St._point_displacements[mu];
  const TesselBase *layout = St._tessel;
  const int sl = layout->_simd_layout[direction];
  tessel_assert_text_at((distance == 1) || (distance == -1), "(distance==1)||(distance==-1)",
                        implPath, 338);
  tessel_assert_text_at((sl == 1) || (sl == 2), "(sl==1)||(sl==2)", implPath, 339);

  if (!SE->_nbr_wraps || !Twisted(mu % Nd)) {
    flavourProducts(phi, Ux, chi, mu, 0, 1);
    return;
  }
  if (sl == 1) {
    flavourProducts(phi, Ux, chi, mu, 1, 0);
    return;
  }

  // Two lanes along the point's dimension: only the lanes whose neighbour
  // lies across the global boundary take the other flavour, exchanged lane
  // by lane in a copy on the stack (no allocation inside a kernel).
  const int lanes = layout->_lane_volume;
  tessel_assert(lanes == SiteHalfSpinor::Nsimd());
  SiteHalfSpinor exchanged = chi;
  for (int l = 0; l < lanes; l++) {
    const int icoor = laneCoordinate(layout, l, direction);
    tessel_assert_text_at((icoor == 0) || (icoor == 1),
                          "(icoor[direction]==0)||(icoor[direction]==1)", implPath, 354);
    if ((distance == 1 && icoor == 1) || (distance == -1 && icoor == 0))
      exchangeLane(exchanged._internal[0], exchanged._internal[1], l);
  }
  flavourProducts(phi, Ux, exchanged, mu, 0, 1);
}

template <class S, int Nrepresentation>
void GparityWilsonImpl<S, Nrepresentation>::DoubleStore(TesselBase *GaugeTessel,
                                                        DoubledGaugeField &Uds,
                                                        const GaugeField &Umu) {
  conformable(Uds._tessel, GaugeTessel);
  conformable(Umu._tessel, GaugeTessel);

  Lattice<SiteCoordinate> coor(GaugeTessel);
  GaugeLinkField U(GaugeTessel);
  GaugeLinkField Uc(GaugeTessel);
  GaugeLinkField W(GaugeTessel);
  const int osites = GaugeTessel->oSites();

  for (int mu = 0; mu < Nd; mu++) {
    const bool twisted = Twisted(mu);
    const int L = GaugeTessel->_cbdimensions[mu];
    LatticeCoordinate(coor, mu);

    U = PeekIndex<DirectionIndex>(Umu, mu);
    Uc = conjugate(U);
    // The conjugate links of the last plane carry the sign of the twist.
    if (twisted) Uc = where(coor == (L - 1), -Uc, Uc);
    for (int o = 0; o < osites; o++) {
      streamingStore(Uds._odata[o]._internal[0]._internal[mu], U._odata[o]._internal);
      streamingStore(Uds._odata[o]._internal[1]._internal[mu], Uc._odata[o]._internal);
    }

    // A shift by -1 puts at x the link of x - mu.
    U = adjoint(Cshift(U, mu, -1));
    Uc = adjoint(Cshift(Uc, mu, -1));

    // On the first plane of a twisted direction the backward links come
    // from the other flavour.
    W = U;
    if (twisted) W = where(coor == 0, Uc, U);
    for (int o = 0; o < osites; o++)
      streamingStore(Uds._odata[o]._internal[0]._internal[mu + 4], W._odata[o]._internal);

    W = Uc;
    if (twisted) W = where(coor == 0, U, Uc);
    for (int o = 0; o < osites; o++)
      streamingStore(Uds._odata[o]._internal[1]._internal[mu + 4], W._odata[o]._internal);
  }
}

template <class S, int Nrepresentation>
void GparityWilsonImpl<S, Nrepresentation>::InsertForce5D(GaugeField &mat, FermionField &Btilde,
                                                          FermionField &A, int mu) {
  TesselBase *FourD = mat._tessel;
  const int Ls = forceSlices(mat, Btilde, A);

  GaugeLinkField T(FourD);
  T = Zero();

  const int osites = FourD->oSites();
  for (int sU = 0; sU < osites; sU++) {
    iScalar<iMatrix<S, Nrepresentation>> &Tsite = T._odata[sU]._internal;
    for (int s = 0; s < Ls; s++) {
      const int sF = s + Ls * sU;
      // The library's compiled spin trace (QCD.h), flavour by flavour: the
      // flavour-mixing blocks of the two-flavour outer product do not
      // contribute, and building them would cost four times the products.
      const auto &b = Btilde._odata[sF]._internal;
      const auto &a = A._odata[sF]._internal;
      const auto C0 = traceIndex<SpinorIndex>(outerProduct(b[0], a[0]));
      const auto C1 = traceIndex<SpinorIndex>(outerProduct(b[1], a[1]));
      copyPlain(Tsite, (Tsite + C0) + conjugate(C1));
    }
  }

  for (int sU = 0; sU < osites; sU++)
    streamingStore(mat._odata[sU]._internal[mu], T._odata[sU]._internal);
}

template <class S, int Nrepresentation>
void GparityWilsonImpl<S, Nrepresentation>::CheckTwistedLayout(const StencilImpl &st) const {
  for (int p = 0; p < st._point_count; p++) {
    if (!Twisted(p % Nd)) continue;
    const int d = st._point_directions[p];
    const int rd = st._tessel->_rdimensions[d];
    tessel_layout_check(rd >= 2, "direction " + std::to_string(p % Nd) +
                                     " is twisted, but dimension " + std::to_string(d) +
                                     " of the layout has " + std::to_string(rd) +
                                     " outer site(s): its neighbour table cannot mark the "
                                     "boundary crossing");
  }
}

template class GparityWilsonImpl<vComplexF, Nc>;
template class GparityWilsonImpl<vComplexD, Nc>;
template class FermionOperator<GparityWilsonImpl<vComplexF, Nc>>;
template class FermionOperator<GparityWilsonImpl<vComplexD, Nc>>;

} // namespace QCD
} // namespace Tessel
