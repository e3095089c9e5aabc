// Neighbour tables of CartesianStencil against brute force over global
// coordinates, hand-computed tables of 4x4x4x4, single-write construction,
// refusals, and the single-process halo exchange.
#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <vector>

#include "Stencil.h"
#include "qcd/QCD.h"
#include "qcd/action/fermion/WilsonCompressor.h"
#include "support/StencilTesting.h"

using namespace Tessel;
using namespace TesselTest;

namespace {

typedef QCD::iSiteSpinor<vComplexD> SpinorD;
typedef QCD::iSiteHalfSpinor<vComplexD> HalfD;
typedef CartesianStencil<SpinorD, HalfD> StencilD;
typedef QCD::WilsonStencil<SpinorD, HalfD> WilsonStencilD;
typedef QCD::WilsonCompressor<HalfD, SpinorD> CompressorD;

struct Points {
  std::vector<int> dirs;
  std::vector<int> disps;
};

// The eight Wilson points over the four space-time dimensions starting at
// `first` (0 in four dimensions, 1 in five), then longer steps and, in five
// dimensions, steps along the fifth dimension; steps longer than an extent
// are left out (displacements stay within minus the extent).
Points pointsFor(const TesselBase &g) {
  const int nd = (int)g._ndimension;
  const int first = nd - 4;
  Points p;
  for (int sign : {1, -1})
    for (int mu = 0; mu < 4; mu++) {
      p.dirs.push_back(first + mu);
      p.disps.push_back(sign);
    }
  for (int d = 0; d < nd; d++)
    for (int disp : {2, -2, 3}) {
      if (disp < -g._fdimensions[d] || disp > g._fdimensions[d]) continue;
      p.dirs.push_back(d);
      p.disps.push_back(disp);
    }
  if (first == 1)
    for (int disp : {1, -1}) {
      p.dirs.push_back(0);
      p.disps.push_back(disp);
    }
  return p;
}

// Parity of the sites a stencil writes for a point: a step along a dimension
// that counts in the parity by an odd displacement comes from the other one.
int outputParity(const TesselBase &g, int cb, int d, int disp) {
  const TesselRedBlackCartesian *rb = dynamic_cast<const TesselRedBlackCartesian *>(&g);
  if (rb == nullptr) return 0;
  const bool flips = rb->_checker_mask[d] && (disp % 2 != 0);
  return flips ? 1 - cb : cb;
}

int reducedCoordinate(const TesselBase &g, int o, int d) {
  return (o / g._site_strides[d]) % g._rdimensions[d];
}

const std::vector<LayoutCase> &layoutCases() {
  static const std::vector<LayoutCase> cases = {
      // four dimensions, two lanes
      {"full 4.4.4.4 / 1.1.1.2", {4, 4, 4, 4}, {1, 1, 1, 2}, false, {}, 0},
      {"full 2.6.1.4 / 2.1.1.1", {2, 6, 1, 4}, {2, 1, 1, 1}, false, {}, 0},
      {"rb 4.4.4.4 / 1.1.1.2", {4, 4, 4, 4}, {1, 1, 1, 2}, true, {}, 0},
      {"rb 8.2.4.4 / 2.1.1.1", {8, 2, 4, 4}, {2, 1, 1, 1}, true, {}, 0},
      {"rb 4.6.4.2 / 1.1.2.1", {4, 6, 4, 2}, {1, 1, 2, 1}, true, {}, 0},
      {"rb 2.4.4.4 / 1.1.1.2", {2, 4, 4, 4}, {1, 1, 1, 2}, true, {}, 0},
      // four dimensions, four lanes
      {"full 4.4.4.8 / 1.1.1.4", {4, 4, 4, 8}, {1, 1, 1, 4}, false, {}, 0},
      {"full 4.4.4.4 / 1.1.2.2", {4, 4, 4, 4}, {1, 1, 2, 2}, false, {}, 0},
      {"full 2.4.2.2 / 1.1.2.2", {2, 4, 2, 2}, {1, 1, 2, 2}, false, {}, 0},
      {"rb 4.4.4.4 / 2.2.1.1", {4, 4, 4, 4}, {2, 2, 1, 1}, true, {}, 0},
      {"rb 8.4.2.2 / 4.1.1.1", {8, 4, 2, 2}, {4, 1, 1, 1}, true, {}, 0},
      // five dimensions, fifth first
      {"5d full 3.4.4.4.4 / 1.1.1.1.2", {3, 4, 4, 4, 4}, {1, 1, 1, 1, 2}, false, {}, 0},
      {"5d rb 3.4.4.2.4 / 1.1.1.1.2", {3, 4, 4, 2, 4}, {1, 1, 1, 1, 2}, true, {0, 1, 1, 1, 1}, 1},
      {"5d rb 2.4.2.4.4 / 1.1.1.2.2", {2, 4, 2, 4, 4}, {1, 1, 1, 2, 2}, true, {0, 1, 1, 1, 1}, 1},
      {"5d full 4.2.2.4.2 / 2.1.1.1.1", {4, 2, 2, 4, 2}, {2, 1, 1, 1, 1}, false, {}, 0},
      {"5d rb 8.2.2.2.2 / 2.1.1.1.1", {8, 2, 2, 2, 2}, {2, 1, 1, 1, 1}, true, {1, 1, 1, 1, 1}, 0},
  };
  return cases;
}

} // namespace

