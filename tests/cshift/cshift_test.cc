// Circular shifts of fields whose lanes hold the codes of their own sites:
// after a shift every site must hold the code of its neighbour, on full and
// red-black layouts, with 2 and 4 lanes (exchanged and rotated), in 4D and 5D.
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "cshift/Cshift_none.h"
#include "lattice/Lattice_transfer.h"
#include "qcd/QCDInstances.h"
#include "qcd/utils/SpaceTimeTessel.h"
#include "support/LatticeCodes.h"

using namespace Tessel;
using namespace LatticeCodes;
namespace STT = Tessel::QCD::SpaceTimeTessel;

namespace {

// A full layout, its red-black form and the site object the fields use.
struct ShiftCase {
  std::string name;
  TesselCartesian *full;
  TesselRedBlackCartesian *half;
};

template <class V> struct SiteOf;
template <> struct SiteOf<vComplexD> { typedef QCD::iSiteSpinor<vComplexD> type; };
template <> struct SiteOf<vComplexF> { typedef QCD::iSiteColourMatrix<vComplexF> type; };

std::vector<int> shiftsFor(int fd) {
  return {0, 1, -1, 2, -2, 3, fd - 1, fd, -fd, fd + 1, -(fd + 1), 2 * fd + 3, -(2 * fd + 1)};
}

// Parity at the destination of a shift: an odd shift along a dimension that
// counts in the parity flips it (every extent in these tests is even).
int destinationParity(const TesselBase *layout, int cb, int dim, int shift) {
  const TesselRedBlackCartesian *rb = redBlack(layout);
  if (!rb) return Even;
  return (rb->_checker_mask[dim] && (shift & 1)) ? 1 - cb : cb;
}

std::vector<int> neighbour(const TesselBase *layout, std::vector<int> x, int dim, int shift) {
  const int fd = layout->_fdimensions[dim];
  x[dim] = ((x[dim] + shift) % fd + fd) % fd;
  return x;
}

template <class V> void expectShiftsOf(TesselBase *layout, int cb) {
  typedef typename SiteOf<V>::type vobj;
  Lattice<vobj> f(layout);
  f.checkerboard = cb;
  fillCodes(f);
  for (int dim = 0; dim < (int)layout->_ndimension; dim++) {
    for (int shift : shiftsFor(layout->_fdimensions[dim])) {
      SCOPED_TRACE("cb " + std::to_string(cb) + " dim " + std::to_string(dim) + " shift " +
                   std::to_string(shift));
      Lattice<vobj> r = Cshift(f, dim, shift);
      EXPECT_EQ(r._tessel, layout);
      ASSERT_EQ(r.checkerboard, destinationParity(layout, cb, dim, shift));
      EXPECT_EQ(codeMismatches(r,
                               [&](const std::vector<int> &x) {
                                 return siteCode(layout, neighbour(layout, x, dim, shift));
                               }),
                0);
    }
  }
}

template <class V> void expectShifts(const ShiftCase &c) {
  SCOPED_TRACE(c.name);
  expectShiftsOf<V>(c.full, Even);
  expectShiftsOf<V>(c.half, Even);
  expectShiftsOf<V>(c.half, Odd);
}

// Picking the destination parity of a shifted full field gives the shifted
// half field, bit for bit.
template <class V> void expectPickCommutes(const ShiftCase &c) {
  typedef typename SiteOf<V>::type vobj;
  SCOPED_TRACE(c.name);
  Lattice<vobj> full(c.full);
  std::mt19937_64 rng(17);
  for (auto &site : full._odata) TesselTest::fillRandom(site, rng);
  for (int cb : {Even, Odd}) {
    Lattice<vobj> half(c.half);
    pickCheckerboard(cb, half, full);
    for (int dim = 0; dim < (int)c.full->_ndimension; dim++) {
      for (int shift : {1, -1, 2, 3}) {
        SCOPED_TRACE("cb " + std::to_string(cb) + " dim " + std::to_string(dim) + " shift " +
                     std::to_string(shift));
        Lattice<vobj> shiftedHalf = Cshift(half, dim, shift);
        const int dest = destinationParity(c.half, cb, dim, shift);
        ASSERT_EQ(shiftedHalf.checkerboard, dest);
        Lattice<vobj> picked(c.half);
        pickCheckerboard(dest, picked, Cshift(full, dim, shift));
        int bad = 0;
        for (int o = 0; o < c.half->oSites(); o++)
          if (!TesselTest::sameBits(picked._odata[o], shiftedHalf._odata[o])) bad++;
        EXPECT_EQ(bad, 0);
      }
    }
  }
}

class CshiftTest : public ::testing::Test {
protected:
  LayoutSet layouts;

