// Every lattice shape is either refused by the layouts a five-dimensional
// operator needs, with the reason named, or gives an even/odd hopping term
// that recombines to the full one: for the three policies that have
// red-black layouts (plain Wilson, two-flavour with every direction but x
// twisted, vectorised along the fifth dimension), both precisions.
//
// A sweep of the four-dimensional extents 1 to 6 in every dimension, on
// every SIMD layout of the precision's lanes (and of Ls for the vectorised
// policy), holds the layouts' verdict against the rule written out here: a
// shape is taken exactly when every extent of the parity mask is even, the
// halved dimension divides into its lanes after halving, and every other
// lane-split dimension keeps an even reduced extent. On each shape taken, with each kernel of the
// policy, both dagger flags: the odd half of Dhop(src) is DhopOE of src's
// even half and the even half DhopEO of its odd half, bit for bit; for the
// plain and two-flavour policies the full Dhop also agrees with a reference
// built without the operator (shifts, links and gamma matrices, or the
// two-flavour boundary written out site by site). Odd Ls, outside the mask
// of the plain policies' layouts, is taken. Last, fields refuse the layouts
// of a vector with more lanes than theirs.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "GparityTesting.h"
#include "qcd/action/fermion/DomainWallRedBlack5dImpl.h"
#include "qcd/action/fermion/GparityWilsonImpl.h"
#include "support/ReferenceHopping.h"
#include "wilson_fermion5d_testing.h"

using namespace Tessel;
using namespace Tessel::QCD;
using namespace TesselTest;

