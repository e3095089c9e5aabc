// The layout factory: the seven layouts of a 8.8.8.8 lattice with Ls = 16,
// and, site by site, how five-dimensional outer sites and lanes sit over the
// four-dimensional ones (slice s of four-dimensional outer site n is outer
// site n * Ls + s in the same lane; with the lanes along the fifth dimension,
// the fifth coordinate carries the lane).
#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "qcd/utils/SpaceTimeTessel.h"

using namespace Tessel;
using namespace Tessel::QCD;
using Coor = std::vector<int>;

namespace {

const Coor kOnes4 = {1, 1, 1, 1};

struct Expected {
  const char *name;
  const TesselBase *layout;
  Coor fdimensions, simd, processors, cbdimensions, rdimensions;
  int outer, lanes;
  Coor mask; // red-black layouts only
  int checker_dim;
};

TEST(SpaceTimeTessel, HandComputedLayoutsOf8x8x8x8WithLs16) {
  const int Ls = 16;
  std::unique_ptr<TesselCartesian> g4(
      SpaceTimeTessel::makeFourDimTessel({8, 8, 8, 8}, {1, 1, 1, 2}, kOnes4));
  std::unique_ptr<TesselRedBlackCartesian> rb4(
      SpaceTimeTessel::makeFourDimRedBlackTessel(g4.get()));
  std::unique_ptr<TesselCartesian> g4dwf(
      SpaceTimeTessel::makeFourDimDWFTessel({8, 8, 8, 8}, kOnes4));
  std::unique_ptr<TesselCartesian> g5(SpaceTimeTessel::makeFiveDimTessel(Ls, g4.get()));
  std::unique_ptr<TesselRedBlackCartesian> rb5(
      SpaceTimeTessel::makeFiveDimRedBlackTessel(Ls, g4.get()));
  std::unique_ptr<TesselCartesian> g5dwf(SpaceTimeTessel::makeFiveDimDWFTessel(Ls, g4.get()));
  std::unique_ptr<TesselRedBlackCartesian> rb5dwf(
      SpaceTimeTessel::makeFiveDimDWFRedBlackTessel(Ls, g4.get()));

  const Coor e4 = {8, 8, 8, 8}, e5 = {16, 8, 8, 8, 8}, p5 = {1, 1, 1, 1, 1};
  // clang-format off
  const std::vector<Expected> rows = {
      {"FourDim", g4.get(), e4, {1, 1, 1, 2}, kOnes4, e4, {8, 8, 8, 4}, 2048, 2, {}, -1},
      {"FourDimRedBlack", rb4.get(), e4, {1, 1, 1, 2}, kOnes4, {4, 8, 8, 8}, {4, 8, 8, 4},
       1024, 2, kOnes4, 0},
      {"FourDimDWF", g4dwf.get(), e4, kOnes4, kOnes4, e4, e4, 4096, 1, {}, -1},
      {"FiveDim", g5.get(), e5, {1, 1, 1, 1, 2}, p5, e5, {16, 8, 8, 8, 4}, 32768, 2, {}, -1},
      {"FiveDimRedBlack", rb5.get(), e5, {1, 1, 1, 1, 2}, p5, {16, 4, 8, 8, 8},
       {16, 4, 8, 8, 4}, 16384, 2, {0, 1, 1, 1, 1}, 1},
      {"FiveDimDWF", g5dwf.get(), e5, {2, 1, 1, 1, 1}, p5, e5, {8, 8, 8, 8, 8}, 32768, 2, {}, -1},
      {"FiveDimDWFRedBlack", rb5dwf.get(), e5, {2, 1, 1, 1, 1}, p5, {8, 8, 8, 8, 8},
       {4, 8, 8, 8, 8}, 16384, 2, {1, 1, 1, 1, 1}, 0},
  };
  // clang-format on
  for (const Expected &r : rows) {
    SCOPED_TRACE(r.name);
    const TesselBase &L = *r.layout;
    EXPECT_EQ(L._ndimension, r.fdimensions.size());
    EXPECT_EQ(L._fdimensions, r.fdimensions);
    EXPECT_EQ(L._simd_layout, r.simd);
    EXPECT_EQ(L._processors, r.processors);
    EXPECT_EQ(L._cbdimensions, r.cbdimensions);
    EXPECT_EQ(L._rdimensions, r.rdimensions);
    EXPECT_EQ(L.oSites(), r.outer);
    EXPECT_EQ(L.Nsimd(), r.lanes);
    int volume = 1;
    for (int e : r.fdimensions) volume *= e;
    EXPECT_EQ(L._global_volume, volume);
    EXPECT_EQ(L._full_volume, volume);
    auto *rb = dynamic_cast<const TesselRedBlackCartesian *>(r.layout);
    EXPECT_EQ(rb != nullptr, !r.mask.empty());
    if (rb) {
      EXPECT_EQ(rb->_checker_mask, r.mask);
      EXPECT_EQ(rb->_checker_dim, r.checker_dim);
    }
  }
  for (int shift = -15; shift < 16; shift++)
    for (int cb : {0, 1}) EXPECT_EQ(rb5->CheckerBoardDestination(cb, shift, 0), cb);
}

TEST(SpaceTimeTessel, EveryCallMakesANewLayout) {
  std::unique_ptr<TesselCartesian> a(
      SpaceTimeTessel::makeFourDimTessel({8, 8, 8, 8}, {1, 1, 1, 2}, kOnes4));
  std::unique_ptr<TesselCartesian> b(
      SpaceTimeTessel::makeFourDimTessel({8, 8, 8, 8}, {1, 1, 1, 2}, kOnes4));
  std::unique_ptr<TesselRedBlackCartesian> ra(
      SpaceTimeTessel::makeFiveDimRedBlackTessel(4, a.get()));
  std::unique_ptr<TesselRedBlackCartesian> rb(
      SpaceTimeTessel::makeFiveDimRedBlackTessel(4, a.get()));
  EXPECT_NE(a.get(), b.get());
  EXPECT_NE(ra.get(), rb.get());
  for (auto pair : {std::make_pair((const TesselBase *)a.get(), (const TesselBase *)b.get()),
                    std::make_pair((const TesselBase *)ra.get(), (const TesselBase *)rb.get())}) {
    const TesselBase &x = *pair.first, &y = *pair.second;
    EXPECT_EQ(x._fdimensions, y._fdimensions);
    EXPECT_EQ(x._simd_layout, y._simd_layout);
    EXPECT_EQ(x._rdimensions, y._rdimensions);
    EXPECT_EQ(x._site_strides, y._site_strides);
    EXPECT_EQ(x._lane_strides, y._lane_strides);
    EXPECT_EQ(x._slice_runcount, y._slice_runcount);
    EXPECT_EQ(x.oSites(), y.oSites());
  }
  EXPECT_EQ(ra->_checker_mask, rb->_checker_mask);
}

// Calls f(s, x) for every fifth coordinate s < Ls and four-dimensional site x.
template <class F> void ForEachSite5(int Ls, const Coor &e, F f) {
  Coor x(4);
  for (x[3] = 0; x[3] < e[3]; x[3]++)
    for (x[2] = 0; x[2] < e[2]; x[2]++)
      for (x[1] = 0; x[1] < e[1]; x[1]++)
        for (x[0] = 0; x[0] < e[0]; x[0]++)
          for (int s = 0; s < Ls; s++) f(s, x);
}

Coor Site5(int s, const Coor &x) {
  Coor g = {s};
  g.insert(g.end(), x.begin(), x.end());
  return g;
}

struct Index {
  int outer, lane;
};
Index IndexOf(const TesselBase &L, const Coor &g) {
  int rank, o, l;
  L.GlobalCoorToRankIndex(rank, o, l, g);
  return {o, l};
}

// The fifth dimension first and unsplit: slice s of the four-dimensional
// outer site n is n * Ls + s, in the lane of the four-dimensional site; the
// red-black forms hold, in every slice, the four-dimensional sites of the
// same parity.
TEST(SpaceTimeTessel, FiveDimSitesSitOverFourDimSites) {
  const int Ls = 3;
  const Coor e = {4, 2, 4, 8};
  for (const Coor &simd : {Coor{1, 1, 1, 2}, Coor{1, 1, 2, 2}, Coor{1, 1, 1, 4}}) {
    std::unique_ptr<TesselCartesian> g4(SpaceTimeTessel::makeFourDimTessel(e, simd, kOnes4));
    std::unique_ptr<TesselRedBlackCartesian> rb4(
        SpaceTimeTessel::makeFourDimRedBlackTessel(g4.get()));
    std::unique_ptr<TesselCartesian> g5(SpaceTimeTessel::makeFiveDimTessel(Ls, g4.get()));
    std::unique_ptr<TesselRedBlackCartesian> rb5(
        SpaceTimeTessel::makeFiveDimRedBlackTessel(Ls, g4.get()));
    ASSERT_EQ(g5->oSites(), Ls * g4->oSites());
    ASSERT_EQ(rb5->oSites(), Ls * rb4->oSites());
    ForEachSite5(Ls, e, [&](int s, const Coor &x) {
      Coor g = Site5(s, x);
      Index i4 = IndexOf(*g4, x), i5 = IndexOf(*g5, g);
      ASSERT_EQ(i5.outer, i4.outer * Ls + s);
      ASSERT_EQ(i5.lane, i4.lane);
      ASSERT_EQ(rb5->CheckerBoard(g), rb4->CheckerBoard(x));
      Index r4 = IndexOf(*rb4, x), r5 = IndexOf(*rb5, g);
      ASSERT_EQ(r5.outer, r4.outer * Ls + s);
      ASSERT_EQ(r5.lane, r4.lane);
    });
  }
}

// All lanes along the fifth dimension: the fifth coordinate s splits into
// the lane s / (Ls / nsimd) and the slice s % (Ls / nsimd) over the
// four-dimensional site of the unvectorised layout; the red-black form
// does the same with s / 2 and counts s in the parity.
TEST(SpaceTimeTessel, LanesAlongTheFifthDimension) {
  const Coor e = {4, 2, 2, 4};
  for (const Coor &simd : {Coor{1, 1, 1, 2}, Coor{1, 1, 2, 2}}) {
    const int Ls = 8;
    std::unique_ptr<TesselCartesian> g4(SpaceTimeTessel::makeFourDimTessel(e, simd, kOnes4));
    std::unique_ptr<TesselCartesian> g4dwf(SpaceTimeTessel::makeFourDimDWFTessel(e, kOnes4));
    std::unique_ptr<TesselRedBlackCartesian> rb4dwf(
        SpaceTimeTessel::makeFourDimRedBlackTessel(g4dwf.get()));
    std::unique_ptr<TesselCartesian> g5(SpaceTimeTessel::makeFiveDimDWFTessel(Ls, g4.get()));
    std::unique_ptr<TesselRedBlackCartesian> rb5(
        SpaceTimeTessel::makeFiveDimDWFRedBlackTessel(Ls, g4.get()));
    const int nsimd = g4->Nsimd();
    const int outerLs = Ls / nsimd, outerLs_cb = Ls / 2 / nsimd;
    ASSERT_EQ(g5->_rdimensions[0], outerLs);
    ASSERT_EQ(rb5->_rdimensions[0], outerLs_cb);
    ForEachSite5(Ls, e, [&](int s, const Coor &x) {
      Coor g = Site5(s, x);
      int o4 = IndexOf(*g4dwf, x).outer;
      Index i5 = IndexOf(*g5, g);
      ASSERT_EQ(i5.outer, o4 * outerLs + s % outerLs);
      ASSERT_EQ(i5.lane, s / outerLs);
      ASSERT_EQ(rb5->CheckerBoard(g), (s + rb4dwf->CheckerBoard(x)) & 1);
      Index r5 = IndexOf(*rb5, g);
      ASSERT_EQ(r5.outer, o4 * outerLs_cb + (s / 2) % outerLs_cb);
      ASSERT_EQ(r5.lane, (s / 2) / outerLs_cb);
    });
  }
}

TEST(SpaceTimeTesselDeathTest, LanesAlongTheFifthDimensionNeedEnoughSlices) {
  std::unique_ptr<TesselCartesian> g4(
      SpaceTimeTessel::makeFourDimTessel({8, 8, 8, 8}, {1, 1, 1, 2}, kOnes4));
  // Ls / 2 below the lane count: no outer slice left.
  EXPECT_DEATH(SpaceTimeTessel::makeFiveDimDWFRedBlackTessel(2, g4.get()),
               "\\./cartesian/Cartesian_red_black:173: .*`_rdimensions\\[d\\]>0' failed");
  // Ls not divisible by the lane count.
  EXPECT_DEATH(SpaceTimeTessel::makeFiveDimDWFTessel(3, g4.get()),
               "extent 3 of dimension 0 does not divide into its 2 SIMD lanes");
  // Ls / 2 not divisible by the lane count.
  EXPECT_DEATH(SpaceTimeTessel::makeFiveDimDWFRedBlackTessel(6, g4.get()),
               "extent 3 of dimension 0 does not divide into its 2 SIMD lanes");
  // A four-dimensional extent below 2 along the halved dimension.
  std::unique_ptr<TesselCartesian> thin(
      SpaceTimeTessel::makeFourDimTessel({1, 8, 8, 8}, {1, 1, 1, 2}, kOnes4));
  EXPECT_DEATH(SpaceTimeTessel::makeFiveDimRedBlackTessel(4, thin.get()),
               "\\./cartesian/Cartesian_red_black:173: ");
}

} // namespace
