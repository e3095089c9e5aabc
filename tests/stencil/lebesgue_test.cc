// Site orderings: hand-computed tables (the blocked order of 8x8x8x8, the
// Z-curve order of 4x4x1x1 and 2x2x2x2), permutations checked against a sort
// by the order's own key for many block lists and layouts, the log line, and
// the refusal of block lists and layouts outside the limits.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <numeric>
#include <string>
#include <vector>

#include "Log.h"
#include "cartesian/Cartesian_full.h"
#include "cartesian/Cartesian_red_black.h"
#include "stencil/Lebesgue.h"

using namespace Tessel;

namespace {

void configureStreams(std::vector<std::string> names) {
  TesselLogConfigure(names);
  // The stopwatch is process-wide and this helper runs several times per process, so it is started
  // only when it is not already running.
  if (!Logger::StopWatch.running) Logger::StopWatch.Start();
}

// Restores the process-wide block list after each test.
class Ordering : public ::testing::Test {
protected:
  // TearDown puts back only the block list; the stream selection is set anew here before each test
  // of the fixture.
  void SetUp() override { configureStreams({}); }
  void TearDown() override { LebesgueOrder::Block = saved; }
  // Initialised when gtest constructs the fixture, which it does afresh for each test, so the copy
  // is taken before the test body can assign Block.
  std::vector<int> saved = LebesgueOrder::Block;
};
using OrderingDeathTest = Ordering;

// Builds the ordering for `blocks`, returning its table and what it printed.
std::vector<int> order(TesselBase &layout, const std::vector<int> &blocks,
                       std::string *out = nullptr) {
  // The constructor takes only the layout and finds its block list in this static member, so the
  // assignment must come before the construction.
  LebesgueOrder::Block = blocks;
  ::testing::internal::CaptureStdout();
  LebesgueOrder o(&layout);
  const std::string text = ::testing::internal::GetCapturedStdout();
  if (out) *out = text;
  // EXPECT rather than ASSERT: a fatal gtest assertion needs a function returning void, and this
  // one returns the table.
  EXPECT_EQ(o._layout, &layout);
  return o._LebesgueReorder;
}

std::vector<int> coordinate(int site, const std::vector<int> &r) {
  std::vector<int> x(r.size());
  for (size_t mu = 0; mu < r.size(); mu++) {
    x[mu] = site % r[mu];
    site /= r[mu];
  }
  return x;
}

// Brute force: every site sorted by (block origin, offset in block), each
// compared from the highest dimension down.
std::vector<int> blockedReference(const std::vector<int> &r, const std::vector<int> &b) {
  const int vol = std::accumulate(r.begin(), r.end(), 1, std::multiplies<int>());
  std::vector<std::pair<std::vector<int>, int>> keyed;
  for (int s = 0; s < vol; s++) {
    std::vector<int> x = coordinate(s, r), key;
    for (int mu = 3; mu >= 0; mu--) key.push_back(x[mu] / b[mu]);
    for (int mu = 3; mu >= 0; mu--) key.push_back(x[mu] % b[mu]);
    keyed.push_back({key, s});
  }
  // Block number and offset together fix the coordinate, so no two keys are equal and the site
  // number never decides the order.
  std::sort(keyed.begin(), keyed.end());
  std::vector<int> sites;
  for (auto &k : keyed) sites.push_back(k.second);
  return sites;
}

// Brute force: every site sorted by its Z-curve key, the coordinate bits
// interleaved level by level (dimension 0 first) over the bits each padded
// extent needs.
std::vector<int> zReference(const std::vector<int> &r) {
  const int vol = std::accumulate(r.begin(), r.end(), 1, std::multiplies<int>());
  // Bits needed per dimension: extent 3 takes 2, extent 5 takes 3, and extent 1 takes none and so
  // adds nothing to the key.
  std::vector<int> bits(r.size(), 0);
  for (size_t mu = 0; mu < r.size(); mu++)
    while ((1 << bits[mu]) < r[mu]) bits[mu]++;
  std::vector<std::pair<long, int>> keyed;
  for (int s = 0; s < vol; s++) {
    std::vector<int> x = coordinate(s, r);
    // pos advances only for bits a dimension really has, so a short dimension drops out of the
    // higher levels. On 4x4, site 4 at (0, 1) gets key 2 and site 2 at (2, 0) gets key 4, which
    // puts them at positions 2 and 4 of the table.
    long key = 0;
    int pos = 0;
    for (int j = 0; j < 32; j++)
      for (size_t mu = 0; mu < r.size(); mu++)
        if (j < bits[mu]) key |= long((x[mu] >> j) & 1) << pos++;
    keyed.push_back({key, s});
  }
  // Extents that are not powers of two leave gaps among the keys; sorting closes them, so padding
  // sites never appear in the result.
  std::sort(keyed.begin(), keyed.end());
  std::vector<int> sites;
  for (auto &k : keyed) sites.push_back(k.second);
  return sites;
}

// The table is taken by value because it is sorted here. Comparing with 0 to vol - 1 catches
// missing, repeated and out-of-range sites as well as a wrong length.
void expectPermutation(std::vector<int> table, int vol) {
  std::sort(table.begin(), table.end());
  std::vector<int> all(vol);
  std::iota(all.begin(), all.end(), 0);
  EXPECT_EQ(table, all);
}

std::vector<int> iota(int n) {
  std::vector<int> v(n);
  std::iota(v.begin(), v.end(), 0);
  return v;
}

} // namespace

