// WilsonFermion5D.h - the five-dimensional Wilson operator.
//
// Provides (namespace Tessel::QCD):
//   WilsonFermion5DStatic
//     stencilPoints                8, set by the constructor
//     static directions            {1,2,3,4,1,2,3,4}: five-dimensional dimension of point p
//     static displacements         {1,1,1,1,-1,-1,-1,-1}: its displacement
//     Point p < 4 is the forward neighbour in x, y, z, t, p >= 4 the backward
//     one in direction p - 4; the fifth dimension (0) is never hopped.
//   WilsonFermion5D<Impl>  (bases WilsonKernels<Impl>, WilsonFermion5DStatic)
//     The hopping term of a domain-wall problem on four layouts: the full and
//     red-black four-dimensional layouts of the gauge field and the full and
//     red-black five-dimensional layouts of the fermions (fifth dimension
//     first). The layouts are not owned and must outlive the operator.
//     WilsonFermion5D(U, FiveDimTessel, FiveDimRedBlackTessel, FourDimTessel,
//                     FourDimRedBlackTessel, M5, params)
//         Builds the three stencils, the three doubled-link fields and the two
//         site orderings, then checks that the layouts fit together (fixed
//         texts, "qcd/action/fermion/WilsonFermion5D" lines 66..93), sets Ls
//         and imports U. Every member is built before the first check. A
//         policy with twisted boundaries then refuses stencils that cannot
//         mark a twisted crossing (CheckTwistMarking, GparityWilsonImpl.h).
//     WilsonFermion5D(int, U, FiveDimTessel, FiveDimRedBlackTessel, FourDimTessel,
//                     M5, params)
//         For fields vectorised along the fifth dimension (the layouts of
//         makeFiveDimDWFTessel, makeFiveDimDWFRedBlackTessel and
//         makeFourDimDWFTessel): both 5D layouts carry the lanes of the
//         policy's vector on dimension 0, the red-black one is checkerboarded
//         there, FourDimTessel has one lane per direction. The int is not
//         read. All three link fields and both orderings live on FourDimTessel;
//         the even and odd links are whole copies of doubledLinks. There is no
//         red-black 4D layout. Every member is built before the checks
//         ("qcd/action/fermion/WilsonFermion5D" lines 123..147), then Ls is
//         set and U imported.
//     ImportGauge(U)      doubledLinks = the doubled links of -1/2 U (policy's
//                         DoubleStore), doubledLinksEven/Odd its two parities;
//                         without a red-black 4D layout both are copies of it.
//                         A policy whose doubled links carry no SIMD lanes
//                         (DomainWallRedBlack5dImpl) reads U site by site on
//                         U's own layout: U must be on a 4D layout with the
//                         lanes of its vector type and the local extents of
//                         GaugeTessel(), else the import (and so the
//                         constructor) refuses it (message naming that
//                         layout, then a check) before reading it.
//     FermionTessel(), FermionRedBlackTessel(), GaugeTessel(),
//     GaugeRedBlackTessel()   the stored layouts. GaugeRedBlackTessel refuses
//                             (message, then a check) on an operator that has
//                             no red-black 4D layout, and so do the even/odd
//                             gauge forces, which ask for it.
//     Dhop(in, out, dag)      out = hopping term of in on the full 5D layout;
//                             out takes in's checkerboard.
//     DhopOE(in, out, dag)    even in -> odd out (red-black 5D layout).
//     DhopEO(in, out, dag)    odd in -> even out.
//         dag (DaggerNo 0, DaggerYes 1):
//         dag 0: -1/2 sum_mu (1-G_mu) U_mu(x) in(x+mu) + (1+G_mu) U_mu(x-mu)^+ in(x-mu);
//         dag 1: the signs before G_mu exchanged. in and out must be distinct
//         fields on one layout; out is only written.
//     DhopInternal(st, order, U, in, out, dag)   their common body: halo
//         exchange, then the site loop once per four-dimensional outer site
//         with its _rdimensions[0] slices. The ordering is not read.
//     DW(in, out, dag)        out = Dhop(in) + (4 - M5) in, full layout only.
//     DhopDir(in, out, dir, disp)  one leg of the dag-0 hopping term: dir 1..4
//         (x, y, z, t), disp +1 (forward) or -1 (backward), on the full layout;
//         out is assigned everywhere, its checkerboard left as it was.
//     DhopDeriv(mat, A, B, dag)    gauge force on the full layouts: direction
//         mu of mat = sum over slices and spins of leg_mu(B) (x) conj(A), with
//         leg_mu the forward leg in mu with the projection of dag.
//     DhopDerivEO(mat, A, B, dag)  A even, B odd, mat on even 4D sites.
//     DhopDerivOE(mat, A, B, dag)  A odd, B even, mat on odd 4D sites.
//     DerivInternal(st, U, mat, A, B, dag)   their common body.
//     M, Mdag, Mdir, Meooe, Mooee, MooeeInv, MeooeDag, MooeeDag, MooeeInvDag
//         not provided here: each fails the check "0" (derived operators
//         provide them).
//   Destruction releases the members in reverse order of declaration; the
//   layouts are not released.
//
// Every check is an assertion; the texts, stored paths and lines are fixed
// (see WilsonFermion5D.cc). Instances: WilsonImpl<vComplexF,3>,
// WilsonImpl<vComplexD,3>, GparityWilsonImpl<vComplexF,3> and
// GparityWilsonImpl<vComplexD,3>, compiled in WilsonFermion5D.cc; other
// policies are added there by instantiation (DomainWallRedBlack5dImpl<vComplexF,3>
// and <vComplexD,3> are).
#pragma once

