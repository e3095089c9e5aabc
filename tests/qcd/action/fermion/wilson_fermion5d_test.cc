// Tests of the five-dimensional Wilson operator's construction and refusals:
// the imported links and their halves, the layout accessors, the
// constructor's layout checks in their order, the operations left to derived
// operators, and the refusals of the hopping term, the one-leg term and the
// force.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "lattice/Lattice_transfer.h"
#include "qcd/action/fermion/WilsonFermion5D.h"
#include "stencil/Lebesgue.h"
#include "support/DomainWallLayouts.h"
#include "support/StencilTesting.h"

using namespace Tessel;
using namespace Tessel::QCD;
using TesselTest::deathMessage;
using TesselTest::DomainWallLayouts;

namespace {

// Only the tests of the operations left to derived operators run in both precisions; the others
// use ImplD. Its vectors hold two complex lanes, which is why the layouts below are built with
// DefaultSimd(2) or with SIMD extents whose product is 2.
typedef WilsonImpl<vComplexD, 3> ImplD;
typedef WilsonImpl<vComplexF, 3> ImplF;

// Used where the expected message names a fixed path and position. Assertions that are matched at
// any position go through realPathMessage instead.
const char *const opPath = "qcd/action/fermion/WilsonFermion5D";

// A check reported with the real source path of the operator.
std::string realPathMessage(const std::string &expr) {
  // The position is matched as any number, so code may move within the source without breaking
  // these tests. The expression has to be escaped: in "(disp == 1) || (disp == -1)" the
  // parentheses and bars would otherwise act as regex groups and alternatives.
  return "WilsonFermion5D\\.cc:[0-9]+:.*" +
         TesselTest::regexEscape("Assertion `" + expr + "' failed.");
}

// Built from unit links: every link of every site is -1/2 times the unit
// matrix, the halves hold one parity each; the accessors give the layouts.
TEST(WilsonFermion5D, ImportsHalfTheNegativeUnitLinks) {
  DomainWallLayouts L({4, 4, 4, 4}, TesselTest::DefaultSimd(2), 16);
  ImplD::GaugeField U(L.grid4.get());
  TesselTest::UnitLinks(U);
  WilsonFermion5D<ImplD> op(U, *L.grid5, *L.rb5, *L.grid4, *L.rb4, 1.8, WilsonImplParams());

  EXPECT_EQ(op.Ls, 16);
  EXPECT_EQ(op.M5, 1.8);
  EXPECT_EQ(op.stencilPoints, 8);
  EXPECT_EQ(op.GaugeTessel(), L.grid4.get());
  EXPECT_EQ(op.GaugeRedBlackTessel(), L.rb4.get());
  EXPECT_EQ(op.FermionTessel(), L.grid5.get());
  EXPECT_EQ(op.FermionRedBlackTessel(), L.rb5.get());
  EXPECT_EQ(op.Tessel(), L.grid5.get());
  EXPECT_EQ(op.RedBlackTessel(), L.rb5.get());
  EXPECT_TRUE(op.commBuffer.empty());

  // Checks one doubled field exactly; -0.5 and 0 are representable, so no tolerance is needed. A
  // failing ASSERT leaves only this lambda, so the remaining fields are still checked.
  auto expectMinusHalfUnit = [](const ImplD::DoubledGaugeField &f) {
    for (const auto &site : f._odata)
      for (int p = 0; p < 8; p++)
        for (int i = 0; i < 3; i++)
          for (int j = 0; j < 3; j++) {
            // Each matrix element is a vector of two complex lanes, seen here as four doubles:
            // w[0], w[1] are the real and imaginary parts of lane 0, w[2], w[3] those of lane 1.
            const double *w =
                reinterpret_cast<const double *>(&site._internal[p]._internal._internal[i][j]);
            for (int l = 0; l < 2; l++) {
              ASSERT_EQ(w[2 * l], i == j ? -0.5 : 0.0);
              ASSERT_EQ(w[2 * l + 1], 0.0);
            }
          }
  };
  expectMinusHalfUnit(op.doubledLinks);
  expectMinusHalfUnit(op.doubledLinksEven);
  expectMinusHalfUnit(op.doubledLinksOdd);
  EXPECT_EQ(op.doubledLinks._tessel, L.grid4.get());
  EXPECT_EQ(op.doubledLinksEven._tessel, L.rb4.get());
  EXPECT_EQ(op.doubledLinksOdd._tessel, L.rb4.get());
  EXPECT_EQ(op.doubledLinksEven.checkerboard, Even);
  EXPECT_EQ(op.doubledLinksOdd.checkerboard, Odd);
  EXPECT_EQ(2 * op.doubledLinksEven._odata.size(), op.doubledLinks._odata.size());
}

// The two halves are the parities of the whole doubled field.
TEST(WilsonFermion5D, SplitsTheDoubledLinksByParity) {
  // Random links are needed here: with unit links both halves hold the same numbers, and swapped
  // parities would go unnoticed in the data.
  DomainWallLayouts L({4, 4, 4, 8}, TesselTest::DefaultSimd(2), 1);
  ImplD::GaugeField U(L.grid4.get());
  TesselTest::RandomFill(U, 3);
  WilsonFermion5D<ImplD> op(U, *L.grid5, *L.rb5, *L.grid4, *L.rb4, 1.8, WilsonImplParams());
  for (int cb : {Even, Odd}) {
    ImplD::DoubledGaugeField half(L.rb4.get());
    pickCheckerboard(cb, half, op.doubledLinks);
    const auto &mine = cb == Even ? op.doubledLinksEven : op.doubledLinksOdd;
    // Must stop the test on a mismatch, since the memcmp below reads half's byte count from both
    // arrays.
    ASSERT_EQ(mine._odata.size(), half._odata.size());
    EXPECT_EQ(0, std::memcmp(mine._odata.data(), half._odata.data(),
                             half._odata.size() * sizeof(ImplD::SiteDoubledGaugeField)));
  }
}

////////////////////////////////////////////////////////////////////////////
// Constructor checks
////////////////////////////////////////////////////////////////////////////

// Four layouts, owned; by default the consistent set of 4.4.4.4 with Ls 4.
struct LayoutSet {
  // Owns every layout ever made for the set. When a case replaces f4, r4, f5 or r5, the old layout
  // stays alive here, so others derived from it remain usable until the set is destroyed.
  std::vector<std::unique_ptr<TesselBase>> keep;
  TesselCartesian *f5, *f4;
  TesselRedBlackCartesian *r5, *r4;