// Every entry names, through its offset and lane permute, exactly the global
// neighbour of every lane; wraps mark the boundary crossings.
TEST(StencilTable, NeighboursMatchBruteForce) {
  for (const LayoutCase &c : layoutCases()) {
    std::unique_ptr<TesselBase> g = makeLayout(c);
    const Points pts = pointsFor(*g);
    const int np = (int)pts.dirs.size();
    const int lanes = g->_lane_volume;
    for (int cb : {0, 1}) {
      if (!c.redblack && cb == 1) continue;
      StencilD st(g.get(), np, cb, pts.dirs, pts.disps);
      ASSERT_EQ(st._neighbours.size(), (size_t)np * g->oSites()) << c.name;
      for (int p = 0; p < np; p++) {
        const int d = pts.dirs[p];
        const int disp = pts.disps[p];
        const int fd = g->_fdimensions[d];
        const int rd = g->_rdimensions[d];
        const int pout = outputParity(*g, cb, d, disp);
        EXPECT_EQ(st._point_permute_type[p], g->PermuteType(d));
        for (int o = 0; o < g->oSites(); o++) {
          const StencilEntry &e = st._neighbours[p + np * o];
          SCOPED_TRACE(std::string(c.name) + " cb " + std::to_string(cb) + " point " +
                       std::to_string(p) + " site " + std::to_string(o));
          ASSERT_EQ(e._nbr_is_local, 1);
          EXPECT_EQ(e._nbr_byte_offset, (uint32_t)(e._nbr_offset * sizeof(SpinorD)));
          bool crosses = false;
          for (int l = 0; l < lanes; l++) {
            std::vector<int> x = fullCoordinate(*g, o, l, pout);
            std::vector<int> y = x;
            y[d] = ((x[d] + disp) % fd + fd) % fd;
            ASSERT_EQ(g->CheckerBoard(y), c.redblack ? cb : 0);
            int rank, no, nl;
            g->GlobalCoorToRankIndex(rank, no, nl, y);
            const int src_lane = e._nbr_permute == 0
                                     ? l
                                     : permutedLane(lanes,
                                                    st._point_permute_type[p] & RotateBit
                                                        ? st._point_permute_type[p] + e._nbr_permute
                                                        : st._point_permute_type[p],
                                                    l);
            ASSERT_EQ((int)e._nbr_offset, no) << "lane " << l;
            ASSERT_EQ(src_lane, nl) << "lane " << l;
            if ((disp == 1 && x[d] == fd - 1) || (disp == -1 && x[d] == 0)) crosses = true;
          }
          // The flag belongs to the vector: set when the step wraps around the
          // reduced extent, which is where some lane crosses the boundary
          // (with one plane the vector maps onto itself and never wraps).
          const int xr = reducedCoordinate(*g, o, d);
          const int nr = reducedCoordinate(*g, e._nbr_offset, d);
          const bool rule = (disp == 1 && nr < xr) || (disp == -1 && nr > xr);
          EXPECT_EQ(e._nbr_wraps, rule ? 1u : 0u);
          if (rd >= 2)
            EXPECT_EQ(e._nbr_wraps != 0, crosses);
          else
            EXPECT_EQ(e._nbr_wraps, 0u);
        }
      }
      EXPECT_EQ(st._unified_buffer_size, 0);
      EXPECT_TRUE(st.comm_buf.empty());
      EXPECT_TRUE(st.halo_send_buf.empty());
      EXPECT_EQ((int)st.lane_send_bufs.size(), lanes);
      EXPECT_EQ((int)st.lane_recv_bufs.size(), lanes);
    }
  }
}

