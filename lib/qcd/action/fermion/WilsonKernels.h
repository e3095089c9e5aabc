// WilsonKernels.h - the site kernels of the Wilson hopping term.
//
// Provides Tessel::QCD::WilsonKernels<Impl>, bases FermionOperator<Impl> and
// WilsonKernelsStatic, no data and no virtual operations of its own. It is the
// base of the five-dimensional Wilson operator. Every kernel below is an
// ordinary member and reads:
//   st     the stencil: entry p of output site sF at _neighbours[p + _point_count*sF];
//   U      the doubled links, site sU (link p serves stencil point p, -1/2 included);
//   buf    the halo buffer: half spinors already projected for their point;
//   in     the source field; out is written and never read.
// HaloBuffer names the buffer type: std::vector<SiteHalfSpinor, alignedAllocator<...>>,
// the type of the stencil's comm_buf.
// Point convention: p = 0..3 forward in x, y, z, t, p = 4..7 backward.
//
//   WilsonKernels(const ImplParams &p)
//       copies the parameter record into the policy part; nothing else.
//   DiracOptDhopSite(st, U, buf, sF, sU, Ls, Nsite, in, out)
//       forward site loop. AsmOpt set: hands the whole call to
//       DiracOptAsmDhopSite and returns. Else returns for Nsite <= 0, then for
//       Ls <= 0; else for n < Nsite, s < Ls runs, at (sF + n*Ls + s, sU + n),
//       the hand-unrolled kernel while HandOpt is set (read before every call)
//       and the stencil's permute types are those the hand-unrolled kernels
//       assume (checked once per call), else the generic kernel.
//   DiracOptDhopSiteDag(same arguments)
//       adjoint site loop: the same without the optimised entry.
//   DiracOptGenericDhopSite(st, U, buf, sF, sU, in, out)
//       forward hopping term at sF: legs in point order 4,5,6,7,0,1,2,3, leg p
//       projected and reconstructed with index (p+4)%8, the first leg
//       assigned; 12 streaming stores.
//   DiracOptGenericDhopSiteDag(same arguments)
//       adjoint: legs 0..7 with index p.
//   DiracOptHandDhopSite / DiracOptHandDhopSiteDag(same arguments)
//       straight-line forms: legs in point order 0..7, fixed permute types
//       x 3, y 2, z 1, t 0 (types that are the identity at the vector width are
//       not applied). Agree with the generic kernels only where the stencil's
//       permute types are these; the adjoint then bit for bit, the forward up
//       to the order of summation. (WilsonKernelsHand.cc)
//   DiracOptAsmDhopSite(st, U, buf, sF, sU, Ls, Nsite, in, out)
//       optimised entry of the forward loop: writes the forward hopping term
//       at sF + n*Ls + s for n < Nsite, s < Ls with links sU + n, nothing for
//       non-positive counts; never calls the forward site loop. (WilsonKernelsAsm.cc)
//       Its prefetch policy follows the source field's size against
//       WilsonKernelsStatic::OptimisedStreamingFieldBytes; the result does
//       not depend on it. It reads slice 0's entries of a four-dimensional
//       site only where the stencil's slice summary allows (Stencil.h).
//       Output sites it hands to the generic kernel are counted in
//       WilsonKernelsStatic::OptimisedFallbackSites.
//   DiracOptDhopDir(st, U, buf, sF, sU, in, out, dirdisp, projIndex)
//       one leg: point dirdisp projected and reconstructed with index
//       projIndex, assigned to out at sF with 12 streaming stores. Refuses a
//       projIndex outside 0..7 or a dirdisp outside the stencil's points.
//
// What a policy gives the kernels: the typedefs below and
//   multLink(phi, Usite, chi, p, SE, st)   phi = link p of Usite times chi
// (called on the kernel object, so a policy with state reaches its own);
// projection, reconstruction, permute and streaming store act on its site
// types level by level. The generic, one-leg and hand-unrolled bodies are
// written against that alone; a policy that needs other kernels (two
// flavours without a hand-unrolled form) declares explicit specialisations of
// the members it replaces before the class is instantiated for it.
//
// For the site loops of every policy:
//   forEachCallSite(sF, sU, Ls, Nsite, visit)
//       visit(sF + n*Ls + s, sU + n) for n < Nsite (outer), s < Ls (inner);
//       nothing when Nsite <= 0, then nothing when Ls <= 0.
//
// Instances: WilsonImpl<vComplexF,3> and WilsonImpl<vComplexD,3>.
// DomainWallRedBlack5dImpl<vComplexF,3> and <vComplexD,3>: WilsonKernels5D.h.
#pragma once

