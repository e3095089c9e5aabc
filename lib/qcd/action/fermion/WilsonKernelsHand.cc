// WilsonKernelsHand.cc - hand-unrolled site kernels of the Wilson hopping term.
//
// Provides WilsonKernels<Impl>::DiracOptHandDhopSite (forward) and
// DiracOptHandDhopSiteDag (adjoint) for WilsonImpl<vComplexF,3> and
// WilsonImpl<vComplexD,3>, and for DomainWallRedBlack5dImpl<vComplexF,3> and
// <vComplexD,3> (links spread over the lanes by its multLink). Same
// arguments and output contract as the generic kernels: out._odata[sF]
// written whole with 12 streaming stores, out never read.
//
// Straight-line code: the eight legs are written out in point order 0..7
// (forward: index (p + 4) mod 8, adjoint: index p), point 0 assigns and the
// others add in that order. A permuted local neighbour gets the fixed permute
// type of its direction (WilsonHandPermuteType: x 3, y 2, z 1, t 0), never the
// stencil's; a leg whose fixed type is the identity at the vector width does
// not test its flag (double: x and y legs, single: x legs). Per leg the
// operations are those of the generic kernels, so wherever the stencil's
// permute types are the fixed ones the adjoint agrees with the generic
// adjoint bit for bit and the forward kernel with the generic forward kernel
// up to the order of summation. The site loops check that before calling.
#include <cstdint>

#include "qcd/action/fermion/WilsonKernels.h"
#include "qcd/action/fermion/WilsonKernels5D.h"
#include "qcd/action/fermion/WilsonProjection.h"

namespace Tessel {
namespace QCD {

namespace {

// A permute type moves nothing when its blocks (128 >> type bits) are smaller
// than one real part of the vector.
template <class vec> constexpr bool permuteIsIdentity(int type) {
  return (128 >> type) < static_cast<int>(8 * sizeof(typename vec::scalar_type) / 2);
}

template <int k, int p, bool first, class Kernels>
inline void handLeg(Kernels &kernels, typename Kernels::StencilImpl &st,
                    const typename Kernels::SiteDoubledGaugeField &Us,
                    const typename Kernels::HaloBuffer &buf, int sF,
                    const typename Kernels::FermionField &in, typename Kernels::SiteSpinor &A) {
  typedef typename Kernels::SiteHalfSpinor SiteHalfSpinor;
  typedef typename SiteHalfSpinor::vector_type vec;
  constexpr int type = WilsonHandPermuteType[p % 4];
  StencilEntry *SE = &st._neighbours[p + st._point_count * static_cast<int64_t>(sF)];
  SiteHalfSpinor tmp, u;
  const SiteHalfSpinor *chi = &tmp;
  if (SE->_nbr_is_local) {
    spProj<k>(tmp, in._odata[SE->_nbr_offset]);
    if constexpr (!permuteIsIdentity<vec>(type)) {
      if (SE->_nbr_permute) permute(tmp, tmp, type);
    }
  } else {
    chi = &buf[SE->_nbr_offset];
  }
  kernels.multLink(u, Us, *chi, p, SE, st);
  if constexpr (first)
    spReconAssign<k>(A, u);
  else
    spReconAccum<k>(A, u);
}

} // namespace

template <class Impl>
void WilsonKernels<Impl>::DiracOptHandDhopSite(StencilImpl &st, DoubledGaugeField &U,
                                               HaloBuffer &buf, int sF, int sU,
                                               const FermionField &in, FermionField &out) {
  const SiteDoubledGaugeField &Us = U._odata[sU];
  SiteSpinor A;
  handLeg<4, 0, true>(*this, st, Us, buf, sF, in, A);
  handLeg<5, 1, false>(*this, st, Us, buf, sF, in, A);
  handLeg<6, 2, false>(*this, st, Us, buf, sF, in, A);
  handLeg<7, 3, false>(*this, st, Us, buf, sF, in, A);
  handLeg<0, 4, false>(*this, st, Us, buf, sF, in, A);
  handLeg<1, 5, false>(*this, st, Us, buf, sF, in, A);
  handLeg<2, 6, false>(*this, st, Us, buf, sF, in, A);
  handLeg<3, 7, false>(*this, st, Us, buf, sF, in, A);
  streamingStore(out._odata[sF], A);
}

template <class Impl>
void WilsonKernels<Impl>::DiracOptHandDhopSiteDag(StencilImpl &st, DoubledGaugeField &U,
                                                  HaloBuffer &buf, int sF, int sU,
                                                  const FermionField &in, FermionField &out) {
  const SiteDoubledGaugeField &Us = U._odata[sU];
  SiteSpinor A;
  handLeg<0, 0, true>(*this, st, Us, buf, sF, in, A);
  handLeg<1, 1, false>(*this, st, Us, buf, sF, in, A);
  handLeg<2, 2, false>(*this, st, Us, buf, sF, in, A);
  handLeg<3, 3, false>(*this, st, Us, buf, sF, in, A);
  handLeg<4, 4, false>(*this, st, Us, buf, sF, in, A);
  handLeg<5, 5, false>(*this, st, Us, buf, sF, in, A);
  handLeg<6, 6, false>(*this, st, Us, buf, sF, in, A);
  handLeg<7, 7, false>(*this, st, Us, buf, sF, in, A);
  streamingStore(out._odata[sF], A);
}

typedef WilsonImpl<vComplexF, Nc> WilsonImplF;
typedef WilsonImpl<vComplexD, Nc> WilsonImplD;

#define TESSEL_HAND_KERNEL_INSTANCES(IMPL)                                                         \
  template void WilsonKernels<IMPL>::DiracOptHandDhopSite(StencilImpl &, DoubledGaugeField &,      \
                                                          HaloBuffer &, int, int,                  \
                                                          const FermionField &, FermionField &);   \
  template void WilsonKernels<IMPL>::DiracOptHandDhopSiteDag(                                      \
      StencilImpl &, DoubledGaugeField &, HaloBuffer &, int, int, const FermionField &,            \
      FermionField &);

TESSEL_HAND_KERNEL_INSTANCES(WilsonImplF)
TESSEL_HAND_KERNEL_INSTANCES(WilsonImplD)

typedef DomainWallRedBlack5dImpl<vComplexF, Nc> DomainWallRedBlack5dImplF;
typedef DomainWallRedBlack5dImpl<vComplexD, Nc> DomainWallRedBlack5dImplD;

TESSEL_HAND_KERNEL_INSTANCES(DomainWallRedBlack5dImplF)
TESSEL_HAND_KERNEL_INSTANCES(DomainWallRedBlack5dImplD)

} // namespace QCD
} // namespace Tessel