// The slice summary: one byte per run of the reduced extent of dimension 0.
// With the eight space-time points, every run of a five-dimensional layout
// steps by the slice (the fifth dimension is never hopped) unless the parity
// counts the fifth coordinate and another dimension is the checkerboarded
// one, whose half shift then changes from slice to slice; a step along dimension 0 (the fifth
// dimension, or x in four dimensions) wraps inside every run of two or more slices and clears it.
// After an edit of any one compared field of one entry (the first or the last point) of slice 0, a
// middle or the last slice, SummariseSlices clears exactly that run's byte, and restoring the entry
// sets it again.
TEST(StencilTable, SliceSummaryFollowsTheTable) {
  for (const LayoutCase &c : layoutCases()) {
    std::unique_ptr<TesselBase> g = makeLayout(c);
    const int run = g->_rdimensions[0];
    const bool fiveDim = g->_ndimension == 5;
    const bool halfShiftPerSlice = c.redblack && (c.mask.empty() || c.mask[0] != 0) && c.cbdim != 0;
    for (int cb : {0, 1}) {
      if (!c.redblack && cb == 1) continue;
      SCOPED_TRACE(std::string(c.name) + " cb " + std::to_string(cb));
      const Points all = pointsFor(*g);
      const Points wilson{{all.dirs.begin(), all.dirs.begin() + 8},
                          {all.disps.begin(), all.disps.begin() + 8}};
      StencilD st(g.get(), 8, cb, wilson.dirs, wilson.disps);
      ASSERT_EQ(st._slice_run, run);
      ASSERT_EQ(st._slices_step.size(), (size_t)(g->oSites() / run));
      const bool steps = run == 1 || (fiveDim && !halfShiftPerSlice);
      for (size_t r = 0; r < st._slices_step.size(); r++)
        ASSERT_EQ(st._slices_step[r], steps ? 1 : 0) << "run " << r;

      if (fiveDim) {
        StencilD hops(g.get(), (int)all.dirs.size(), cb, all.dirs, all.disps);
        for (size_t r = 0; r < hops._slices_step.size(); r++)
          ASSERT_EQ(hops._slices_step[r], run == 1 ? st._slices_step[r] : 0) << "run " << r;
      }
      if (!steps || run < 2 || st._slices_step.size() < 2) continue;

      const size_t r = 1;
      for (int k : {0, run / 2, run - 1})
        for (int p : {0, 7})
          for (int field = 0; field < 4; field++) {
            SCOPED_TRACE("slice " + std::to_string(k) + " point " + std::to_string(p) + " field " +
                         std::to_string(field));
            StencilEntry &e = st._neighbours[p + 8 * (r * run + k)];
            const StencilEntry saved = e;
            if (field == 0) e._nbr_offset += 1;
            if (field == 1) e._nbr_is_local = 0;
            if (field == 2) e._nbr_permute = e._nbr_permute ? 0 : 1;
            if (field == 3) e._nbr_wraps = e._nbr_wraps ? 0 : 1;
            st.SummariseSlices();
            for (size_t q = 0; q < st._slices_step.size(); q++)
              EXPECT_EQ(st._slices_step[q], q == r ? 0 : 1) << "run " << q;
            e = saved;
            st.SummariseSlices();
            EXPECT_EQ(st._slices_step[r], 1);
          }
    }
  }
}

// Rerunning the construction passes one by one on a table filled with a
// sentinel: together they write every entry, each exactly once, with the
// values the constructor left.
TEST(StencilTable, EveryEntryWrittenOnce) {
  for (const LayoutCase &c : layoutCases()) {
    std::unique_ptr<TesselBase> g = makeLayout(c);
    const Points pts = pointsFor(*g);
    const int np = (int)pts.dirs.size();
    for (int cb : {0, 1}) {
      if (!c.redblack && cb == 1) continue;
      StencilD st(g.get(), np, cb, pts.dirs, pts.disps);
      const std::vector<StencilEntry> built(st._neighbours.begin(), st._neighbours.end());
      std::vector<int> writes(built.size(), 0);
      for (int p = 0; p < np; p++) {
        const int d = pts.dirs[p];
        const int s0 = g->CheckerBoardShiftForCB(cb, d, pts.disps[p], 0);
        const int s1 = g->CheckerBoardShiftForCB(cb, d, pts.disps[p], 1);
        std::vector<int> passes = s0 == s1 ? std::vector<int>{3} : std::vector<int>{1, 2};
        for (int mask : passes) {
          std::memset((void *)st._neighbours.data(), 0xA5,
                      st._neighbours.size() * sizeof(StencilEntry));
          st.Local(p, d, pts.disps[p], mask);
          for (size_t i = 0; i < built.size(); i++) {
            const StencilEntry &e = st._neighbours[i];
            if (e._nbr_is_local == 0xA5A5) continue;
            writes[i]++;
            EXPECT_EQ(e._nbr_offset, built[i]._nbr_offset) << c.name << " entry " << i;
            EXPECT_EQ(e._nbr_permute, built[i]._nbr_permute) << c.name << " entry " << i;
            EXPECT_EQ(e._nbr_wraps, built[i]._nbr_wraps) << c.name << " entry " << i;
          }
        }
      }
      for (size_t i = 0; i < writes.size(); i++)
        ASSERT_EQ(writes[i], 1) << c.name << " cb " << cb << " entry " << i;
    }
  }
}

