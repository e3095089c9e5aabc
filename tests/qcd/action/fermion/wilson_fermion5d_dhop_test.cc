// Tests of the five-dimensional hopping term, both precisions: its even/odd
// parts against the full term; the eight one-leg terms against the reference
// legs and against Dhop; adjointness; DW; a second gauge import. (Dhop
// itself against the reference: wilson_fermion5d_reference_test.cc.)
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

using TesselTest::BitIdentical;
template <class Impl> using WilsonFermion5DHopping = TesselTest::WilsonFermion5DFixture<Impl>;

typedef ::testing::Types<WilsonImpl<vComplexD, 3>, WilsonImpl<vComplexF, 3>> Policies;
TYPED_TEST_SUITE(WilsonFermion5DHopping, Policies);

// The odd sites of Dhop are DhopOE of the even half, the even sites DhopEO of
// the odd half.
TYPED_TEST(WilsonFermion5DHopping, EvenOddPartsAreTheFullHoppingTerm) {
  typename TestFixture::Setup S({4, 4, 4, 8}, TesselTest::DefaultSimd(this->lanes()), 3);
  TesselTest::ExpectEvenOddPartsAreTheFullTerm(S.op, S.Full(7), S.L.rb5.get());
}

// Each one-leg term is the reference leg; the eight add up to Dhop.
TYPED_TEST(WilsonFermion5DHopping, DhopDirLegsAreTheLegsOfDhop) {
  typedef typename TestFixture::FermionField FermionField;
  typename TestFixture::Setup S({4, 4, 4, 8}, TesselTest::DefaultSimd(this->lanes()), 3);
  TesselBase *grid5 = S.L.grid5.get();
  const FermionField src = S.Full(8);
  FermionField sum(grid5), leg(grid5), reference(grid5);
  sum = Zero();
  for (int dir = 1; dir <= 4; dir++) {
    for (int disp : {1, -1}) {
      SCOPED_TRACE(::testing::Message() << "dir " << dir << " disp " << disp);
      TesselTest::RandomFill(leg, 100 + dir); // every site must be overwritten
      S.op.DhopDir(src, leg, dir, disp);
      TesselTest::ReferenceLeg(S.U, src, reference, dir - 1, disp, DaggerNo);
      EXPECT_LT(TesselTest::RelativeDifference(leg, reference), TestFixture::P::squaredTolerance);
      sum = sum + leg;
    }
  }
  FermionField hopped(grid5);
  S.op.Dhop(src, hopped, DaggerNo);
  EXPECT_LT(TesselTest::RelativeDifference(sum, hopped), TestFixture::P::squaredTolerance);
}

// <chi, D psi> = <D^dagger chi, psi> on the full layout and between the
// checkerboards (DhopOE^dagger is DhopEO with dag 1).
TYPED_TEST(WilsonFermion5DHopping, DaggerIsTheAdjoint) {
  typedef typename TestFixture::FermionField FermionField;
  typename TestFixture::Setup S({4, 4, 4, 8}, TesselTest::DefaultSimd(this->lanes()), 3);
  TesselBase *grid5 = S.L.grid5.get(), *rb5 = S.L.rb5.get();
  auto expectClose = [](ComplexD a, ComplexD b) {
    EXPECT_LT(std::abs(a - b), TestFixture::P::linearTolerance * std::abs(b)) << a << " " << b;
  };

  const FermionField psi = S.Full(21), chi = S.Full(22);
  FermionField Dpsi(grid5), Ddchi(grid5);
  S.op.Dhop(psi, Dpsi, DaggerNo);
  S.op.Dhop(chi, Ddchi, DaggerYes);
  expectClose(innerProduct(chi, Dpsi), innerProduct(Ddchi, psi));

  FermionField psiE(rb5), chiO(rb5), DoePsi(rb5), DeoChi(rb5);
  pickCheckerboard(Even, psiE, psi);
  pickCheckerboard(Odd, chiO, chi);
  S.op.DhopOE(psiE, DoePsi, DaggerNo);
  S.op.DhopEO(chiO, DeoChi, DaggerYes);
  expectClose(innerProduct(chiO, DoePsi), innerProduct(DeoChi, psiE));
}

// DW is the hopping term plus (4 - M5) times the source, combined after it.
TYPED_TEST(WilsonFermion5DHopping, DWAddsTheDiagonalTerm) {
  typedef typename TestFixture::FermionField FermionField;
  typedef typename FermionField::vector_object::scalar_type Scalar;
  typedef typename Scalar::value_type Real;
  for (double M5 : {1.8, 4.0}) {
    SCOPED_TRACE(M5);
    typename TestFixture::Setup S({4, 4, 4, 4}, TesselTest::DefaultSimd(this->lanes()), 2, M5);
    TesselBase *grid5 = S.L.grid5.get();
    const FermionField src = S.Full(31);
    for (int dag = 0; dag < 2; dag++) {
      SCOPED_TRACE(dag);
      FermionField dw = S.Full(32), hop(grid5), expected(grid5);
      S.op.DW(src, dw, dag);
      S.op.Dhop(src, hop, dag);
      expected = Scalar(Real(4.0 - M5), Real(0)) * src + hop;
      EXPECT_EQ(dw.checkerboard, src.checkerboard);
      EXPECT_TRUE(BitIdentical(dw, expected));
      if (M5 == 4.0) {
        EXPECT_TRUE(BitIdentical(dw, hop));
      }
    }
  }
}

// A second import replaces the links: the hopping term follows the new field.
TYPED_TEST(WilsonFermion5DHopping, ImportGaugeReplacesTheLinks) {
  typedef typename TestFixture::FermionField FermionField;
  typedef typename TestFixture::GaugeField GaugeField;
  typename TestFixture::Setup S({4, 4, 4, 4}, TesselTest::DefaultSimd(this->lanes()), 2);
  GaugeField U2(S.L.grid4.get());
  TesselTest::RandomFill(U2, 12);
  S.op.ImportGauge(U2);
  const FermionField src = S.Full(41);
  FermionField result(S.L.grid5.get()), reference(S.L.grid5.get());
  S.op.Dhop(src, result, DaggerNo);
  TesselTest::ReferenceDhop(U2, src, reference, DaggerNo);
  EXPECT_LT(TesselTest::RelativeDifference(result, reference), TestFixture::P::squaredTolerance);
}

} // namespace
