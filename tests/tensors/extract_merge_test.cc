// Lane extract and merge: round trips for every lane count, the lane groups
// of short lists, the pointer form with an offset, bare vectors and the
// one-lane plain-complex site.
#include <gtest/gtest.h>

#include <vector>

#include "qcd/QCD.h"
#include "support/SimdTesting.h"

using namespace Tessel;
using namespace Tessel::QCD;
using TesselTest::fillRandom;
using TesselTest::sameBits;
using TesselTest::wordCount;
using TesselTest::wordLane;

namespace {

// GoogleTest builds a new fixture for each test, so the generator restarts from its fixed seed and
// a test's data do not depend on which tests ran before it.
template <class V> class ExtractMergeTest : public ::testing::Test {
protected:
  std::mt19937_64 rng{7};
  template <class T> T random() {
    T t;
    fillRandom(t, rng);
    return t;
  }
};

typedef ::testing::Types<vComplexD, vComplexF> Precisions;
TYPED_TEST_SUITE(ExtractMergeTest, Precisions);

// For every list size n dividing Nsimd: entry i holds lane i*s, merging it
// back fills lanes i*s .. i*s+s-1 with entry i; n = Nsimd is a round trip.
TYPED_TEST(ExtractMergeTest, ListFormForEveryLaneCount) {
  typedef iSiteColourMatrix<TypeParam> T;
  typedef typename T::scalar_object S;
  constexpr int N = TypeParam::Nsimd();
  const T vec = this->template random<T>();
  // The double-precision vector has two lanes and runs n = 1, 2; the single-precision one has four
  // and runs n = 1, 2, 4 with s = 4, 2, 1.
  for (int n = 1; n <= N; n *= 2) {
    const int s = N / n;
    std::vector<S> list(n);
    extract(vec, list);
    for (int i = 0; i < n; i++)
      for (int w = 0; w < 9; w++) EXPECT_EQ(wordLane(list[i], w, 0), wordLane(vec, w, i * s)) << n;
    // The target starts with random words, so a lane that merge leaves unwritten shows up as a
    // mismatch.
    T back = this->template random<T>();
    merge(back, list);
    // With N = 4 and n = 2, s is 2: l / s sends lanes 0 and 1 to entry 0 and lanes 2 and 3 to
    // entry 1.
    for (int l = 0; l < N; l++)
      for (int w = 0; w < 9; w++) EXPECT_EQ(wordLane(back, w, l), wordLane(list[l / s], w, 0)) << n;
    // For shorter lists extract drops lanes, so the original can come back bit for bit only when
    // there is one entry per lane.
    if (n == N) {
      EXPECT_TRUE(sameBits(back, vec));
    }
  }
}

TYPED_TEST(ExtractMergeTest, PointerFormWritesAtOffset) {
  typedef iSiteHalfSpinor<TypeParam> T;
  typedef typename T::scalar_object S;
  constexpr int N = TypeParam::Nsimd();
  const T vec = this->template random<T>();
  std::vector<std::vector<S>> buffers(N, std::vector<S>(3));
  const std::vector<S> before = buffers[0];
  std::vector<S *> pointers(N);
  for (int i = 0; i < N; i++) pointers[i] = buffers[i].data();
  // The offset counts site objects, not bytes: lane i must land in buffers[i][2].
  extract(vec, pointers, 2);
  for (int i = 0; i < N; i++)
    for (int w = 0; w < wordCount<T>(); w++)
      EXPECT_EQ(wordLane(buffers[i][2], w, 0), wordLane(vec, w, i));
  // The two entries in front of the offset must keep the bytes saved before the call; this is
  // checked on the first buffer.
  EXPECT_TRUE(sameBits(buffers[0][0], before[0]));
  EXPECT_TRUE(sameBits(buffers[0][1], before[1]));
}

TYPED_TEST(ExtractMergeTest, EmptyListTouchesNothing) {
  typedef iSiteColourMatrix<TypeParam> T;
  const T vec = this->template random<T>();
  T copy = vec;
  std::vector<typename T::scalar_object> empty;
  merge(copy, empty);
  extract(copy, empty);
  std::vector<typename T::scalar_object *> noPointers;
  // With no pointers there is nothing to write through, so even a nonzero offset must have no
  // effect.
  extract(copy, noPointers, 5);
  EXPECT_TRUE(sameBits(copy, vec));
  EXPECT_TRUE(empty.empty());
}

TEST(ExtractMerge, SingleTwoEntryMergeGroupsLanes) {
  // Two entries into four lanes: lanes 0, 1 from entry 0, lanes 2, 3 from entry 1.
  std::vector<iSiteColourMatrix<ComplexF>> list(2);
  for (int w = 0; w < 9; w++) {
    // The real part names the word and the imaginary part the list entry, so a failure tells a
    // swapped word from a swapped lane group.
    TesselTest::setWordLane(list[0], w, 0, ComplexF(float(w), 1));
    TesselTest::setWordLane(list[1], w, 0, ComplexF(float(w), 2));
  }
  iSiteColourMatrix<vComplexF> v;
  merge(v, list);
  for (int w = 0; w < 9; w++)
    for (int l = 0; l < 4; l++)
      EXPECT_EQ(wordLane(v, w, l), ComplexF(float(w), l < 2 ? 1.0f : 2.0f));
}

TEST(ExtractMerge, BareIntegerVector) {
  vUInt32 v;
  for (int n : {1, 2, 4, 8}) {
    std::vector<uint32_t> values(n);
    for (int i = 0; i < n; i++) values[i] = 100 + i;
    merge(v, values);
    // An entry fills 8 / n lanes: for n = 2 that is four, so lane 5 must hold 100 + 5 / 4 = 101.
    for (int l = 0; l < 8; l++) EXPECT_EQ(TesselTest::lane(v, l), 100u + l / (8 / n)) << n;
    std::vector<uint32_t> out(n, 0);
    extract(v, out);
    EXPECT_EQ(out, values);
  }
  std::vector<uint32_t> empty;
  // The vector still holds the eight values of the last pass, which merging an empty list must
  // keep.
  const vUInt32 before = v;
  merge(v, empty);
  EXPECT_TRUE(sameBits(v, before));
}

TEST(ExtractMerge, CoordinateSiteRoundTrip) {
  SiteCoordinate c;
  // The values 1, 4, ..., 22 are distinct and nonzero, so neither a swapped lane nor one left at
  // zero by setZero below can pass.
  for (int l = 0; l < 8; l++) TesselTest::setLane(c._internal, l, uint32_t(3 * l + 1));
  std::vector<SiteCoordinate::scalar_object> lanes(8);
  extract(c, lanes);
  for (int l = 0; l < 8; l++) EXPECT_EQ(lanes[l]._internal, uint32_t(3 * l + 1));
  SiteCoordinate back;
  setZero(back);
  merge(back, lanes);
  EXPECT_TRUE(sameBits(back, c));
}

TEST(ExtractMerge, OneLanePlainComplexSiteIsCopiedWhole) {
  typedef iSiteDoubledGaugeField<ComplexD> T;
  std::mt19937_64 rng(3);
  // A site of plain complex numbers has a single lane, so a list of one entry is already the full
  // round trip.
  std::vector<T> list(1);
  fillRandom(list[0], rng);
  T site;
  merge(site, list);
  EXPECT_TRUE(sameBits(site, list[0]));
  std::vector<T> out(1);
  extract(site, out);
  EXPECT_TRUE(sameBits(out[0], list[0]));
}

} // namespace