namespace {
struct EntryCase {
  int site, point;
  unsigned offset, permute, wrap;
};

const std::vector<int> kDirs4 = {0, 1, 2, 3, 0, 1, 2, 3};
const std::vector<int> kDisps = {1, 1, 1, 1, -1, -1, -1, -1};

void expectEntries(const StencilD &st, const std::vector<EntryCase> &cases) {
  for (const EntryCase &c : cases) {
    const StencilEntry &e = st._neighbours[c.point + st._point_count * c.site];
    EXPECT_EQ(e._nbr_offset, c.offset) << "site " << c.site << " point " << c.point;
    EXPECT_EQ(e._nbr_permute, c.permute) << "site " << c.site << " point " << c.point;
    EXPECT_EQ(e._nbr_wraps, c.wrap) << "site " << c.site << " point " << c.point;
    EXPECT_EQ(e._nbr_is_local, 1);
  }
}
} // namespace

TEST(StencilTable, HandComputedTableOf4x4x4x4FullLayout) {
  TesselCartesian g({4, 4, 4, 4}, {1, 1, 1, 2}, {1, 1, 1, 1});
  StencilD st(&g, 8, 0, kDirs4, kDisps);

  EXPECT_EQ(st._point_permute_type, (std::vector<int>{1, 1, 1, 0, 1, 1, 1, 0}));
  EXPECT_EQ(st._neighbours.size(), 1024u);
  EXPECT_EQ(st._unified_buffer_size, 0);
  EXPECT_EQ(st.lane_send_bufs.size(), 2u);
  EXPECT_TRUE(st.lane_send_bufs[0].empty() && st.lane_send_bufs[1].empty());

  // Points 0..2 wrap exactly on the 32 sites with coordinate 3, points 4..6 on
  // those with coordinate 0; none of them permutes.
  for (int p : {0, 1, 2, 4, 5, 6}) {
    int wraps = 0;
    for (int o = 0; o < 128; o++) {
      const StencilEntry &e = st._neighbours[p + 8 * o];
      EXPECT_EQ(e._nbr_permute, 0);
      const int x = (o / g._site_strides[p % 4]) % 4;
      EXPECT_EQ(e._nbr_wraps, (p < 4 ? x == 3 : x == 0) ? 1u : 0u);
      wraps += e._nbr_wraps;
    }
    EXPECT_EQ(wraps, 32);
  }
  // Along t (two lanes): plane 0 -> plane 1 plain, plane 1 -> plane 0
  // permuted and wrapped; backwards the other way round.
  for (int o = 0; o < 128; o++) {
    const int t = o / 64;
    const StencilEntry &f = st._neighbours[3 + 8 * o];
    const StencilEntry &b = st._neighbours[7 + 8 * o];
    EXPECT_EQ(f._nbr_offset, (unsigned)(o % 64 + 64 * (1 - t)));
    EXPECT_EQ(f._nbr_permute, t == 1 ? 1 : 0);
    EXPECT_EQ(f._nbr_wraps, t == 1 ? 1u : 0u);
    EXPECT_EQ(b._nbr_offset, (unsigned)(o % 64 + 64 * (1 - t)));
    EXPECT_EQ(b._nbr_permute, t == 0 ? 1 : 0);
    EXPECT_EQ(b._nbr_wraps, t == 0 ? 1u : 0u);
  }

  expectEntries(st, {{0, 0, 1, 0, 0},
                     {0, 1, 4, 0, 0},
                     {0, 2, 16, 0, 0},
                     {0, 3, 64, 0, 0},
                     {0, 4, 3, 0, 1},
                     {0, 5, 12, 0, 1},
                     {0, 6, 48, 0, 1},
                     {0, 7, 64, 1, 1},
                     {64, 3, 0, 1, 1},
                     {64, 7, 0, 0, 0}});
  const uint32_t bytes[8] = {384, 1536, 6144, 24576, 1152, 4608, 18432, 24576};
  for (int p = 0; p < 8; p++) EXPECT_EQ(st._neighbours[p]._nbr_byte_offset, bytes[p]);
}

