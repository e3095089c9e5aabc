// Tests of the Cayley-form coefficients and of the domain-wall operator's
// construction: the domain-wall values (mass 0.1, M5 1.8), the closed forms of
// the LDU factors for Zolotarev weights, the log line, a second coefficient
// set, and the refusals (Ls below 2, non-finite coefficients, too few
// weights).
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "CayleyTesting.h"
#include "algorithms/approx/Zolotarev.h"
#include "qcd/action/fermion/DomainWallFermion.h"

using namespace Tessel;
using namespace Tessel::QCD;
using TesselTest::DomainWallLayouts;
using TesselTest::TestCayley;

namespace {

// The two policies differ in the precision of the field words; the coefficient arrays are double
// in both, so CheckClosedForms applies the same tight tolerances to each.
typedef WilsonImpl<vComplexD, 3> ImplD;
typedef WilsonImpl<vComplexF, 3> ImplF;

// L is declared before U because members initialise in declaration order and U is built on
// L.grid4. No expectation here depends on the values of the links.
template <class Impl> struct Built {
  DomainWallLayouts L;
  typename Impl::GaugeField U;
  Built(int Ls)
      : L({4, 4, 4, 4}, TesselTest::DefaultSimd(Impl::Simd::Nsimd()), Ls), U(L.grid4.get()) {
    TesselTest::RandomFill(U, 7);
  }
};

// Frees the record at scope end. The pointer stays accessible so that a test can pass the record
// on or edit its weights.
struct OwnedRecord {
  Approx::zolotarev_data *z;
  explicit OwnedRecord(Approx::zolotarev_data *r) : z(r) {}
  ~OwnedRecord() { Approx::zolotarev_free(z); }
};

TEST(DomainWallFermion, CoefficientsForMass01AndM518) {
  const int Ls = 16, L = Ls - 1;
  Built<ImplD> b(Ls);
  // The log line is printed during construction, so the capture has to bracket the constructor.
  testing::internal::CaptureStdout();
  DomainWallFermion<ImplD> Dw(b.U, *b.L.grid5, *b.L.rb5, *b.L.grid4, *b.L.rb4, 0.1, 1.8,
                              WilsonImplParams());
  const std::string out = testing::internal::GetCapturedStdout();

  // One Message line.
  const std::string line = "DomainWallFermion with Ls=16\n";
  const std::size_t at = out.find(line);
  ASSERT_NE(at, std::string::npos) << out;
  EXPECT_EQ(out.find(line, at + 1), std::string::npos);
  // The prefix runs from the preceding newline, or from the start of the output when there is
  // none, up to the message text.
  const std::size_t begin = out.rfind('\n', at);
  const std::string prefix = out.substr(begin == std::string::npos ? 0 : begin + 1,
                                        at - (begin == std::string::npos ? 0 : begin + 1));
  // The Message prefix (its colour strings are set by start-up).
  EXPECT_NE(prefix.find("Message"), std::string::npos) << prefix;
  EXPECT_EQ(prefix.substr(prefix.size() - 3), " : ") << prefix;

  EXPECT_EQ(Dw.mass, 0.1);
  const std::vector<double> *arrays[] = {
      &Dw.sliceWeight, &Dw.bCoef,       &Dw.cCoef,   &Dw.aCoef,       &Dw.diagB,
      &Dw.diagC,       &Dw.diagA,       &Dw.hopB,    &Dw.hopC,        &Dw.hopA,
      &Dw.luLower,     &Dw.luLowerLast, &Dw.luUpper, &Dw.luUpperLast, &Dw.luDiag};
  // A wrong size has to end the test here, because the loops below index up to Ls - 1 without a
  // bounds check.
  for (const auto *a : arrays) ASSERT_EQ(a->size(), std::size_t(Ls));

  // Weight 1, b 1 and c 0 give bCoef = (1 + 1) / 2 = 1 and cCoef = (1 - 1) / 2 = 0. With 4 - 1.8 =
  // 2.2, diagB is 2.2 + 1 = 3.2 and diagC is 1. Only diagB takes in the rounding of 2.2, hence its
  // looser comparison.
  for (int i = 0; i < Ls; i++) {
    EXPECT_EQ(Dw.sliceWeight[i], 1.0);
    EXPECT_EQ(Dw.bCoef[i], 1.0);
    EXPECT_EQ(Dw.cCoef[i], 0.0);
    EXPECT_EQ(Dw.aCoef[i], 1.0);
    EXPECT_DOUBLE_EQ(Dw.diagB[i], 3.2);
    EXPECT_EQ(Dw.diagC[i], 1.0);
    EXPECT_EQ(Dw.diagA[i], 1.0);
    EXPECT_EQ(Dw.hopB[i], 1.0);
    // -(1 x 0): a negative zero.
    EXPECT_TRUE(Dw.hopC[i] == 0.0 && std::signbit(Dw.hopC[i]));
    EXPECT_TRUE(Dw.hopA[i] == 0.0 && std::signbit(Dw.hopA[i]));
  }
  for (int k = 0; k < L; k++) {
    EXPECT_DOUBLE_EQ(Dw.luLower[k], -0.3125);
    EXPECT_DOUBLE_EQ(Dw.luUpper[k], -0.3125);
    // The corner starts at 0.1 / 3.2 = 0.03125 and shrinks by 3.2 per slice, to about 2.6e-9 at k
    // = 14. The tolerance is therefore relative; an absolute 1e-14 would hardly constrain the last
    // entries.
    const double corner = 0.1 / std::pow(3.2, k + 1);
    EXPECT_NEAR(Dw.luLowerLast[k], corner, 1e-14 * corner) << k;
    EXPECT_NEAR(Dw.luUpperLast[k], corner, 1e-14 * corner) << k;
    EXPECT_DOUBLE_EQ(Dw.luDiag[k], 3.2);
  }
  // The off-diagonal factors have only L entries, so the final slot of each array is padded with
  // an exact zero.
  EXPECT_EQ(Dw.luLower[L], 0.0);
  EXPECT_EQ(Dw.luLowerLast[L], 0.0);
  EXPECT_EQ(Dw.luUpper[L], 0.0);
  EXPECT_EQ(Dw.luUpperLast[L], 0.0);
  // The mass corner adds only about 2.6e-9 to the last pivot, so the tolerance must stay near the
  // rounding of 3.2 for a lost corner to show.
  EXPECT_NEAR(Dw.luDiag[L], 3.2 + 0.1 / std::pow(3.2, L), 1e-15);
}

// The LDU factors against their closed forms, for Zolotarev weights with a
// scale and b, c (so every array is non-trivial), in both precisions of the
// operator; a second call replaces every array.
template <class Impl> void CheckClosedForms(int Ls) {
  Built<Impl> b(Ls);
  const double mass = 0.07, M5 = 1.6, scale = 1.7, bb = 1.3, cc = 0.4;
  TestCayley<Impl> op(b.U, *b.L.grid5, *b.L.rb5, *b.L.grid4, *b.L.rb4, mass, M5,
                      WilsonImplParams());
  {
    // Were the second call to append, the indices below would still read these first values and
    // fail. The record is freed as the block closes, before the second call.
    OwnedRecord first(Approx::zolotarev(0.5, Ls, 0));
    op.SetCoefficientsTanh(first.z, 1.0, 0.0);
  }
  OwnedRecord z(Approx::zolotarev(0.1, Ls, 0));
  op.SetCoefficientsZolotarev(scale, z.z, bb, cc);

  const int L = Ls - 1;
  const double d = 4.0 - M5;
  for (int i = 0; i < Ls; i++) {
    const double w = scale * z.z->weights[i];
    EXPECT_EQ(op.sliceWeight[i], w);
    // The sum bCoef + cCoef is (bb + cc) / w and the difference is bb - cc. At w = 1 they would
    // reduce to bb = 1.3 and cc = 0.4.
    EXPECT_NEAR(op.bCoef[i], 0.5 * ((bb - cc) + (bb + cc) / w), 1e-14);
    EXPECT_NEAR(op.cCoef[i], 0.5 * ((bb + cc) / w - (bb - cc)), 1e-14);
    EXPECT_NEAR(op.diagB[i], d * op.bCoef[i] + 1.0, 1e-14);
    EXPECT_NEAR(op.diagC[i], 1.0 - d * op.cCoef[i], 1e-14);
    EXPECT_EQ(op.diagA[i], op.diagC[i]);
    EXPECT_EQ(op.hopB[i], op.bCoef[i]);
    EXPECT_EQ(op.hopC[i], -op.cCoef[i]);
    EXPECT_EQ(op.hopA[i], op.hopC[i]);
  }
  const auto &B = op.diagB, &C = op.diagC, &A = op.diagA;
  for (int k = 0; k < L; k++) {
    // Each further slice multiplies in one quotient. At k = 1 the lower corner is mass C[L] A[0] /
    // (B[0] B[1]) and the upper one mass A[0] C[1] / (B[0] B[1]).
    double lowerLast = mass * C[L] / B[0], upperLast = mass * A[0] / B[0];
    for (int j = 0; j < k; j++) lowerLast *= A[j] / B[j + 1];
    for (int j = 1; j <= k; j++) upperLast *= C[j] / B[j];
    EXPECT_NEAR(op.luLower[k], -C[k + 1] / B[k], 1e-14);
    EXPECT_NEAR(op.luUpper[k], -A[k] / B[k], 1e-14);
    EXPECT_NEAR(op.luLowerLast[k], lowerLast, 1e-13 * std::fabs(lowerLast));
    EXPECT_NEAR(op.luUpperLast[k], upperLast, 1e-13 * std::fabs(upperLast));
    EXPECT_EQ(op.luDiag[k], B[k]);
  }
  // Eliminating the wrapped coupling through all L earlier slices leaves this product on the last
  // pivot, so luDiag[L] alone differs from diagB.
  double g = mass * C[L];
  for (int j = 0; j < L; j++) g *= C[j] / B[j];
  EXPECT_NEAR(op.luDiag[L], B[L] + g, 1e-13);
}

TEST(CayleyFermion5D, LduFactorsMatchTheirClosedForms) {
  // At Ls 2 the corner products run no iteration; Ls 3 is the smallest size where each takes a
  // step.
  for (int Ls : {2, 3, 8}) {
    SCOPED_TRACE(Ls);
    CheckClosedForms<ImplD>(Ls);
    CheckClosedForms<ImplF>(Ls);
  }
}

TEST(CayleyFermion5D, LsTwoFactors) {
  Built<ImplD> b(2);
  TestCayley<ImplD> op(b.U, *b.L.grid5, *b.L.rb5, *b.L.grid4, *b.L.rb4, 0.2, 1.4,
                       WilsonImplParams());
  OwnedRecord z(Approx::zolotarev(0.2, 2, 0));
  op.SetCoefficientsZolotarev(1.0, z.z, 1.5, 0.5);
  const auto &B = op.diagB, &C = op.diagC, &A = op.diagA;
  // These comparisons are exact, so the grouping matters: the lower corner multiplies before
  // dividing, while the upper corner forms its quotient first.
  EXPECT_EQ(op.luLower[0], -C[1] / B[0]);
  EXPECT_EQ(op.luLowerLast[0], 0.2 * C[1] / B[0]);
  EXPECT_EQ(op.luUpper[0], -A[0] / B[0]);
  EXPECT_EQ(op.luUpperLast[0], 0.2 * (A[0] / B[0]));
  EXPECT_EQ(op.luDiag[1], 0.2 * C[1] * (C[0] / B[0]) + B[1]);
}

TEST(CayleyFermion5DDeathTest, RefusesLsBelowTwo) {
  // The layouts must accept Ls 1, so that the abort comes from the operator's own check.
  Built<ImplD> b(1);
  EXPECT_DEATH(TestCayley<ImplD>(b.U, *b.L.grid5, *b.L.rb5, *b.L.grid4, *b.L.rb4, 0.1, 1.8,
                                 WilsonImplParams()),
               "Assertion `this->Ls >= 2' failed");
  EXPECT_DEATH(DomainWallFermion<ImplD>(b.U, *b.L.grid5, *b.L.rb5, *b.L.grid4, *b.L.rb4, 0.1, 1.8,
                                        WilsonImplParams()),
               "Assertion `this->Ls >= 2' failed");
}

// M5 = 5 gives diagB = 0 for the domain-wall weights; a zero weight gives an
// infinite bCoef.
TEST(CayleyFermion5DDeathTest, RefusesNonFiniteCoefficients) {
  Built<ImplD> b(4);
  // Here 4 - M5 is -1 and bCoef is 1, so diagB is -1 + 1 = 0 and the LU quotients divide by zero.
  EXPECT_DEATH(DomainWallFermion<ImplD>(b.U, *b.L.grid5, *b.L.rb5, *b.L.grid4, *b.L.rb4, 0.1, 5.0,
                                        WilsonImplParams()),
               "Assertion `finite' failed");
  // An ordinary M5 lets construction succeed, leaving the zero weight as the cause of the abort.
  TestCayley<ImplD> op(b.U, *b.L.grid5, *b.L.rb5, *b.L.grid4, *b.L.rb4, 0.1, 1.8,
                       WilsonImplParams());
  OwnedRecord z(Approx::higham(1.0, 4));
  z.z->weights[2] = 0.0;
  EXPECT_DEATH(op.SetCoefficientsTanh(z.z, 1.0, 0.0), "Assertion `finite' failed");
}

TEST(CayleyFermion5DDeathTest, RefusesTooFewWeights) {
  Built<ImplD> b(6);
  TestCayley<ImplD> op(b.U, *b.L.grid5, *b.L.rb5, *b.L.grid4, *b.L.rb4, 0.1, 1.8,
                       WilsonImplParams());
  // Five weights cannot fill six slices; without the refusal, slice 5 would read past the record's
  // weights.
  OwnedRecord z(Approx::zolotarev(0.1, 5, 0));
  EXPECT_DEATH(op.SetCoefficientsZolotarev(1.0, z.z, 1.0, 0.0),
               "Assertion `zdata->n >= this->Ls' failed");
  // EXPECT_DEATH runs its statement in a child process, so this operator never saw the call; its
  // arrays are empty because construction alone sets no coefficients.
  EXPECT_TRUE(op.bCoef.empty());
}

} // namespace