  // From the factory, as the operators build them: 4D, 2 lanes in t, and 5D
  // with the fifth dimension first.
  ShiftCase fourD() {
    TesselCartesian *g =
        layouts.adopt(STT::makeFourDimTessel({4, 4, 4, 4}, {1, 1, 1, 2}, {1, 1, 1, 1}));
    return {"4D 4.4.4.4, lanes 1.1.1.2", g, layouts.adopt(STT::makeFourDimRedBlackTessel(g))};
  }
  ShiftCase fiveD() {
    TesselCartesian *g =
        layouts.adopt(STT::makeFourDimTessel({4, 4, 4, 4}, {1, 1, 1, 2}, {1, 1, 1, 1}));
    return {"5D Ls 4 over 4.4.4.4, lanes 1.1.1.1.2", layouts.adopt(STT::makeFiveDimTessel(4, g)),
            layouts.adopt(STT::makeFiveDimRedBlackTessel(4, g))};
  }
  // Lanes along the fifth dimension, which the red-black form halves: the
  // halved shift can reach the whole halved extent.
  ShiftCase fiveDLanesOnHalvedDim() {
    TesselCartesian *g =
        layouts.adopt(STT::makeFourDimTessel({4, 4, 4, 4}, {1, 1, 1, 2}, {1, 1, 1, 1}));
    return {"5D Ls 8, lanes 2.1.1.1.1", layouts.adopt(STT::makeFiveDimDWFTessel(8, g)),
            layouts.adopt(STT::makeFiveDimDWFRedBlackTessel(8, g))};
  }
  // Two split dimensions: permute types 1 and 0 of a 4-lane vector.
  ShiftCase fourLanesTwoDims() {
    return {"4D 4.4.4.4, lanes 1.1.2.2", layouts.full({4, 4, 4, 4}, {1, 1, 2, 2}),
            layouts.redBlack({4, 4, 4, 4}, {1, 1, 2, 2}, {1, 1, 1, 1}, 0)};
  }
  // Four lanes on one dimension: lane rotations.
  ShiftCase fourLanesRotated() {
    return {"4D 4.4.4.8, lanes 1.1.1.4", layouts.full({4, 4, 4, 8}, {1, 1, 1, 4}),
            layouts.redBlack({4, 4, 4, 8}, {1, 1, 1, 4}, {1, 1, 1, 1}, 0)};
  }
  ShiftCase fourLanesRotatedOnHalvedDim() {
    return {"4D 16.4.4.4, lanes 4.1.1.1", layouts.full({16, 4, 4, 4}, {4, 1, 1, 1}),
            layouts.redBlack({16, 4, 4, 4}, {4, 1, 1, 1}, {1, 1, 1, 1}, 0)};
  }
};

TEST_F(CshiftTest, EverySiteHoldsItsNeighbourTwoLanes) {
  expectShifts<vComplexD>(fourD());
  expectShifts<vComplexD>(fiveD());
  expectShifts<vComplexD>(fiveDLanesOnHalvedDim());
}

TEST_F(CshiftTest, EverySiteHoldsItsNeighbourFourLanes) {
  expectShifts<vComplexF>(fourLanesTwoDims());
  expectShifts<vComplexF>(fourLanesRotated());
  expectShifts<vComplexF>(fourLanesRotatedOnHalvedDim());
}

TEST_F(CshiftTest, PickingAShiftedFieldShiftsThePickedHalf) {
  expectPickCommutes<vComplexD>(fourD());
  expectPickCommutes<vComplexD>(fiveD());
  expectPickCommutes<vComplexF>(fourLanesTwoDims());
  expectPickCommutes<vComplexF>(fourLanesRotated());
}

TEST_F(CshiftTest, ShiftAndShiftBackRestoreTheField) {
  ShiftCase c = fourD();
  typedef SiteOf<vComplexD>::type vobj;
  for (int cb : {Even, Odd}) {
    Lattice<vobj> f(c.half);
    f.checkerboard = cb;
    std::mt19937_64 rng(5);
    for (auto &site : f._odata) TesselTest::fillRandom(site, rng);
    for (int dim = 0; dim < 4; dim++) {
      Lattice<vobj> back = Cshift(Cshift(f, dim, 1), dim, -1);
      EXPECT_EQ(back.checkerboard, cb);
      for (int o = 0; o < c.half->oSites(); o++)
        ASSERT_TRUE(TesselTest::sameBits(back._odata[o], f._odata[o]))
            << "dim " << dim << " site " << o;
    }
  }
}

// One masked pass writes exactly the sites of its in-plane parity (the parity
// of the coordinates other than the shifted one) and leaves the others alone.
TEST_F(CshiftTest, MaskedPassWritesOnlyItsInPlaneParity) {
  ShiftCase c = fourD();
  typedef SiteOf<vComplexD>::type vobj;
  const int sentinel = -5;
  for (int cb : {Even, Odd}) {
    for (int shift : {1, -1}) {
      SCOPED_TRACE("cb " + std::to_string(cb) + " shift " + std::to_string(shift));
      Lattice<vobj> f(c.half);
      f.checkerboard = cb;
      fillCodes(f);
      Lattice<vobj> r(c.half);
      r.checkerboard = 1 - cb;
      for (auto &site : r._odata)
        for (int w = 0; w < TesselTest::wordCount<vobj>(); w++)
          for (int l = 0; l < vobj::Nsimd(); l++)
            TesselTest::setWordLane(site, w, l, wordValue<vobj>(sentinel, w));
      auto inPlaneParity = [](const std::vector<int> &x) { return (x[1] + x[2] + x[3]) & 1; };
      auto shifted = [&](const std::vector<int> &x) {
        return siteCode(c.half, neighbour(c.half, x, 0, shift));
      };

      Cshift_local(r, f, 0, shift, 1);
      EXPECT_EQ(r.checkerboard, 1 - cb);
      EXPECT_EQ(codeMismatches(r,
                               [&](const std::vector<int> &x) {
                                 return inPlaneParity(x) == Even ? shifted(x) : sentinel;
                               }),
                0);
      Cshift_local(r, f, 0, shift, 2);
      EXPECT_EQ(codeMismatches(r, shifted), 0);
    }
  }
}

// Both local forms reduce any shift themselves, far beyond the extent too.
TEST_F(CshiftTest, LocalShiftsReduceAnyShift) {
  ShiftCase c = fourD();
  typedef SiteOf<vComplexD>::type vobj;
  Lattice<vobj> f(c.full);
  fillCodes(f);
  for (int dim : {0, 3}) {
    for (int shift : {-9, -17, 13}) {
      SCOPED_TRACE("dim " + std::to_string(dim) + " shift " + std::to_string(shift));
      auto shifted = [&](const std::vector<int> &x) {
        return siteCode(c.full, neighbour(c.full, x, dim, shift));
      };
      Lattice<vobj> r(c.full);
      Cshift_local(r, f, dim, shift);
      EXPECT_EQ(codeMismatches(r, shifted), 0);
      Lattice<vobj> r3(c.full);
      Cshift_local(r3, f, dim, shift, 3);
      EXPECT_EQ(codeMismatches(r3, shifted), 0);
    }
  }
}

TEST_F(CshiftTest, ShiftIntoItsOwnSourceIsRefusedDeathTest) {
  ShiftCase c = fourD();
  Lattice<SiteOf<vComplexD>::type> f(c.full);
  fillCodes(f);
  EXPECT_DEATH(Cshift_local(f, f, 0, 1), "Assertion `&ret != &rhs' failed");
  EXPECT_DEATH(Cshift_local(f, f, 3, 1, 3), "Assertion `&ret != &rhs' failed");
}

} // namespace