TEST(StencilTable, HandComputedTableOf4x4x4x4RedBlackLayout) {
  TesselRedBlackCartesian g({4, 4, 4, 4}, {1, 1, 1, 2}, {1, 1, 1, 1});
  StencilD st(&g, 8, Even, kDirs4, kDisps);
  EXPECT_EQ(st._neighbours.size(), 512u);
  // Points along the checkerboarded dimension take two passes: their half
  // shifts differ between the in-plane parities.
  EXPECT_EQ(g.CheckerBoardShiftForCB(Even, 0, 1, 0), 1);
  EXPECT_EQ(g.CheckerBoardShiftForCB(Even, 0, 1, 1), 0);
  EXPECT_EQ(g.CheckerBoardShiftForCB(Even, 0, -1, 0), 2);
  EXPECT_EQ(g.CheckerBoardShiftForCB(Even, 0, -1, 1), 1);
  expectEntries(st, {{0, 0, 1, 0, 0},
                     {0, 4, 0, 0, 0},
                     {1, 0, 0, 0, 1},
                     {1, 4, 1, 0, 0},
                     {2, 0, 2, 0, 0},
                     {2, 4, 3, 0, 1}});
}

TEST(StencilTable, DegenerateExtents) {
  // t: extent 2 over two lanes (one plane); z: extent 1.
  TesselCartesian g({4, 4, 1, 2}, {1, 1, 1, 2}, {1, 1, 1, 1});
  StencilD st(&g, 4, 0, {3, 3, 2, 2}, {1, -1, 1, -1});
  for (int o = 0; o < g.oSites(); o++) {
    expectEntries(st, {{o, 0, (unsigned)o, 1, 0}, {o, 1, (unsigned)o, 1, 0}});
    expectEntries(st, {{o, 2, (unsigned)o, 0, 0}, {o, 3, (unsigned)o, 0, 0}});
  }
  // +2 along an extent of 4 without lanes: 2 -> 0 and 3 -> 1, no wrap flag.
  TesselCartesian h({4, 1, 1, 1}, {1, 1, 1, 1}, {1, 1, 1, 1});
  StencilD sh(&h, 1, 0, {0}, {2});
  expectEntries(sh, {{0, 0, 2, 0, 0}, {1, 0, 3, 0, 0}, {2, 0, 0, 0, 0}, {3, 0, 1, 0, 0}});
}

TEST(StencilTableDeathTest, RefusesPointListsThatDoNotDescribeThePoints) {
  TesselCartesian g({4, 4, 4, 4}, {1, 1, 1, 2}, {1, 1, 1, 1});
  EXPECT_DEATH(StencilD(&g, 2, 0, {0, 1}, {1}), "directions.size\\(\\) == distances.size\\(\\)");
  EXPECT_DEATH(StencilD(&g, 3, 0, {0, 1}, {1, 1}), "npoints <= directions.size");
  EXPECT_DEATH(StencilD(&g, 2, 0, {0, 4}, {1, 1}), "directions\\[i\\] < ");
  EXPECT_DEATH(StencilD(&g, 1, 0, {-1}, {1}), "directions\\[i\\] >= 0");
}

TEST(StencilTableDeathTest, MultiProcessPathsGuardTheirInvariants) {
  TesselCartesian g({4, 4, 4, 4}, {1, 1, 1, 2}, {1, 1, 1, 1});
  StencilD st(&g, 8, 0, kDirs4, kDisps);
  Lattice<SpinorD> f(&g);
  CompressorD comp(0);
  EXPECT_DEATH(st.Comms(0, 0, 1, 3), deathMessage("./Stencil", 449, "comm_dim==1"));
  EXPECT_DEATH(st.Gather(f, 0, 1, 3, comp), deathMessage("./Stencil", 730, "comm_dim==1"));
  EXPECT_DEATH(st.Gather(f, 3, 1, 3, comp), deathMessage("./Stencil", 729, "simd_layout==1"));
  EXPECT_DEATH(st.GatherSimd(f, 3, 1, 3, comp), deathMessage("./Stencil", 787, "comm_dim==1"));
  TesselCartesian other({4, 4, 4, 4}, {1, 1, 1, 2}, {1, 1, 1, 1});
  Lattice<SpinorD> h(&other);
  EXPECT_DEATH(st.Gather(h, 0, 1, 3, comp), deathMessage("./Stencil", 721, "rhs._tessel==_tessel"));
}

// ---------------------------------------------------------------------------
// Halo exchange with one process
// ---------------------------------------------------------------------------

