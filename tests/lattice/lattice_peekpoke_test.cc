// Local-site access: peek reads, and poke writes, exactly the lane of the
// vector site that holds the lattice site, on full and red-black layouts.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "lattice/Lattice_peekpoke.h"
#include "qcd/QCDInstances.h"
#include "qcd/utils/SpaceTimeTessel.h"
#include "support/LatticeCodes.h"

using namespace Tessel;
using namespace LatticeCodes;
namespace STT = Tessel::QCD::SpaceTimeTessel;

namespace {

// Counts the words of a one-lane site object that differ from what wordValue gives for the code. A
// scalar object holds a single lattice site, so lane 0 is its only lane.
template <class sobj> int scalarMismatches(const sobj &s, int code) {
  int bad = 0;
  for (int w = 0; w < TesselTest::wordCount<sobj>(); w++)
    if (TesselTest::wordLane(s, w, 0) != wordValue<sobj>(code, w)) bad++;
  return bad;
}

// Every site of parity cb reads its own code.
template <class vobj> void expectPeekEverySite(TesselBase *layout, int cb) {
  typedef typename vobj::scalar_object sobj;
  Lattice<vobj> f(layout);
  // Set before any peek, because peekLocalSite asserts that the field's checkerboard equals the
  // parity of the requested site.
  f.checkerboard = cb;
  fillCodes(f);
  int bad = 0, sites = 0;
  forEachSite(layout->_fdimensions, [&](const std::vector<int> &x) {
    if (parity(layout, x) != cb) return;
    // The peek gets its own copy, so the comparison with x afterwards shows whether it altered the
    // coordinates.
    std::vector<int> site(x);
    sobj s;
    peekLocalSite(s, f, site);
    EXPECT_EQ(site, x);
    bad += scalarMismatches(s, siteCode(layout, x));
    sites++;
  });
  EXPECT_EQ(bad, 0);
  // Without this count a walk that skipped sites, or all of them, would still pass with no
  // mismatches.
  EXPECT_EQ(sites, layout->oSites() * layout->Nsimd());
}

// A poke changes the one lane of its site and nothing else.
template <class vobj> void expectPokeOneSite(TesselBase *layout, int cb, std::vector<int> x) {
  typedef typename vobj::scalar_object sobj;
  SCOPED_TRACE("cb " + std::to_string(cb) + " site code " + std::to_string(siteCode(layout, x)));
  Lattice<vobj> f(layout);
  f.checkerboard = cb;
  fillCodes(f);
  // Must not equal any site's code: a poke that also spilled into a site with that code would go
  // unnoticed.
  const int mark = -77;
  sobj s;
  for (int w = 0; w < TesselTest::wordCount<sobj>(); w++)
    TesselTest::setWordLane(s, w, 0, wordValue<sobj>(mark, w));
  pokeLocalSite(s, f, x);
  // Compares the whole field, so both a lost poke at x and a stray write to any other site are
  // counted.
  EXPECT_EQ(codeMismatches(
                f, [&](const std::vector<int> &y) { return y == x ? mark : siteCode(layout, y); }),
            0);
}

class PeekPokeTest : public ::testing::Test {
protected:
  // Has to stay the first member: the initialisers below call it, and members are initialised in
  // declaration order. For the same reason four must precede fourRb, which is built from it.
  LayoutSet layouts;
  TesselCartesian *four =
      layouts.adopt(STT::makeFourDimTessel({4, 4, 4, 4}, {1, 1, 1, 2}, {1, 1, 1, 1}));
  TesselRedBlackCartesian *fourRb = layouts.adopt(STT::makeFourDimRedBlackTessel(four));
  // Two split dimensions give 2 * 2 = 4 lanes, the number a vComplexF holds; the single split of
  // four gives the 2 lanes of a vComplexD.
  TesselCartesian *fourLanes = layouts.full({4, 4, 4, 4}, {1, 1, 2, 2});
};

TEST_F(PeekPokeTest, PeekReadsEverySite) {
  expectPeekEverySite<QCD::iSiteGaugeField<vComplexD>>(four, Even);
  expectPeekEverySite<QCD::iSiteGaugeField<vComplexF>>(fourLanes, Even);
  expectPeekEverySite<QCD::iSiteSpinor<vComplexD>>(layouts.adopt(STT::makeFiveDimTessel(4, four)),
                                                   Even);
}

// Along the halved dimension the lane comes from the halved coordinate.
TEST_F(PeekPokeTest, PeekReadsEverySiteOfAHalfField) {
  expectPeekEverySite<QCD::iSiteGaugeField<vComplexD>>(fourRb, Even);
  expectPeekEverySite<QCD::iSiteGaugeField<vComplexD>>(fourRb, Odd);
  TesselRedBlackCartesian *lanesOnHalved =
      layouts.adopt(STT::makeFiveDimDWFRedBlackTessel(8, four));
  expectPeekEverySite<QCD::iSiteSpinor<vComplexD>>(lanesOnHalved, Even);
  expectPeekEverySite<QCD::iSiteSpinor<vComplexD>>(lanesOnHalved, Odd);
}

TEST_F(PeekPokeTest, PokeWritesOneLaneOnly) {
  // (x0, x1, x2, 3) is lane 1 of outer site (x0, x1, x2, 1).
  expectPokeOneSite<QCD::iSiteGaugeField<vComplexD>>(four, Even, {2, 1, 3, 3});
  expectPokeOneSite<QCD::iSiteGaugeField<vComplexD>>(four, Even, {0, 0, 0, 0});
  // Both split dimensions have 2 sites per lane, so coordinates 2 and 3 lie in the upper halves:
  // this is the last lane of outer site (1, 2, 0, 1).
  expectPokeOneSite<QCD::iSiteGaugeField<vComplexF>>(fourLanes, Even, {1, 2, 2, 3});
  // The coordinates must match the parity passed in, or the poke is refused: 3+1+2+3 = 9 is odd,
  // and 3+1+2+2 = 8 below is even.
  expectPokeOneSite<QCD::iSiteGaugeField<vComplexD>>(fourRb, Odd, {3, 1, 2, 3});
  expectPokeOneSite<QCD::iSiteGaugeField<vComplexD>>(fourRb, Even, {3, 1, 2, 2});
}

// One lane: the site object is the scalar object, overwritten whole.
TEST_F(PeekPokeTest, PlainComplexSiteIsOverwrittenWhole) {
  typedef QCD::iSiteDoubledGaugeField<ComplexD> sobj;
  TesselCartesian *one = layouts.full({4, 4, 2, 2}, {1, 1, 1, 1});
  Lattice<sobj> f(one);
  fillCodes(f);
  std::vector<int> x{3, 2, 1, 0};
  sobj s;
  // The word number in the imaginary part makes every word distinct, so swapped words show up. The
  // last check also needs each value to differ from the site's original code.
  for (int w = 0; w < TesselTest::wordCount<sobj>(); w++)
    TesselTest::setWordLane(s, w, 0, ComplexD(-1.5, w));
  pokeLocalSite(s, f, x);
  // With one lane the outer index is lexicographic, first coordinate fastest: (3, 2, 1, 0) is 3 +
  // 8 + 16 = 27.
  EXPECT_TRUE(TesselTest::sameBits(f._odata[3 + 4 * 2 + 16 * 1], s));
  sobj back;
  peekLocalSite(back, f, x);
  EXPECT_TRUE(TesselTest::sameBits(back, s));
  // Only the poked site differs from its code, in every word.
  EXPECT_EQ(codeMismatches(f, [&](const std::vector<int> &y) { return siteCode(one, y); }),
            TesselTest::wordCount<sobj>());
}

TEST_F(PeekPokeTest, CoordinatesOutsideTheLayoutAreRefusedDeathTest) {
  typedef QCD::iSiteGaugeField<vComplexD> vobj;
  Lattice<vobj> f(four);
  fillCodes(f);
  vobj::scalar_object s;
  const char *refused = "Assertion `LocalCoorInLayout\\(layout, site\\)' failed";
  // One coordinate past the end, one below zero, then one coordinate too few and one too many.
  for (std::vector<int> x :
       std::vector<std::vector<int>>{{4, 0, 0, 0}, {0, 0, 0, -1}, {0, 0, 0}, {0, 0, 0, 0, 0}}) {
    EXPECT_DEATH(peekLocalSite(s, f, x), refused);
    EXPECT_DEATH(pokeLocalSite(s, f, x), refused);
  }
}

TEST_F(PeekPokeTest, SiteOfTheOtherParityIsRefusedDeathTest) {
  typedef QCD::iSiteGaugeField<vComplexD> vobj;
  Lattice<vobj> f(fourRb);
  f.checkerboard = Even;
  vobj::scalar_object s;
  // Inside the extents, so the range check passes and the parity assertion is the one that fires.
  std::vector<int> odd{1, 0, 0, 0};
  EXPECT_DEATH(peekLocalSite(s, f, odd),
               "\\./lattice/Lattice_peekpoke:164: .*Assertion `l.checkerboard== "
               "l._tessel->CheckerBoard\\(site\\)' failed");
  EXPECT_DEATH(pokeLocalSite(s, f, odd),
               "\\./lattice/Lattice_peekpoke:190: .*Assertion `l.checkerboard== "
               "l._tessel->CheckerBoard\\(site\\)' failed");
}

// More lanes than the vector holds: the field refuses the layout itself.
// Fewer: peek and poke refuse to move a site.
TEST_F(PeekPokeTest, FieldWithOtherLanesThanItsLayoutIsRefusedDeathTest) {
  typedef QCD::iSiteGaugeField<vComplexD> vobj;
  // The braces matter: with parentheses this statement would declare a new variable called
  // fourLanes instead of building a field on the layout.
  EXPECT_DEATH(Lattice<vobj>{fourLanes},
               "layout refused: the layout has 4 SIMD lanes, but the vectors of this field hold 2\n"
               ".*Assertion `layout->Nsimd\\(\\) <= vobj::Nsimd\\(\\)' failed");
  // One layout lane against two vector lanes satisfies the constructor's upper bound, so the field
  // exists, but a scalar object times one lane fills only half a vector site.
  Lattice<vobj> f(layouts.full({4, 4, 4, 4}, {1, 1, 1, 1}));
  vobj::scalar_object s;
  std::vector<int> x{0, 1, 2, 3};
  EXPECT_DEATH(peekLocalSite(s, f, x), "\\./lattice/Lattice_peekpoke:165: .*Assertion "
                                       "`sizeof\\(sobj\\)\\*Nsimd == sizeof\\(vobj\\)' failed");
  EXPECT_DEATH(pokeLocalSite(s, f, x), "\\./lattice/Lattice_peekpoke:191: .*Assertion "
                                       "`sizeof\\(sobj\\)\\*Nsimd == sizeof\\(vobj\\)' failed");
}

} // namespace