namespace {

const std::vector<int> kOnes4 = {1, 1, 1, 1};

struct Kernel {
  const char *name;
  int asmOpt, handOpt;
};
const std::vector<Kernel> kAllKernels = {
    {"generic", 0, 0}, {"hand-unrolled", 0, 1}, {"optimised", 1, 0}};
// The two-flavour policy has no hand-unrolled kernel.
const std::vector<Kernel> kGparityKernels = {{"generic", 0, 0}, {"optimised", 1, 0}};

std::string ShapeName(const std::vector<int> &latt, int Ls) {
  std::string name;
  for (int e : latt) name += std::to_string(e) + ".";
  return name + " Ls " + std::to_string(Ls);
}

// Calls f(extents) for every four-dimensional shape with extents 1..max.
template <class F> void ForEachShape(int max, F f) {
  std::vector<int> latt(4);
  for (latt[0] = 1; latt[0] <= max; latt[0]++)
    for (latt[1] = 1; latt[1] <= max; latt[1]++)
      for (latt[2] = 1; latt[2] <= max; latt[2]++)
        for (latt[3] = 1; latt[3] <= max; latt[3]++) f(latt);
}

// Every SIMD layout of four dimensions with the given lanes (each entry a
// power of 2).
std::vector<std::vector<int>> SimdLayouts(int lanes) {
  std::vector<std::vector<int>> layouts;
  std::vector<int> simd(4);
  for (simd[0] = 1; simd[0] <= lanes; simd[0] *= 2)
    for (simd[1] = 1; simd[1] <= lanes; simd[1] *= 2)
      for (simd[2] = 1; simd[2] <= lanes; simd[2] *= 2)
        for (simd[3] = 1; simd[3] <= lanes; simd[3] *= 2)
          if (simd[0] * simd[1] * simd[2] * simd[3] == lanes) layouts.push_back(simd);
  return layouts;
}

// The rule of the four-dimensional red-black layout (and of the
// five-dimensional one built from it), written out: every extent even (all
// are in the parity mask); the halved dimension 0 divides into its lanes
// after halving; every other lane-split dimension divides into its lanes
// and keeps an even reduced extent.
bool RedBlackTakes(const std::vector<int> &latt, const std::vector<int> &simd) {
  for (std::size_t d = 0; d < latt.size(); d++) {
    if (latt[d] % 2 != 0) return false;
    if (d == 0 && (latt[d] / 2) % simd[d] != 0) return false;
    if (d != 0 && simd[d] > 1 && (latt[d] % simd[d] != 0 || (latt[d] / simd[d]) % 2 != 0))
      return false;
  }
  return true;
}

// With each kernel, both dagger flags: the even/odd parts against the full
// term.
template <class Op, class Field>
void ExpectEvenOddPartsWithEachKernel(Op &op, const Field &src, TesselBase *rb5,
                                      const std::vector<Kernel> &kernels) {
  for (const Kernel &k : kernels) {
    SCOPED_TRACE(k.name);
    WilsonKernelsStatic::AsmOpt = k.asmOpt;
    WilsonKernelsStatic::HandOpt = k.handOpt;
    ExpectEvenOddPartsAreTheFullTerm(op, src, rb5);
  }
  WilsonKernelsStatic::AsmOpt = 0;
  WilsonKernelsStatic::HandOpt = 0;
}

// With each kernel, both dagger flags: the full term against reference(src, dag).
template <class Op, class Field, class Reference>
void ExpectFullTermWithEachKernel(Op &op, const Field &src, const std::vector<Kernel> &kernels,
                                  double tolerance, Reference reference) {
  for (int dag = 0; dag < 2; dag++) {
    const Field ref = reference(src, dag);
    for (const Kernel &k : kernels) {
      SCOPED_TRACE(::testing::Message() << k.name << " dag " << dag);
      WilsonKernelsStatic::AsmOpt = k.asmOpt;
      WilsonKernelsStatic::HandOpt = k.handOpt;
      Field out(src._tessel);
      op.Dhop(src, out, dag);
      EXPECT_LT(RelativeDifference(out, ref), tolerance);
    }
  }
  WilsonKernelsStatic::AsmOpt = 0;
  WilsonKernelsStatic::HandOpt = 0;
}

// How many shapes of the sweep the plain layouts take, over all SIMD
// layouts: with 2 lanes, for each of the 4 dimensions that can hold them,
// extent 4 there and 2, 4 or 6 along the other three (27 each); with 4
// lanes, for each of the 6 pairs of dimensions of 2 lanes, 4 along both and
// 2, 4 or 6 along the other two (9 each), while 4 lanes along one dimension
// need an extent of 8, beyond the sweep.
int ShapesTaken(int lanes) { return lanes == 2 ? 4 * 27 : 6 * 9; }

// A plain or two-flavour operator on the four layouts of the factory, over
// every SIMD layout of the policy's lanes and the shape sweep, with Ls 3;
// returns how many shapes were taken.
template <class Impl, class Params, class Reference>
int SweepPlainLayouts(const Params &params, const std::vector<Kernel> &kernels, double tolerance,
                      Reference reference) {
  typedef typename Impl::FermionField FermionField;
  typedef typename Impl::GaugeField GaugeField;
  const int Ls = 3;
  int taken = 0;
  for (const std::vector<int> &simd : SimdLayouts(Impl::Simd::Nsimd()))
    ForEachShape(6, [&](const std::vector<int> &latt) {
      SCOPED_TRACE(ShapeName(latt, Ls) + " SIMD " + ShapeName(simd, 0));
      const std::string why = SpaceTimeTessel::refusalOfFourFiveDim(latt, simd, kOnes4, Ls);
      const bool takes = RedBlackTakes(latt, simd);
      EXPECT_EQ(why.empty(), takes) << why;
      // A shape the layouts take must give the right answer, whatever the rule.
      if (!why.empty()) return;
      taken++;
      DomainWallFields<FermionField> F(latt, simd, Ls);
      GaugeField U(F.L.grid4.get());
      RandomFill(U, 7);
      WilsonFermion5D<Impl> op(U, *F.L.grid5, *F.L.rb5, *F.L.grid4, *F.L.rb4, 1.8, params);
      const FermionField src = F.Full(8);
      ExpectEvenOddPartsWithEachKernel(op, src, F.L.rb5.get(), kernels);
      ExpectFullTermWithEachKernel(
          op, src, kernels, tolerance,
          [&](const FermionField &in, int dag) { return reference(U, in, dag); });
    });
  return taken;
}

template <class S> class EvenOddShapes : public KernelSwitchesReset {};
typedef ::testing::Types<vComplexD, vComplexF> Precisions;
TYPED_TEST_SUITE(EvenOddShapes, Precisions);

TYPED_TEST(EvenOddShapes, PlainPolicyRefusesOrIsRight) {
  typedef WilsonImpl<TypeParam, Nc> Impl;
  const int taken = SweepPlainLayouts<Impl>(
      WilsonImplParams(), kAllKernels, Precision<Impl>::squaredTolerance,
      [](const typename Impl::GaugeField &U, const typename Impl::FermionField &src, int dag) {
        typename Impl::FermionField ref(src._tessel);
        ReferenceDhop(U, src, ref, dag);
        return ref;
      });
  EXPECT_EQ(taken, ShapesTaken(TypeParam::Nsimd()));
}

TYPED_TEST(EvenOddShapes, TwoFlavourPolicyRefusesOrIsRight) {
  typedef GparityWilsonImpl<TypeParam, Nc> Impl;
  const std::vector<int> twist = {0, 1, 1, 1};
  const int taken = SweepPlainLayouts<Impl>(
      TwistParams(twist), kGparityKernels, GparityPrecision<Impl>::squared,
      [&](const typename Impl::GaugeField &U, const typename Impl::FermionField &src, int dag) {
        return GparityReference(U, twist, src._tessel->_fdimensions[0]).Dhop(src, dag);
      });
  EXPECT_EQ(taken, ShapesTaken(TypeParam::Nsimd()));
}

// The layouts vectorised along the fifth dimension count all five
// coordinates in the parity and halve the fifth: Ls must be even and its
// half divide into the lanes; the four-dimensional extents must be even.
TYPED_TEST(EvenOddShapes, VectorisedPolicyRefusesOrIsRight) {
  typedef DomainWallRedBlack5dImpl<TypeParam, Nc> Impl;
  typedef typename Impl::FermionField FermionField;
  const int nsimd = TypeParam::Nsimd();
  const std::vector<int> simd = DefaultSimd(nsimd);
  EnsureStopWatch(); // the operator logs as it is built
  auto check = [&](const std::vector<int> &latt, int Ls) {
    SCOPED_TRACE(ShapeName(latt, Ls));
    std::vector<int> dims5 = {Ls}, simd5 = {nsimd}, ones5(5, 1);
    for (int e : latt) {
      dims5.push_back(e);
      simd5.push_back(1);
    }
    const std::string why = TesselCartesian::RefusalReason(latt, simd, kOnes4) +
                            TesselRedBlackCartesian::RefusalReason(dims5, simd5, ones5, ones5, 0);
    bool takes = Ls % (2 * nsimd) == 0;
    for (int e : latt) {
      takes = takes && e % 2 == 0;
    }
    EXPECT_EQ(why.empty(), takes) << why;
    if (!why.empty()) return 0;
    std::unique_ptr<TesselCartesian> grid4(SpaceTimeTessel::makeFourDimTessel(latt, simd, kOnes4));
    std::unique_ptr<TesselCartesian> dwf4(SpaceTimeTessel::makeFourDimDWFTessel(latt, kOnes4));
    std::unique_ptr<TesselCartesian> dwf5(SpaceTimeTessel::makeFiveDimDWFTessel(Ls, grid4.get()));
    std::unique_ptr<TesselRedBlackCartesian> dwfrb5(
        SpaceTimeTessel::makeFiveDimDWFRedBlackTessel(Ls, grid4.get()));
    typename Impl::GaugeField U(grid4.get());
    RandomFill(U, 7);
    WilsonFermion5D<Impl> op(1, U, *dwf5, *dwfrb5, *dwf4, 1.8, WilsonImplParams());
    FermionField src(dwf5.get());
    RandomFill(src, 8);
    // No reference here: the policy is held against the plain one site by
    // site in its own tests.
    ExpectEvenOddPartsWithEachKernel(op, src, dwfrb5.get(), kAllKernels);
    return 1;
  };
  int taken = 0;
  ForEachShape(6, [&](const std::vector<int> &latt) { taken += check(latt, 2 * nsimd); });
  EXPECT_EQ(taken, 81);
  taken = 0;
  for (int Ls = 1; Ls <= 4 * nsimd + 1; Ls++) taken += check({2, 4, 2, 6}, Ls);
  EXPECT_EQ(taken, 2);
}

} // namespace

// The layouts of single precision (four lanes) under a double-precision
// operator: its fields would hold half the lattice, so the first of them
// refuses the layout.
TEST(EvenOddShapesDeathTest, FieldsRefuseLayoutsWithMoreLanesThanTheirVectors) {
  typedef WilsonImpl<vComplexD, Nc> Impl;
  DomainWallLayouts L({4, 4, 4, 4}, DefaultSimd(4), 4);
  EXPECT_DEATH(Impl::GaugeField{L.grid4.get()},
               "layout refused: the layout has 4 SIMD lanes, but the vectors of this field hold 2");
  EXPECT_DEATH(Impl::FermionField{L.rb5.get()},
               "layout refused: the layout has 4 SIMD lanes, but the vectors of this field hold 2");
}
