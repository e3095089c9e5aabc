// The spin projection and reconstruction tables against the gamma product,
// and the compressor's choice of projection index.
#include <gtest/gtest.h>

#include <random>

#include "qcd/QCD.h"
#include "qcd/action/fermion/WilsonCompressor.h"
#include "qcd/action/fermion/WilsonProjection.h"
#include "qcd/spin/Dirac.h"
#include "support/StencilTesting.h"

using namespace Tessel;
using namespace Tessel::QCD;
using namespace TesselTest;

namespace {

template <class V> class WilsonProjectionTest : public ::testing::Test {};
typedef ::testing::Types<vComplexD, vComplexF> VectorTypes;
TYPED_TEST_SUITE(WilsonProjectionTest, VectorTypes);

// The order fixes what an index means in these tests: k and k + 4 share direction k % 4 and differ
// only in the sign of the gamma term.
const Gamma::GammaId kDirections[4] = {Gamma::GammaDirX, Gamma::GammaDirY, Gamma::GammaDirZ,
                                       Gamma::GammaDirT};

// (1 + Gamma_k) psi for k < 4, (1 - Gamma_{k-4}) psi otherwise, through the
// gamma product.
template <class V> iSiteSpinor<V> onePlusMinusGamma(int k, const iSiteSpinor<V> &psi) {
  // For example, k = 6 takes entry 2, the Z direction, and the loop below then subtracts, giving
  // (1 - Gamma_Z) psi.
  const iSiteSpinor<V> g = Gamma(kDirections[k % 4]) * psi;
  iSiteSpinor<V> r;
  for (int s = 0; s < 4; s++)
    for (int c = 0; c < 3; c++) {
      const V &a = psi._internal._internal[s]._internal[c];
      const V &b = g._internal._internal[s]._internal[c];
      r._internal._internal[s]._internal[c] = k < 4 ? a + b : a - b;
    }
  return r;
}

// Equal numbers in every lane of every word (a zero's sign may differ).
template <class T> void expectSameValues(const T &a, const T &b, const std::string &what) {
  // A failed ASSERT leaves only this helper, so the calling test carries on with its next
  // comparison.
  for (int w = 0; w < wordCount<T>(); w++)
    for (int l = 0; l < T::Nsimd(); l++)
      ASSERT_EQ(wordLane(a, w, l), wordLane(b, w, l)) << what << " word " << w;
}

} // namespace

TYPED_TEST(WilsonProjectionTest, ProjectionThenReconstructionIsOnePlusMinusGamma) {
  typedef TypeParam V;
  std::mt19937_64 rng(21);
  for (int trial = 0; trial < 4; trial++) {
    iSiteSpinor<V> psi, base;
    fillRandom(psi, rng);
    fillRandom(base, rng);
    for (int k = 0; k < 8; k++) {
      const std::string what = "k " + std::to_string(k);
      iSiteHalfSpinor<V> h;
      // The accumulating form starts from random values rather than zero, so overwriting the
      // target instead of adding to it would show.
      iSiteSpinor<V> assigned, accumulated = base;
      ASSERT_TRUE(spProjSelect(k, h, psi));
      ASSERT_TRUE(spReconAssignSelect(k, assigned, h));
      ASSERT_TRUE(spReconAccumSelect(k, accumulated, h));
      const iSiteSpinor<V> want = onePlusMinusGamma(k, psi);
      // The comparison has no tolerance, so reconstruction has to round each word exactly as the
      // direct sum or difference does.
      expectSameValues(assigned, want, what);
      iSiteSpinor<V> sum;
      // Word w runs over spin first and colour fastest: w = 7 is spin 2, colour 1.
      for (int w = 0; w < 12; w++)
        sum._internal._internal[w / 3]._internal[w % 3] =
            base._internal._internal[w / 3]._internal[w % 3] +
            want._internal._internal[w / 3]._internal[w % 3];
      expectSameValues(accumulated, sum, what);
    }
    iSiteHalfSpinor<V> h;
    iSiteSpinor<V> a;
    // Indices on both sides of 0..7 are reported through the return value, whereas the compressor
    // aborts on them.
    EXPECT_FALSE(spProjSelect(8, h, psi));
    EXPECT_FALSE(spReconAssignSelect(-1, a, h));
    EXPECT_FALSE(spReconAccumSelect(8, a, h));
  }
}