  // Hands the layout to keep and returns it with its own type, so the result can be assigned
  // directly to f5, f4, r5 or r4.
  template <class T> T *own(T *layout) {
    keep.emplace_back(layout);
    return layout;
  }
  // Also used by the cases below to make a second four-dimensional layout, from which one
  // mismatched layout is derived while f4 itself stays as it was.
  TesselCartesian *four(const std::vector<int> &latt, const std::vector<int> &simd) {
    return own(SpaceTimeTessel::makeFourDimTessel(latt, simd, {1, 1, 1, 1}));
  }
  LayoutSet() {
    TesselTest::EnsureStopWatch();
    // f4 comes first because the other three are derived from it. The fifth dimension is index 0
    // of the five-dimensional layouts, so direction d of f4 is direction d+1 of f5 and r5.
    f4 = four({4, 4, 4, 4}, {1, 1, 1, 2});
    r4 = own(SpaceTimeTessel::makeFourDimRedBlackTessel(f4));
    f5 = own(SpaceTimeTessel::makeFiveDimTessel(4, f4));
    r5 = own(SpaceTimeTessel::makeFiveDimRedBlackTessel(4, f4));
  }
};

const std::vector<int> one5 = {1, 1, 1, 1, 1}, one6 = {1, 1, 1, 1, 1, 1};

// One constructor check and the change that trips it. The checks run in order and the first
// failure ends the process, so spoil must leave every earlier check satisfied. expr is the
// assertion's text and has to agree with it down to the spaces.
struct ConstructorCase {
  int line;
  const char *expr;
  bool zgraph; // the bit-interleaved ordering, which takes any dimension count
  std::function<void(LayoutSet &)> spoil;
};

const std::vector<ConstructorCase> constructorCases = {
    {66, "FiveDimTessel._ndimension==5", false,
     [](LayoutSet &s) {
       s.f5 = s.own(new TesselCartesian({4, 4, 4, 4, 4, 2}, {1, 1, 1, 1, 2, 1}, one6));
     }},
    {67, "FourDimTessel._ndimension==4", true,
     [](LayoutSet &s) {
       // A fifth dimension in f4 would already stop the blocked ordering while the members are
       // built, so this case needs zgraph to reach the dimension check.
       s.f4 = s.own(new TesselCartesian({4, 4, 4, 4, 2}, {1, 1, 1, 2, 1}, one5));
     }},
    {68, "FiveDimRedBlackTessel._ndimension==5", false,
     [](LayoutSet &s) {
       s.r5 = s.own(new TesselRedBlackCartesian({4, 4, 4, 4, 4, 2}, {1, 1, 1, 1, 2, 1}, one6,
                                                {0, 1, 1, 1, 1, 1}, 1));
     }},
    {69, "FourDimRedBlackTessel._ndimension==4", true,
     [](LayoutSet &s) {
       s.r4 = s.own(
           new TesselRedBlackCartesian({4, 4, 4, 4, 2}, {1, 1, 1, 2, 1}, one5, {1, 1, 1, 1, 1}, 0));
     }},
    {70, "FiveDimRedBlackTessel._checker_dim==1", false,
     [](LayoutSet &s) {
       // Right sizes and dimension count, but checkerboarded along dimension 0 instead of 1.
       s.r5 = s.own(
           new TesselRedBlackCartesian({4, 4, 4, 4, 4}, {1, 1, 1, 1, 2}, one5, {1, 1, 1, 1, 1}, 0));
     }},
    {74, "FiveDimRedBlackTessel._fdimensions[0]==Ls", false,
     [](LayoutSet &s) { s.r5 = s.own(SpaceTimeTessel::makeFiveDimRedBlackTessel(2, s.f4)); }},
    {76, "FiveDimRedBlackTessel._simd_layout[0]==1", false,
     [](LayoutSet &s) {
       // Extents agree with f5, so the Ls check passes; only the two lanes placed on the fifth
       // dimension are refused.
       s.r5 = s.own(
           new TesselRedBlackCartesian({4, 4, 4, 4, 4}, {2, 1, 1, 1, 1}, one5, {0, 1, 1, 1, 1}, 1));
     }},
    {78, "FiveDimTessel._simd_layout[0] ==1", false,
     [](LayoutSet &s) {
       s.f5 = s.own(new TesselCartesian({4, 4, 4, 4, 4}, {2, 1, 1, 1, 1}, one5));
     }},
    {82, "FourDimRedBlackTessel._fdimensions[d] ==FourDimTessel._fdimensions[d]", false,
     [](LayoutSet &s) {
       s.r4 = s.own(SpaceTimeTessel::makeFourDimRedBlackTessel(s.four({4, 4, 8, 4}, {1, 1, 1, 2})));
     }},
    {83, "FiveDimRedBlackTessel._fdimensions[d+1]==FourDimTessel._fdimensions[d]", false,
     [](LayoutSet &s) {
       // r4 still matches f4, so the check before this one passes at d = 1, and r5 fails with 8
       // against 4.
       s.r5 =
           s.own(SpaceTimeTessel::makeFiveDimRedBlackTessel(4, s.four({4, 8, 4, 4}, {1, 1, 1, 2})));
     }},
    {88, "FourDimRedBlackTessel._simd_layout[d] ==FourDimTessel._simd_layout[d]", false,
     [](LayoutSet &s) {
       // Same extents, with the lanes moved from direction 3 to direction 2: the extent checks
       // pass and the SIMD check fails at d = 2, 2 against 1.
       s.r4 = s.own(SpaceTimeTessel::makeFourDimRedBlackTessel(s.four({4, 4, 4, 4}, {1, 1, 2, 1})));
     }},
    {89, "FiveDimRedBlackTessel._simd_layout[d+1]==FourDimTessel._simd_layout[d]", false,
     [](LayoutSet &s) {
       s.r5 =
           s.own(SpaceTimeTessel::makeFiveDimRedBlackTessel(4, s.four({4, 4, 4, 4}, {1, 1, 2, 1})));
     }},
    {91, "FiveDimTessel._fdimensions[d+1] ==FourDimTessel._fdimensions[d]", false,
     [](LayoutSet &s) {
       // r5 is still the one derived from f4, so only f5 disagrees, at d = 0 with 8 against 4.
       s.f5 = s.own(SpaceTimeTessel::makeFiveDimTessel(4, s.four({8, 4, 4, 4}, {1, 1, 1, 2})));
     }},
    {93, "FiveDimTessel._simd_layout[d+1] ==FourDimTessel._simd_layout[d]", false,
     [](LayoutSet &s) {
       s.f5 = s.own(SpaceTimeTessel::makeFiveDimTessel(4, s.four({4, 4, 4, 4}, {1, 1, 2, 1})));
     }},
};

void construct(LayoutSet &s, bool zgraph) {
  // A static setting, changed without being restored: the calls with zgraph set run inside
  // EXPECT_DEATH, in a child process, so the parent keeps its ordering.
  if (zgraph) LebesgueOrder::Block = {0, 0, 0, 0};
  ImplD::GaugeField U(s.f4);
  U = Zero();
  WilsonFermion5D<ImplD> op(U, *s.f5, *s.r5, *s.f4, *s.r4, 1.8, WilsonImplParams());
}

TEST(WilsonFermion5DDeathTest, ConstructorRefusesLayoutsThatDoNotFit) {
  {
    LayoutSet good;
    // The control for the cases below: if this set were refused too, a death there would not show
    // that the spoiled layout caused it.
    construct(good, false); // the consistent set passes every check
  }
  for (const ConstructorCase &c : constructorCases) {
    SCOPED_TRACE(c.line);
    // A fresh set for each case, so that exactly one change is in effect.
    LayoutSet s;
    c.spoil(s);
    EXPECT_DEATH(construct(s, c.zgraph), deathMessage(opPath, c.line, c.expr));
  }
}

// The members are built first: with the blocked ordering a five-dimensional
// layout passed as the four-dimensional one stops in the ordering.
TEST(WilsonFermion5DDeathTest, MembersAreBuiltBeforeTheChecks) {
  LayoutSet s;
  // The same layout as in the FourDimTessel._ndimension case above, but without zgraph. The
  // expected message therefore changes from the constructor's own check to the ordering's, which
  // shows which runs first.
  s.f4 = s.own(new TesselCartesian({4, 4, 4, 4, 2}, {1, 1, 1, 2, 1}, one5));
  EXPECT_DEATH(construct(s, false), deathMessage("stencil/Lebesgue", 65, "ND==4"));
}

////////////////////////////////////////////////////////////////////////////
// Operations left to derived operators
////////////////////////////////////////////////////////////////////////////

template <class Impl> struct UnimplementedPath;
// The expected path depends on the policy. The primary template has no definition, so adding a
// policy to the typed suite does not compile until its path is given here.
template <> struct UnimplementedPath<ImplD> {
  static constexpr const char *path = "../lib/qcd/action/fermion/WilsonFermion5D";
};
template <> struct UnimplementedPath<ImplF> {
  static constexpr const char *path = "./qcd/action/fermion/WilsonFermion5D";
};

template <class Impl> class WilsonFermion5DUnimplementedDeathTest : public ::testing::Test {};
typedef ::testing::Types<ImplD, ImplF> Policies;
TYPED_TEST_SUITE(WilsonFermion5DUnimplementedDeathTest, Policies);

TYPED_TEST(WilsonFermion5DUnimplementedDeathTest, FailAtTheirLines) {
  typedef WilsonFermion5D<TypeParam> Op;
  typedef typename TypeParam::FermionField F;
  typedef typename F::vector_object::vector_type vector_type;
  DomainWallLayouts L({4, 4, 4, 4}, TesselTest::DefaultSimd(vector_type::Nsimd()), 2);
  typename TypeParam::GaugeField U(L.grid4.get());
  TesselTest::RandomFill(U, 1);
  Op op(U, *L.grid5, *L.rb5, *L.grid4, *L.rb4, 1.8, typename TypeParam::ImplParams());
  F in(L.grid5.get()), out(L.grid5.get());
  in = Zero();

  // Each call is paired with the position its assertion reports; the asserted expression is just
  // 0, so the position is what tells the operations apart. Mdiag shares the number of Mooee.
  const std::vector<std::pair<int, std::function<void()>>> cases = {
      {73, [&] { op.M(in, out); }},           {74, [&] { op.Mdag(in, out); }},
      {77, [&] { op.Meooe(in, out); }},       {78, [&] { op.Mooee(in, out); }},
      {78, [&] { op.Mdiag(in, out); }},       {79, [&] { op.MooeeInv(in, out); }},
      {81, [&] { op.MeooeDag(in, out); }},    {82, [&] { op.MooeeDag(in, out); }},
      {83, [&] { op.MooeeInvDag(in, out); }}, {84, [&] { op.Mdir(in, out, 1, 1); }},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.first);
    EXPECT_DEATH(c.second(), deathMessage(UnimplementedPath<TypeParam>::path, c.first, "0"));
  }
}

