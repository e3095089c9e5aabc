// Tests of the Cayley-form operator with non-trivial coefficients (Zolotarev
// weights, a scale, b and c), in both precisions:
// - Mooee and MooeeDag against the dense Ls x Ls matrix of each chirality,
//   MooeeInv and MooeeInvDag against its dense inverse, and the inverses
//   undoing their operators, for Ls 2, 3, 5 and 16;
// - adjointness <phi, A psi> = <A^dag phi, psi> for M, Meooe5D, Mooee, Meooe;
// - the even/odd decomposition of M into Mooee and Meooe;
// - the eight one-direction terms summing to the hopping term of Meooe5D psi;
// - the derivatives handing the right fields to the Wilson layer;
// - the returned squared norms, and the refusal of an output that is the
//   input.
#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <vector>

#include "CayleyTesting.h"
#include "lattice/Lattice_reduction.h"
#include "lattice/Lattice_transfer.h"

using namespace Tessel;
using namespace Tessel::QCD;
using TesselTest::BitIdentical;
using TesselTest::RelativeGap;

namespace {

template <class Impl> struct Precision;
template <> struct Precision<WilsonImpl<vComplexD, 3>> {
  static constexpr double tolerance = 1e-12; // relative, of norms and inner products
};
template <> struct Precision<WilsonImpl<vComplexF, 3>> {
  static constexpr double tolerance = 2e-5;
};

// Layouts, random links, an operator with Zolotarev coefficients.
template <class Impl> struct Setup : TesselTest::CayleySetup<Impl> {
  explicit Setup(int Ls) : TesselTest::CayleySetup<Impl>(Ls, 21, WilsonImplParams()) {}
};

// The site-diagonal block of one chirality as a dense matrix: chirality +
// (spins 0, 1) couples s to s-1, chirality - (spins 2, 3) to s+1, and the
// wrapped couplings carry -mass: A[s][s] = diagB[s], A[s][s-+1] = -diagC[s],
// A[0][L] (+) and A[L][0] (-) = mass diagC.
template <class Op> std::vector<std::vector<long double>> Block(const Op &op, bool plus) {
  const int Ls = op.Ls, L = Ls - 1;
  std::vector<std::vector<long double>> A(Ls, std::vector<long double>(Ls, 0.0L));
  for (int s = 0; s < Ls; s++) {
    A[s][s] = op.diagB[s];
    if (plus) {
      if (s > 0)
        A[s][s - 1] = -op.diagC[s];
      else
        A[0][L] = op.mass * op.diagC[0];
    } else {
      if (s < L)
        A[s][s + 1] = -op.diagC[s];
      else
        A[L][0] = op.mass * op.diagC[L];
    }
  }
  return A;
}

std::vector<std::vector<long double>> Transpose(const std::vector<std::vector<long double>> &A) {
  const int n = A.size();
  std::vector<std::vector<long double>> T(n, std::vector<long double>(n));
  for (int i = 0; i < n; i++)
    for (int j = 0; j < n; j++) T[i][j] = A[j][i];
  return T;
}

// Gauss-Jordan with partial pivoting.
std::vector<std::vector<long double>> Inverse(std::vector<std::vector<long double>> A) {
  const int n = A.size();
  std::vector<std::vector<long double>> I(n, std::vector<long double>(n, 0.0L));
  for (int i = 0; i < n; i++) I[i][i] = 1.0L;
  for (int c = 0; c < n; c++) {
    int p = c;
    for (int r = c + 1; r < n; r++)
      if (std::fabs(A[r][c]) > std::fabs(A[p][c])) p = r;
    std::swap(A[c], A[p]);
    std::swap(I[c], I[p]);
    const long double d = A[c][c];
    for (int j = 0; j < n; j++) {
      A[c][j] /= d;
      I[c][j] /= d;
    }
    for (int r = 0; r < n; r++)
      if (r != c) {
        const long double f = A[r][c];
        for (int j = 0; j < n; j++) {
          A[r][j] -= f * A[c][j];
          I[r][j] -= f * I[c][j];
        }
      }
  }
  return I;
}

// out[s] = sum_t M[s][t] in[t] per chirality, at every four-dimensional site,
// spin, colour, lane and real component.
template <class Field>
Field ApplyDense(const std::vector<std::vector<long double>> &plus,
                 const std::vector<std::vector<long double>> &minus, const Field &in) {
  typedef typename Field::vector_object vobj;
  typedef typename vobj::scalar_type::value_type Real;
  constexpr int reals = sizeof(vobj) / sizeof(Real); // per site: 12 words x lanes x 2
  constexpr int perSpin = reals / 4;
  const int Ls = plus.size();
  Field out(in);
  const Real *x = reinterpret_cast<const Real *>(in._odata.data());
  Real *y = reinterpret_cast<Real *>(out._odata.data());
  for (int ss = 0; ss < in._tessel->oSites(); ss += Ls)
    for (int r = 0; r < reals; r++) {
      const auto &M = (r / perSpin < 2) ? plus : minus;
      for (int s = 0; s < Ls; s++) {
        long double acc = 0.0L;
        for (int t = 0; t < Ls; t++) acc += M[s][t] * x[(ss + t) * reals + r];
        y[(ss + s) * reals + r] = Real(acc);
      }
    }
  return out;
}

template <class Impl> class CayleyOperator : public ::testing::Test {};
typedef ::testing::Types<WilsonImpl<vComplexD, 3>, WilsonImpl<vComplexF, 3>> Policies;
TYPED_TEST_SUITE(CayleyOperator, Policies);

TYPED_TEST(CayleyOperator, SiteDiagonalBlockAndItsInverseAgainstDenseMatrices) {
  typedef typename TypeParam::FermionField FermionField;
  const double tol = Precision<TypeParam>::tolerance;
  for (int Ls : {2, 3, 5, 16}) {
    SCOPED_TRACE(Ls);
    Setup<TypeParam> S(Ls);
    auto &op = *S.op;
    const auto Ap = Block(op, true), Am = Block(op, false);
    const auto ApT = Transpose(Ap), AmT = Transpose(Am);
    const auto Ip = Inverse(Ap), Im = Inverse(Am), IpT = Inverse(ApT), ImT = Inverse(AmT);

    FermionField psi = S.Half(1, Odd);
    FermionField chi(S.L.rb5.get()), back(S.L.rb5.get());

    op.Mooee(psi, chi);
    EXPECT_EQ(chi.checkerboard, Odd);
    EXPECT_LT(TesselTest::RelativeDifference(chi, ApplyDense(Ap, Am, psi)), tol * tol);
    op.MooeeInv(chi, back);
    EXPECT_LT(TesselTest::RelativeDifference(back, psi), tol * tol);
    op.MooeeInv(psi, chi);
    EXPECT_LT(TesselTest::RelativeDifference(chi, ApplyDense(Ip, Im, psi)), tol * tol);
    op.Mooee(chi, back);
    EXPECT_LT(TesselTest::RelativeDifference(back, psi), tol * tol);

    op.MooeeDag(psi, chi);
    EXPECT_LT(TesselTest::RelativeDifference(chi, ApplyDense(ApT, AmT, psi)), tol * tol);
    op.MooeeInvDag(chi, back);
    EXPECT_LT(TesselTest::RelativeDifference(back, psi), tol * tol);
    op.MooeeInvDag(psi, chi);
    EXPECT_LT(TesselTest::RelativeDifference(chi, ApplyDense(IpT, ImT, psi)), tol * tol);
    op.MooeeDag(chi, back);
    EXPECT_LT(TesselTest::RelativeDifference(back, psi), tol * tol);
  }
}

TYPED_TEST(CayleyOperator, AdjointsSatisfyTheInnerProductIdentity) {
  typedef typename TypeParam::FermionField FermionField;
  const double tol = Precision<TypeParam>::tolerance;
  for (int Ls : {2, 5}) {
    SCOPED_TRACE(Ls);
    Setup<TypeParam> S(Ls);
    auto &op = *S.op;
    FermionField psi = S.Full(2), phi = S.Full(3);
    FermionField Apsi(S.L.grid5.get()), Adphi(S.L.grid5.get());

    op.M(psi, Apsi);
    op.Mdag(phi, Adphi);
    EXPECT_LT(RelativeGap(innerProduct(phi, Apsi), innerProduct(Adphi, psi)), tol) << "M";

    op.Meooe5D(psi, Apsi);
    op.MeooeDag5D(phi, Adphi);
    EXPECT_LT(RelativeGap(innerProduct(phi, Apsi), innerProduct(Adphi, psi)), tol) << "Meooe5D";

    op.Mooee(psi, Apsi);
    op.MooeeDag(phi, Adphi);
    EXPECT_LT(RelativeGap(innerProduct(phi, Apsi), innerProduct(Adphi, psi)), tol) << "Mooee";

    for (int cb : {Even, Odd}) {
      FermionField psiH = S.Half(4, cb), phiH = S.Half(5, 1 - cb);
      FermionField ApsiH(S.L.rb5.get()), AdphiH(S.L.rb5.get());
      op.Meooe(psiH, ApsiH);
      op.MeooeDag(phiH, AdphiH);
      EXPECT_EQ(ApsiH.checkerboard, 1 - cb);
      EXPECT_EQ(AdphiH.checkerboard, cb);
      EXPECT_LT(RelativeGap(innerProduct(phiH, ApsiH), innerProduct(AdphiH, psiH)), tol)
          << "Meooe from " << cb;
    }
  }
}

// M = Mooee + Meooe: the even part of M psi is Mooee psi_e + Meooe psi_o, the
// odd part Mooee psi_o + Meooe psi_e.
TYPED_TEST(CayleyOperator, EvenOddPartsOfMAreMooeePlusMeooe) {
  const double tol = Precision<TypeParam>::tolerance;
  Setup<TypeParam> S(5);
  S.ExpectEvenOddPartsOfM(S.Full(6), tol * tol);
}

// Mdir builds Meooe5D psi from the hopping coefficients; its eight legs sum
// to the hopping term of Meooe5D psi.
TYPED_TEST(CayleyOperator, OneDirectionTermsSumToTheHoppingTerm) {
  typedef typename TypeParam::FermionField FermionField;
  const double tol = Precision<TypeParam>::tolerance;
  Setup<TypeParam> S(3);
  auto &op = *S.op;
  FermionField psi = S.Full(7), t(S.L.grid5.get()), expected(S.L.grid5.get());
  op.Meooe5D(psi, t);
  op.Dhop(t, expected, DaggerNo);
  FermionField sum(S.L.grid5.get()), leg(S.L.grid5.get());
  sum = Zero();
  for (int dir = 1; dir <= 4; dir++)
    for (int disp : {1, -1}) {
      op.Mdir(psi, leg, dir, disp);
      sum = sum + leg;
    }
  EXPECT_LT(TesselTest::RelativeDifference(sum, expected), tol * tol);
}

// dag 0 hops Meooe5D B against A; dag 1 hops B against Meooe5D A; on the full
// layouts and on each pair of checkerboards.
TYPED_TEST(CayleyOperator, DerivativesApplyMeooe5DToTheHoppedOrTheLeftField) {
  typedef typename TypeParam::FermionField FermionField;
  typedef typename TypeParam::GaugeField GaugeField;
  typedef TesselTest::TestCayley<TypeParam> Op;
  typedef void (Op::*Deriv)(GaugeField &, const FermionField &, const FermionField &, int);
  struct Case {
    const char *name;
    Deriv deriv, hopDeriv;
    unsigned seedA, seedB;
    int cbA, cbB; // -1: the full layouts
  };
  const Case cases[] = {
      {"MDeriv", &Op::MDeriv, &Op::DhopDeriv, 8, 9, -1, -1},
      {"MeoDeriv", &Op::MeoDeriv, &Op::DhopDerivEO, 10, 11, Even, Odd},
      {"MoeDeriv", &Op::MoeDeriv, &Op::DhopDerivOE, 12, 13, Odd, Even},
  };
  Setup<TypeParam> S(2);
  auto &op = *S.op;
  for (int dag : {0, 1})
    for (const Case &c : cases) {
      const bool full = c.cbA < 0;
      FermionField A = full ? S.Full(c.seedA) : S.Half(c.seedA, c.cbA);
      FermionField B = full ? S.Full(c.seedB) : S.Half(c.seedB, c.cbB);
      FermionField t(A._tessel);
      TesselBase *four = full ? (TesselBase *)S.L.grid4.get() : S.L.rb4.get();
      GaugeField force(four), expected(four);
      (op.*c.deriv)(force, A, B, dag);
      op.Meooe5D(dag ? A : B, t);
      if (dag)
        (op.*c.hopDeriv)(expected, t, B, dag);
      else
        (op.*c.hopDeriv)(expected, A, t, dag);
      EXPECT_TRUE(BitIdentical(force, expected)) << c.name << " dag " << dag;
    }
}

TYPED_TEST(CayleyOperator, MAndMdagReturnTheSquaredNormOfTheResult) {
  typedef typename TypeParam::FermionField FermionField;
  Setup<TypeParam> S(3);
  FermionField psi = S.Full(14), chi(S.L.grid5.get());
  const RealD m = S.op->M(psi, chi);
  EXPECT_EQ(m, normSquared(chi));
  const RealD mdag = S.op->Mdag(psi, chi);
  EXPECT_EQ(mdag, normSquared(chi));
}

TYPED_TEST(CayleyOperator, RefusesAnOutputThatIsItsInput) {
  typedef typename TypeParam::FermionField FermionField;
  Setup<TypeParam> S(2);
  auto &op = *S.op;
  FermionField psi = S.Full(15), half = S.Half(16, Odd);
  const char *refusal = "Assertion `&psi != &chi' failed";
  EXPECT_DEATH(op.M(psi, psi), refusal);
  EXPECT_DEATH(op.Mdag(psi, psi), refusal);
  EXPECT_DEATH(op.Meooe5D(psi, psi), refusal);
  EXPECT_DEATH(op.MeooeDag5D(psi, psi), refusal);
  EXPECT_DEATH(op.Mooee(psi, psi), refusal);
  EXPECT_DEATH(op.MooeeDag(psi, psi), refusal);
  EXPECT_DEATH(op.MooeeInv(psi, psi), refusal);
  EXPECT_DEATH(op.MooeeInvDag(psi, psi), refusal);
  EXPECT_DEATH(op.Meooe(half, half), refusal);
  EXPECT_DEATH(op.MeooeDag(half, half), refusal);
}

} // namespace
