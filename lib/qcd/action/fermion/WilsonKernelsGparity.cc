// WilsonKernelsGparity.cc - the two-flavour site loops, optimised entry and
// hand-unrolled entries declared in WilsonKernelsGparity.h.
//
// How: one loop body per direction of the hopping term, shared by both
// precisions and by the optimised entry; it calls the generic kernels of the
// class template (instantiated for the policy in WilsonKernels.cc) with the
// site pairs of the forward-loop contract. The hand-unrolled entries only
// refuse: nothing routes a call to them.
#include "qcd/action/fermion/WilsonKernelsGparity.h"

#include "Assert.h"

namespace Tessel {
namespace QCD {

namespace {

const char *const handPath = "qcd/action/fermion/WilsonKernelsHand";

// The generic kernel of direction dag at (sF + n*Ls + s, sU + n), n outer,
// s inner; nothing for non-positive counts (Nsite tested first).
template <int dag, class Kernels>
void genericSites(Kernels &k, typename Kernels::StencilImpl &st,
                  typename Kernels::DoubledGaugeField &U, typename Kernels::HaloBuffer &buf, int sF,
                  int sU, int Ls, int Nsite, const typename Kernels::FermionField &in,
                  typename Kernels::FermionField &out) {
  forEachCallSite(sF, sU, Ls, Nsite, [&](int f, int u) {
    if constexpr (dag == DaggerYes)
      k.DiracOptGenericDhopSiteDag(st, U, buf, f, u, in, out);
    else
      k.DiracOptGenericDhopSite(st, U, buf, f, u, in, out);
  });
}

} // namespace

#define TESSEL_GPARITY_KERNEL_DEFINITIONS(S, HAND_LINE, HAND_DAG_LINE)                             \
  template <>                                                                                      \
  void WilsonKernels<GparityWilsonImpl<S, Nc>>::DiracOptDhopSite(                                  \
      StencilImpl &st, DoubledGaugeField &U, HaloBuffer &buf, int sF, int sU, int Ls, int Nsite,   \
      const FermionField &in, FermionField &out) {                                                 \
    if (AsmOpt) {                                                                                  \
      DiracOptAsmDhopSite(st, U, buf, sF, sU, Ls, Nsite, in, out);                                 \
      return;                                                                                      \
    }                                                                                              \
    genericSites<DaggerNo>(*this, st, U, buf, sF, sU, Ls, Nsite, in, out);                         \
  }                                                                                                \
  template <>                                                                                      \
  void WilsonKernels<GparityWilsonImpl<S, Nc>>::DiracOptDhopSiteDag(                               \
      StencilImpl &st, DoubledGaugeField &U, HaloBuffer &buf, int sF, int sU, int Ls, int Nsite,   \
      const FermionField &in, FermionField &out) {                                                 \
    genericSites<DaggerYes>(*this, st, U, buf, sF, sU, Ls, Nsite, in, out);                        \
  }                                                                                                \
  template <>                                                                                      \
  void WilsonKernels<GparityWilsonImpl<S, Nc>>::DiracOptAsmDhopSite(                               \
      StencilImpl &st, DoubledGaugeField &U, HaloBuffer &buf, int sF, int sU, int Ls, int Nsite,   \
      const FermionField &in, FermionField &out) {                                                 \
    genericSites<DaggerNo>(*this, st, U, buf, sF, sU, Ls, Nsite, in, out);                         \
  }                                                                                                \
  template <>                                                                                      \
  void WilsonKernels<GparityWilsonImpl<S, Nc>>::DiracOptHandDhopSite(                              \
      StencilImpl &, DoubledGaugeField &, HaloBuffer &, int, int, const FermionField &,            \
      FermionField &) {                                                                            \
    tessel_assert_at(0, handPath, HAND_LINE);                                                      \
  }                                                                                                \
  template <>                                                                                      \
  void WilsonKernels<GparityWilsonImpl<S, Nc>>::DiracOptHandDhopSiteDag(                           \
      StencilImpl &, DoubledGaugeField &, HaloBuffer &, int, int, const FermionField &,            \
      FermionField &) {                                                                            \
    tessel_assert_at(0, handPath, HAND_DAG_LINE);                                                  \
  }

TESSEL_GPARITY_KERNEL_DEFINITIONS(vComplexF, 810, 818)
TESSEL_GPARITY_KERNEL_DEFINITIONS(vComplexD, 826, 834)

#undef TESSEL_GPARITY_KERNEL_DEFINITIONS

} // namespace QCD
} // namespace Tessel