////////////////////////////////////////////////////////////////////////////
// Refusals of the hopping term, the one-leg term and the force
////////////////////////////////////////////////////////////////////////////

class WilsonFermion5DRefusalDeathTest : public ::testing::Test {
protected:
  typedef ImplD::FermionField F;
  typedef ImplD::GaugeField G;

  // RandomFill runs while op's arguments are evaluated, so op imports links that are already
  // filled. The field values do not matter to the refusals; layouts, parity labels and flags do.
  WilsonFermion5DRefusalDeathTest()
      : L({4, 4, 4, 4}, TesselTest::DefaultSimd(2), 2), U(L.grid4.get()),
        op(TesselTest::RandomFill(U, 1), *L.grid5, *L.rb5, *L.grid4, *L.rb4, 1.8,
           WilsonImplParams()),
        full(L.grid5.get()), full2(L.grid5.get()), even(L.rb5.get()), odd(L.rb5.get()),
        even2(L.rb5.get()), odd2(L.rb5.get()), mat4(L.grid4.get()), matcb(L.rb4.get()) {
    for (F *f : {&full, &full2, &even, &odd, &even2, &odd2}) TesselTest::RandomFill(*f, 2);
    // Both parities live on the same layout rb5, so the label alone tells an even field from an
    // odd one.
    even.checkerboard = even2.checkerboard = Even;
    odd.checkerboard = odd2.checkerboard = Odd;
  }