#include <vector>

#include "AlignedAllocator.h"
#include "cartesian/Cartesian_full.h"
#include "cartesian/Cartesian_red_black.h"
#include "lattice/Lattice_base.h"
#include "qcd/action/fermion/FermionOperator.h"
#include "qcd/action/fermion/FermionOperatorImpl.h"
#include "qcd/action/fermion/WilsonKernels.h"
#include "stencil/Lebesgue.h"

namespace Tessel {
namespace QCD {

class WilsonFermion5DStatic {
public:
  int stencilPoints;
  static const std::vector<int> directions;
  static const std::vector<int> displacements;

  WilsonFermion5DStatic() : stencilPoints(8) {}
};

template <class Impl>
class WilsonFermion5D : public WilsonKernels<Impl>, public WilsonFermion5DStatic {
public:
  typedef typename Impl::ImplParams ImplParams;
  typedef typename Impl::StencilImpl StencilImpl;
  typedef typename Impl::SiteSpinor SiteSpinor;
  typedef typename Impl::SiteHalfSpinor SiteHalfSpinor;
  typedef typename Impl::FermionField FermionField;
  typedef typename Impl::GaugeField GaugeField;
  typedef typename Impl::DoubledGaugeField DoubledGaugeField;
  typedef typename Impl::Compressor Compressor;
  typedef typename WilsonKernels<Impl>::HaloBuffer HaloBuffer;

  // Layouts, not owned.
  TesselCartesian *_fourDimLayout;
  TesselRedBlackCartesian *_fourDimCbLayout;
  TesselCartesian *_fiveDimLayout;
  TesselRedBlackCartesian *_fiveDimCbLayout;

  double M5;
  int Ls;

  StencilImpl fullStencil; // full 5D layout, sources Even
  StencilImpl evenStencil; // red-black 5D layout, even sources
  StencilImpl oddStencil;  // red-black 5D layout, odd sources

  DoubledGaugeField doubledLinks;     // full 4D layout, times -1/2
  DoubledGaugeField doubledLinksEven; // its even sites
  DoubledGaugeField doubledLinksOdd;  // its odd sites

  LebesgueOrder siteOrder;
  LebesgueOrder siteOrderEvenOdd;

  HaloBuffer commBuffer; // kept empty

