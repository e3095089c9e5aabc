// WilsonKernels.cc - kernel class constructor, site loops, generic and one-leg kernels.
//
// Provides the members of WilsonKernels<Impl> declared in WilsonKernels.h:
//   WilsonKernels(p)             copies the parameter record into the policy part.
//   DiracOptDhopSite             forward site loop (optimised entry, hand-unrolled
//                                or generic kernel, chosen by the switches).
//   DiracOptDhopSiteDag          adjoint site loop (hand-unrolled or generic).
//   DiracOptGenericDhopSite      forward hopping term at one site, legs 4..7, 0..3.
//   DiracOptGenericDhopSiteDag   adjoint hopping term at one site, legs 0..7.
//   DiracOptDhopDir              one leg, point and projection index chosen apart.
// and their instances for WilsonImpl<vComplexF,3> and WilsonImpl<vComplexD,3>,
// for GparityWilsonImpl<vComplexF,3> and <vComplexD,3> (whose site loops
// are replaced in WilsonKernelsGparity.cc), and for
// DomainWallRedBlack5dImpl<vComplexF,3> and <vComplexD,3>.
//
// One leg: the neighbour's entry, the spin projection of its index (shared
// with the compressor, WilsonProjection.h), the lane permute of the projected
// half spinor, the policy's multLink with the leg's link, the reconstruction
// of the same index, assigned or added. Halo neighbours arrive projected.
//
// The hand-unrolled kernels use fixed permute types instead of the stencil's;
// the site loops run them only when the stencil's types agree with the fixed
// ones on every point whose dimension is split over SIMD lanes (the only
// points whose entries can ask for a permute), and the generic kernels
// otherwise, so that no SIMD layout gets a wrong hopping term from the switch.
#include "qcd/action/fermion/WilsonKernels.h"

#include <cstdint>
#include <utility>

#include "Assert.h"
#include "qcd/action/fermion/WilsonKernels5D.h"
#include "qcd/action/fermion/WilsonKernelsGparity.h"
#include "qcd/action/fermion/WilsonProjection.h"

