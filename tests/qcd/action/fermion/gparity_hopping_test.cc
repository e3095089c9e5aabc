// The two-flavour five-dimensional Wilson operator and its kernels, both
// precisions:
// - without a twist each flavour is the single-flavour hopping term (flavour
//   1 on the conjugate links), bit for bit;
// - with twists, the hopping term, its eight legs and the gauge force against
//   the scalar reference of the boundary (GparityTesting.h);
// - even/odd parts, adjointness, the kernel switches and the site loops;
// - the refusals: the hand-unrolled entries, and layouts whose neighbour
//   tables cannot mark a twisted crossing.
#include <gtest/gtest.h>

#include <complex>
#include <cstring>
#include <memory>
#include <vector>

#include "GparityTesting.h"
#include "lattice/Lattice_reduction.h"
#include "lattice/Lattice_transfer.h"
#include "qcd/action/fermion/WilsonFermion5D.h"
#include "qcd/action/fermion/WilsonKernelsGparity.h"
#include "support/DomainWallLayouts.h"
#include "wilson_fermion5d_testing.h"

using namespace Tessel;
using namespace Tessel::QCD;
using TesselTest::BitIdentical;
using TesselTest::DomainWallLayouts;
using TesselTest::GparityReference;
using TesselTest::RelativeDifference;

