// Site numbering of full and red-black layouts, checked by brute force over
// every site: the site -> (outer site, lane) map is one to one and onto,
// RankIndexToGlobalCoor inverts it, the slice tables walk exactly the planes,
// the parity shifts move sites where they say, and a checkerboard pick in
// outer-index order lands every lane where the half layout numbers it.
#include <gtest/gtest.h>

#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "cartesian/Cartesian_full.h"
#include "cartesian/Cartesian_red_black.h"

using namespace Tessel;
using Coor = std::vector<int>;

namespace {

struct LayoutCase {
  std::string name;
  Coor extents;
  Coor simd;
  Coor mask; // parity mask of the red-black form
  int checker_dim;
};

void PrintTo(const LayoutCase &c, std::ostream *os) { *os << c.name; }

std::string CaseName(const testing::TestParamInfo<LayoutCase> &info) { return info.param.name; }

// Four-dimensional extents with distinct sizes (so that a swapped stride
// shows), lane-split in the top dimensions; five-dimensional forms with the
// fifth dimension first, unsplit and outside the parity, or carrying all
// lanes and checkerboarded.
std::vector<LayoutCase> Cases() {
  std::vector<LayoutCase> cases;
  const Coor extents4 = {6, 2, 4, 8};
  const std::vector<std::pair<std::string, Coor>> simds = {
      {"1112", {1, 1, 1, 2}}, {"1122", {1, 1, 2, 2}}, {"1114", {1, 1, 1, 4}}};
  for (const auto &s : simds) {
    cases.push_back({"FourDim_" + s.first, extents4, s.second, {1, 1, 1, 1}, 0});
    Coor e5 = {3};
    e5.insert(e5.end(), extents4.begin(), extents4.end());
    Coor s5 = {1};
    s5.insert(s5.end(), s.second.begin(), s.second.end());
    cases.push_back({"FiveDim_" + s.first, e5, s5, {0, 1, 1, 1, 1}, 1});
  }
  // Lanes along the fifth dimension, which is also the checkerboarded one.
  cases.push_back({"FiveDimLanesInFifth_2", {8, 6, 2, 4, 2}, {2, 1, 1, 1, 1}, {1, 1, 1, 1, 1}, 0});
  cases.push_back({"FiveDimLanesInFifth_4", {8, 6, 2, 4, 2}, {4, 1, 1, 1, 1}, {1, 1, 1, 1, 1}, 0});
  return cases;
}

// Calls f(g) for every global coordinate g of the extents, dimension 0 fastest.
template <class F> void ForEachSite(const Coor &extents, F f) {
  int nd = (int)extents.size();
  int volume = 1;
  for (int e : extents) volume *= e;
  Coor g(nd);
  for (int n = 0; n < volume; n++) {
    int r = n;
    for (int d = 0; d < nd; d++) {
      g[d] = r % extents[d];
      r /= extents[d];
    }
    f(g);
    if (testing::Test::HasFatalFailure()) return;
  }
}

// The digits of an outer index over the reduced extents, dimension 0 fastest.
Coor ReducedCoor(const TesselBase &L, int osite) {
  Coor c(L._ndimension);
  for (int d = 0; d < (int)L._ndimension; d++) {
    c[d] = osite % L._rdimensions[d];
    osite /= L._rdimensions[d];
  }
  return c;
}

class SiteNumbering : public testing::TestWithParam<LayoutCase> {
protected:
  void SetUp() override {
    const LayoutCase &c = GetParam();
    Coor procs(c.extents.size(), 1);
    full.reset(new TesselCartesian(c.extents, c.simd, procs));
    rb.reset(new TesselRedBlackCartesian(c.extents, c.simd, procs, c.mask, c.checker_dim));
  }
  std::unique_ptr<TesselCartesian> full;
  std::unique_ptr<TesselRedBlackCartesian> rb;
};

// Every site of the full layout, or of one parity of the red-black layout,
// takes a distinct (outer site, lane) slot and all slots are taken.
void CheckBijection(const TesselBase &L, const Coor &extents, int cb, bool red_black) {
  int cd = red_black ? static_cast<const TesselRedBlackCartesian &>(L)._checker_dim : -1;
  std::vector<int> seen(L.oSites() * L.Nsimd(), 0);
  int sites = 0;
  ForEachSite(extents, [&](const Coor &g) {
    if (L.CheckerBoard(g) != cb) return;
    int rank = -1, o = -1, l = -1;
    L.GlobalCoorToRankIndex(rank, o, l, g);
    ASSERT_EQ(rank, 0);
    ASSERT_GE(o, 0);
    ASSERT_LT(o, L.oSites());
    ASSERT_GE(l, 0);
    ASSERT_LT(l, L.Nsimd());
    ASSERT_EQ(seen[o * L.Nsimd() + l]++, 0) << "slot taken twice, outer " << o << " lane " << l;
    sites++;

    Coor back;
    L.RankIndexToGlobalCoor(rank, o, l, back);
    Coor expect = g;
    if (red_black) expect[cd] = g[cd] / 2; // the position within the half lattice
    ASSERT_EQ(back, expect);
    ASSERT_EQ(L.LaneIndex(back), l);
  });
  EXPECT_EQ(sites, L.oSites() * L.Nsimd());
}

TEST_P(SiteNumbering, FullLayoutIsABijection) {
  CheckBijection(*full, GetParam().extents, 0, false);
}

TEST_P(SiteNumbering, RedBlackLayoutIsABijectionForEachParity) {
  for (int cb : {0, 1}) {
    SCOPED_TRACE(cb);
    CheckBijection(*rb, GetParam().extents, cb, true);
  }
}

// A plane x of dimension d walked as run starts plus offsets is exactly the
// set of outer sites whose reduced coordinate along d is x.
TEST_P(SiteNumbering, SliceTablesWalkThePlanes) {
  for (const TesselBase *L : {(const TesselBase *)full.get(), (const TesselBase *)rb.get()}) {
    for (int d = 0; d < (int)L->_ndimension; d++) {
      ASSERT_EQ(L->_slice_runcount[d] * L->_slice_runlength[d], L->oSites() / L->_rdimensions[d]);
      for (int x = 0; x < L->_rdimensions[d]; x++) {
        std::vector<int> walked(L->oSites(), 0);
        for (int n = 0; n < L->_slice_runcount[d]; n++)
          for (int b = 0; b < L->_slice_runlength[d]; b++)
            walked[x * L->_site_strides[d] + n * L->_slice_runstride[d] + b]++;
        for (int o = 0; o < L->oSites(); o++)
          ASSERT_EQ(walked[o], ReducedCoor(*L, o)[d] == x ? 1 : 0) << "d " << d << " x " << x;
      }
    }
  }
}

// Picking one parity out of the full layout in outer-index order, by the
// parity of each outer site's reduced coordinate, puts every lane's site at
// the half layout's outer site numbered by the pick and in the same lane.
TEST_P(SiteNumbering, CheckerboardPickOrderMatchesRedBlackNumbering) {
  for (int cb : {0, 1}) {
    int next = 0;
    for (int o = 0; o < full->oSites(); o++) {
      if (rb->CheckerBoard(ReducedCoor(*full, o)) != cb) continue;
      for (int l = 0; l < full->Nsimd(); l++) {
        Coor g;
        full->RankIndexToGlobalCoor(0, o, l, g);
        ASSERT_EQ(rb->CheckerBoard(g), cb) << "lanes of one outer site differ in parity";
        int rank, ro, rl;
        rb->GlobalCoorToRankIndex(rank, ro, rl, g);
        ASSERT_EQ(ro, next);
        ASSERT_EQ(rl, l);
      }
      next++;
    }
    EXPECT_EQ(next, rb->oSites());
  }
}

// For every shift and source parity: the destination parity is that of the
// sites the shift reads from, and along the checkerboarded dimension the
// distance in halved sites from each destination to its source is the
// CheckerBoardShiftForCB of the destination's plane parity.
TEST_P(SiteNumbering, ParityShiftsMatchTheSitesTheyMove) {
  const Coor &extents = GetParam().extents;
  int cd = rb->_checker_dim;
  int nd = (int)extents.size();
  for (int d = 0; d < nd; d++) {
    int f = extents[d];
    for (int shift = -(f - 1); shift < f; shift++) {
      for (int source_cb : {0, 1}) {
        int dest_cb = rb->CheckerBoardDestination(source_cb, shift, d);
        ForEachSite(extents, [&](const Coor &g) {
          if (rb->CheckerBoard(g) != dest_cb) return;
          Coor src = g;
          src[d] = ((g[d] + shift) % f + f) % f;
          ASSERT_EQ(rb->CheckerBoard(src), source_cb) << "d " << d << " shift " << shift;
          if (d != cd) {
            ASSERT_EQ(rb->CheckerBoardShiftForCB(source_cb, d, shift, 0), shift);
            return;
          }
          int rank, o, l;
          rb->GlobalCoorToRankIndex(rank, o, l, g);
          Coor plane = ReducedCoor(*rb, o);
          plane[cd] = 0;
          int plane_o = rb->oIndex(plane);
          int plane_cb = rb->CheckerBoardFromOindex(plane_o);
          int half = f / 2;
          int moved = ((src[cd] / 2 - g[cd] / 2) % half + half) % half;
          ASSERT_EQ(rb->CheckerBoardShiftForCB(source_cb, d, shift, plane_cb) % half, moved)
              << "shift " << shift << " source cb " << source_cb;
        });
      }
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Layouts, SiteNumbering, testing::ValuesIn(Cases()), CaseName);

} // namespace