TEST(HaloExchange, OneProcessGathersNothing) {
  TesselCartesian g4({4, 4, 4, 4}, {1, 1, 1, 2}, {1, 1, 1, 1});
  TesselCartesian g5({3, 4, 4, 4, 4}, {1, 1, 1, 1, 2}, {1, 1, 1, 1, 1});
  TesselRedBlackCartesian r5({3, 4, 4, 4, 4}, {1, 1, 1, 1, 2}, {1, 1, 1, 1, 1}, {0, 1, 1, 1, 1}, 1);
  const std::vector<int> dirs = {1, 2, 3, 4, 1, 2, 3, 4};
  struct Case {
    TesselBase *g;
    int cb;
  } cases[] = {{&g5, Even}, {&r5, Even}, {&r5, Odd}};
  for (const Case &c : cases) {
    WilsonStencilD st(c.g, 8, c.cb, dirs, kDisps);
    Lattice<SpinorD> src(c.g);
    src.checkerboard = c.cb;
    for (int dag : {0, 1}) {
      CompressorD comp(dag);
      st.HaloExchange(src, comp);
      EXPECT_EQ(comp.point, 7);
      EXPECT_TRUE(st.comm_buf.empty());
      EXPECT_TRUE(st._packets.empty());
      EXPECT_TRUE(st._merges.empty());
      EXPECT_EQ(st.u_comm_offset, 0);
    }
    for (double t : {st.reserved_time, st.gather_time, st.merge_time, st.wait_time, st.comm_bytes,
                     st.extract_time, st.splice_time, st.nosplice_time})
      EXPECT_EQ(t, 0.0);
    EXPECT_GE(st.halo_gather_time, 0.0);
    EXPECT_GE(st.comm_time, 0.0);
  }
  // A stencil without points selects none.
  StencilD empty(&g4, 0, 0, {}, {});
  Lattice<SpinorD> src(&g4);
  CompressorD comp(1);
  comp.SelectPoint(5);
  empty.HaloExchange(src, comp);
  EXPECT_EQ(comp.point, 5);
}

TEST(HaloExchangeDeathTest, SourceMustBeTheStencilsFieldKind) {
  TesselRedBlackCartesian r5({3, 4, 4, 4, 4}, {1, 1, 1, 1, 2}, {1, 1, 1, 1, 1}, {0, 1, 1, 1, 1}, 1);
  TesselRedBlackCartesian other({3, 4, 4, 4, 4}, {1, 1, 1, 1, 2}, {1, 1, 1, 1, 1}, {0, 1, 1, 1, 1},
                                1);
  WilsonStencilD st(&r5, 8, Odd, {1, 2, 3, 4, 1, 2, 3, 4}, kDisps);
  CompressorD comp(0);
  Lattice<SpinorD> even(&r5);
  even.checkerboard = Even;
  Lattice<SpinorD> elsewhere(&other);
  elsewhere.checkerboard = Odd;
  EXPECT_DEATH(st.HaloExchange(even, comp),
               deathMessage("./Stencil", 656, "source.checkerboard== _checkerboard"));
  EXPECT_DEATH(st.HaloExchange(elsewhere, comp),
               deathMessage("./Stencil", 698, "source._tessel==_tessel"));
}

// ---------------------------------------------------------------------------
// Plane gathers and lane merges (the multi-process data path, run locally)
// ---------------------------------------------------------------------------

namespace {
// In-plane parity of an outer site: its masked reduced coordinates but d.
int inPlaneParity(const TesselBase &g, int o, int d) {
  const TesselRedBlackCartesian *rb = dynamic_cast<const TesselRedBlackCartesian *>(&g);
  if (rb == nullptr) return 0;
  int sum = 0;
  for (int e = 0; e < (int)g._ndimension; e++)
    if (e != d && rb->_checker_mask[e]) sum += reducedCoordinate(g, o, e);
  return sum & 1;
}
} // namespace

TEST(PlaneGather, SimpleGatherPacksTheSelectedSitesInOrder) {
  std::mt19937_64 rng(11);
  TesselCartesian full({4, 2, 4, 4}, {1, 1, 1, 2}, {1, 1, 1, 1});
  TesselRedBlackCartesian rb({4, 2, 4, 4}, {1, 1, 1, 2}, {1, 1, 1, 1});
  for (TesselBase *g : {(TesselBase *)&full, (TesselBase *)&rb}) {
    Lattice<SpinorD> f(g);
    fillField(f, rng);
    CompressorD comp(0);
    comp.SelectPoint(2);
    for (int d = 0; d < 4; d++)
      for (int plane = 0; plane < g->_rdimensions[d]; plane++)
        for (int mask : {1, 2, 3}) {
          std::vector<HalfD, alignedAllocator<HalfD>> buf(3 + g->oSites());
          Gather_plane_simple(f, buf, d, plane, mask, comp, 3);
          int k = 0;
          for (int o = 0; o < g->oSites(); o++) {
            if (reducedCoordinate(*g, o, d) != plane) continue;
            if (g->CheckerBoarded(d) && mask != 3 && ((mask >> inPlaneParity(*g, o, d)) & 1) == 0)
              continue;
            const HalfD want = comp(f._odata[o]);
            ASSERT_TRUE(sameBits(buf[3 + k], want))
                << "d " << d << " plane " << plane << " mask " << mask;
            k++;
          }
        }
  }
}

