// Checkerboard picks: the half field holds exactly the sites of its parity,
// in the half layout's own numbering.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "lattice/Lattice_transfer.h"
#include "qcd/QCDInstances.h"
#include "qcd/utils/SpaceTimeTessel.h"
#include "support/LatticeCodes.h"

using namespace Tessel;
using namespace LatticeCodes;
namespace STT = Tessel::QCD::SpaceTimeTessel;

namespace {

// Fills the full field with codes that identify each site, picks both parities in turn, and
// compares the half field with the codes expected from the half layout's own coordinates.
template <class vobj> void expectPick(TesselBase *full, TesselBase *half, const std::string &name) {
  SCOPED_TRACE(name);
  Lattice<vobj> f(full);
  fillCodes(f);
  for (int cb : {Even, Odd}) {
    Lattice<vobj> h(half);
    // Starts from the opposite parity, so the check after the pick can pass only if
    // pickCheckerboard sets the label itself. This relies on Even and Odd being 0 and 1.
    h.checkerboard = 1 - cb;
    pickCheckerboard(cb, h, f);
    EXPECT_EQ(h.checkerboard, cb);
    // Every lane of every half site holds the code of the site that the half
    // layout places there for parity cb.
    EXPECT_EQ(codeMismatches(h,
                             [&](const std::vector<int> &x) {
                               // Checks the expectation too: the coordinates that the half layout
                               // reports for h must have parity cb.
                               EXPECT_EQ(parity(half, x), cb);
                               // The code is taken from the full layout because that is where
                               // fillCodes numbered the sites.
                               return siteCode(full, x);
                             }),
              0)
        << "cb " << cb;
  }
}

class PickTest : public ::testing::Test {
protected:
  LayoutSet layouts;
  TesselCartesian *four =
      layouts.adopt(STT::makeFourDimTessel({4, 4, 4, 4}, {1, 1, 1, 2}, {1, 1, 1, 1}));
};

// The cases vary what could disturb the numbering: the size of the site object, the lane count,
// and where the fifth dimension and the lanes lie relative to the parity.
TEST_F(PickTest, HalfHoldsTheSitesOfItsParity) {
  TesselRedBlackCartesian *fourRb = layouts.adopt(STT::makeFourDimRedBlackTessel(four));
  expectPick<QCD::iSiteSpinor<vComplexD>>(four, fourRb, "4D spinor, 2 lanes");
  expectPick<QCD::iSiteDoubledGaugeField<vComplexD>>(four, fourRb, "4D doubled links, 2 lanes");
  expectPick<QCD::iSiteDoubledGaugeField<vComplexF>>(
      layouts.full({4, 4, 4, 4}, {1, 1, 2, 2}),
      layouts.redBlack({4, 4, 4, 4}, {1, 1, 2, 2}, {1, 1, 1, 1}, 0), "4D doubled links, 4 lanes");
  expectPick<QCD::iSiteSpinor<vComplexD>>(layouts.adopt(STT::makeFiveDimTessel(4, four)),
                                          layouts.adopt(STT::makeFiveDimRedBlackTessel(4, four)),
                                          "5D spinor, fifth dimension outside the parity");
  expectPick<QCD::iSiteSpinor<vComplexD>>(layouts.adopt(STT::makeFiveDimDWFTessel(8, four)),
                                          layouts.adopt(STT::makeFiveDimDWFRedBlackTessel(8, four)),
                                          "5D spinor, lanes along the halved dimension");
}

// Plain complex sites (one lane): the fifth-dimension-vectorised policy's links.
TEST_F(PickTest, PlainComplexSitesArePickedWhole) {
  typedef QCD::iSiteDoubledGaugeField<ComplexD> sobj;
  TesselCartesian *one = layouts.full({4, 4, 2, 2}, {1, 1, 1, 1});
  TesselRedBlackCartesian *oneRb = layouts.redBlack({4, 4, 2, 2}, {1, 1, 1, 1}, {1, 1, 1, 1}, 0);
  Lattice<sobj> f(one);
  // Each word stores its own site and word index, so a bitwise match proves which site was copied
  // and that its words kept their order.
  for (int o = 0; o < one->oSites(); o++)
    for (int w = 0; w < TesselTest::wordCount<sobj>(); w++)
      TesselTest::setWordLane(f._odata[o], w, 0, ComplexD(o, w));
  Lattice<sobj> h(oneRb);
  pickCheckerboard(Odd, h, f);
  // n is the next half index. Scanning the full sites upwards and advancing n only on odd ones
  // states the rule: the half holds its sites in the order of the full layout. Of the 64 sites
  // here, 32 are odd.
  int n = 0;
  for (int o = 0; o < one->oSites(); o++) {
    std::vector<int> x = siteCoor(one, Even, o, 0);
    if (parity(oneRb, x) != Odd) continue;
    // Stops at the first mismatch, since one misplaced site would shift those after it.
    ASSERT_TRUE(TesselTest::sameBits(h._odata[n], f._odata[o])) << "full site " << o;
    n++;
  }
  EXPECT_EQ(n, oneRb->oSites());
}

// On a full layout every site is Even: picking Even copies the field, and
// the Odd sites (none) cannot fill a half of that size.
TEST_F(PickTest, PickOnAFullLayoutDeathTest) {
  typedef QCD::iSiteSpinor<vComplexD> vobj;
  Lattice<vobj> f(four);
  fillCodes(f);
  Lattice<vobj> same(four);
  pickCheckerboard(Even, same, f);
  EXPECT_EQ(same.checkerboard, Even);
  EXPECT_EQ(codeMismatches(same, [&](const std::vector<int> &x) { return siteCode(four, x); }), 0);
  // No site qualifies as Odd, so 0 sites are found for a field of 128. The death test runs in a
  // child process and leaves same as it was.
  EXPECT_DEATH(pickCheckerboard(Odd, same, f),
               "Assertion `sites.size\\(\\) == half._odata.size\\(\\)' failed");
}

// The counts must be equal, so both directions are tried. The full field has 128 outer sites, 64
// of each parity; the small half has room for 32 and the large one for 128. Accepting either would
// overrun the half or leave part of it unset.
TEST_F(PickTest, HalfOfAnotherSizeIsRefusedDeathTest) {
  typedef QCD::iSiteSpinor<vComplexD> vobj;
  Lattice<vobj> f(four);
  fillCodes(f);
  Lattice<vobj> small(layouts.redBlack({4, 4, 2, 4}, {1, 1, 1, 2}, {1, 1, 1, 1}, 0));
  EXPECT_DEATH(pickCheckerboard(Even, small, f),
               "Assertion `sites.size\\(\\) == half._odata.size\\(\\)' failed");
  Lattice<vobj> large(layouts.redBlack({4, 4, 4, 8}, {1, 1, 1, 2}, {1, 1, 1, 1}, 0));
  EXPECT_DEATH(pickCheckerboard(Odd, large, f),
               "Assertion `sites.size\\(\\) == half._odata.size\\(\\)' failed");
}

} // namespace
