// WilsonKernelsAsm.cc - the optimised entry of the forward site loop.
//
// Provides WilsonKernels<Impl>::DiracOptAsmDhopSite for WilsonImpl<vComplexF,3>
// and WilsonImpl<vComplexD,3>. Takes the forward site loop's nine arguments;
// for n < Nsite and s < Ls writes output site sF + n*Ls + s with the forward
// hopping term, links of site sU + n, exactly as the generic kernel of the
// instance does; writes nothing for non-positive Nsite or Ls and nothing but
// those output sites otherwise.
//
// This form runs the generic kernel per output site. It must never call the
// forward site loop, which hands its call straight back here while AsmOpt is
// set.
#include "qcd/action/fermion/WilsonKernels.h"

namespace Tessel {
namespace QCD {

template <class Impl>
void WilsonKernels<Impl>::DiracOptAsmDhopSite(StencilImpl &st, DoubledGaugeField &U,
                                              HaloBuffer &buf, int sF, int sU, int Ls, int Nsite,
                                              const FermionField &in, FermionField &out) {
  if (Nsite <= 0 || Ls <= 0)
    return;
  for (int n = 0; n < Nsite; n++)
    for (int s = 0; s < Ls; s++)
      DiracOptGenericDhopSite(st, U, buf, sF + n * Ls + s, sU + n, in, out);
}

template void
WilsonKernels<WilsonImpl<vComplexF, 3>>::DiracOptAsmDhopSite(StencilImpl &, DoubledGaugeField &,
                                                             HaloBuffer &, int, int, int, int,
                                                             const FermionField &, FermionField &);
template void
WilsonKernels<WilsonImpl<vComplexD, 3>>::DiracOptAsmDhopSite(StencilImpl &, DoubledGaugeField &,
                                                             HaloBuffer &, int, int, int, int,
                                                             const FermionField &, FermionField &);

} // namespace QCD
} // namespace Tessel