namespace Tessel {
namespace QCD {

namespace {

// True when the hand-unrolled kernels compute what the generic ones compute
// on this stencil: every point along a dimension split over lanes carries the
// fixed permute type of its direction p mod 4.
template <class Stencil> bool handPermutesAgree(const Stencil &st) {
  for (int p = 0; p < st._point_count; p++) {
    const int dim = st._point_directions[p];
    if (st._tessel->_simd_layout[dim] > 1 &&
        st._point_permute_type[p] != WilsonHandPermuteType[p % 4])
      return false;
  }
  return true;
}

// Neighbour half spinor of point p for index k. A local neighbour is
// projected into tmp and, when its entry says so, lane-permuted with the
// stencil's permute type of p (plus the entry's slice for a lane rotation):
// projection first, permute second. A halo neighbour is the buffer element as
// stored, never projected or permuted again.
template <int k, class Stencil, class HaloBuf, class Field, class Half>
inline const Half &stencilNeighbour(Stencil &st, const HaloBuf &buf, const Field &in, int p,
                                    const StencilEntry &SE, Half &tmp) {
  if (!SE._nbr_is_local) return buf[SE._nbr_offset];
  spProj<k>(tmp, in._odata[SE._nbr_offset]);
  if (SE._nbr_permute) {
    int type = st._point_permute_type[p];
    if (type & RotateBit) type += SE._nbr_permute;
    permute(tmp, tmp, type);
  }
  return tmp;
}

// One leg: point p with index k, through the policy's link multiply, into
// the accumulator A: assigned for the first leg, added for the others.
template <int k, bool first, class Kernels>
inline void stencilLeg(Kernels &kernels, typename Kernels::StencilImpl &st,
                       const typename Kernels::SiteDoubledGaugeField &Us,
                       const typename Kernels::HaloBuffer &buf, int sF, int p,
                       const typename Kernels::FermionField &in, typename Kernels::SiteSpinor &A) {
  StencilEntry *SE = &st._neighbours[p + st._point_count * static_cast<int64_t>(sF)];
  typename Kernels::SiteHalfSpinor tmp, u;
  const typename Kernels::SiteHalfSpinor &chi = stencilNeighbour<k>(st, buf, in, p, *SE, tmp);
  kernels.multLink(u, Us, chi, p, SE, st);
  if constexpr (first)
    spReconAssign<k>(A, u);
  else
    spReconAccum<k>(A, u);
}

// The eight legs of one generic site kernel, summed in the fixed order: leg
// i has index i and point (i + shift) mod 8, the first assigned; the result
// stored with streaming stores.
template <int shift, class Kernels, int... i>
inline void genericSite(Kernels &kernels, typename Kernels::StencilImpl &st,
                        typename Kernels::DoubledGaugeField &U,
                        const typename Kernels::HaloBuffer &buf, int sF, int sU,
                        const typename Kernels::FermionField &in,
                        typename Kernels::FermionField &out, std::integer_sequence<int, i...>) {
  const typename Kernels::SiteDoubledGaugeField &Us = U._odata[sU];
  typename Kernels::SiteSpinor A;
  (stencilLeg<i, i == 0>(kernels, st, Us, buf, sF, (i + shift) % 8, in, A), ...);
  streamingStore(out._odata[sF], A);
}

// The portable site loop: for n < Nsite and s < Ls, site sF + n Ls + s with
// the links of sU + n through the hand-unrolled kernel while HandOpt is set
// (and its fixed permute types agree with the stencil's), else the generic.
template <class Stencil, class Hand, class Generic>
inline void portableSiteLoop(const Stencil &st, int sF, int sU, int Ls, int Nsite, Hand hand,
                             Generic generic) {
  const bool handAgrees = handPermutesAgree(st);
  forEachCallSite(sF, sU, Ls, Nsite, [&](int f, int u) {
    if (WilsonKernelsStatic::HandOpt && handAgrees)
      hand(f, u);
    else
      generic(f, u);
  });
}

// The one-leg kernel for a fixed index k: the leg assigned and stored.
template <int k, class Kernels>
inline void oneLeg(Kernels &kernels, typename Kernels::StencilImpl &st,
                   const typename Kernels::SiteDoubledGaugeField &Us,
                   const typename Kernels::HaloBuffer &buf, int sF, int p,
                   const typename Kernels::FermionField &in, typename Kernels::SiteSpinor &out) {
  typename Kernels::SiteSpinor A;
  stencilLeg<k, true>(kernels, st, Us, buf, sF, p, in, A);
  streamingStore(out, A);
}

} // namespace

template <class Impl>
WilsonKernels<Impl>::WilsonKernels(const ImplParams &p) : FermionOperator<Impl>(p) {}

template <class Impl>
void WilsonKernels<Impl>::DiracOptDhopSite(StencilImpl &st, DoubledGaugeField &U, HaloBuffer &buf,
                                           int sF, int sU, int Ls, int Nsite,
                                           const FermionField &in, FermionField &out) {
  if (AsmOpt) {
    DiracOptAsmDhopSite(st, U, buf, sF, sU, Ls, Nsite, in, out);
    return;
  }
  portableSiteLoop(
      st, sF, sU, Ls, Nsite, [&](int f, int u) { DiracOptHandDhopSite(st, U, buf, f, u, in, out); },
      [&](int f, int u) { DiracOptGenericDhopSite(st, U, buf, f, u, in, out); });
}

template <class Impl>
void WilsonKernels<Impl>::DiracOptDhopSiteDag(StencilImpl &st, DoubledGaugeField &U,
                                              HaloBuffer &buf, int sF, int sU, int Ls, int Nsite,
                                              const FermionField &in, FermionField &out) {
  portableSiteLoop(
      st, sF, sU, Ls, Nsite,
      [&](int f, int u) { DiracOptHandDhopSiteDag(st, U, buf, f, u, in, out); },
      [&](int f, int u) { DiracOptGenericDhopSiteDag(st, U, buf, f, u, in, out); });
}

// Forward: backward neighbours first, point p with index (p + 4) mod 8.
template <class Impl>
void WilsonKernels<Impl>::DiracOptGenericDhopSite(StencilImpl &st, DoubledGaugeField &U,
                                                  HaloBuffer &buf, int sF, int sU,
                                                  const FermionField &in, FermionField &out) {
  genericSite<4>(*this, st, U, buf, sF, sU, in, out, std::make_integer_sequence<int, 8>());
}

// Adjoint: points in order, point p with index p.
template <class Impl>
void WilsonKernels<Impl>::DiracOptGenericDhopSiteDag(StencilImpl &st, DoubledGaugeField &U,
                                                     HaloBuffer &buf, int sF, int sU,
                                                     const FermionField &in, FermionField &out) {
  genericSite<0>(*this, st, U, buf, sF, sU, in, out, std::make_integer_sequence<int, 8>());
}

template <class Impl>
void WilsonKernels<Impl>::DiracOptDhopDir(StencilImpl &st, DoubledGaugeField &U, HaloBuffer &buf,
                                          int sF, int sU, const FermionField &in, FermionField &out,
                                          int dirdisp, int projIndex) {
  // Both indices select tables and table entries: refuse what has none
  // rather than leave a stale output site behind.
  tessel_assert(projIndex >= 0 && projIndex <= 7);
  tessel_assert(dirdisp >= 0 && dirdisp < st._point_count);
  const SiteDoubledGaugeField &Us = U._odata[sU];
  SiteSpinor &o = out._odata[sF];
  switch (projIndex) {
  case 0:
    oneLeg<0>(*this, st, Us, buf, sF, dirdisp, in, o);
    break;
  case 1:
    oneLeg<1>(*this, st, Us, buf, sF, dirdisp, in, o);
    break;
  case 2:
    oneLeg<2>(*this, st, Us, buf, sF, dirdisp, in, o);
    break;
  case 3:
    oneLeg<3>(*this, st, Us, buf, sF, dirdisp, in, o);
    break;
  case 4:
    oneLeg<4>(*this, st, Us, buf, sF, dirdisp, in, o);
    break;
  case 5:
    oneLeg<5>(*this, st, Us, buf, sF, dirdisp, in, o);
    break;
  case 6:
    oneLeg<6>(*this, st, Us, buf, sF, dirdisp, in, o);
    break;
  default:
    oneLeg<7>(*this, st, Us, buf, sF, dirdisp, in, o);
    break;
  }
}

template class WilsonKernels<WilsonImpl<vComplexF, Nc>>;
template class WilsonKernels<WilsonImpl<vComplexD, Nc>>;
template class WilsonKernels<GparityWilsonImpl<vComplexF, Nc>>;
template class WilsonKernels<GparityWilsonImpl<vComplexD, Nc>>;
template class WilsonKernels<DomainWallRedBlack5dImpl<vComplexF, Nc>>;
template class WilsonKernels<DomainWallRedBlack5dImpl<vComplexD, Nc>>;

} // namespace QCD
} // namespace Tessel
