// Tests of the gauge force of the five-dimensional hopping term, on the full
// layouts and on each checkerboard, both precisions and dagger flags.
//
// Direction mu of the force at x is M_mu(x)_ij = sum_{s,spin} h(x,s)_i conj(A(x,s)_j),
// h the forward leg of B in direction mu. For any colour-matrix field C,
//   sum_x <C_mu(x), M_mu(x)> = <C_mu A, h>,
// where the right side needs only the one-leg term: with C the unit matrix
// it is the trace identity, with a random C it probes every element.
#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <vector>

#include "lattice/Lattice_reduction.h"
#include "lattice/Lattice_transfer.h"
#include "support/ReferenceHopping.h"
#include "wilson_fermion5d_testing.h"

using namespace Tessel;
using namespace Tessel::QCD;

namespace {

enum Form { Full, EvenOdd, OddEven };

template <class Impl> class WilsonFermion5DForce : public TesselTest::WilsonFermion5DFixture<Impl> {
protected:
  typedef TesselTest::WilsonFermion5DFixture<Impl> Base;
  typedef typename Base::FermionField FermionField;
  typedef typename Base::GaugeField GaugeField;

  WilsonFermion5DForce() : S({4, 4, 4, 4}, TesselTest::DefaultSimd(Base::lanes()), 3, 1.8, 51) {}

  // The force of `form` for full fields A and B, restricted to the form's
  // checkerboards (A on the output parity, B on the other).
  struct Fields {
    FermionField A, B;
    GaugeField mat;
    int parity; // of A and of the force
    Fields(TesselBase *five, TesselBase *four) : A(five), B(five), mat(four), parity(Even) {}
  };

  Fields Restrict(Form form, const FermionField &Afull, const FermionField &Bfull) {
    TesselBase *five = form == Full ? (TesselBase *)S.L.grid5.get() : S.L.rb5.get();
    TesselBase *four = form == Full ? (TesselBase *)S.L.grid4.get() : S.L.rb4.get();
    Fields f(five, four);
    if (form == Full) {
      f.A = Afull;
      f.B = Bfull;
    } else {
      f.parity = form == EvenOdd ? Even : Odd;
      pickCheckerboard(f.parity, f.A, Afull);
      pickCheckerboard(1 - f.parity, f.B, Bfull);
    }
    TesselTest::RandomFill(f.mat, 52); // the previous content must not matter
    return f;
  }

  void Force(Form form, Fields &f, int dag) {
    if (form == Full) S.op.DhopDeriv(f.mat, f.A, f.B, dag);
    if (form == EvenOdd) S.op.DhopDerivEO(f.mat, f.A, f.B, dag);
    if (form == OddEven) S.op.DhopDerivOE(f.mat, f.A, f.B, dag);
  }

  typename Base::Setup S;
};

typedef ::testing::Types<WilsonImpl<vComplexD, 3>, WilsonImpl<vComplexF, 3>> Policies;
TYPED_TEST_SUITE(WilsonFermion5DForce, Policies);

TYPED_TEST(WilsonFermion5DForce, PairsTheForwardLegWithTheOtherField) {
  typedef typename TestFixture::FermionField FermionField;
  typedef typename TestFixture::GaugeField GaugeField;
  const FermionField Afull = this->S.Full(61), Bfull = this->S.Full(62);

  for (Form form : {Full, EvenOdd, OddEven}) {
    for (int dag = 0; dag < 2; dag++) {
      for (bool unitWeights : {true, false}) {
        SCOPED_TRACE(::testing::Message()
                     << "form " << form << " dag " << dag << " unit " << unitWeights);
        auto f = this->Restrict(form, Afull, Bfull);
        this->Force(form, f, dag);
        EXPECT_EQ(f.mat.checkerboard, f.parity);

        GaugeField C(f.mat._tessel);
        if (unitWeights)
          TesselTest::UnitLinks(C);
        else
          TesselTest::RandomFill(C, 63);
        GaugeField C5 = TesselTest::SpreadOverSlices(C, f.A._tessel);
        C5.checkerboard = f.A.checkerboard;

        for (int mu = 0; mu < 4; mu++) {
          SCOPED_TRACE(mu);
          // The forward leg of B in direction mu with the projection of dag,
          // on the sites of the force.
          FermionField legFull(this->S.L.grid5.get());
          if (dag == DaggerNo)
            this->S.op.DhopDir(Bfull, legFull, mu + 1, +1);
          else
            TesselTest::ReferenceLeg(this->S.U, Bfull, legFull, mu, +1, DaggerYes);
          FermionField leg(f.A._tessel);
          if (form == Full)
            leg = legFull;
          else
            pickCheckerboard(f.parity, leg, legFull);

          auto C5mu = PeekIndex<DirectionIndex>(C5, mu);
          FermionField CA(f.A._tessel);
          CA = C5mu * f.A;
          const ComplexD lhs =
              innerProduct(PeekIndex<DirectionIndex>(C, mu), PeekIndex<DirectionIndex>(f.mat, mu));
          const ComplexD rhs = innerProduct(CA, leg);
          const double scale = std::sqrt(normSquared(CA) * normSquared(leg));
          EXPECT_LT(std::abs(lhs - rhs), TestFixture::P::linearTolerance * scale)
              << lhs << " " << rhs;
        }
      }
    }
  }
}

TYPED_TEST(WilsonFermion5DForce, ZeroFieldGivesZeroForce) {
  typedef typename TestFixture::FermionField FermionField;
  FermionField random(this->S.L.grid5.get()), zero(this->S.L.grid5.get());
  TesselTest::RandomFill(random, 71);
  zero = Zero();
  for (Form form : {Full, EvenOdd, OddEven}) {
    for (bool zeroA : {true, false}) {
      SCOPED_TRACE(::testing::Message() << "form " << form << " zero A " << zeroA);
      auto f = zeroA ? this->Restrict(form, zero, random) : this->Restrict(form, random, zero);
      this->Force(form, f, DaggerNo);
      EXPECT_EQ(normSquared(f.mat), 0.0);
    }
  }
}

} // namespace
