// FermionOperator.h - the abstract operator interface of every fermion operator.
//
// Provides (namespace Tessel::QCD):
//   DaggerNo = 0, DaggerYes = 1      the dagger flag values.
//   SparseMatrixBase<Field>          an operator on one field type.
//   CheckerBoardedSparseMatrixBase<Field>  adds the red-black block operations.
//   FermionOperator<Impl>            adds layouts, the hopping term, its
//       derivatives and the gauge import; second base the policy Impl (which
//       holds the parameter record). Constructed from the policy's ImplParams.
//
// The 31 virtual operations, in declaration (slot) order; "pure" ones are the
// concrete operator's, the others are defaults reached through the virtual
// table, so an operator's own version of the operation they forward to is used:
//    0 Tessel()                      -> FermionTessel()
//    1 M(in, out), 2 Mdag(in, out)   pure, return RealD
//    3 MdagM(in, out, n1, n2)        tmp on in's layout (Even, sites unset);
//                                    n1 = M(in, tmp); n2 = Mdag(tmp, out)
//    4 Mdiag(in, out)                -> Mooee(in, out)
//    5 Mdir(in, out, dir, disp)      pure
//    6 RedBlackTessel()              -> FermionRedBlackTessel()
//    7..12 Meooe, Mooee, MooeeInv, MeooeDag, MooeeDag, MooeeInvDag   pure
//   13..16 FermionTessel, FermionRedBlackTessel, GaugeTessel,
//          GaugeRedBlackTessel       pure
//   17 ConstEE()                     1
//   18..21 Dhop, DhopOE, DhopEO (in, out, dag), DhopDir (in, out, dir, disp)
//                                    pure
//   22 MDeriv -> DhopDeriv, 23 MoeDeriv -> DhopDerivOE,
//   24 MeoDeriv -> DhopDerivEO       (force, left, right, dag) unchanged
//   25 MooDeriv, 26 MeeDeriv         force = 0 at every outer site
//   27..29 DhopDeriv, DhopDerivEO, DhopDerivOE   pure
//   30 ImportGauge(links)            pure
// The defaults check nothing themselves. SparseMatrixBase also has a virtual
// destructor, declared after its own operations, so an operator may be
// destroyed through any of the three interfaces.
#pragma once

#include "cartesian/Cartesian_base.h"
#include "lattice/Lattice_base.h"
#include "qcd/QCD.h"
#include "qcd/action/fermion/FermionOperatorImpl.h"

namespace Tessel {
namespace QCD {

enum { DaggerNo = 0, DaggerYes = 1 };

template <class Field> class SparseMatrixBase {
public:
  virtual TesselBase *Tessel(void) = 0;
  virtual RealD M(const Field &in, Field &out) = 0;
  virtual RealD Mdag(const Field &in, Field &out) = 0;
  virtual void MdagM(const Field &in, Field &out, RealD &ni, RealD &no) {
    Field tmp(in._tessel);
    tmp.checkerboard = Even;
    ni = M(in, tmp);
    no = Mdag(tmp, out);
  }
  virtual void Mdiag(const Field &in, Field &out) = 0;
  virtual void Mdir(const Field &in, Field &out, int dir, int disp) = 0;

  virtual ~SparseMatrixBase() {}
};

template <class Field> class CheckerBoardedSparseMatrixBase : public SparseMatrixBase<Field> {
public:
  virtual TesselBase *RedBlackTessel(void) = 0;
  virtual void Meooe(const Field &in, Field &out) = 0;
  virtual void Mooee(const Field &in, Field &out) = 0;
  virtual void MooeeInv(const Field &in, Field &out) = 0;
  virtual void MeooeDag(const Field &in, Field &out) = 0;
  virtual void MooeeDag(const Field &in, Field &out) = 0;
  virtual void MooeeInvDag(const Field &in, Field &out) = 0;
};

template <class Impl>
class FermionOperator : public CheckerBoardedSparseMatrixBase<typename Impl::FermionField>,
                        public Impl {
public:
  typedef typename Impl::FermionField FermionField;
  typedef typename Impl::GaugeField GaugeField;
  typedef typename Impl::ImplParams ImplParams;

  FermionOperator(const ImplParams &p = ImplParams()) : Impl(p) {}

  TesselBase *Tessel(void) override { return FermionTessel(); }
  void Mdiag(const FermionField &in, FermionField &out) override { this->Mooee(in, out); }
  TesselBase *RedBlackTessel(void) override { return FermionRedBlackTessel(); }

  virtual TesselBase *FermionTessel(void) = 0;
  virtual TesselBase *FermionRedBlackTessel(void) = 0;
  virtual TesselBase *GaugeTessel(void) = 0;
  virtual TesselBase *GaugeRedBlackTessel(void) = 0;

  virtual int ConstEE(void) { return 1; }

  virtual void Dhop(const FermionField &in, FermionField &out, int dag) = 0;
  virtual void DhopOE(const FermionField &in, FermionField &out, int dag) = 0;
  virtual void DhopEO(const FermionField &in, FermionField &out, int dag) = 0;
  virtual void DhopDir(const FermionField &in, FermionField &out, int dir, int disp) = 0;

  virtual void MDeriv(GaugeField &mat, const FermionField &U, const FermionField &V, int dag) {
    DhopDeriv(mat, U, V, dag);
  }
  virtual void MoeDeriv(GaugeField &mat, const FermionField &U, const FermionField &V, int dag) {
    DhopDerivOE(mat, U, V, dag);
  }
  virtual void MeoDeriv(GaugeField &mat, const FermionField &U, const FermionField &V, int dag) {
    DhopDerivEO(mat, U, V, dag);
  }
  virtual void MooDeriv(GaugeField &mat, const FermionField & /*U*/, const FermionField & /*V*/,
                        int /*dag*/) {
    mat = Zero();
  }
  virtual void MeeDeriv(GaugeField &mat, const FermionField & /*U*/, const FermionField & /*V*/,
                        int /*dag*/) {
    mat = Zero();
  }

  virtual void DhopDeriv(GaugeField &mat, const FermionField &U, const FermionField &V,
                         int dag) = 0;
  virtual void DhopDerivEO(GaugeField &mat, const FermionField &U, const FermionField &V,
                           int dag) = 0;
  virtual void DhopDerivOE(GaugeField &mat, const FermionField &U, const FermionField &V,
                           int dag) = 0;

  virtual void ImportGauge(const GaugeField &_U) = 0;
};

// Compiled once in the library (FermionOperator.cc). MdagM exists once per
// fermion field type; FermionOperator once per policy and precision.
extern template class SparseMatrixBase<Lattice<iSiteSpinor<vComplexF>>>;
extern template class SparseMatrixBase<Lattice<iSiteSpinor<vComplexD>>>;
extern template class SparseMatrixBase<Lattice<iGparitySiteSpinor<vComplexF>>>;
extern template class SparseMatrixBase<Lattice<iGparitySiteSpinor<vComplexD>>>;
extern template class CheckerBoardedSparseMatrixBase<Lattice<iSiteSpinor<vComplexF>>>;
extern template class CheckerBoardedSparseMatrixBase<Lattice<iSiteSpinor<vComplexD>>>;
extern template class CheckerBoardedSparseMatrixBase<Lattice<iGparitySiteSpinor<vComplexF>>>;
extern template class CheckerBoardedSparseMatrixBase<Lattice<iGparitySiteSpinor<vComplexD>>>;
extern template class FermionOperator<WilsonImpl<vComplexF, Nc>>;
extern template class FermionOperator<WilsonImpl<vComplexD, Nc>>;

} // namespace QCD
} // namespace Tessel
