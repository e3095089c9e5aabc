// The parallel random-number generator: a random field is a fixed function
// of the seed list and of the global coordinates of its sites.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <map>
#include <random>
#include <vector>

#include "lattice/Lattice_rng.h"
#include "qcd/QCDInstances.h"
#include "qcd/utils/SpaceTimeTessel.h"
#include "support/LatticeCodes.h"

using namespace Tessel;
using namespace LatticeCodes;
namespace STT = Tessel::QCD::SpaceTimeTessel;

namespace {

// Spinor carries 12 complex words per site (4 spins times 3 colours), and Gauge is the larger
// field the tests use to draw more numbers per site.
typedef QCD::iSiteSpinor<vComplexD> Spinor;
typedef QCD::iSiteGaugeField<vComplexD> Gauge;

// Compares raw bytes in storage order, so two fields with the same value at each lattice site
// still differ here when their SIMD layouts differ; bySite is the comparison that ignores layout.
// The size test comes first so that memcmp stays within both arrays.
template <class vobj> bool sameField(const Lattice<vobj> &a, const Lattice<vobj> &b) {
  return a._odata.size() == b._odata.size() &&
         std::memcmp(a._odata.data(), b._odata.data(), a._odata.size() * sizeof(vobj)) == 0;
}

// The generator is taken by reference because a fill advances its engines: a second call with the
// same generator continues the random streams rather than repeating them.
template <class vobj> Lattice<vobj> filled(TesselBase *layout, TesselParallelRNG &rng) {
  Lattice<vobj> f(layout);
  rng.fill(f, rng._uniform_dists);
  return f;
}

TesselParallelRNG seeded(TesselBase *layout, const std::vector<int> &seeds) {
  TesselParallelRNG rng(layout);
  fixedSeed seed(seeds);
  rng.Seed(seed);
  return rng;
}

// The words of every lattice site, keyed by the site's global code.
template <class vobj> std::map<int, std::vector<ComplexD>> bySite(const Lattice<vobj> &f) {
  // Walks outer sites and lanes and files each lane's words under its global site code, so maps
  // from different SIMD layouts can be compared directly. Words are appended in word order; if two
  // lanes had the same code, their words would pile up in one entry and the comparison would show
  // it.
  std::map<int, std::vector<ComplexD>> sites;
  for (int o = 0; o < f._tessel->oSites(); o++)
    for (int l = 0; l < f._tessel->Nsimd(); l++) {
      std::vector<ComplexD> &words = sites[siteCode(f._tessel, siteCoor(f._tessel, Even, o, l))];
      for (int w = 0; w < TesselTest::wordCount<vobj>(); w++)
        words.push_back(TesselTest::wordLane(f._odata[o], w, l));
    }
  return sites;
}

class RngTest : public ::testing::Test {
protected:
  LayoutSet layouts;
  // 256 sites with two lanes along the last dimension, which makes 128 outer sites on a single
  // process.
  TesselCartesian *four =
      layouts.adopt(STT::makeFourDimTessel({4, 4, 4, 4}, {1, 1, 1, 2}, {1, 1, 1, 1}));
};

TEST_F(RngTest, ConstructionSizesOneEngineAndDistributionsPerSite) {
  TesselParallelRNG rng(four);
  EXPECT_EQ(rng._is_seeded, 0);
  EXPECT_EQ(rng._rng_layout, four);
  // Engines are counted per lattice site and not per outer site: 128 outer sites times 2 lanes
  // give 256.
  EXPECT_EQ(rng._site_count, 256);
  EXPECT_EQ(rng._engines.size(), 256u);
  EXPECT_EQ(rng._uniform_dists[0].a(), 0.0);
  EXPECT_EQ(rng._uniform_dists[0].b(), 1.0);
  EXPECT_EQ(rng._normal_dists[0].mean(), 0.0);
  EXPECT_EQ(rng._normal_dists[0].stddev(), 1.0);
  // discrete_distribution reports normalised probabilities, so equal weights for two outcomes read
  // back as 0.5 each.
  EXPECT_EQ(rng._discrete_dists[0].probabilities(), (std::vector<double>{0.5, 0.5}));
  rng = seeded(four, {1, 2, 3, 4});
  EXPECT_EQ(rng._is_seeded, 1);
}

// The seeding chain, rebuilt from the standard library: one word of the list
// seeds a ranlux48 by its single-value seeding; per global site (dimension 0
// fastest) four low halves of 64-bit uniform draws form a seed sequence, one
// word of which seeds the site's engine. Each word is drawn real part first.
TEST_F(RngTest, SeedingChainAndDrawOrder) {
  TesselParallelRNG rng = seeded(four, {1, 2, 3, 4});
  Lattice<Spinor> f = filled<Spinor>(four, rng);
  std::map<int, std::vector<ComplexD>> got = bySite(f);

  std::seed_seq list{1, 2, 3, 4};
  uint32_t w;
  // Exactly one word is requested, because the output of a seed_seq depends on the length of the
  // range: the first of several words would be a different number.
  list.generate(&w, &w + 1);
  // The seeder is shared by the whole site loop below, so site g takes draws 4g to 4g+3; site 5,
  // for instance, uses draws 20 to 23. Visiting the sites in another order would give them other
  // engines.
  std::ranlux48 seeder(static_cast<std::ranlux48::result_type>(w));
  std::uniform_int_distribution<uint64_t> draw(0, UINT64_MAX);
  int bad = 0;
  for (int g = 0; g < 256; g++) {
    int seeds[4];
    // The cast to uint32_t keeps the low 32 bits of the 64-bit draw. The draw itself spans more
    // than the 48 bits of one engine output, so the distribution has to call the engine more than
    // once for it.
    for (int i = 0; i < 4; i++) seeds[i] = (int)(uint32_t)draw(seeder);
    std::seed_seq site(seeds, seeds + 4);
    uint32_t ws;
    site.generate(&ws, &ws + 1);
    std::ranlux48 engine(static_cast<std::ranlux48::result_type>(ws));
    std::uniform_real_distribution<double> u(0.0, 1.0);
    for (int k = 0; k < 12; k++) {
      // Two separate statements fix the order of the draws; as arguments of one constructor call
      // they could be evaluated in either order.
      const double re = u(engine);
      const double im = u(engine);
      // Exact equality is intended, since both sides should run the same arithmetic. The negated
      // form also counts a NaN as bad.
      if (!(got[g][k].real() == re && got[g][k].imag() == im)) bad++;
    }
  }
  EXPECT_EQ(bad, 0);
}

TEST_F(RngTest, SameSeedsSameFieldsOtherSeedsOthers) {
  TesselParallelRNG a = seeded(four, {1, 2, 3, 4});
  TesselParallelRNG b = seeded(four, {1, 2, 3, 4});
  TesselParallelRNG c = seeded(four, {5, 6, 7, 8});
  Lattice<Gauge> fa = filled<Gauge>(four, a), fb = filled<Gauge>(four, b),
                 fc = filled<Gauge>(four, c);
  EXPECT_TRUE(sameField(fa, fb));
  EXPECT_FALSE(sameField(fa, fc));
}

TEST_F(RngTest, ValuesLieInTheUnitInterval) {
  TesselParallelRNG rng = seeded(four, {1, 2, 3, 4});
  Lattice<Gauge> u = filled<Gauge>(four, rng);
  // Drawn from the same generator without reseeding, so the range is also checked on the numbers
  // that follow the gauge fill.
  Lattice<Spinor> psi = filled<Spinor>(four, rng);
  // The vector types hold packed doubles, so the field can be scanned as one flat array, real and
  // imaginary parts alike.
  const double *p = reinterpret_cast<const double *>(u._odata.data());
  const double *q = reinterpret_cast<const double *>(psi._odata.data());
  int outside = 0;
  for (std::size_t i = 0; i < u._odata.size() * sizeof(Gauge) / sizeof(double); i++)
    outside += !(p[i] >= 0.0 && p[i] < 1.0);
  // For the spinor this is 128 outer sites times 12 words, 2 lanes and 2 parts, or 6144 doubles.
  // The upper bound is exclusive, and a NaN counts as outside.
  for (std::size_t i = 0; i < psi._odata.size() * sizeof(Spinor) / sizeof(double); i++)
    outside += !(q[i] >= 0.0 && q[i] < 1.0);
  EXPECT_EQ(outside, 0);
}

// The value at a lattice site does not depend on which lane holds it.
TEST_F(RngTest, SameValuesUnderAnotherSimdLayout) {
  // Same global lattice, but the two lanes now run along dimension 2 instead of dimension 3.
  TesselCartesian *other = layouts.full({4, 4, 4, 4}, {1, 1, 2, 1});
  TesselParallelRNG a = seeded(four, {1, 2, 3, 4});
  TesselParallelRNG b = seeded(other, {1, 2, 3, 4});
  Lattice<Spinor> fa = filled<Spinor>(four, a);
  Lattice<Spinor> fb = filled<Spinor>(other, b);
  EXPECT_FALSE(sameField(fa, fb)); // the storage order differs
  EXPECT_EQ(bySite(fa), bySite(fb));
  // A second fill from the same generators shows that the engines also advanced by the same amount
  // at each site under both layouts.
  Lattice<Gauge> ga = filled<Gauge>(four, a);
  Lattice<Gauge> gb = filled<Gauge>(other, b);
  EXPECT_EQ(bySite(ga), bySite(gb));
}

TEST_F(RngTest, FillsAdvanceAndReseedingRestores) {
  TesselParallelRNG rng = seeded(four, {5, 6, 7, 8});
  Lattice<Spinor> first = filled<Spinor>(four, rng);
  Lattice<Spinor> second = filled<Spinor>(four, rng);
  EXPECT_FALSE(sameField(first, second));
  // Reseeding with the same integers must rewind all engines; third then repeats first although
  // two fills lie between them.
  fixedSeed again({5, 6, 7, 8});
  rng.Seed(again);
  Lattice<Spinor> third = filled<Spinor>(four, rng);
  EXPECT_TRUE(sameField(first, third));
}

// A 5D field from a 4D generator: each generator site fills the Ls slices of
// its 4D site one after the other, as consecutive 4D fills would.
TEST_F(RngTest, FiveDimensionalFieldFromAFourDimensionalGenerator) {
  const int Ls = 3;
  TesselCartesian *five = layouts.adopt(STT::makeFiveDimTessel(Ls, four));
  EXPECT_EQ(RNGfillable(four, five), Ls);
  TesselParallelRNG a = seeded(four, {1, 2, 3, 4});
  Lattice<Spinor> f5 = filled<Spinor>(five, a);
  // A fresh generator with the same seeds, because the 5D fill has already advanced the engines of
  // a.
  TesselParallelRNG b = seeded(four, {1, 2, 3, 4});
  for (int s = 0; s < Ls; s++) {
    // The slices must be drawn in increasing s from one generator, as each fill picks up where the
    // previous one stopped.
    Lattice<Spinor> slice = filled<Spinor>(four, b);
    int bad = 0;
    for (int o = 0; o < four->oSites(); o++)
      if (!TesselTest::sameBits(f5._odata[s + Ls * o], slice._odata[o])) bad++;
    // The fifth coordinate runs fastest in the 5D field, so slice s of 4D outer site o is stored
    // at s + Ls * o; with Ls = 3, slice 1 of site 2 is element 7.
    EXPECT_EQ(bad, 0) << "slice " << s;
  }
}

// The multiplicity is the number of field sites each generator site has to fill: 1 for the same
// layout, Ls for a 5D field, and the product of the extent ratios otherwise, here 8/4 = 2 in
// dimension 0.
TEST_F(RngTest, FillableMultiplicity) {
  EXPECT_EQ(RNGfillable(four, four), 1);
  TesselCartesian *eight =
      layouts.adopt(STT::makeFourDimTessel({8, 8, 8, 8}, {1, 1, 1, 2}, {1, 1, 1, 1}));
  EXPECT_EQ(RNGfillable(eight, layouts.adopt(STT::makeFiveDimTessel(16, eight))), 16);
  // Reduced extents that are multiples of the generator's.
  EXPECT_EQ(RNGfillable(four, layouts.full({8, 4, 4, 4}, {1, 1, 1, 2})), 2);
}

// Each case breaks one condition: a generator with more dimensions than the field, lanes along the
// extra fifth dimension, lanes along a different common dimension, and an extent that is no
// multiple. In the last, 6/4 is 1 in integers and 1 * 4 is not 6. The patterns are regular
// expressions, hence the escaped brackets and dots.
TEST_F(RngTest, FieldsTheGeneratorCannotFillAreRefusedDeathTest) {
  const std::string path = "\\.\\./lib/lattice/Lattice_rng:";
  TesselCartesian *five = layouts.adopt(STT::makeFiveDimTessel(4, four));
  EXPECT_DEATH(RNGfillable(five, four), path + "47: .*Assertion `lowerdims >= 0' failed");
  EXPECT_DEATH(RNGfillable(four, layouts.adopt(STT::makeFiveDimDWFTessel(8, four))),
               path + "49: .*Assertion `fine->_simd_layout\\[d\\]==1' failed");
  EXPECT_DEATH(
      RNGfillable(four, layouts.full({4, 4, 4, 4}, {1, 1, 2, 1})),
      path + "61: .*Assertion `coarse->_simd_layout\\[d\\] == fine->_simd_layout\\[fd\\]' failed");
  EXPECT_DEATH(
      RNGfillable(four, layouts.full({6, 4, 4, 4}, {1, 1, 1, 2})),
      path +
          "62: .*Assertion `\\(\\(fine->_rdimensions\\[fd\\] / coarse->_rdimensions\\[d\\]\\)\\* "
          "coarse->_rdimensions\\[d\\]\\)==fine->_rdimensions\\[fd\\]' failed");
}

// Construction alone leaves _is_seeded at 0, and fill insists on 1.
TEST_F(RngTest, FillBeforeSeedingIsRefusedDeathTest) {
  TesselParallelRNG rng(four);
  Lattice<Spinor> f(four);
  EXPECT_DEATH(rng.fill(f, rng._uniform_dists), "Assertion `_is_seeded == 1' failed");
}

// Constructing the generator on a half layout is accepted; it is the call to Seed that refuses it.
TEST_F(RngTest, SeedingOnARedBlackLayoutIsRefusedDeathTest) {
  TesselParallelRNG rng(layouts.adopt(STT::makeFourDimRedBlackTessel(four)));
  fixedSeed seed({1, 2, 3, 4});
  EXPECT_DEATH(rng.Seed(seed), "Assertion `!checkerboarded' failed");
}

} // namespace
