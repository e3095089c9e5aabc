// WilsonKernels5D.h - the kernel members of the fifth-dimension-vectorised
// policy that differ from the class template's.
//
// WilsonKernels<DomainWallRedBlack5dImpl<S,3>> (S = vComplexF, vComplexD)
// takes its constructor, both site loops, the generic and hand-unrolled site
// kernels and the one-leg kernel from the class template (WilsonKernels.cc,
// WilsonKernelsHand.cc): their bodies reach the links only through the
// policy's multLink, which spreads every plain complex link element over the
// lanes, so each of them gives, bit for bit, what the plain-Wilson kernel of
// the same precision gives with every link element repeated in all lanes.
// This header declares the one member it replaces, so that every
// translation unit that instantiates or calls it sees the replacement:
//   DiracOptAsmDhopSite(st, U, buf, sF, sU, Ls, Nsite, in, out)
//       the optimised entry of the forward site loop: the generic forward
//       kernel at (sF + n*Ls + s, sU + n) for n < Nsite, s < Ls; nothing for
//       non-positive counts; never the site loop itself (which hands its
//       call straight back here while AsmOpt is set).
// Definitions in WilsonKernels5D.cc.
#pragma once

#include "qcd/action/fermion/DomainWallRedBlack5dImpl.h"
#include "qcd/action/fermion/WilsonKernels.h"

namespace Tessel {
namespace QCD {

#define TESSEL_DWF5D_KERNEL_SPECIALISATIONS(S)                                                     \
  template <>                                                                                      \
  void WilsonKernels<DomainWallRedBlack5dImpl<S, Nc>>::DiracOptAsmDhopSite(                        \
      StencilImpl &st, DoubledGaugeField &U, HaloBuffer &buf, int sF, int sU, int Ls, int Nsite,   \
      const FermionField &in, FermionField &out);

TESSEL_DWF5D_KERNEL_SPECIALISATIONS(vComplexF)
TESSEL_DWF5D_KERNEL_SPECIALISATIONS(vComplexD)

#undef TESSEL_DWF5D_KERNEL_SPECIALISATIONS

} // namespace QCD
} // namespace Tessel
