// WilsonKernels5D.cc - the optimised entry of the fifth-dimension-vectorised
// policy (see WilsonKernels5D.h).
//
// The entry runs the policy's generic forward kernel per output site: the
// optimised body of the plain policy reads SIMD links, this policy's links
// are plain complex numbers spread over the lanes by multLink.
#include "qcd/action/fermion/WilsonKernels5D.h"

namespace Tessel {
namespace QCD {

#define TESSEL_DWF5D_ASM_ENTRY(S)                                                                  \
  template <>                                                                                      \
  void WilsonKernels<DomainWallRedBlack5dImpl<S, Nc>>::DiracOptAsmDhopSite(                        \
      StencilImpl &st, DoubledGaugeField &U, HaloBuffer &buf, int sF, int sU, int Ls, int Nsite,   \
      const FermionField &in, FermionField &out) {                                                 \
    forEachCallSite(sF, sU, Ls, Nsite,                                                             \
                    [&](int f, int u) { DiracOptGenericDhopSite(st, U, buf, f, u, in, out); });    \
  }

TESSEL_DWF5D_ASM_ENTRY(vComplexF)
TESSEL_DWF5D_ASM_ENTRY(vComplexD)

#undef TESSEL_DWF5D_ASM_ENTRY

} // namespace QCD
} // namespace Tessel