TEST_F(Ordering, BlockedHandComputedTableHeadOf8x8x8x8) {
  TesselCartesian layout({8, 8, 8, 8}, {1, 1, 1, 2}, {1, 1, 1, 1});
  ASSERT_EQ(layout._rdimensions, (std::vector<int>{8, 8, 8, 4}));
  std::vector<int> t = order(layout, {2, 2, 2, 2});
  ASSERT_EQ(t.size(), 2048u);
  // Site strides are 1, 8, 64 and 512. The first 16 entries are the 2x2x2x2 block at the origin;
  // the next block starts at x = 2, hence 2, 3, 10, 11.
  const std::vector<int> head = {0,   1,   8,   9,   64,  65,  72, 73, 512, 513,
                                 520, 521, 576, 577, 584, 585, 2,  3,  10,  11};
  EXPECT_EQ(std::vector<int>(t.begin(), t.begin() + head.size()), head);
}

TEST_F(Ordering, BlockedIsTheBruteForceOrderForEveryBlockList) {
  TesselCartesian full({6, 3, 4, 4}, {1, 1, 1, 2}, {1, 1, 1, 1});             // reduced 6.3.4.2
  TesselRedBlackCartesian redBlack({8, 4, 6, 4}, {1, 1, 1, 2}, {1, 1, 1, 1}); // reduced 4.4.6.2
  TesselCartesian lanes({4, 2, 6, 8}, {2, 1, 2, 2}, {1, 1, 1, 1});            // reduced 2.2.3.4
  // The sizes include divisors of the extents, sizes that leave a cut block, and 7, which exceeds
  // every reduced extent used here.
  const int sizes[] = {1, 2, 3, 4, 7};
  for (TesselBase *layout : std::array<TesselBase *, 3>{&full, &redBlack, &lanes}) {
    const std::vector<int> r = layout->_rdimensions;
    for (int b0 : sizes)
      for (int b1 : sizes)
        for (int b2 : sizes)
          for (int b3 : sizes) {
            const std::vector<int> b = {b0, b1, b2, b3};
            SCOPED_TRACE("blocks " + std::to_string(b0) + "." + std::to_string(b1) + "." +
                         std::to_string(b2) + "." + std::to_string(b3));
            const std::vector<int> t = order(*layout, b);
            expectPermutation(t, layout->oSites());
            ASSERT_EQ(t, blockedReference(r, b));
          }
    // Blocks wider than every extent: one block, the plain order.
    EXPECT_EQ(order(*layout, {7, 7, 7, 7}), iota(layout->oSites()));
  }
}

TEST_F(Ordering, CutBlocksAtTheUpperEdge) {
  TesselCartesian layout({3, 1, 1, 1}, {1, 1, 1, 1}, {1, 1, 1, 1});
  EXPECT_EQ(order(layout, {2, 1, 1, 1}), (std::vector<int>{0, 1, 2}));
  TesselCartesian square({3, 3, 1, 1}, {1, 1, 1, 1}, {1, 1, 1, 1});
  // The corner block gives 0 1 3 4, the cut block at x = 2 gives 2 5, the one at y = 2 gives 6 7,
  // and site 8 is left alone.
  EXPECT_EQ(order(square, {2, 2, 1, 1}), (std::vector<int>{0, 1, 3, 4, 2, 5, 6, 7, 8}));
}

TEST_F(Ordering, ZCurveHandComputedTablesOf4x4x1x1And2x2x2x2AndBruteForce) {
  TesselCartesian flat({4, 4, 1, 1}, {1, 1, 1, 1}, {1, 1, 1, 1});
  // A leading 0 selects the Z-curve order.
  EXPECT_EQ(order(flat, {0, 2, 2, 2}),
            (std::vector<int>{0, 1, 4, 5, 2, 3, 6, 7, 8, 9, 12, 13, 10, 11, 14, 15}));
  TesselCartesian twos({2, 2, 2, 2}, {1, 1, 1, 1}, {1, 1, 1, 1});
  // With extent 2 everywhere each coordinate is a single bit, so the key equals the site index.
  // The one-entry list is accepted because this order does not compare its length with the
  // dimensions.
  EXPECT_EQ(order(twos, {0}), iota(16));

  TesselCartesian odd({3, 5, 6, 4}, {1, 1, 1, 2}, {1, 1, 1, 1});              // reduced 3.5.6.2
  TesselCartesian thin({1, 7, 2, 6}, {1, 1, 1, 2}, {1, 1, 1, 1});             // reduced 1.7.2.3
  TesselRedBlackCartesian redBlack({8, 4, 6, 4}, {1, 1, 1, 2}, {1, 1, 1, 1}); // reduced 4.4.6.2
  TesselCartesian cube({4, 4, 4, 8}, {1, 1, 1, 2}, {1, 1, 1, 1});             // reduced 4.4.4.4
  for (TesselBase *layout : std::array<TesselBase *, 4>{&odd, &thin, &redBlack, &cube}) {
    // Entries after a leading 0 are not read.
    const std::vector<int> t = order(*layout, {0, -5, 0, 9});
    expectPermutation(t, layout->oSites());
    EXPECT_EQ(t, zReference(layout->_rdimensions));
  }
}