  WilsonFermion5D(const GaugeField &_Umu, TesselCartesian &FiveDimTessel,
                  TesselRedBlackCartesian &FiveDimRedBlackTessel, TesselCartesian &FourDimTessel,
                  TesselRedBlackCartesian &FourDimRedBlackTessel, double _M5, const ImplParams &p);
  WilsonFermion5D(int simd, const GaugeField &_Umu, TesselCartesian &FiveDimTessel,
                  TesselRedBlackCartesian &FiveDimRedBlackTessel, TesselCartesian &FourDimTessel,
                  double _M5, const ImplParams &p);
  ~WilsonFermion5D() = default;

  WilsonFermion5D(const WilsonFermion5D &) = delete;
  WilsonFermion5D &operator=(const WilsonFermion5D &) = delete;

  // The operator interface, in its slot order.
  RealD M(const FermionField &in, FermionField &out) override;
  RealD Mdag(const FermionField &in, FermionField &out) override;
  void Mdir(const FermionField &in, FermionField &out, int dir, int disp) override;
  void Meooe(const FermionField &in, FermionField &out) override;
  void Mooee(const FermionField &in, FermionField &out) override;
  void MooeeInv(const FermionField &in, FermionField &out) override;
  void MeooeDag(const FermionField &in, FermionField &out) override;
  void MooeeDag(const FermionField &in, FermionField &out) override;
  void MooeeInvDag(const FermionField &in, FermionField &out) override;

  TesselBase *FermionTessel() override;
  TesselBase *FermionRedBlackTessel() override;
  TesselBase *GaugeTessel() override;
  TesselBase *GaugeRedBlackTessel() override;

  void Dhop(const FermionField &in, FermionField &out, int dag) override;
  void DhopOE(const FermionField &in, FermionField &out, int dag) override;
  void DhopEO(const FermionField &in, FermionField &out, int dag) override;
  void DhopDir(const FermionField &in, FermionField &out, int dir, int disp) override;

  void DhopDeriv(GaugeField &mat, const FermionField &A, const FermionField &B, int dag) override;
  void DhopDerivEO(GaugeField &mat, const FermionField &A, const FermionField &B, int dag) override;
  void DhopDerivOE(GaugeField &mat, const FermionField &A, const FermionField &B, int dag) override;

  void ImportGauge(const GaugeField &_Umu) override;

  // Plain members.
  void DhopInternal(StencilImpl &st, LebesgueOrder &order, DoubledGaugeField &U,
                    const FermionField &in, FermionField &out, int dag);
  void DerivInternal(StencilImpl &st, DoubledGaugeField &U, GaugeField &mat, const FermionField &A,
                     const FermionField &B, int dag);
  void DW(const FermionField &in, FermionField &out, int dag);

private:
  // The constructor's layout checks, in their fixed order: the dimension
  // counts and the checkerboarded dimension, then (with Ls set) the fifth
  // dimension and the four space-time directions.
  void CheckDimensions(TesselCartesian &FiveDimTessel,
                       TesselRedBlackCartesian &FiveDimRedBlackTessel,
                       TesselCartesian &FourDimTessel,
                       TesselRedBlackCartesian &FourDimRedBlackTessel);
  void CheckExtents(TesselCartesian &FiveDimTessel, TesselRedBlackCartesian &FiveDimRedBlackTessel,
                    TesselCartesian &FourDimTessel, TesselRedBlackCartesian &FourDimRedBlackTessel);
  // The same for the layouts vectorised along the fifth dimension.
  void CheckVectorisedLayouts(TesselCartesian &FiveDimTessel,
                              TesselRedBlackCartesian &FiveDimRedBlackTessel,
                              TesselCartesian &FourDimTessel);
  // Before an import by a policy whose doubled links carry no lanes: the
  // gauge field's layout has its vector's lanes and the links' local extents.
  void CheckGaugeLayoutForLaneFreeLinks(const GaugeField &_Umu);
};

} // namespace QCD
} // namespace Tessel