namespace {

template <class Impl> class GparityHopping : public TesselTest::KernelSwitchesReset {
protected:
  typedef typename Impl::FermionField FermionField;
  typedef typename Impl::GaugeField GaugeField;
  typedef TesselTest::GparityPrecision<Impl> P;

  // Layouts 4^4 with the default lanes, random links, a two-flavour operator.
  struct Setup : TesselTest::DomainWallFields<FermionField> {
    using TesselTest::DomainWallFields<FermionField>::L;
    std::vector<int> twist;
    GaugeField U;
    WilsonFermion5D<Impl> op;
    explicit Setup(const std::vector<int> &tw, int Ls = 2)
        : TesselTest::DomainWallFields<FermionField>(
              {4, 4, 4, 4}, TesselTest::DefaultSimd(Impl::Simd::Nsimd()), Ls),
          twist(tw), U(L.grid4.get()), op(TesselTest::RandomFill(U, 51), *L.grid5, *L.rb5, *L.grid4,
                                          *L.rb4, 1.8, TesselTest::TwistParams(tw)) {}
    GparityReference Reference() const { return GparityReference(U, twist, L.Ls); }
  };
};

typedef ::testing::Types<TesselTest::GparityD, TesselTest::GparityF> Policies;
TYPED_TEST_SUITE(GparityHopping, Policies);

const std::vector<std::vector<int>> twists = {{0, 0, 0, 1}, {1, 0, 1, 0}, {1, 1, 1, 1}};

TYPED_TEST(GparityHopping, UntwistedFlavoursAreTheSingleFlavourHoppingTerm) {
  typedef typename TestFixture::FermionField FermionField;
  typedef typename TesselTest::OneFlavour<TypeParam>::type One;
  typename TestFixture::Setup S({0, 0, 0, 0});
  typename One::GaugeField Uc(S.L.grid4.get());
  Uc = conjugate(S.U);
  WilsonFermion5D<One> op0(S.U, *S.L.grid5, *S.L.rb5, *S.L.grid4, *S.L.rb4, 1.8,
                           WilsonImplParams());
  WilsonFermion5D<One> op1(Uc, *S.L.grid5, *S.L.rb5, *S.L.grid4, *S.L.rb4, 1.8, WilsonImplParams());
  WilsonFermion5D<One> *single[2] = {&op0, &op1};

  const FermionField src = S.Full(52);
  FermionField out(S.L.grid5.get());
  typename One::FermionField expected(S.L.grid5.get());
  for (int f = 0; f < 2; f++) {
    // src carries both flavours at once, so a match against an operator that sees only flavour f
    // also shows that the other flavour does not leak in.
    const typename One::FermionField in = TesselTest::FlavourOf(src, f);
    for (int dag = 0; dag < 2; dag++) {
      S.op.Dhop(src, out, dag);
      single[f]->Dhop(in, expected, dag);
      EXPECT_TRUE(BitIdentical(TesselTest::FlavourOf(out, f), expected))
          << "flavour " << f << " dag " << dag;
    }
    // Directions run from 1 because dimension 0 of the five-dimensional layout is the fifth one;
    // with both displacements this covers the eight legs.
    for (int dir = 1; dir <= 4; dir++)
      for (int disp : {1, -1}) {
        S.op.DhopDir(src, out, dir, disp);
        single[f]->DhopDir(in, expected, dir, disp);
        EXPECT_TRUE(BitIdentical(TesselTest::FlavourOf(out, f), expected))
            << "flavour " << f << " dir " << dir << " disp " << disp;
      }
  }
}

TYPED_TEST(GparityHopping, TwistedHoppingTermMatchesTheBoundaryReference) {
  typedef typename TestFixture::FermionField FermionField;
  for (const std::vector<int> &tw : twists) {
    // A fresh setup per twist reuses the same seeds, so the runs differ in the boundary and not in
    // links or source.
    typename TestFixture::Setup S(tw);
    const GparityReference ref = S.Reference();
    const FermionField src = S.Full(53);
    FermionField out(S.L.grid5.get());
    for (int dag = 0; dag < 2; dag++) {
      S.op.Dhop(src, out, dag);
      EXPECT_LT(RelativeDifference(out, ref.Dhop(src, dag)), TestFixture::P::squared)
          << "twist " << ::testing::PrintToString(tw) << " dag " << dag;
    }
  }
}

// One leg at a time, with the twist on every direction; a flavour-1-free
// source shows the exchange: a wrapped leg carries flavour 0 into flavour 1.
TYPED_TEST(GparityHopping, TwistedLegsMatchTheBoundaryReference) {
  typedef typename TestFixture::FermionField FermionField;
  typename TestFixture::Setup S({1, 1, 1, 1});
  const GparityReference ref = S.Reference();
  FermionField src = S.Full(54);
  FermionField out(S.L.grid5.get());
  for (int clearOne = 0; clearOne < 2; clearOne++) {
    if (clearOne)
      for (auto &site : src._odata) setZero(site._internal[1]);
    for (int dir = 1; dir <= 4; dir++)
      for (int disp : {1, -1}) {
        TesselTest::RandomFill(out, 55);
        S.op.DhopDir(src, out, dir, disp);
        const FermionField expected = ref.Leg(src, dir - 1, disp, DaggerNo);
        EXPECT_LT(RelativeDifference(out, expected), TestFixture::P::squared)
            << "dir " << dir << " disp " << disp;
        if (clearOne) {
          EXPECT_GT(normSquared(TesselTest::FlavourOf(out, 1)), 0.0);
        }
      }
  }
}

TYPED_TEST(GparityHopping, TwistedEvenOddPartsAreTheFullHoppingTerm) {
  typedef typename TestFixture::FermionField FermionField;
  typename TestFixture::Setup S({1, 1, 1, 1});
  TesselBase *rb5 = S.L.rb5.get();
  const FermionField src = S.Full(56);
  FermionField srcEven(rb5), srcOdd(rb5);
  pickCheckerboard(Even, srcEven, src);
  pickCheckerboard(Odd, srcOdd, src);
  for (int dag = 0; dag < 2; dag++) {
    FermionField full(S.L.grid5.get()), fullEven(rb5), fullOdd(rb5), oe(rb5), eo(rb5);
    S.op.Dhop(src, full, dag);
    pickCheckerboard(Even, fullEven, full);
    pickCheckerboard(Odd, fullOdd, full);
    // A hop changes the parity of a site, so DhopOE takes the even half of src and gives the odd
    // half of the result, and DhopEO the reverse.
    S.op.DhopOE(srcEven, oe, dag);
    S.op.DhopEO(srcOdd, eo, dag);
    EXPECT_TRUE(BitIdentical(oe, fullOdd)) << "dag " << dag;
    EXPECT_TRUE(BitIdentical(eo, fullEven)) << "dag " << dag;
  }
}

// <chi, D psi> = conj <psi, D^dag chi>, on the full layout and between the
// checkerboards.
TYPED_TEST(GparityHopping, TwistedAdjointSatisfiesTheInnerProductIdentity) {
  typedef typename TestFixture::FermionField FermionField;
  const double tol = TestFixture::P::linear;
  for (const std::vector<int> &tw : twists) {
    typename TestFixture::Setup S(tw);
    const FermionField psi = S.Full(57), chi = S.Full(58);
    FermionField Dpsi(S.L.grid5.get()), Ddchi(S.L.grid5.get());
    S.op.Dhop(psi, Dpsi, DaggerNo);
    S.op.Dhop(chi, Ddchi, DaggerYes);
    const ComplexD lhs = innerProduct(chi, Dpsi), rhs = std::conj(innerProduct(psi, Ddchi));
    EXPECT_LT(std::abs(lhs - rhs) / std::abs(rhs), tol) << ::testing::PrintToString(tw);

    const FermionField pe = S.Half(59, Even), co = S.Half(60, Odd);
    FermionField Dpe(S.L.rb5.get()), Ddco(S.L.rb5.get());
    // pe goes to odd sites, where co lives, and DhopEO with the dagger brings co back to even
    // ones, so each inner product pairs fields of one parity.
    S.op.DhopOE(pe, Dpe, DaggerNo);
    S.op.DhopEO(co, Ddco, DaggerYes);
    const ComplexD l2 = innerProduct(co, Dpe), r2 = std::conj(innerProduct(pe, Ddco));
    EXPECT_LT(std::abs(l2 - r2) / std::abs(r2), tol) << ::testing::PrintToString(tw);
  }
}

// With HandOpt set the two-flavour loops keep the generic kernel (no
// hand-unrolled two-flavour form exists); the optimised entry runs it too.
TYPED_TEST(GparityHopping, KernelSwitchesKeepTheGenericResult) {
  typedef typename TestFixture::FermionField FermionField;
  typename TestFixture::Setup S({0, 0, 1, 1});
  const FermionField src = S.Full(61);
  for (int dag = 0; dag < 2; dag++) {
    FermionField generic(S.L.grid5.get()), other(S.L.grid5.get());
    S.op.Dhop(src, generic, dag);
    WilsonKernelsStatic::HandOpt = 1;
    S.op.Dhop(src, other, dag);
    EXPECT_TRUE(BitIdentical(other, generic)) << "HandOpt, dag " << dag;
    // HandOpt is still 1 here, so this run has both switches set.
    WilsonKernelsStatic::AsmOpt = 1;
    // Overwrites the matching result of the HandOpt run, which would otherwise pass even if the
    // next call wrote nothing.
    TesselTest::RandomFill(other, 62);
    S.op.Dhop(src, other, dag);
    EXPECT_TRUE(BitIdentical(other, generic)) << "AsmOpt, dag " << dag;
    // Cleared inside the loop so that the next dag value starts from the generic kernel again.
    WilsonKernelsStatic::HandOpt = 0;
    WilsonKernelsStatic::AsmOpt = 0;
  }
}

// The site loops write sF + n*Ls + s with the links of sU + n and nothing
// else; non-positive counts write nothing, also through the optimised entry.
TYPED_TEST(GparityHopping, SiteLoopsWriteTheirSitesOnly) {
  typedef typename TestFixture::FermionField FermionField;
  const int Ls = 3;
  typename TestFixture::Setup S({1, 1, 1, 1}, Ls);
  auto &op = S.op;
  auto &st = op.fullStencil;
  const FermionField src = S.Full(63);
  for (int asmOpt = 0; asmOpt < 2; asmOpt++)
    for (int dag = 0; dag < 2; dag++) {
      FermionField full(S.L.grid5.get());
      // Supplies the expected sites. The direct kernel calls below are handed st.comm_buf as this
      // call left it, so src and dag must be the same for both.
      op.Dhop(src, full, dag);
      const FermionField sentinel = S.Full(64);
      FermionField out = sentinel;
      WilsonKernelsStatic::AsmOpt = asmOpt;
      auto loop = [&](int sF, int sU, int ls, int nsite) {
        if (dag)
          op.DiracOptDhopSiteDag(st, op.doubledLinks, st.comm_buf, sF, sU, ls, nsite, src, out);
        else
          op.DiracOptDhopSite(st, op.doubledLinks, st.comm_buf, sF, sU, ls, nsite, src, out);
      };
      // No sites, no fifth-dimension slices, and a negative slice count: after all three, out must
      // still equal the sentinel.
      loop(Ls * 5, 5, Ls, 0);
      loop(Ls * 5, 5, 0, 2);
      loop(Ls * 5, 5, -1, 2);
      EXPECT_TRUE(BitIdentical(out, sentinel)) << "asm " << asmOpt << " dag " << dag;
      loop(Ls * 5, 5, Ls, 2);
      // Reset before the assertions, since a failing ASSERT leaves the test at once and would skip
      // a later reset.
      WilsonKernelsStatic::AsmOpt = 0;
      for (int o = 0; o < (int)out._odata.size(); o++) {
        // With Ls = 3 the call starts at 15 and covers two sites of three slices, so 15 to 20 are
        // written while 14 and 21 keep the sentinel.
        const bool written = o >= Ls * 5 && o < Ls * 7;
        const auto &want = written ? full._odata[o] : sentinel._odata[o];
        ASSERT_EQ(std::memcmp(&out._odata[o], &want, sizeof(want)), 0)
            << "site " << o << " asm " << asmOpt << " dag " << dag;
      }
    }
}

// The gauge force against the reference, and its even/odd forms against the
// full one on their sites.
TYPED_TEST(GparityHopping, TwistedForceMatchesTheBoundaryReference) {
  typedef typename TestFixture::FermionField FermionField;
  typedef typename TestFixture::GaugeField GaugeField;
  typename TestFixture::Setup S({1, 0, 0, 1});
  const GparityReference ref = S.Reference();
  const FermionField A = S.Full(65), B = S.Full(66);
  TesselBase *rb5 = S.L.rb5.get(), *rb4 = S.L.rb4.get();
  for (int dag = 0; dag < 2; dag++) {
    // The force lives on the four-dimensional layout while A and B have a fifth dimension, so one
    // matrix per link gathers the contributions of both slices.
    GaugeField mat(S.L.grid4.get());
    S.op.DhopDeriv(mat, A, B, dag);
    EXPECT_LT(RelativeDifference(mat, ref.Force(mat, A, B, dag)), TestFixture::P::squared)
        << "dag " << dag;

    FermionField Ae(rb5), Ao(rb5), Be(rb5), Bo(rb5);
    pickCheckerboard(Even, Ae, A);
    pickCheckerboard(Odd, Ao, A);
    pickCheckerboard(Even, Be, B);
    pickCheckerboard(Odd, Bo, B);
    GaugeField matEven(rb4), matOdd(rb4), eo(rb4), oe(rb4);
    pickCheckerboard(Even, matEven, mat);
    pickCheckerboard(Odd, matOdd, mat);
    // A link joins sites of opposite parity, so the even form pairs even A with odd B and the odd
    // form the reverse; together they cover the full force.
    S.op.DhopDerivEO(eo, Ae, Bo, dag);
    S.op.DhopDerivOE(oe, Ao, Be, dag);
    EXPECT_TRUE(BitIdentical(eo, matEven)) << "dag " << dag;
    EXPECT_TRUE(BitIdentical(oe, matOdd)) << "dag " << dag;
  }
}

// A list shorter than four is kept as it is and twists nothing beyond its
// end; the operator keeps its own copy of the record.
TYPED_TEST(GparityHopping, ShortTwistListIsUntwistedBeyondItsEnd) {
  typedef typename TestFixture::FermionField FermionField;
  typename TestFixture::Setup S({0, 0, 1, 0});
  // Three entries against the four of S, with the same twist in z; the missing t entry has to
  // count as 0.
  GparityWilsonImplParams p = TesselTest::TwistParams({0, 0, 1});
  WilsonFermion5D<TypeParam> shortOp(S.U, *S.L.grid5, *S.L.rb5, *S.L.grid4, *S.L.rb4, 1.8, p);
  // Changes the caller's record after construction. An operator that referred to p instead of
  // copying it would now report four twists and twist Dhop in all directions.
  p.twisted_dirs.assign(4, 1);
  EXPECT_EQ(shortOp.Params.twisted_dirs, (std::vector<int>{0, 0, 1}));
  const FermionField src = S.Full(67);
  FermionField a(S.L.grid5.get()), b(S.L.grid5.get());
  S.op.Dhop(src, a, DaggerNo);
  shortOp.Dhop(src, b, DaggerNo);
  EXPECT_TRUE(BitIdentical(a, b));
}

TEST(GparityHoppingDeathTest, HandUnrolledEntriesRefuse) {
  typedef TesselTest::GparityD ImplD;
  typedef TesselTest::GparityF ImplF;
  DomainWallLayouts LD({4, 4, 4, 4}, {1, 1, 1, 2}, 2), LF({4, 4, 4, 4}, {1, 1, 2, 2}, 2);
  ImplD::GaugeField UD(LD.grid4.get());
  ImplF::GaugeField UF(LF.grid4.get());
  TesselTest::UnitLinks(UD);
  TesselTest::UnitLinks(UF);
  WilsonFermion5D<ImplD> opD(UD, *LD.grid5, *LD.rb5, *LD.grid4, *LD.rb4, 1.8,
                             GparityWilsonImplParams());
  WilsonFermion5D<ImplF> opF(UF, *LF.grid5, *LF.rb5, *LF.grid4, *LF.rb4, 1.8,
                             GparityWilsonImplParams());
  ImplD::FermionField inD(LD.grid5.get()), outD(LD.grid5.get());
  ImplF::FermionField inF(LF.grid5.get()), outF(LF.grid5.get());
  inD = Zero();
  inF = Zero();
  // The number after the colon belongs to the matched assertion text, so an edit that moves those
  // assertions within WilsonKernelsHand must bring the patterns along.
  const std::string path = "qcd/action/fermion/WilsonKernelsHand:";
  auto &sD = opD.fullStencil;
  auto &sF = opF.fullStencil;
  // Each EXPECT_DEATH runs its call in a child process, so the test goes on after the abort and
  // checks all four entries.
  EXPECT_DEATH(opF.DiracOptHandDhopSite(sF, opF.doubledLinks, sF.comm_buf, 0, 0, inF, outF),
               path + "810: .*Assertion `0' failed");
  EXPECT_DEATH(opF.DiracOptHandDhopSiteDag(sF, opF.doubledLinks, sF.comm_buf, 0, 0, inF, outF),
               path + "818: .*Assertion `0' failed");
  EXPECT_DEATH(opD.DiracOptHandDhopSite(sD, opD.doubledLinks, sD.comm_buf, 0, 0, inD, outD),
               path + "826: .*Assertion `0' failed");
  EXPECT_DEATH(opD.DiracOptHandDhopSiteDag(sD, opD.doubledLinks, sD.comm_buf, 0, 0, inD, outD),
               path + "834: .*Assertion `0' failed");
}

// A twisted direction along which a neighbour table cannot mark the
// boundary: x halved to one outer site on the red-black layout. The same
// layouts untwisted are accepted. (An extent of 1, which no table could mark
// either, has no red-black layout at all: z of extent 1 is refused before
// any operator exists.)
TEST(GparityHoppingDeathTest, RefusesLayoutsThatCannotMarkATwistedCrossing) {
  typedef TesselTest::GparityD Impl;
  EXPECT_DEATH(DomainWallLayouts({4, 4, 1, 4}, {1, 1, 1, 2}, 2),
               "layout refused: extent 1 of dimension 2 is odd");
  struct Case {
    std::vector<int> latt;
    std::vector<int> twist;
    const char *why;
  };
  const Case cases[] = {{{2, 4, 4, 4}, {1, 0, 0, 0}, "direction 0 is twisted, but dimension 1"}};
  for (const Case &c : cases) {
    DomainWallLayouts L(c.latt, {1, 1, 1, 2}, 2);
    Impl::GaugeField U(L.grid4.get());
    TesselTest::UnitLinks(U);
    WilsonFermion5D<Impl> plain(U, *L.grid5, *L.rb5, *L.grid4, *L.rb4, 1.8,
                                GparityWilsonImplParams());
    EXPECT_DEATH(WilsonFermion5D<Impl>(U, *L.grid5, *L.rb5, *L.grid4, *L.rb4, 1.8,
                                       TesselTest::TwistParams(c.twist)),
                 std::string("layout refused: ") + c.why);
  }
}

} // namespace