#include <cstddef>
#include <vector>

#include "qcd/action/fermion/FermionOperator.h"
#include "qcd/action/fermion/FermionOperatorImpl.h"
#include "qcd/action/fermion/WilsonKernelsStatic.h"

namespace Tessel {
namespace QCD {

// The permute type the hand-unrolled kernels apply on a permuted leg of
// direction p mod 4 (x, y, z, t): that of layouts whose lanes split the
// topmost dimensions in two each.
static constexpr int WilsonHandPermuteType[4] = {3, 2, 1, 0};

// The (output site, link site) pairs of one site-loop call, in loop order.
template <class Visit> inline void forEachCallSite(int sF, int sU, int Ls, int Nsite, Visit visit) {
  if (Nsite <= 0) return;
  if (Ls <= 0) return;
  for (int n = 0; n < Nsite; n++)
    for (int s = 0; s < Ls; s++) visit(sF + n * Ls + s, sU + n);
}

template <class Impl>
class WilsonKernels : public FermionOperator<Impl>, public WilsonKernelsStatic {
public:
  typedef typename Impl::ImplParams ImplParams;
  typedef typename Impl::StencilImpl StencilImpl;
  typedef typename Impl::FermionField FermionField;
  typedef typename Impl::DoubledGaugeField DoubledGaugeField;
  typedef typename Impl::SiteDoubledGaugeField SiteDoubledGaugeField;
  typedef typename Impl::SiteSpinor SiteSpinor;
  typedef typename Impl::SiteHalfSpinor SiteHalfSpinor;
  typedef std::vector<SiteHalfSpinor, alignedAllocator<SiteHalfSpinor>> HaloBuffer;

  WilsonKernels(const ImplParams &p);

  void DiracOptDhopSite(StencilImpl &st, DoubledGaugeField &U, HaloBuffer &buf, int sF, int sU,
                        int Ls, int Nsite, const FermionField &in, FermionField &out);
  void DiracOptDhopSiteDag(StencilImpl &st, DoubledGaugeField &U, HaloBuffer &buf, int sF, int sU,
                           int Ls, int Nsite, const FermionField &in, FermionField &out);

  void DiracOptGenericDhopSite(StencilImpl &st, DoubledGaugeField &U, HaloBuffer &buf, int sF,
                               int sU, const FermionField &in, FermionField &out);
  void DiracOptGenericDhopSiteDag(StencilImpl &st, DoubledGaugeField &U, HaloBuffer &buf, int sF,
                                  int sU, const FermionField &in, FermionField &out);

  void DiracOptHandDhopSite(StencilImpl &st, DoubledGaugeField &U, HaloBuffer &buf, int sF, int sU,
                            const FermionField &in, FermionField &out);
  void DiracOptHandDhopSiteDag(StencilImpl &st, DoubledGaugeField &U, HaloBuffer &buf, int sF,
                               int sU, const FermionField &in, FermionField &out);

  void DiracOptAsmDhopSite(StencilImpl &st, DoubledGaugeField &U, HaloBuffer &buf, int sF, int sU,
                           int Ls, int Nsite, const FermionField &in, FermionField &out);

  void DiracOptDhopDir(StencilImpl &st, DoubledGaugeField &U, HaloBuffer &buf, int sF, int sU,
                       const FermionField &in, FermionField &out, int dirdisp, int projIndex);
};

} // namespace QCD
} // namespace Tessel