TEST(LebesgueAlignup, PowersOfTwo) {
  // Exact powers must map to themselves and one more must go to the next power; 1 << 30 is the
  // largest power of two a 32-bit int can hold.
  const int cases[][2] = {{1, 1},
                          {2, 2},
                          {3, 4},
                          {4, 4},
                          {5, 8},
                          {7, 8},
                          {9, 16},
                          {1023, 1024},
                          {1024, 1024},
                          {1025, 2048},
                          {(1 << 29) + 1, 1 << 30},
                          {1 << 30, 1 << 30}};
  for (auto &c : cases) EXPECT_EQ(LebesgueOrder::alignup(c[0]), c[1]) << c[0];
}

TEST_F(Ordering, LogLine) {
  TesselCartesian layout({4, 4, 4, 4}, {1, 1, 1, 1}, {1, 1, 1, 1});
  std::string text;

  configureStreams({"Message"});
  order(layout, {2, 2, 2, 2}, &text);
  // The elapsed time varies, so it is matched by pattern; a full match also fails on extra output.
  EXPECT_TRUE(::testing::internal::RE::FullMatch(
      text, "Tessel   : Message     : [0-9]+ +ms :  CartesianBlocking 2 2 2 2 \n"))
      << text;
  order(layout, {1, 3, 2, 4}, &text);
  EXPECT_TRUE(::testing::internal::RE::FullMatch(
      text, "Tessel   : Message     : [0-9]+ +ms :  CartesianBlocking 1 3 2 4 \n"))
      << text;

  // The sizes and the line end bypass a disabled Message stream.
  configureStreams({"Error"});
  order(layout, {2, 2, 2, 2}, &text);
  EXPECT_EQ(text, "2 2 2 2 \n");

  // The Z-curve order logs nothing.
  configureStreams({"Message"});
  order(layout, {0, 2, 2, 2}, &text);
  EXPECT_EQ(text, "");
}

TEST_F(OrderingDeathTest, RefusesBlockListsAndLayoutsOutsideTheLimits) {
  TesselCartesian four({4, 4, 4, 4}, {1, 1, 1, 1}, {1, 1, 1, 1});
  TesselCartesian five({4, 4, 4, 4, 4}, {1, 1, 1, 1, 1}, {1, 1, 1, 1, 1});
  // EXPECT_DEATH runs its statement in a child process, so these assignments to Block do not reach
  // the test itself.
  auto build = [](TesselBase &layout, std::vector<int> blocks) {
    LebesgueOrder::Block = blocks;
    LebesgueOrder o(&layout);
  };
  // Five dimensions with four block sizes break both the dimension and the length rule; the
  // expected message pins that the dimension check comes first.
  EXPECT_DEATH(build(five, {2, 2, 2, 2}), "stencil/Lebesgue:65: .*Assertion `ND==4' failed");
  EXPECT_DEATH(build(four, {2, 2, 2}),
               "stencil/Lebesgue:66: .*Assertion `ND==Block.size\\(\\)' failed");
  EXPECT_DEATH(build(four, {2, 2, 2, 2, 2}),
               "stencil/Lebesgue:66: .*Assertion `ND==Block.size\\(\\)' failed");
  // The 0 stands in second place because a leading 0 would choose the Z-curve order, where block
  // sizes are not checked.
  EXPECT_DEATH(build(four, {2, 0, 2, 2}), "Assertion `Block\\[d\\] >= 1' failed");
  EXPECT_DEATH(build(four, {2, 2, 2, -1}), "Assertion `Block\\[d\\] >= 1' failed");
  EXPECT_DEATH(build(four, {-2, 2, 2, 2}), "Assertion `Block\\[d\\] >= 1' failed");
  EXPECT_DEATH(build(four, {}), "Assertion `!Block.empty\\(\\)' failed");

  // Layouts refuse empty extents themselves; the ordering still guards it.
  TesselCartesian empty({4, 4, 4, 4}, {1, 1, 1, 1}, {1, 1, 1, 1});
  // The extent is overwritten after construction, and the list {0} then takes the Z-curve path,
  // where the extents are checked.
  empty._rdimensions[2] = 0;
  EXPECT_DEATH(build(empty, {0}), "stencil/Lebesgue:130: .*Assertion `dims\\[mu\\] != 0' failed");
}
