// WilsonKernelsGparity.h - the kernel members of the two-flavour policy that
// differ from the generic ones.
//
// WilsonKernels<GparityWilsonImpl<S,3>> (S = vComplexF, vComplexD) takes its
// constructor, generic forward and adjoint site kernels and one-leg kernel
// from the class template (WilsonKernels.cc): the projection, permute and
// reconstruction act on both flavours alike, and the link multiply of every
// leg is the policy's multLink, which carries the flavour exchange at a
// twisted boundary. This header declares the members it replaces, so every
// translation unit that instantiates or calls them sees the replacements:
//   DiracOptDhopSite(st, U, buf, sF, sU, Ls, Nsite, in, out)
//       AsmOpt set: hands the whole call to DiracOptAsmDhopSite. Else nothing
//       for Nsite <= 0, then for Ls <= 0; else the generic forward kernel at
//       (sF + n*Ls + s, sU + n) for n < Nsite, s < Ls. HandOpt is not read:
//       no hand-unrolled two-flavour kernel exists, and the generic kernel
//       gives the hopping term on every layout.
//   DiracOptDhopSiteDag(same arguments)
//       the same with the generic adjoint kernel and no optimised entry.
//   DiracOptAsmDhopSite(same arguments)
//       the optimised entry: the generic forward kernel at each of the same
//       sites (nothing for non-positive counts); never the site loop.
//   DiracOptHandDhopSite, DiracOptHandDhopSiteDag(st, U, buf, sF, sU, in, out)
//       no two-flavour form: each fails the check "0"
//       ("qcd/action/fermion/WilsonKernelsHand", lines 810 and 818 in single
//       precision, 826 and 834 in double precision) and writes nothing.
// Definitions in WilsonKernelsGparity.cc.
#pragma once

#include "qcd/action/fermion/GparityWilsonImpl.h"
#include "qcd/action/fermion/WilsonKernels.h"

namespace Tessel {
namespace QCD {

#define TESSEL_GPARITY_KERNEL_SPECIALISATIONS(S)                                                   \
  template <>                                                                                      \
  void WilsonKernels<GparityWilsonImpl<S, Nc>>::DiracOptDhopSite(                                  \
      StencilImpl &st, DoubledGaugeField &U, HaloBuffer &buf, int sF, int sU, int Ls, int Nsite,   \
      const FermionField &in, FermionField &out);                                                  \
  template <>                                                                                      \
  void WilsonKernels<GparityWilsonImpl<S, Nc>>::DiracOptDhopSiteDag(                               \
      StencilImpl &st, DoubledGaugeField &U, HaloBuffer &buf, int sF, int sU, int Ls, int Nsite,   \
      const FermionField &in, FermionField &out);                                                  \
  template <>                                                                                      \
  void WilsonKernels<GparityWilsonImpl<S, Nc>>::DiracOptAsmDhopSite(                               \
      StencilImpl &st, DoubledGaugeField &U, HaloBuffer &buf, int sF, int sU, int Ls, int Nsite,   \
      const FermionField &in, FermionField &out);                                                  \
  template <>                                                                                      \
  void WilsonKernels<GparityWilsonImpl<S, Nc>>::DiracOptHandDhopSite(                              \
      StencilImpl &st, DoubledGaugeField &U, HaloBuffer &buf, int sF, int sU,                      \
      const FermionField &in, FermionField &out);                                                  \
  template <>                                                                                      \
  void WilsonKernels<GparityWilsonImpl<S, Nc>>::DiracOptHandDhopSiteDag(                           \
      StencilImpl &st, DoubledGaugeField &U, HaloBuffer &buf, int sF, int sU,                      \
      const FermionField &in, FermionField &out);

TESSEL_GPARITY_KERNEL_SPECIALISATIONS(vComplexF)
TESSEL_GPARITY_KERNEL_SPECIALISATIONS(vComplexD)

#undef TESSEL_GPARITY_KERNEL_SPECIALISATIONS

} // namespace QCD
} // namespace Tessel