TEST(PlaneGather, ExtractScattersLanesAndMergeRebuildsThem) {
  std::mt19937_64 rng(12);
  typedef QCD::iSiteSpinor<vComplexF> SpinorF;
  typedef QCD::iSiteHalfSpinor<vComplexF> HalfF;
  typedef HalfF::scalar_object HalfFs;
  TesselCartesian g({2, 4, 4, 4}, {1, 1, 2, 2}, {1, 1, 1, 1});
  Lattice<SpinorF> f(&g);
  fillField(f, rng);
  QCD::WilsonCompressor<HalfF, SpinorF> comp(1);
  comp.SelectPoint(3);
  const int d = 3, plane = 1;
  const int words = g._slice_runlength[d] * g._slice_runcount[d];
  std::vector<std::vector<HalfFs>> lanes(4, std::vector<HalfFs>(words));
  std::vector<HalfFs *> ptrs;
  for (auto &l : lanes) ptrs.push_back(l.data());
  Gather_plane_extract<HalfF>(f, ptrs, d, plane, 3, comp);

  CartesianStencil<SpinorF, HalfF> st(&g, 0, 0, {}, {});
  std::vector<HalfF, alignedAllocator<HalfF>> merged(words);
  st.AddMerge(merged.data(), ptrs, words, 0);
  int k = 0;
  for (int o = 0; o < g.oSites(); o++) {
    if (reducedCoordinate(g, o, d) != plane) continue;
    const HalfF want = comp(f._odata[o]);
    for (int l = 0; l < 4; l++)
      for (int w = 0; w < wordCount<HalfF>(); w++)
        ASSERT_EQ(wordLane(lanes[l][k], w, 0), wordLane(want, w, l));
    ASSERT_TRUE(sameBits(merged[k], want));
    HalfF one;
    merge1(one, ptrs, k);
    ASSERT_TRUE(sameBits(one, want));
    k++;
  }
  EXPECT_EQ(k, words);
}

TEST(PlaneGatherDeathTest, ExtractTakesWholePlanesOnly) {
  TesselRedBlackCartesian rb({4, 4, 4, 4}, {1, 1, 1, 2}, {1, 1, 1, 1});
  Lattice<SpinorD> f(&rb);
  CompressorD comp(0);
  std::vector<HalfD::scalar_object> a(64), b(64);
  std::vector<HalfD::scalar_object *> ptrs = {a.data(), b.data()};
  EXPECT_DEATH(Gather_plane_extract<HalfD>(f, ptrs, 0, 0, 1, comp),
               deathMessage("./cshift/Cshift_common", 116, "0"));
}

// ---------------------------------------------------------------------------
// Table of a dimension split over processes, built on one process
// ---------------------------------------------------------------------------

namespace {
// Turns a one-process layout into what process `coord` of two along
// dimension d holds: the same local sites, the global extent doubled.
// Nothing but the construction of a stencil's table may use it afterwards.
void MarkSplitOverTwo(TesselBase &g, int d, int coord) {
  g._processors[d] = 2;
  g._processor_coords[d] = coord;
  g._fdimensions[d] *= 2;
  g._cbdimensions[d] *= 2;
  g._full_volume *= 2;
  g._global_volume *= 2;
}

struct SplitCase {
  LayoutCase layout; // the sites one process holds
  int dim, coord, disp;
  int haloPlane;  // the reduced plane whose neighbours lie on the other process
  int haloParity; // in-plane parity of its halo sites, -1: all of them
  unsigned haloWrap;
};
} // namespace