TYPED_TEST(WilsonProjectionTest, CompressorProjectsPointWithItsIndex) {
  typedef TypeParam V;
  std::mt19937_64 rng(22);
  iSiteSpinor<V> psi;
  fillRandom(psi, rng);
  for (int dag : {0, 1}) {
    WilsonCompressor<iSiteHalfSpinor<V>, iSiteSpinor<V>> comp(dag);
    EXPECT_EQ(comp.point, 0);
    EXPECT_EQ(comp.dag, dag);
    for (int p = 0; p < 8; p++) {
      comp.SelectPoint(p);
      // With dag 0 the index moves by four, which flips the sign of the gamma term: point 1 gives
      // k = 5, and point 6 wraps round to k = 2. With dag 1 the point is the index.
      const int k = dag ? p : (p + 4) % 8;
      iSiteHalfSpinor<V> want;
      spProjSelect(k, want, psi);
      EXPECT_TRUE(sameBits(comp(psi), want)) << "dag " << dag << " point " << p;
      EXPECT_EQ(comp.point, p);
    }
  }
  // Point 0 of the hopping term: (s0 - i s3, s1 - i s2).
  WilsonCompressor<iSiteHalfSpinor<V>, iSiteSpinor<V>> comp(0);
  // No SelectPoint call comes first, so this relies on the initial point 0, which with dag 0 means
  // k = 4. The expected values are written out by hand and do not go through the projection table.
  const iSiteHalfSpinor<V> h = comp(psi);
  const auto &s = psi._internal._internal;
  for (int c = 0; c < 3; c++) {
    EXPECT_TRUE(sameBits(h._internal._internal[0]._internal[c],
                         s[0]._internal[c] - mulByI(s[3]._internal[c])));
    EXPECT_TRUE(sameBits(h._internal._internal[1]._internal[c],
                         s[1]._internal[c] - mulByI(s[2]._internal[c])));
  }
}

TYPED_TEST(WilsonProjectionTest, TwoFlavourSitesProjectFlavourByFlavour) {
  typedef TypeParam V;
  std::mt19937_64 rng(23);
  iGparitySiteSpinor<V> psi;
  fillRandom(psi, rng);
  // With dag 1 the loop over points visits projection indices 0 to 7 in order.
  WilsonCompressor<iGparitySiteHalfSpinor<V>, iGparitySiteSpinor<V>> two(1);
  WilsonCompressor<iSiteHalfSpinor<V>, iSiteSpinor<V>> one(1);
  for (int p = 0; p < 8; p++) {
    two.SelectPoint(p);
    one.SelectPoint(p);
    const iGparitySiteHalfSpinor<V> h = two(psi);
    for (int f = 0; f < 2; f++) {
      iSiteSpinor<V> flavour;
      // The flavour is copied into a one-flavour site because the single compressor takes that
      // type; its result is unwrapped again for the comparison.
      flavour._internal = psi._internal[f];
      EXPECT_TRUE(sameBits(h._internal[f], one(flavour)._internal))
          << "point " << p << " flavour " << f;
    }
  }
}

TEST(WilsonCompressorDeathTest, RefusesBadFlagAndIndex) {
  typedef WilsonCompressor<iSiteHalfSpinor<vComplexD>, iSiteSpinor<vComplexD>> Compressor;
  EXPECT_DEATH(Compressor c(2),
               deathMessage("./qcd/action/fermion/WilsonCompressor", 45, "(dag==0)||(dag==1)"));
  iSiteSpinor<vComplexD> psi;
  setZero(psi);
  Compressor adj(1);
  // Selecting a bad point is accepted here, outside the death check; the abort comes only when the
  // compressor is applied.
  adj.SelectPoint(-1);
  EXPECT_DEATH(adj(psi), deathMessage("./qcd/action/fermion/WilsonCompressor", 83, "0"));
  Compressor fwd(0);
  // A point of -1 would not do for dag 0, since (-1 + 4) % 8 is the valid index 3. The remainder
  // keeps the sign of the dividend in C++, so -5 stays negative.
  fwd.SelectPoint(-5); // (-5 + 4) % 8 is -1
  EXPECT_DEATH(fwd(psi), deathMessage("./qcd/action/fermion/WilsonCompressor", 83, "0"));
}
