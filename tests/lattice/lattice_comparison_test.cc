// Coordinate fields, comparison masks and the lane-wise select: integer
// fields have 8 lanes, so every data lane maps to a group of integer lanes.
#include <gtest/gtest.h>

#include <random>
#include <vector>

#include "lattice/Lattice_comparison.h"
#include "lattice/Lattice_coordinate.h"
#include "qcd/QCDInstances.h"
#include "support/LatticeCodes.h"

using namespace Tessel;
using namespace LatticeCodes;

namespace {

// Checks coordinate fields, the masks made by comparing them with a number, and the selects driven
// by such masks, against values worked out lane by lane. The layouts here have 1, 2 or 4 data
// lanes, so g = 8 / lanes integer lanes stand for one data lane, and integer lane k belongs to
// data lane k / g. The last test runs the whole chain: coordinates, comparison, then a choice
// between a field and its negative.
uint32_t intLane(const vUInt32 &v, int k) { return TesselTest::lane(v, k); }

vUInt32 maskOf(const std::vector<uint32_t> &lanes) {
  vUInt32 v;
  for (int k = 0; k < 8; k++) TesselTest::setLane(v, k, lanes[k]);
  return v;
}

class CoordinateTest : public ::testing::Test {
protected:
  LayoutSet layouts;
};

// Integer lane k of outer site o holds coordinate mu of data lane k / g.
TEST_F(CoordinateTest, EveryLaneGroupHoldsItsSitesCoordinate) {
  // The group size g is 4, 2, 2 and 8 in turn. The two four-lane layouts differ in the split: one
  // halves two dimensions, the other cuts dimension 3 in four.
  for (TesselBase *layout : {(TesselBase *)layouts.full({8, 8, 8, 8}, {1, 1, 1, 2}),
                             (TesselBase *)layouts.full({4, 4, 4, 4}, {1, 1, 2, 2}),
                             (TesselBase *)layouts.full({4, 4, 4, 8}, {1, 1, 1, 4}),
                             (TesselBase *)layouts.full({4, 2, 4, 2}, {1, 1, 1, 1})}) {
    const int g = 8 / layout->Nsimd();
    for (int mu = 0; mu < 4; mu++) {
      Lattice<SiteCoordinate> coor(layout);
      // Set away from the Even default, so that the check below shows whether LatticeCoordinate
      // leaves the parity alone.
      coor.checkerboard = Odd;
      LatticeCoordinate(coor, mu);
      EXPECT_EQ(coor.checkerboard, Odd);
      int bad = 0;
      for (int o = 0; o < layout->oSites(); o++)
        for (int k = 0; k < 8; k++)
          if (intLane(coor._odata[o]._internal, k) !=
              (uint32_t)siteCoor(layout, Even, o, k / g)[mu])
            bad++;
      EXPECT_EQ(bad, 0) << "lanes " << layout->Nsimd() << " mu " << mu;
    }
  }
}

TEST_F(CoordinateTest, TwoDataLanesFillTheIntegerLanesInHalves) {
  TesselCartesian *layout = layouts.full({8, 8, 8, 8}, {1, 1, 1, 2});
  Lattice<SiteCoordinate> coor(layout);
  LatticeCoordinate(coor, 3);
  // Outer t coordinate t0: lanes 0-3 hold t0, lanes 4-7 hold t0 + 4.
  for (int o = 0; o < layout->oSites(); o++) {
    // Dimension 0 runs fastest, so 8 * 8 * 8 = 512 outer sites share one t0. Outer site 1536 gives
    // 3 in lanes 0-3 and 7 in lanes 4-7.
    const uint32_t t0 = o / 512;
    for (int k = 0; k < 8; k++)
      ASSERT_EQ(intLane(coor._odata[o]._internal, k), k < 4 ? t0 : t0 + 4);
  }
}

TEST(ComparisonTest, LaneIsOneExactlyWhereEqual) {
  vUInt32 v = maskOf({5, 3, 3, 0, 7, 3, 1, 4294967295u});
  vUInt32 r = Comparison(seq(), v, 3u);
  const uint32_t expect[8] = {0, 1, 1, 0, 0, 1, 0, 0};
  for (int k = 0; k < 8; k++) EXPECT_EQ(intLane(r, k), expect[k]) << k;
  // The number is compared as its unsigned pattern.
  r = Comparison(seq(), v, (uint32_t)-1);
  for (int k = 0; k < 8; k++) EXPECT_EQ(intLane(r, k), k == 7 ? 1u : 0u) << k;
}

TEST_F(CoordinateTest, CoordinateComparedWithANumber) {
  TesselCartesian *layout = layouts.full({4, 4, 4, 4}, {1, 1, 2, 2});
  Lattice<SiteCoordinate> coor(layout);
  LatticeCoordinate(coor, 2);
  // The mask must come out Even although its coordinate field is marked Odd.
  coor.checkerboard = Odd;
  Lattice<SiteMask> last = (coor == 3);
  EXPECT_EQ(last._tessel, layout);
  EXPECT_EQ(last.checkerboard, Even);
  int bad = 0;
  for (int o = 0; o < layout->oSites(); o++)
    for (int k = 0; k < 8; k++)
      if (intLane(last._odata[o], k) != (siteCoor(layout, Even, o, k / 2)[2] == 3 ? 1u : 0u)) bad++;
  EXPECT_EQ(bad, 0);
  // Coordinates run from 0 to 3 here, so 4 matches nowhere.
  Lattice<SiteMask> none = LSComparison(veq(), coor, 4);
  for (int o = 0; o < layout->oSites(); o++)
    for (int k = 0; k < 8; k++) ASSERT_EQ(intLane(none._odata[o], k), 0u);
}

// predicatedWhere reads only the first integer lane of each data lane's group.
template <class V> void expectSelect() {
  typedef QCD::iSiteColourMatrix<V> vobj;
  const int n = V::Nsimd(), g = 8 / n;
  std::mt19937_64 rng(3);
  vobj a, b;
  TesselTest::fillRandom(a, rng);
  TesselTest::fillRandom(b, rng);
  // With two data lanes only integer lanes 0 and 4 count: pattern 14 sets lanes 1 to 3 and still
  // takes b in both. With four data lanes, lanes 0, 2, 4 and 6 count, so the same pattern takes a
  // in data lane 1.
  for (int pattern = 0; pattern < 256; pattern++) {
    std::vector<uint32_t> lanes(8);
    // 7 rather than 1, so a select that tested for exactly 1 would fail.
    for (int k = 0; k < 8; k++) lanes[k] = (pattern >> k) & 1 ? 7u : 0u;
    vobj r = predicatedWhere(maskOf(lanes), a, b);
    for (int l = 0; l < n; l++)
      for (int w = 0; w < 9; w++)
        ASSERT_EQ(TesselTest::wordLane(r, w, l), TesselTest::wordLane(lanes[l * g] ? a : b, w, l))
            << "pattern " << pattern << " lane " << l;
  }
}

TEST(PredicatedWhereTest, FirstLaneOfEachGroupChooses) {
  expectSelect<vComplexD>();
  expectSelect<vComplexF>();
}

// The field-level select of a coordinate mask: minus the field on the last
// plane of one direction, the field itself elsewhere.
TEST_F(CoordinateTest, FieldSelectByACoordinateMask) {
  typedef QCD::iSiteColourMatrix<vComplexD> vobj;
  TesselCartesian *layout = layouts.full({4, 4, 4, 4}, {1, 1, 1, 2});
  Lattice<vobj> u(layout);
  std::mt19937_64 rng(11);
  for (auto &site : u._odata) TesselTest::fillRandom(site, rng);
  for (int mu = 0; mu < 4; mu++) {
    Lattice<SiteCoordinate> coor(layout);
    LatticeCoordinate(coor, mu);
    Lattice<vobj> r(layout);
    r = where(coor == 3, -u, u);
    EXPECT_EQ(r.checkerboard, Even);
    int bad = 0;
    for (int o = 0; o < layout->oSites(); o++)
      for (int l = 0; l < 2; l++) {
        // For mu 3 the lanes differ: lane 0 covers coordinates 0 and 1, lane 1 covers 2 and 3, so
        // only lane 1 can change sign. In the other directions both lanes agree.
        const bool last = siteCoor(layout, Even, o, l)[mu] == 3;
        for (int w = 0; w < 9; w++) {
          const ComplexD x = TesselTest::wordLane(u._odata[o], w, l);
          if (TesselTest::wordLane(r._odata[o], w, l) != (last ? -x : x)) bad++;
        }
      }
    EXPECT_EQ(bad, 0) << "mu " << mu;
  }
}

} // namespace