  // The order of declaration is the order of construction: the layouts must exist before the
  // fields, and U before op, which imports it.
  DomainWallLayouts L;
  G U;
  WilsonFermion5D<ImplD> op;
  F full, full2, even, odd, even2, odd2;
  G mat4, matcb;
};

// One message serves all layout disagreements, so it does not tell which argument was refused; the
// argument lists below vary that.
const std::string layoutMismatch = deathMessage("./lattice/Lattice_base", 90, "lhs == rhs");

TEST_F(WilsonFermion5DRefusalDeathTest, HoppingTerm) {
  // The two fields agree with each other here, so the refusal must come from comparing them with
  // the operator's full layout.
  EXPECT_DEATH(op.Dhop(even, odd, DaggerNo), layoutMismatch);
  EXPECT_DEATH(op.Dhop(full, even, DaggerNo), layoutMismatch);
  EXPECT_DEATH(op.DhopOE(full, full2, DaggerNo), layoutMismatch);
  EXPECT_DEATH(op.DhopEO(odd, full, DaggerNo), layoutMismatch);
  EXPECT_DEATH(op.DhopOE(odd, even, DaggerNo), deathMessage(opPath, 343, "in.checkerboard==Even"));
  EXPECT_DEATH(op.DhopEO(even, odd, DaggerNo), deathMessage(opPath, 354, "in.checkerboard==Odd"));
  // Layouts and parities are right in these calls, leaving the flag as the only reason to stop.
  for (int dag : {2, -1}) {
    const std::string bad =
        deathMessage("./qcd/action/fermion/WilsonCompressor", 45, "(dag==0)||(dag==1)");
    EXPECT_DEATH(op.Dhop(full, full2, dag), bad);
    EXPECT_DEATH(op.DhopOE(even, odd, dag), bad);
    EXPECT_DEATH(op.DhopEO(odd, even, dag), bad);
  }
  // The layout still fits, so only the parity label is wrong. It is set in the parent, and the
  // child process of the death test inherits it; it is put back afterwards.
  full.checkerboard = Odd;
  EXPECT_DEATH(op.Dhop(full, full2, DaggerNo),
               deathMessage("./Stencil", 656, "source.checkerboard== _checkerboard"));
  full.checkerboard = Even;
  EXPECT_DEATH(op.DW(even, odd, DaggerNo), layoutMismatch);
}

