// The five-dimensional Wilson operator built for fields vectorised along the
// fifth dimension, both precisions, against the plain operator on the same
// gauge field: sources are carried from one layout to the other site by site
// through local-site access, and results compared site by site, bit for bit
// (the two policies run the same arithmetic on the same numbers). Also its
// even/odd parts against its full hopping term, its links after construction
// and after a second import, and its refusals.
#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "lattice/Lattice_peekpoke.h"
#include "lattice/Lattice_transfer.h"
#include "qcd/action/fermion/DomainWallRedBlack5dImpl.h"
#include "qcd/utils/SpaceTimeTessel.h"
#include "support/StencilTesting.h"
#include "wilson_fermion5d_testing.h"

using namespace Tessel;
using namespace Tessel::QCD;
using namespace TesselTest;

namespace {

const std::vector<int> kOnes4 = {1, 1, 1, 1};

// Calls f(x) for every coordinate of a lattice with the given extents,
// dimension 0 fastest.
template <class F> void forEachCoordinate(const std::vector<int> &extents, F f) {
  std::vector<int> x(extents.size(), 0);
  int volume = 1;
  for (int e : extents) volume *= e;
  for (int j = 0; j < volume; j++) {
    int rest = j;
    for (std::size_t d = 0; d < extents.size(); d++) {
      x[d] = rest % extents[d];
      rest /= extents[d];
    }
    f(x);
  }
}

// to = from at every site; the two fields may have different layouts of one
// lattice.
template <class vobj> void copyBySite(const Lattice<vobj> &from, Lattice<vobj> &to) {
  forEachCoordinate(from._tessel->_fdimensions, [&](std::vector<int> &x) {
    typename vobj::scalar_object s;
    peekLocalSite(s, from, x);
    pokeLocalSite(s, to, x);
  });
}

// The two fields hold the same bits at every site of the lattice.
template <class vobj>
::testing::AssertionResult sameBySite(const Lattice<vobj> &a, const Lattice<vobj> &b) {
  ::testing::AssertionResult result = ::testing::AssertionSuccess();
  bool failed = false;
  forEachCoordinate(a._tessel->_fdimensions, [&](std::vector<int> &x) {
    if (failed) return;
    typename vobj::scalar_object sa, sb;
    peekLocalSite(sa, a, x);
    peekLocalSite(sb, b, x);
    if (!sameBits(sa, sb)) {
      failed = true;
      result = ::testing::AssertionFailure() << "differs at " << ::testing::PrintToString(x);
    }
  });
  return result;
}

// The plain operator on the default layouts and the vectorised one on the
// layouts with all lanes along the fifth dimension, on one gauge field.
template <class S> struct TwoOperators {
  typedef WilsonImpl<S, Nc> Plain;
  typedef DomainWallRedBlack5dImpl<S, Nc> Impl;
  typedef typename Impl::FermionField FermionField;
  typedef typename Impl::GaugeField GaugeField;

  DomainWallLayouts L;
  std::unique_ptr<TesselCartesian> dwf4, dwf5;
  std::unique_ptr<TesselRedBlackCartesian> dwfrb5;
  GaugeField U;
  WilsonFermion5D<Plain> plain;
  WilsonFermion5D<Impl> op;

  TwoOperators(const std::vector<int> &latt, int Ls)
      : L(latt, DefaultSimd(S::Nsimd()), Ls),
        dwf4(SpaceTimeTessel::makeFourDimDWFTessel(latt, kOnes4)),
        dwf5(SpaceTimeTessel::makeFiveDimDWFTessel(Ls, L.grid4.get())),
        dwfrb5(SpaceTimeTessel::makeFiveDimDWFRedBlackTessel(Ls, L.grid4.get())), U(L.grid4.get()),
        plain(RandomFill(U, 11), *L.grid5, *L.rb5, *L.grid4, *L.rb4, 1.8, WilsonImplParams()),
        op(1, U, *dwf5, *dwfrb5, *dwf4, 1.8, WilsonImplParams()) {}

  // A random source on the plain layout and the same source on the
  // vectorised one.
  void sources(unsigned seed, FermionField &plainSrc, FermionField &src) {
    RandomFill(plainSrc, seed);
    copyBySite(plainSrc, src);
  }
};

template <class S> class VectorisedOperator : public KernelSwitchesReset {};
typedef ::testing::Types<vComplexD, vComplexF> Precisions;
TYPED_TEST_SUITE(VectorisedOperator, Precisions);

TYPED_TEST(VectorisedOperator, DhopAndDWAreThePlainOperatorsSiteBySite) {
  typedef TwoOperators<TypeParam> T;
  T ops({4, 2, 4, 4}, 8);
  typename T::FermionField plainSrc(ops.L.grid5.get()), src(ops.dwf5.get());
  ops.sources(5, plainSrc, src);
  for (int dag = 0; dag < 2; dag++)
    for (int hand = 0; hand < 2; hand++) {
      SCOPED_TRACE(::testing::Message() << "dag " << dag << " HandOpt " << hand);
      WilsonKernelsStatic::HandOpt = hand;
      typename T::FermionField plainOut(ops.L.grid5.get()), out(ops.dwf5.get());
      ops.plain.Dhop(plainSrc, plainOut, dag);
      RandomFill(out, 3);
      ops.op.Dhop(src, out, dag);
      EXPECT_EQ(out.checkerboard, Even);
      EXPECT_TRUE(sameBySite(out, plainOut));
      ops.plain.DW(plainSrc, plainOut, dag);
      ops.op.DW(src, out, dag);
      EXPECT_TRUE(sameBySite(out, plainOut)) << "DW";
    }

  // The optimised entry of this policy is its generic kernel.
  typename T::FermionField generic(ops.dwf5.get()), optimised(ops.dwf5.get());
  WilsonKernelsStatic::HandOpt = 0;
  ops.op.Dhop(src, generic, DaggerNo);
  WilsonKernelsStatic::AsmOpt = 1;
  ops.op.Dhop(src, optimised, DaggerNo);
  EXPECT_TRUE(BitIdentical(optimised, generic));
}

// The even/odd halves of these layouts hold every four-dimensional site, so
// each part runs with a whole copy of the links.
TYPED_TEST(VectorisedOperator, EvenOddPartsAreTheFullHoppingTerm) {
  typedef TwoOperators<TypeParam> T;
  T ops({2, 4, 4, 4}, 8);
  typename T::FermionField plainSrc(ops.L.grid5.get()), src(ops.dwf5.get());
  ops.sources(6, plainSrc, src);
  ExpectEvenOddPartsAreTheFullTerm(ops.op, src, ops.dwfrb5.get());
}

// The one-leg term walks the outer slices the layout has per site.
TYPED_TEST(VectorisedOperator, DhopDirIsThePlainOperatorsSiteBySite) {
  typedef TwoOperators<TypeParam> T;
  T ops({2, 2, 4, 4}, 8);
  typename T::FermionField plainSrc(ops.L.grid5.get()), src(ops.dwf5.get());
  ops.sources(7, plainSrc, src);
  for (int dir = 1; dir <= 4; dir++)
    for (int disp : {1, -1}) {
      SCOPED_TRACE(::testing::Message() << "dir " << dir << " disp " << disp);
      typename T::FermionField plainOut(ops.L.grid5.get()), out(ops.dwf5.get());
      ops.plain.DhopDir(plainSrc, plainOut, dir, disp);
      RandomFill(out, 100 + dir);
      ops.op.DhopDir(src, out, dir, disp);
      EXPECT_TRUE(sameBySite(out, plainOut));
    }
}

// After construction and after a second import: the links of the plain
// operator (the factor -1/2 included), with both halves whole copies.
TYPED_TEST(VectorisedOperator, LinksAfterConstructionAndAfterAnotherImport) {
  typedef TwoOperators<TypeParam> T;
  typedef typename T::Impl Impl;
  T ops({4, 2, 4, 4}, 8);
  EXPECT_EQ(ops.op.Ls, 8);
  EXPECT_EQ(ops.op.FermionTessel(), ops.dwf5.get());
  EXPECT_EQ(ops.op.FermionRedBlackTessel(), ops.dwfrb5.get());
  EXPECT_EQ(ops.op.GaugeTessel(), ops.dwf4.get());
  for (auto *links : {&ops.op.doubledLinks, &ops.op.doubledLinksEven, &ops.op.doubledLinksOdd})
    EXPECT_EQ(links->_tessel, ops.dwf4.get());

  auto expectPlainLinks = [&]() {
    EXPECT_TRUE(BitIdentical(ops.op.doubledLinksEven, ops.op.doubledLinks));
    EXPECT_TRUE(BitIdentical(ops.op.doubledLinksOdd, ops.op.doubledLinks));
    forEachCoordinate(ops.dwf4->_fdimensions, [&](std::vector<int> &x) {
      typename Impl::SiteDoubledGaugeField got, want;
      peekLocalSite(got, ops.op.doubledLinks, x);
      peekLocalSite(want, ops.plain.doubledLinks, x);
      ASSERT_TRUE(TesselTest::sameBits(got, want)) << ::testing::PrintToString(x);
    });
  };
  expectPlainLinks();

  // The int that selects the constructor is not read.
  WilsonFermion5D<Impl> other(0, ops.U, *ops.dwf5, *ops.dwfrb5, *ops.dwf4, 1.8, WilsonImplParams());
  EXPECT_TRUE(BitIdentical(other.doubledLinks, ops.op.doubledLinks));

  typename T::GaugeField U2(ops.L.grid4.get());
  RandomFill(U2, 12);
  ops.op.ImportGauge(U2);
  ops.plain.ImportGauge(U2);
  expectPlainLinks();
  typename T::FermionField plainSrc(ops.L.grid5.get()), src(ops.dwf5.get());
  ops.sources(8, plainSrc, src);
  typename T::FermionField plainOut(ops.L.grid5.get()), out(ops.dwf5.get());
  ops.plain.Dhop(plainSrc, plainOut, DaggerNo);
  ops.op.Dhop(src, out, DaggerNo);
  EXPECT_TRUE(sameBySite(out, plainOut));
}

typedef KernelSwitchesReset VectorisedOperatorDeathTest;

// Without a red-black four-dimensional layout the operator refuses to name
// one, and so do the gauge forces on one checkerboard; the force on the full
// layout stops at its slice bound (this policy has no force insertion).
TEST_F(VectorisedOperatorDeathTest, NoRedBlackGaugeLayoutAndNoForce) {
  typedef TwoOperators<vComplexD> T;
  T ops({2, 2, 2, 4}, 4);
  typename T::GaugeField F4(ops.dwf4.get());
  typename T::FermionField A(ops.dwfrb5.get()), B(ops.dwfrb5.get()), full(ops.dwf5.get());
  RandomFill(A, 1);
  RandomFill(B, 2);
  RandomFill(full, 3);
  A.checkerboard = Even;
  B.checkerboard = Odd;
  const std::string refusal =
      "has no red-black four-dimensional layout(.|\n)*_fourDimCbLayout != nullptr";
  EXPECT_DEATH(ops.op.GaugeRedBlackTessel(), refusal);
  EXPECT_DEATH(ops.op.DhopDerivEO(F4, A, B, DaggerNo), refusal);
  EXPECT_DEATH(ops.op.DhopDerivOE(F4, B, A, DaggerNo), refusal);
  EXPECT_DEATH(ops.op.DhopDeriv(F4, full, full, DaggerNo),
               deathMessage("qcd/action/fermion/WilsonFermion5D", 238, "sF< B._tessel->oSites()"));
}

// Layouts that do not put the lanes on the fifth dimension alone.
TEST_F(VectorisedOperatorDeathTest, ConstructorChecksTheVectorisedLayouts) {
  typedef TwoOperators<vComplexD> T;
  typedef T::Impl Impl;
  T ops({2, 2, 2, 4}, 4);
  const WilsonImplParams p;
  const std::string path = "qcd/action/fermion/WilsonFermion5D";
  // Lanes on the time direction of the full 5D layout.
  EXPECT_DEATH(WilsonFermion5D<Impl>(0, ops.U, *ops.L.grid5, *ops.dwfrb5, *ops.dwf4, 1.8, p),
               deathMessage(path, 131, "FiveDimTessel._simd_layout[0] ==nsimd"));
  // The red-black layout of the plain operator, checkerboarded in dimension 1.
  EXPECT_DEATH(WilsonFermion5D<Impl>(0, ops.U, *ops.dwf5, *ops.L.rb5, *ops.dwf4, 1.8, p),
               deathMessage(path, 125, "FiveDimRedBlackTessel._checker_dim==0"));
  // A four-dimensional layout with two lanes in direction 3: the doubled
  // links, plain complex numbers with no lanes, refuse it as they are built,
  // before the operator's own lane check.
  EXPECT_DEATH(WilsonFermion5D<Impl>(0, ops.U, *ops.dwf5, *ops.dwfrb5, *ops.L.grid4, 1.8, p),
               "layout refused: the layout has 2 SIMD lanes, but the vectors of this field "
               "hold 1");
  // The same checks in the plain policy's instance.
  EXPECT_DEATH(WilsonFermion5D<T::Plain>(0, ops.U, *ops.L.grid5, *ops.dwfrb5, *ops.dwf4, 1.8, p),
               deathMessage(path, 131, "FiveDimTessel._simd_layout[0] ==nsimd"));
  // Single precision needs four lanes on the fifth dimension.
  typedef DomainWallRedBlack5dImpl<vComplexF, Nc> ImplF;
  typename ImplF::GaugeField UF(ops.L.grid4.get());
  EXPECT_DEATH(WilsonFermion5D<ImplF>(0, UF, *ops.dwf5, *ops.dwfrb5, *ops.dwf4, 1.8, p),
               deathMessage(path, 131, "FiveDimTessel._simd_layout[0] ==nsimd"));
}

// This policy reads the gauge field lane by lane on its own SIMD layout: a
// gauge field on the lane-free link layout, or on a layout of other extents,
// is refused by name before it is read (a later import too).
TEST_F(VectorisedOperatorDeathTest, GaugeFieldMustBeOnTheLayoutWithTheLanesOfItsVector) {
  typedef TwoOperators<vComplexD> T;
  typedef T::Impl Impl;
  T ops({2, 2, 2, 4}, 4);
  const WilsonImplParams p;
  DomainWallLayouts other({2, 2, 4, 4}, DefaultSimd(2), 4);
  T::GaugeField onLinkLayout(ops.dwf4.get()), otherExtents(other.grid4.get());
  RandomFill(onLinkLayout, 1);
  RandomFill(otherExtents, 2);
  const std::string refusal =
      "gauge field must be on a four-dimensional layout with the 2 SIMD lanes of its vector "
      "type and the extents 2 2 2 4 of the link layout(.|\n)*Assertion";
  for (const T::GaugeField *U : {&onLinkLayout, &otherExtents}) {
    EXPECT_DEATH(WilsonFermion5D<Impl>(0, *U, *ops.dwf5, *ops.dwfrb5, *ops.dwf4, 1.8, p), refusal);
    EXPECT_DEATH(ops.op.ImportGauge(*U), refusal);
  }
  typedef DomainWallRedBlack5dImpl<vComplexF, Nc> ImplF;
  TesselCartesian single({2, 2, 2, 4}, DefaultSimd(4), kOnes4);
  std::unique_ptr<TesselCartesian> dwf5(SpaceTimeTessel::makeFiveDimDWFTessel(8, &single));
  std::unique_ptr<TesselRedBlackCartesian> dwfrb5(
      SpaceTimeTessel::makeFiveDimDWFRedBlackTessel(8, &single));
  ImplF::GaugeField UF(ops.dwf4.get());
  EXPECT_DEATH(WilsonFermion5D<ImplF>(0, UF, *dwf5, *dwfrb5, *ops.dwf4, 1.8, p),
               "with the 4 SIMD lanes of its vector type");
}

} // namespace