// Planes whose neighbours the other process holds become halo entries,
// numbered from 0 in site order and marked as wrapping when the step leaves
// the lattice (process 0 going down, the last process going up); every other
// entry is the entry of the same layout unsplit.
TEST(StencilTable, DimensionSplitOverTwoProcesses) {
  const SplitCase cases[] = {
      // +1: the last plane is halo without wrap; -1: plane 0 with wrap.
      {{"full 4.4.4.4, t split, process 0", {4, 4, 4, 4}, {1, 1, 1, 1}, false, {}, 0},
       3,
       0,
       1,
       3,
       -1,
       0},
      {{"full 4.4.4.4, t split, process 0", {4, 4, 4, 4}, {1, 1, 1, 1}, false, {}, 0},
       3,
       0,
       -1,
       0,
       -1,
       1},
      // The last process: the step up wraps, the step down does not.
      {{"full 4.4.4.4, t split, process 1", {4, 4, 4, 4}, {1, 1, 1, 1}, false, {}, 0},
       3,
       1,
       1,
       3,
       -1,
       1},
      {{"full 4.4.4.4, t split, process 1", {4, 4, 4, 4}, {1, 1, 1, 1}, false, {}, 0},
       3,
       1,
       -1,
       0,
       -1,
       0},
      // Two lanes along the split dimension: a plane is halo when any lane's
      // neighbour is remote, and the local planes need no permute.
      {{"full 4.4.4.4 / 1.1.1.2, t split", {4, 4, 4, 4}, {1, 1, 1, 2}, false, {}, 0},
       3,
       0,
       1,
       1,
       -1,
       0},
      {{"full 4.4.4.4 / 1.1.1.2, t split", {4, 4, 4, 4}, {1, 1, 1, 2}, false, {}, 0},
       3,
       0,
       -1,
       0,
       -1,
       1},
      {{"full 2.4.6.4 / 2.1.1.1, y split", {2, 4, 6, 4}, {2, 1, 1, 1}, false, {}, 0},
       1,
       0,
       -1,
       0,
       -1,
       1},
      // The checkerboarded dimension: one of its two passes reaches the other
      // process, so the halo holds half a plane.
      {{"rb 4.4.4.4, x split", {4, 4, 4, 4}, {1, 1, 1, 1}, true, {}, 0}, 0, 0, 1, 1, 0, 0},
      {{"rb 4.4.4.4, x split", {4, 4, 4, 4}, {1, 1, 1, 1}, true, {}, 0}, 0, 0, -1, 0, 1, 1},
      // Split along a dimension that is not checkerboarded.
      {{"rb 4.4.4.4 / 1.1.1.2, z split", {4, 4, 4, 4}, {1, 1, 1, 2}, true, {}, 0},
       2,
       0,
       -1,
       0,
       -1,
       1},
  };
  for (const SplitCase &c : cases) {
    SCOPED_TRACE(std::string(c.layout.name) + " disp " + std::to_string(c.disp));
    std::unique_ptr<TesselBase> whole = makeLayout(c.layout);
    std::unique_ptr<TesselBase> split = makeLayout(c.layout);
    MarkSplitOverTwo(*split, c.dim, c.coord);
    StencilD ref(whole.get(), 1, Even, {c.dim}, {c.disp});
    StencilD st(split.get(), 1, Even, {c.dim}, {c.disp});

    const int planeSites = split->_slice_runlength[c.dim] * split->_slice_runcount[c.dim];
    const int words = c.haloParity < 0 ? planeSites : planeSites / 2;
    EXPECT_EQ(st._unified_buffer_size, words);
    EXPECT_EQ(st._point_halo_words, std::vector<int>{planeSites});
    EXPECT_EQ((int)st.comm_buf.size(), words);
    EXPECT_EQ((int)st.halo_send_buf.size(), words);
    ASSERT_EQ((int)st.lane_recv_bufs.size(), split->_lane_volume);
    for (int l = 0; l < split->_lane_volume; l++) {
      EXPECT_EQ((int)st.lane_send_bufs[l].size(), words);
      EXPECT_EQ((int)st.lane_recv_bufs[l].size(), words);
    }

    const uint32_t haloBase = (uint32_t)(uintptr_t)st.comm_buf.data();
    unsigned next = 0;
    for (int o = 0; o < split->oSites(); o++) {
      const StencilEntry &e = st._neighbours[o];
      const bool halo = reducedCoordinate(*split, o, c.dim) == c.haloPlane &&
                        (c.haloParity < 0 || inPlaneParity(*split, o, c.dim) == c.haloParity);
      SCOPED_TRACE("site " + std::to_string(o));
      if (halo) {
        ASSERT_EQ(e._nbr_is_local, 0);
        EXPECT_EQ(e._nbr_offset, next++);
        EXPECT_EQ(e._nbr_permute, 0);
        EXPECT_EQ(e._nbr_wraps, c.haloWrap);
        EXPECT_EQ(e._nbr_byte_offset, (uint32_t)(e._nbr_offset * sizeof(HalfD)) + haloBase);
      } else {
        const StencilEntry &w = ref._neighbours[o];
        ASSERT_EQ(e._nbr_is_local, 1);
        EXPECT_EQ(e._nbr_offset, w._nbr_offset);
        EXPECT_EQ(e._nbr_permute, 0);
        EXPECT_EQ(w._nbr_permute, 0);
        EXPECT_EQ(e._nbr_wraps, 0u);
        EXPECT_EQ(e._nbr_byte_offset, w._nbr_byte_offset);
      }
    }
    EXPECT_EQ((int)next, words);
  }
}

TEST(StencilTableDeathTest, SplitDimensionRefusesMoreThanTwoLanes) {
  TesselCartesian g({4, 4, 4, 8}, {1, 1, 1, 4}, {1, 1, 1, 1});
  MarkSplitOverTwo(g, 3, 0);
  EXPECT_DEATH(StencilD(&g, 1, 0, {3}, {1}),
               deathMessage("./Stencil", 348, "(rotate_dim && comm_dim) == false"));
}