// The kernels would read sites of the output they have already overwritten.
TEST_F(WilsonFermion5DRefusalDeathTest, HoppingTermRefusesItsInputAsOutput) {
  EXPECT_DEATH(op.Dhop(full, full, DaggerNo), realPathMessage("&in != &out"));
  EXPECT_DEATH(op.DhopOE(even, even, DaggerYes), realPathMessage("&in != &out"));
  EXPECT_DEATH(op.DhopEO(odd, odd, DaggerNo), realPathMessage("&in != &out"));
  // DW also needs its source intact after the hopping term is written, since it then adds (4 - M5)
  // times that source.
  EXPECT_DEATH(op.DW(full, full, DaggerNo), realPathMessage("&in != &out"));
}

TEST_F(WilsonFermion5DRefusalDeathTest, OneLegTerm) {
  // The refusals fit a point number of dir - 1, plus 4 if disp is not 1. Here dir 0, disp 1 gives
  // -1, and dir 5, disp -1 gives 8, both outside 0 to 7. Below, dir 5, disp 1 gives 4 and dir -3,
  // disp 2 gives 0, which are in range and need the check on dir.
  EXPECT_DEATH(op.DhopDir(full, full2, 0, 1), deathMessage(opPath, 186, "dirdisp>=0"));
  EXPECT_DEATH(op.DhopDir(full, full2, 5, -1), deathMessage(opPath, 185, "dirdisp<=7"));
  // Stencil points that the two bounds let through without a defined projection.
  EXPECT_DEATH(op.DhopDir(full, full2, 5, 1), realPathMessage("(dir >= 1) && (dir <= 4)"));
  EXPECT_DEATH(op.DhopDir(full, full2, -3, 2), realPathMessage("(dir >= 1) && (dir <= 4)"));
  for (int disp : {0, 2, -2})
    EXPECT_DEATH(op.DhopDir(full, full2, 1, disp), realPathMessage("(disp == 1) || (disp == -1)"));
  EXPECT_DEATH(op.DhopDir(full, even, 1, 1), layoutMismatch);
  EXPECT_DEATH(op.DhopDir(full, full, 1, 1), realPathMessage("&in != &out"));
  // The output is on the full layout, so it is the stencil that refuses the half-layout source.
  EXPECT_DEATH(op.DhopDir(even, full, 1, 1),
               deathMessage("./Stencil", 698, "source._tessel==_tessel"));
}

