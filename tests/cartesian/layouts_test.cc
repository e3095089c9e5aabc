// Hand-computed tables of the full and red-black layouts of 4x4x4x4, their
// parity and permute answers, and the refusal of arguments that cannot
// describe a lattice.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "cartesian/Cartesian_full.h"
#include "cartesian/Cartesian_red_black.h"

using namespace Tessel;
using Coor = std::vector<int>;

namespace {

// Doubles as the process grid of a single process and as the mask that counts all four dimensions
// in the parity.
const Coor kOnes4 = {1, 1, 1, 1};
// Parities are plain 0 and 1, so tests can flip one with 1 - cb and use it directly as an expected
// value.
const int kEven = 0, kOdd = 1;

// Rows are filled by position, and neighbouring fields share a type. Reordering the fields would
// therefore still compile but compare the wrong tables.
struct Tables {
  Coor cbdimensions, rdimensions;
  int outer, lanes, full, global;
  Coor site_strides, lane_strides, runlength, runstride, runcount;
};

// Uses EXPECT rather than ASSERT so that one run reports every table that disagrees. The
// process-local extents are compared with the halved extents because the tables passed here are
// for a single process; the outer and lane counts are checked through both accessor and field.
void ExpectTables(const TesselBase &L, const Tables &t) {
  EXPECT_EQ(L._cbdimensions, t.cbdimensions);
  EXPECT_EQ(L._pdimensions, t.cbdimensions);
  EXPECT_EQ(L._rdimensions, t.rdimensions);
  EXPECT_EQ(L.oSites(), t.outer);
  EXPECT_EQ(L._outer_volume, t.outer);
  EXPECT_EQ(L.Nsimd(), t.lanes);
  EXPECT_EQ(L._lane_volume, t.lanes);
  EXPECT_EQ(L._full_volume, t.full);
  EXPECT_EQ(L._global_volume, t.global);
  EXPECT_EQ(L._site_strides, t.site_strides);
  EXPECT_EQ(L._lane_strides, t.lane_strides);
  EXPECT_EQ(L._slice_runlength, t.runlength);
  EXPECT_EQ(L._slice_runstride, t.runstride);
  EXPECT_EQ(L._slice_runcount, t.runcount);
}

TEST(Layouts, HandComputedTablesOf4x4x4x4And8x8x8x6) {
  // Splitting dimension 3 over two SIMD lanes leaves a reduced extent of 4 / 2 = 2 there; the
  // other dimensions keep their extent of 4.
  TesselCartesian full({4, 4, 4, 4}, {1, 1, 1, 2}, kOnes4);
  EXPECT_EQ(full._ndimension, 4u);
  EXPECT_EQ(full._fdimensions, Coor({4, 4, 4, 4}));
  EXPECT_EQ(full._simd_layout, Coor({1, 1, 1, 2}));
  EXPECT_EQ(full._processors, kOnes4);
  EXPECT_EQ(full._processor_coords, Coor({0, 0, 0, 0}));
  EXPECT_EQ(full._processor_count, 1);
  EXPECT_EQ(full.ThisRank(), 0);
  // The reduced extents give 4*4*4*2 = 128 outer sites, and 128 * 2 lanes = 256 sites. Each site
  // stride is the product of the reduced extents before it. A plane's run length equals that
  // stride, its run stride is the stride times the reduced extent, and its run count is 128 / run
  // stride: for dimension 1, 4, then 4*4 = 16, then 128 / 16 = 8.
  ExpectTables(full, {{4, 4, 4, 4},
                      {4, 4, 4, 2},
                      128,
                      2,
                      256,
                      256,
                      {1, 4, 16, 64},
                      {1, 1, 1, 1},
                      {1, 4, 16, 64},
                      {4, 16, 64, 128},
                      {32, 8, 2, 1}});

  TesselRedBlackCartesian rb({4, 4, 4, 4}, {1, 1, 1, 2}, kOnes4);
  // The three-argument constructor halves dimension 0 and counts every dimension in the parity.
  EXPECT_EQ(rb._checker_dim, 0);
  EXPECT_EQ(rb._checker_mask, kOnes4);
  EXPECT_EQ(rb._fdimensions, Coor({4, 4, 4, 4}));
  // Halving dimension 0 gives 2*4*4*2 = 64 outer sites and strides 1, 2, 8, 32. With two lanes
  // that stores 128 sites, one parity, yet the full and global volumes are still those of the
  // whole lattice, 256. The run counts match the full layout's because both the outer volume and
  // the run strides are halved.
  ExpectTables(rb, {{2, 4, 4, 4},
                    {2, 4, 4, 2},
                    64,
                    2,
                    256,
                    256,
                    {1, 2, 8, 32},
                    {1, 1, 1, 1},
                    {1, 2, 8, 32},
                    {2, 8, 32, 64},
                    {32, 8, 2, 1}});

  // Reduced extent 3 in a lane-split dimension is a valid full layout.
  TesselCartesian odd({8, 8, 8, 6}, {1, 1, 1, 2}, kOnes4);
  EXPECT_EQ(odd._rdimensions, Coor({8, 8, 8, 3}));
}

TEST(Layouts, PlaneOfDimensionOneIsEightRuns) {
  TesselCartesian full({4, 4, 4, 4}, {1, 1, 1, 2}, kOnes4);
  const int d = 1, x = 2;
  // The count bounds the loop below, so a wrong value ends the test here instead of walking a
  // wrong number of runs.
  ASSERT_EQ(full._slice_runcount[d], 8);
  for (int n = 0; n < full._slice_runcount[d]; n++) {
    int start = x * full._site_strides[d] + n * full._slice_runstride[d];
    // Plane x = 2 starts at 2*4 = 8 and repeats every 16 outer sites, each run covering 4 of them:
    // 8 to 11, 24 to 27, up to 120 to 123 for n = 7, inside the 128 outer sites.
    EXPECT_EQ(start, 8 + 16 * n);
    EXPECT_EQ(start + full._slice_runlength[d] - 1, 11 + 16 * n);
  }
}

TEST(Layouts, HandComputedSiteMapsOf4x4x4x4) {
  TesselCartesian full({4, 4, 4, 4}, {1, 1, 1, 2}, kOnes4);
  TesselRedBlackCartesian rb({4, 4, 4, 4}, {1, 1, 1, 2}, kOnes4);
  const Coor site = {3, 1, 2, 3};
  // One layout with the parity, outer index and lane expected for the shared site, and the
  // coordinate that the inverse map gives back.
  struct Row {
    const TesselBase *layout;
    int parity, outer, lane;
    Coor back;
  };
  // Coordinate 3 of dimension 3 splits into lane 3 / 2 = 1 and reduced coordinate 3 % 2 = 1. The
  // full outer index is 3 + 1*4 + 2*16 + 1*64 = 103; with dimension 0 halved to 3 / 2 = 1 it is 1
  // + 1*2 + 2*8 + 1*32 = 51. The coordinates sum to 9, hence red-black parity 1, while the full
  // layout reports 0.
  for (const Row &r : {Row{&full, 0, 103, 1, {3, 1, 2, 3}}, Row{&rb, 1, 51, 1, {1, 1, 2, 3}}}) {
    // Starting from -1, which is no valid index, makes an output that was never written fail the
    // checks.
    int rank = -1, o = -1, l = -1;
    r.layout->GlobalCoorToRankIndex(rank, o, l, site);
    EXPECT_EQ(rank, 0);
    EXPECT_EQ(o, r.outer);
    EXPECT_EQ(l, r.lane);
    EXPECT_EQ(r.layout->CheckerBoard(site), r.parity);
    Coor back;
    // The red-black inverse is not a round trip: it returns the halved coordinate, 1 rather than
    // 3, in dimension 0. Code needing the full coordinate must restore it from the parity.
    r.layout->RankIndexToGlobalCoor(0, r.outer, r.lane, back);
    EXPECT_EQ(back, r.back);
  }
  // Lane index from a local coordinate, without any halving.
  Coor local = site;
  EXPECT_EQ(full.LaneIndex(local), 1);
  EXPECT_EQ(full.oIndex(local), 103);
  // With strides 1, 2, 8, 32, index 51 decodes to the reduced coordinate (1,1,2,1), whose sum 5 is
  // odd; the next check relies on this.
  EXPECT_EQ(rb.oIndex(local), 51);
  // The parity of an outer index is that of its (halved) reduced coordinate.
  EXPECT_EQ(rb.CheckerBoardFromOindex(51), rb.CheckerBoard({1, 1, 2, 1}));
  // Index 103 decodes to (3,1,2,1) with the odd sum 7, but a full layout has just one parity, 0.
  EXPECT_EQ(full.CheckerBoardFromOindex(103), 0);
}

TEST(Layouts, RedBlackShiftsAlongTheCheckerboardedDimension) {
  TesselRedBlackCartesian rb({4, 4, 4, 4}, {1, 1, 1, 2}, kOnes4);
  // The requested shift, the halved-lattice shift expected for an even source on an even and on an
  // odd plane, and the parity an even source lands on.
  struct Row {
    int shift, for_even_plane, for_odd_plane, dest_of_even;
  };
  // The expected values follow from wrapping the shift into 0..3, then taking (s + 1) / 2 when
  // source and plane parity agree and s / 2 when they differ. Shift -1 wraps to 3 and gives 2 and
  // 1; shift 2 gives 1 in both cases.
  for (const Row &r : {Row{1, 1, 0, 1}, Row{-1, 2, 1, 1}, Row{2, 1, 1, 0}}) {
    SCOPED_TRACE(r.shift);
    EXPECT_EQ(rb.CheckerBoardShiftForCB(kEven, 0, r.shift, kEven), r.for_even_plane);
    EXPECT_EQ(rb.CheckerBoardShiftForCB(kEven, 0, r.shift, kOdd), r.for_odd_plane);
    // Only whether the two parities agree matters, so flipping the source swaps the two expected
    // columns.
    EXPECT_EQ(rb.CheckerBoardShiftForCB(kOdd, 0, r.shift, kEven), r.for_odd_plane);
    EXPECT_EQ(rb.CheckerBoardShiftForCB(kOdd, 0, r.shift, kOdd), r.for_even_plane);
    // An odd shift moves a field to the other parity and an even one keeps it, so the row for
    // shift 2 expects 0 from an even source.
    EXPECT_EQ(rb.CheckerBoardDestination(kEven, r.shift, 0), r.dest_of_even);
    EXPECT_EQ(rb.CheckerBoardDestination(kOdd, r.shift, 0), 1 - r.dest_of_even);
    // Dimensions 1 to 3 are not halved, so the shift passes through unchanged whatever the plane.
    // They are still in the mask, so the destination parity flips for odd shifts just as along
    // dimension 0.
    for (int d = 1; d < 4; d++) {
      EXPECT_EQ(rb.CheckerBoardShiftForCB(kEven, d, r.shift, kOdd), r.shift);
      EXPECT_EQ(rb.CheckerBoardShift(kOdd, d, r.shift, 17), r.shift);
      EXPECT_EQ(rb.CheckerBoardDestination(kEven, r.shift, d), r.dest_of_even);
    }
  }
  // Outer index 1 has halved reduced coordinate (1,0,0,0): an odd plane.
  EXPECT_EQ(rb.CheckerBoardShift(kEven, 0, 1, 1), 0);
  // Outer index 0 lies on an even plane, matching the even source, so shift 1 becomes (1 + 1) / 2
  // = 1.
  EXPECT_EQ(rb.CheckerBoardShift(kEven, 0, 1, 0), 1);
  EXPECT_EQ(rb.CheckerBoarded(0), 1);
  EXPECT_EQ(rb.CheckerBoarded(1), 0);
}

TEST(Layouts, ParityOutsideTheMask) {
  // The five-dimensional form: fifth coordinate first and outside the parity.
  TesselRedBlackCartesian rb({4, 4, 4, 4, 4}, {1, 1, 1, 1, 2}, {1, 1, 1, 1, 1}, {0, 1, 1, 1, 1}, 1);
  // Dimension 0 has mask entry 0, so moving along it, by odd or negative amounts too, leaves the
  // parity alone.
  for (int shift = -3; shift < 4; shift++) {
    EXPECT_EQ(rb.CheckerBoardDestination(kEven, shift, 0), kEven);
    EXPECT_EQ(rb.CheckerBoardDestination(kOdd, shift, 0), kOdd);
  }
  // The leading 1 is outside the mask and adds nothing; the next check adds a 1 in dimension 1,
  // which is counted.
  EXPECT_EQ(rb.CheckerBoard({1, 0, 0, 0, 0}), 0);
  EXPECT_EQ(rb.CheckerBoard({1, 1, 0, 0, 0}), 1);
  // Negative sums reduce to their lowest bit.
  EXPECT_EQ(rb.CheckerBoard({0, -1, 0, 0, 0}), 1);
  // The lowest bit of a negative sum is 0 or 1, whereas the C++ remainder of -1 by 2 is -1, which
  // is not a usable parity.
  EXPECT_EQ(rb.CheckerBoard({0, -2, 0, 0, 0}), 0);
}

// Code written for either layout can ask the same parity questions: a full layout answers parity 0
// and returns the shift as given, whatever parities, plane or outer index it is passed.
TEST(Layouts, FullLayoutAnswersParityQuestionsTrivially) {
  TesselCartesian full({4, 4, 4, 4}, {1, 1, 1, 2}, kOnes4);
  for (int d = 0; d < 4; d++) {
    for (int shift : {-3, -1, 0, 1, 2}) {
      for (int cb : {kEven, kOdd}) {
        EXPECT_EQ(full.CheckerBoarded(d), 0);
        EXPECT_EQ(full.CheckerBoardDestination(cb, shift, d), 0);
        EXPECT_EQ(full.CheckerBoardShift(cb, d, shift, 5), shift);
        EXPECT_EQ(full.CheckerBoardShiftForCB(cb, d, shift, 1 - cb), shift);
      }
    }
  }
  EXPECT_EQ(full.CheckerBoard({1, 0, 0, 0}), 0);
  // An empty coordinate is accepted here because the answer does not depend on it; the red-black
  // layout asserts on the length instead.
  EXPECT_EQ(full.CheckerBoard({}), 0);
}

TEST(Layouts, PermuteTypes) {
  // The expected type for each dimension, under one SIMD layout and set of extents.
  struct Row {
    Coor simd, extents, types;
  };
  for (const Row &r : {Row{{1, 1, 1, 2}, {4, 4, 4, 4}, {1, 1, 1, 0}},
                       Row{{2, 2, 1, 2}, {4, 4, 4, 4}, {2, 1, 1, 0}},
                       Row{{1, 1, 1, 4}, {4, 4, 4, 8}, {1, 1, 1, 0x100}},
                       Row{{2, 1, 1, 1}, {4, 4, 4, 4}, {0, 0, 0, 0}}}) {
    TesselCartesian full(r.extents, r.simd, kOnes4);
    TesselRedBlackCartesian rb(r.extents, r.simd, kOnes4);
    for (int d = 0; d < 4; d++) {
      EXPECT_EQ(full.PermuteType(d), r.types[d]) << "dimension " << d;
      EXPECT_EQ(rb.PermuteType(d), r.types[d]) << "dimension " << d;
    }
  }
}

// Deleting a derived layout through a base pointer is defined only if the base destructor is
// virtual, and callers may hold either layout this way. The outer counts are 64 and 128.
TEST(Layouts, DestroyedThroughTheBase) {
  std::unique_ptr<TesselBase> rb(new TesselRedBlackCartesian({4, 4, 4, 4}, {1, 1, 1, 2}, kOnes4));
  std::unique_ptr<TesselBase> full(new TesselCartesian({4, 4, 4, 4}, {1, 1, 1, 2}, kOnes4));
  EXPECT_EQ(rb->oSites() * 2, full->oSites());
}

// Checks that guard the library's own calls.
TEST(LayoutsDeathTest, InternalChecks) {
  // A three-entry coordinate on a four-dimensional layout must abort. Patterns here that spell out
  // a number must match it digit for digit, while those using [0-9]+ tolerate a moved assertion.
  TesselRedBlackCartesian rb({4, 4, 4, 4}, {1, 1, 1, 2}, kOnes4);
  EXPECT_DEATH(rb.CheckerBoard({1, 2, 3}),
               "\\./cartesian/Cartesian_red_black:59: .*Assertion `site.size\\(\\)==_ndimension' "
               "failed\\.");
  // Dimension 3 has four lanes, which is allowed only when no other dimension is split; dimension
  // 2 has two, so asking for the type aborts although the layout itself was built.
  TesselCartesian full({4, 4, 8, 8}, {1, 1, 2, 4}, kOnes4);
  EXPECT_DEATH(full.PermuteType(3),
               "\\./cartesian/Cartesian_base:154: .*Assertion `\\(_simd_layout\\[d\\]==1\\)' "
               "failed\\.");
}

// One set of refused arguments. The full layout takes no mask or checkerboarded dimension, so its
// rows leave those empty and 0. The pattern is a regular expression, so brackets and parentheses
// meant literally are escaped.
struct Refusal {
  const char *name;
  Coor extents, simd, procs, mask;
  int checker_dim;
  const char *pattern; // expected on standard error
};

// Red-black arguments that break the layout's limits.
std::vector<Refusal> RedBlackRows() {
  // clang-format off
  return {
      {"mask length", {4, 4, 4, 4}, {1, 1, 1, 2}, kOnes4, {1, 1, 1}, 0,
       "layout refused: parity mask has 3 entries for 4 extents\n"
       ".*\\./cartesian/Cartesian_red_black:142: .*`checker_dim_mask.size\\(\\)==_ndimension' "
       "failed"},
      {"process length", {4, 4, 4, 4}, {1, 1, 1, 2}, {1, 1, 1}, kOnes4, 0,
       "\\./cartesian/Cartesian_red_black:143: .*`processor_tessel.size\\(\\)==_ndimension' "
       "failed"},
      {"simd length", {4, 4, 4, 4}, {1, 1, 2}, kOnes4, kOnes4, 0,
       "layout refused: SIMD layout has 3 entries for 4 extents\n"
       ".*\\./cartesian/Cartesian_red_black:144: .*`simd_layout.size\\(\\)==_ndimension' failed"},
      {"checker dim range", {4, 4, 4, 4}, {1, 1, 1, 2}, kOnes4, kOnes4, 4,
       "layout refused: checkerboarded dimension 4 of a layout with 4 dimensions\n"
       ".*Cartesian_red_black.cc:[0-9]+: .*`checker_dim >= 0 && checker_dim < nd' failed"},
      {"mask at checker dim", {4, 4, 4, 4}, {1, 1, 1, 2}, kOnes4, {1, 0, 1, 1}, 1,
       "\\./cartesian/Cartesian_red_black:140: .*`checker_dim_mask\\[checker_dim\\]==1' failed"},
      {"reduced extent 0", {8, 8, 8, 1}, {1, 1, 1, 2}, kOnes4, kOnes4, 0,
       "layout refused: extent 1 of dimension 3 leaves no site in each of its 2 SIMD lanes\n"
       ".*\\./cartesian/Cartesian_red_black:173: .*`_rdimensions\\[d\\]>0' failed"},
      {"halved extent 0", {1, 8, 8, 8}, {1, 1, 1, 2}, kOnes4, kOnes4, 0,
       "dimension 0 \\(halved\\) leaves no site.*\n"
       ".*\\./cartesian/Cartesian_red_black:173: .*`_rdimensions\\[d\\]>0' failed"},
      {"odd split extent", {8, 8, 8, 6}, {1, 1, 1, 2}, kOnes4, kOnes4, 0,
       "reduced extent 3 of SIMD-split dimension 3 is odd\n"
       ".*\\./cartesian/Cartesian_red_black:179: .*`\\(_rdimensions\\[d\\]&0x1\\) == 0' failed"},
      {"odd checker extent", {7, 8, 8, 8}, {1, 1, 1, 2}, kOnes4, kOnes4, 0,
       "extent 7 of the checkerboarded dimension 0 is odd, but a red-black layout halves it\n"
       ".*Cartesian_red_black.cc:[0-9]+: .*`_fdimensions\\[d\\] % 2 == 0' failed"},
      // Along a periodic dimension of odd extent the last site and site 0 are
      // neighbours of one parity: no dimension of the mask may be odd (every
      // dimension of every kind: OddExtentAlongEachMaskedDimension).
      {"odd masked extent", {4, 5, 4, 4}, {1, 1, 1, 2}, kOnes4, kOnes4, 0,
       "layout refused: extent 5 of dimension 1 is odd, but a red-black layout's parity needs "
       "an even extent in every dimension of its mask\n"
       ".*Cartesian_red_black.cc:[0-9]+: .*`_fdimensions\\[d\\] % 2 == 0' failed"},
      {"masked extent 1", {4, 4, 1, 4}, {1, 1, 1, 2}, kOnes4, kOnes4, 0,
       "extent 1 of dimension 2 is odd, but a red-black layout's parity"},
      {"masked extent 1 5D lanes on 0", {4, 1, 2, 2, 2}, {2, 1, 1, 1, 1}, {1, 1, 1, 1, 1},
       {1, 1, 1, 1, 1}, 0, "extent 1 of dimension 1 is odd, but a red-black layout's parity"},
      {"lanes do not divide", {8, 8, 8, 6}, {1, 1, 1, 4}, kOnes4, kOnes4, 0,
       "extent 6 of dimension 3 does not divide into its 4 SIMD lanes\n"
       ".*Cartesian_base.cc:[0-9]+: .*`_pdimensions\\[d\\] % _simd_layout\\[d\\] == 0' failed"},
      {"halved extent lanes", {12, 4, 4, 4}, {4, 1, 1, 1}, kOnes4, kOnes4, 0,
       "extent 6 of dimension 0 does not divide into its 4 SIMD lanes"},
      {"zero lanes", {8, 8, 8, 8}, {1, 0, 1, 2}, kOnes4, kOnes4, 0,
       "dimension 1 has 0 SIMD lanes\n.*`_simd_layout\\[d\\] >= 1' failed"},
      {"process extent", {4, 4, 4, 4}, {1, 1, 1, 2}, {1, 2, 1, 1}, kOnes4, 0,
       "Communicator_none:47: .*`_processors\\[d\\]==1' failed"},
  };
  // clang-format on
}

// Extent 5 along each dimension in turn of the three kinds of red-black
// layout (four-dimensional; five-dimensional with mask 0.1.1.1.1
// checkerboarded in 1; five-dimensional with the lanes and the halving along
// 0): refused with its rule along every dimension of the mask, taken along
// the one outside it.
TEST(LayoutsDeathTest, OddExtentAlongEachMaskedDimension) {
  struct Kind {
    Coor extents, simd, mask;
    int checker_dim;
  };
  // Each base layout is acceptable as it stands, so the extent of 5 set below is the sole cause of
  // a refusal.
  const Kind kinds[] = {{{4, 4, 4, 4}, {1, 1, 1, 2}, kOnes4, 0},
                        {{4, 4, 4, 4, 4}, {1, 1, 1, 1, 2}, {0, 1, 1, 1, 1}, 1},
                        {{4, 4, 4, 4, 4}, {2, 1, 1, 1, 1}, {1, 1, 1, 1, 1}, 0}};
  for (const Kind &k : kinds) {
    const Coor procs(k.extents.size(), 1);
    for (int d = 0; d < (int)k.extents.size(); d++) {
      Coor extents = k.extents;
      // Where the dimension is split over two lanes, 5 does not divide into them either, yet the
      // parity or halving reason is still the one expected. This fixes the order in which the
      // rules are reported.
      extents[d] = 5;
      SCOPED_TRACE(::testing::Message() << extents.size() << "D, checkerboarded " << k.checker_dim
                                        << ", extent 5 along " << d);
      std::string why = "extent 5 of dimension " + std::to_string(d) +
                        " is odd, but a red-black layout's parity needs an even extent in every "
                        "dimension of its mask";
      if (d == k.checker_dim)
        why = "extent 5 of the checkerboarded dimension " + std::to_string(d) +
              " is odd, but a red-black layout halves it";
      // This comes last so that a dimension outside the mask expects no reason at all, as for
      // dimension 0 of the second kind.
      if (!k.mask[d]) why = "";
      EXPECT_EQ(
          TesselRedBlackCartesian::RefusalReason(extents, k.simd, procs, k.mask, k.checker_dim),
          why);
      // The reason is used as a pattern unescaped, which works because its text holds no
      // regular-expression metacharacters. An accepted extent is checked through the empty reason
      // alone.
      if (!why.empty()) {
        EXPECT_DEATH(TesselRedBlackCartesian(extents, k.simd, procs, k.mask, k.checker_dim),
                     "layout refused: " + why + "\n.*Assertion `_fdimensions\\[d\\] % 2 == 0'");
      }
    }
  }
}

TEST(LayoutsDeathTest, RedBlackRefusals) {
  for (const Refusal &r : RedBlackRows()) {
    SCOPED_TRACE(r.name);
    // A death test runs the constructor in a child process, so the abort ends only the child and
    // the loop goes on to the next row.
    EXPECT_DEATH(TesselRedBlackCartesian(r.extents, r.simd, r.procs, r.mask, r.checker_dim),
                 r.pattern);
  }
}

// Full-layout arguments that cannot describe the lattice.
std::vector<Refusal> FullRows() {
  // clang-format off
  return {
      {"simd length", {4, 4, 4, 4}, {1, 1, 2}, kOnes4, {}, 0,
       "layout refused: SIMD layout has 3 entries for 4 extents\n"
       ".*Cartesian_full.cc:[0-9]+: .*`simd_layout.size\\(\\) == dimensions.size\\(\\)' failed"},
      {"process length", {4, 4, 4, 4}, {1, 1, 1, 2}, {1, 1, 1, 1, 1}, {}, 0,
       "layout refused: process layout has 5 entries for 4 extents"},
      {"reduced extent 0", {8, 8, 8, 1}, {1, 1, 1, 2}, kOnes4, {}, 0,
       "extent 1 of dimension 3 leaves no site in each of its 2 SIMD lanes\n"
       ".*`_rdimensions\\[d\\] >= 1' failed"},
      {"zero extent", {8, 0, 8, 8}, {1, 1, 1, 1}, kOnes4, {}, 0,
       "extent 0 of dimension 1 leaves no site"},
      {"lanes do not divide", {8, 8, 8, 7}, {1, 1, 1, 2}, kOnes4, {}, 0,
       "extent 7 of dimension 3 does not divide into its 2 SIMD lanes"},
      {"zero lanes", {8, 8, 8, 8}, {1, 1, 1, 0}, kOnes4, {}, 0,
       "dimension 3 has 0 SIMD lanes"},
      {"volume", {2048, 2048, 1024, 1}, {1, 1, 1, 1}, kOnes4, {}, 0,
       "the lattice has more than 2147483647 sites"},
      {"process count", {4, 4, 4, 4}, {1, 1, 1, 2}, {1, 1, 1, 2}, {}, 0,
       "Communicator_none:47: .*`_processors\\[d\\]==1' failed"},
  };
  // clang-format on
}

TEST(LayoutsDeathTest, FullRefusals) {
  for (const Refusal &r : FullRows()) {
    SCOPED_TRACE(r.name);
    // In the volume row, 2048 * 2048 * 1024 = 2^32 sites, which would wrap to 0 in 32 bits; the
    // refusal must therefore come from a check that does not overflow.
    EXPECT_DEATH(TesselCartesian(r.extents, r.simd, r.procs), r.pattern);
  }
}

// The pattern matching text literally.
std::string Literal(const std::string &text) {
  std::string pattern;
  for (char c : text) {
    // A reason such as "dimension 0 (halved) leaves no site" needs this: unescaped, its
    // parentheses would form a group and no longer match the printed ones.
    if (std::string("\\^$.|?*+()[]{}").find(c) != std::string::npos) pattern += '\\';
    pattern += c;
  }
  return pattern;
}

// The reason a caller is given is the line the constructor refuses with;
// arguments it builds give none. The process counts are refused by the
// communicator, before the layout's own line.
TEST(LayoutsDeathTest, RefusalReasonIsTheRefusedLine) {
  for (const Refusal &r : RedBlackRows()) {
    SCOPED_TRACE(r.name);
    const std::string why =
        TesselRedBlackCartesian::RefusalReason(r.extents, r.simd, r.procs, r.mask, r.checker_dim);
    ASSERT_FALSE(why.empty());
    // The skip follows the check above, so these rows must still yield a reason; only the
    // comparison with the constructor's output is left out. The row's own pattern decides it, so a
    // new row refused by the communicator must name it there.
    if (std::string(r.pattern).find("Communicator") != std::string::npos) continue;
    EXPECT_DEATH(TesselRedBlackCartesian(r.extents, r.simd, r.procs, r.mask, r.checker_dim),
                 "layout refused: " + Literal(why) + "\n");
  }
  for (const Refusal &r : FullRows()) {
    SCOPED_TRACE(r.name);
    const std::string why = TesselCartesian::RefusalReason(r.extents, r.simd, r.procs);
    ASSERT_FALSE(why.empty());
    if (std::string(r.pattern).find("Communicator") != std::string::npos) continue;
    EXPECT_DEATH(TesselCartesian(r.extents, r.simd, r.procs),
                 "layout refused: " + Literal(why) + "\n");
  }
  // Arguments that both kinds of layout must accept; the mask and checkerboarded dimension go to
  // the red-black one only.
  struct Built {
    Coor extents, simd, mask;
    int checker_dim;
  };
  // The last row sits just under the volume limit: 1024 * 1024 * 1022 * 2 = 2143289344, against
  // 2147483647.
  for (const Built &b :
       {Built{{4, 4, 4, 4}, {1, 1, 1, 2}, kOnes4, 0}, Built{{8, 8, 8, 4}, {1, 1, 2, 2}, kOnes4, 0},
        Built{{16, 4, 4, 4, 4}, {1, 1, 1, 1, 2}, {0, 1, 1, 1, 1}, 1},
        // An odd extent outside the mask is free.
        Built{{3, 4, 4, 4, 4}, {1, 1, 1, 1, 2}, {0, 1, 1, 1, 1}, 1},
        Built{{1024, 1024, 1022, 2}, {1, 1, 1, 1}, kOnes4, 0}}) {
    const Coor procs(b.extents.size(), 1);
    EXPECT_EQ(TesselCartesian::RefusalReason(b.extents, b.simd, procs), "");
    EXPECT_EQ(
        TesselRedBlackCartesian::RefusalReason(b.extents, b.simd, procs, b.mask, b.checker_dim),
        "");
  }
  // Reduced extent 3 along the lane-split dimension: a full layout, no red-black one.
  EXPECT_EQ(TesselCartesian::RefusalReason({8, 8, 8, 6}, {1, 1, 1, 2}, kOnes4), "");
  // Extent 6 is even and divides into two lanes, so it passes the parity and lane rules and fails
  // only on the odd reduced extent, 6 / 2 = 3.
  EXPECT_EQ(TesselRedBlackCartesian::RefusalReason({8, 8, 8, 6}, {1, 1, 1, 2}, kOnes4, kOnes4, 0),
            "reduced extent 3 of SIMD-split dimension 3 is odd");
}

} // namespace