TEST_F(WilsonFermion5DRefusalDeathTest, Force) {
  EXPECT_DEATH(op.DhopDeriv(mat4, even, odd, DaggerNo), layoutMismatch);
  EXPECT_DEATH(op.DhopDeriv(mat4, full, even, DaggerNo), layoutMismatch);
  EXPECT_DEATH(op.DhopDeriv(matcb, full, full2, DaggerNo), layoutMismatch);
  EXPECT_DEATH(op.DhopDerivEO(mat4, even, odd, DaggerNo), layoutMismatch);
  EXPECT_DEATH(op.DhopDerivEO(matcb, full, odd, DaggerNo), layoutMismatch);
  // For DhopDerivEO, A is even and B odd. B is tested first, so the second call gives it the right
  // parity in order to reach the test of A.
  EXPECT_DEATH(op.DhopDerivEO(matcb, even, even2, DaggerNo),
               deathMessage(opPath, 281, "B.checkerboard==Odd"));
  EXPECT_DEATH(op.DhopDerivEO(matcb, odd, odd2, DaggerNo),
               deathMessage(opPath, 282, "A.checkerboard==Even"));
  // The parities are exchanged for DhopDerivOE: A is odd and B even, again with B tested first.
  EXPECT_DEATH(op.DhopDerivOE(matcb, odd, odd2, DaggerNo),
               deathMessage(opPath, 299, "B.checkerboard==Even"));
  EXPECT_DEATH(op.DhopDerivOE(matcb, even, even2, DaggerNo),
               deathMessage(opPath, 300, "A.checkerboard==Odd"));
  // The force checks the flag itself, so the message differs from that of the hopping term, where
  // it comes from the compressor.
  const std::string badDag = deathMessage(opPath, 206, "(dag==DaggerNo) ||(dag==DaggerYes)");
  EXPECT_DEATH(op.DhopDeriv(mat4, full, full2, 2), badDag);
  EXPECT_DEATH(op.DhopDerivEO(matcb, even, odd, 2), badDag);
  EXPECT_DEATH(op.DhopDerivOE(matcb, odd, even, -1), badDag);
}

} // namespace
