// Site tensor objects: memory order and sizes of the site types, and every
// operation against a lane-by-lane scalar reference in the fixed order of
// rounding (matrix rows from their first product, traces and inner products
// from zero), over both precisions.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <vector>

#include "qcd/QCD.h"
#include "support/SimdTesting.h"

using namespace Tessel;
using namespace Tessel::QCD;
using TesselTest::fillRandom;
using TesselTest::sameBits;
using TesselTest::setWordLane;
using TesselTest::wordCount;
using TesselTest::wordLane;

namespace {

// Compares bytes instead of using ==, because == takes -0 and +0 as equal and several tests here
// depend on the sign of a zero.
template <class C> bool same(const C &a, const C &b) { return std::memcmp(&a, &b, sizeof(C)) == 0; }

// Reference product with a fixed order of rounding: the two products with x's imaginary part are
// rounded first, then x's real part enters through a fused multiply-add. For x = 1 + 2i and y = 3
// + 4i, tre = 8 and tim = 6, giving 3 - 8 = -5 and 4 + 6 = 10. Swapping the arguments can change
// the last bit, so callers must keep the operand order of the operation they check.
template <class C> C fusedProduct(const C &x, const C &y) {
  typedef typename C::value_type R;
  const R tre = x.imag() * y.imag();
  const R tim = x.imag() * y.real();
  return C(std::fma(x.real(), y.real(), -tre), std::fma(x.real(), y.imag(), tim));
}
// Flips the sign of the imaginary part even when it is zero: +0 becomes -0, which the bitwise
// comparisons notice.
template <class C> C conj(const C &a) { return C(a.real(), -a.imag()); }

// Turns the address of a word inside obj into its index, by dividing the byte distance by the size
// of one word. For a site of plain complex numbers a word is one complex number, so the same
// formula serves both kinds of site.
template <class T> ptrdiff_t wordAt(const T &obj, const void *word) {
  return (static_cast<const char *>(word) - reinterpret_cast<const char *>(&obj)) /
         static_cast<ptrdiff_t>(sizeof(typename TesselTypeMapper<T>::vector_type));
}

TEST(SiteTypes, SizesWordsAndLanes) {
  struct Row {
    size_t bytes, expected;
  };
  // A SIMD word takes 32 bytes in either precision, so a spinor of 4 x 3 words has 384 bytes for
  // both. Plain complex sites scale with the precision instead: 8 x 9 = 72 words make 1152 bytes
  // in double and 576 in single.
  const Row rows[] = {
      {sizeof(iSiteSpinor<vComplexD>), 384},
      {sizeof(iSiteSpinor<vComplexF>), 384},
      {sizeof(iSiteHalfSpinor<vComplexD>), 192},
      {sizeof(iGparitySiteSpinor<vComplexF>), 768},
      {sizeof(iGparitySiteHalfSpinor<vComplexD>), 384},
      {sizeof(iSiteColourMatrix<vComplexF>), 288},
      {sizeof(iSiteGaugeField<vComplexD>), 1152},
      {sizeof(iSiteDoubledGaugeField<vComplexF>), 2304},
      {sizeof(iGparitySiteDoubledGaugeField<vComplexD>), 4608},
      {sizeof(iSiteDoubledGaugeField<ComplexD>), 1152},
      {sizeof(iSiteDoubledGaugeField<ComplexF>), 576},
      {sizeof(iSiteSpinColourMatrix<vComplexD>), 4608},
      {sizeof(iGparitySiteSpinColourMatrix<vComplexF>), 18432},
      {sizeof(SiteCoordinate), 32},
      {sizeof(SiteMask), 32},
  };
  for (const Row &r : rows) EXPECT_EQ(r.bytes, r.expected);
  EXPECT_EQ(alignof(iSiteSpinor<vComplexD>), 32u);
  EXPECT_EQ(iSiteSpinor<vComplexF>::Nsimd(), 4);
  EXPECT_EQ(iSiteDoubledGaugeField<ComplexD>::Nsimd(), 1);
  EXPECT_EQ(SiteCoordinate::Nsimd(), 8);
  // The scalar object holds one lane of the site, so four of them fill the single-precision SIMD
  // site with no padding in between.
  EXPECT_EQ(sizeof(iSiteGaugeField<vComplexF>::scalar_object) * 4,
            sizeof(iSiteGaugeField<vComplexF>));
  EXPECT_TRUE((std::is_same<iSiteColourMatrix<vComplexD>::scalar_object,
                            iSiteColourMatrix<ComplexD>>::value));
  EXPECT_TRUE((std::is_same<iSiteDoubledGaugeField<ComplexF>::scalar_object,
                            iSiteDoubledGaugeField<ComplexF>>::value));
  EXPECT_TRUE((std::is_same<iSiteSpinor<vComplexF>::vector_type, vComplexF>::value));
  EXPECT_TRUE((std::is_same<iSiteSpinor<vComplexF>::scalar_type, ComplexF>::value));
}

TEST(SiteTypes, WordPositions) {
  // These objects serve only for the addresses of their elements; their values are never read.
  static iGparitySiteSpinor<vComplexD> gs;
  static iGparitySiteDoubledGaugeField<vComplexD> gu;
  static iSiteSpinColourMatrix<vComplexD> sc;
  static iGparitySiteSpinColourMatrix<vComplexD> gsc;
  static iSiteDoubledGaugeField<ComplexD> du;
  for (int f = 0; f < 2; f++)
    for (int s = 0; s < 4; s++)
      for (int c = 0; c < 3; c++)
        EXPECT_EQ(wordAt(gs, &gs._internal[f]._internal[s]._internal[c]), 12 * f + 3 * s + c);
  for (int f = 0; f < 2; f++)
    for (int p = 0; p < 8; p++)
      for (int i = 0; i < 3; i++)
        for (int j = 0; j < 3; j++) {
          // Flavour is the slowest index, then link, row and column. For f = 1, p = 2, i = 0, j =
          // 1 the word is 72 + 18 + 0 + 1 = 91. The index helpers of the test support code and the
          // raw word loops below rely on this order.
          EXPECT_EQ(wordAt(gu, &gu._internal[f]._internal[p]._internal._internal[i][j]),
                    72 * f + 9 * p + 3 * i + j);
          EXPECT_EQ(wordAt(du, &du._internal[p]._internal._internal[i][j]), 9 * p + 3 * i + j);
        }
  for (int f = 0; f < 2; f++)
    for (int g = 0; g < 2; g++)
      for (int s = 0; s < 4; s++)
        for (int t = 0; t < 4; t++)
          for (int i = 0; i < 3; i++)
            for (int j = 0; j < 3; j++) {
              const int inner = 36 * s + 9 * t + 3 * i + j;
              // A flavour block (f, g) spans 144 words. For f = 1, g = 0, s = 1, t = 2, i = 0, j =
              // 1 the inner index is 36 + 18 + 0 + 1 = 55 and the word is 288 + 55 = 343.
              EXPECT_EQ(wordAt(gsc, &gsc._internal[f][g]._internal[s][t]._internal[i][j]),
                        144 * (2 * f + g) + inner);
              // The one-flavour matrix has no block index, so it is compared during the first
              // block alone.
              if (f == 0 && g == 0) {
                EXPECT_EQ(wordAt(sc, &sc._internal[s][t]._internal[i][j]), inner);
              }
            }
}

// Supplies the scalar types, the lane count and seeded random sites to the typed tests. A test's
// successive calls of random() advance one generator, so adding or reordering calls changes the
// data of the later ones.
template <class V> class TensorTest : public ::testing::Test {
protected:
  typedef typename V::scalar_type C;
  typedef typename C::value_type R;
  static constexpr int N = V::Nsimd();
  std::mt19937_64 rng{42};

  template <class T> T random() {
    T t;
    fillRandom(t, rng);
    return t;
  }
};

typedef ::testing::Types<vComplexD, vComplexF> Precisions;
TYPED_TEST_SUITE(TensorTest, Precisions);

// Spinor words: (spin s, colour c) at 3 s + c.
template <class T> auto spinorWord(const T &psi, int s, int c, int k) {
  return wordLane(psi, 3 * s + c, k);
}

// Recomputes the product lane by lane with plain numbers and demands identical bits, so a change
// in the order of the additions or in which product is fused fails even if the result is as
// accurate.
TYPED_TEST(TensorTest, ColourMatrixTimesSpinorRowsFromFirstProduct) {
  typedef typename TestFixture::C C;
  const auto U = this->template random<iSiteColourMatrix<TypeParam>>();
  const auto psi = this->template random<iSiteSpinor<TypeParam>>();
  const iSiteSpinor<TypeParam> chi = U * psi;
  for (int k = 0; k < TestFixture::N; k++)
    for (int s = 0; s < 4; s++)
      for (int i = 0; i < 3; i++) {
        // The sum starts with the product of column 0 and adds columns 1 and 2 in order. Starting
        // from zero would give the same numbers except where all products are -0.
        C acc = fusedProduct(wordLane(U, 3 * i, k), spinorWord(psi, s, 0, k));
        for (int j = 1; j < 3; j++)
          acc = acc + fusedProduct(wordLane(U, 3 * i + j, k), spinorWord(psi, s, j, k));
        EXPECT_TRUE(same(spinorWord(chi, s, i, k), acc))
            << "lane " << k << " spin " << s << " row " << i;
      }

  // The row does not start from zero: products that are all -0 sum to -0.
  typedef typename TestFixture::R R;
  iSiteColourMatrix<TypeParam> zeroU;
  setZero(zeroU);
  iSiteSpinor<TypeParam> minusOne;
  // With a zero matrix, each product 0 * (-1 + 0i) has real part -0 and imaginary part +0. Three
  // of them added up keep the -0, whereas a sum begun at +0 would end at +0 and fail the
  // comparison below.
  for (int w = 0; w < 12; w++)
    for (int k = 0; k < TestFixture::N; k++) setWordLane(minusOne, w, k, C(R(-1), R(0)));
  const iSiteSpinor<TypeParam> z = zeroU * minusOne;
  for (int w = 0; w < 12; w++)
    for (int k = 0; k < TestFixture::N; k++) EXPECT_TRUE(same(wordLane(z, w, k), C(-R(0), R(0))));

  // Spins stay independent.
  iSiteSpinor<TypeParam> only2;
  setZero(only2);
  // Only spin 2 is copied from psi; the others stay zero, so anything nonzero in their rows must
  // have leaked across spins.
  only2._internal._internal[2] = psi._internal._internal[2];
  const iSiteSpinor<TypeParam> r = U * only2;
  for (int s = 0; s < 4; s++)
    for (int c = 0; c < 3; c++)
      for (int k = 0; k < TestFixture::N; k++) {
        // Spin 2 must repeat the earlier result bit for bit. The other spins are compared by
        // value, because zeros multiplied by links of either sign may come out as -0.
        if (s == 2)
          EXPECT_TRUE(same(spinorWord(r, s, c, k), spinorWord(chi, s, c, k)));
        else
          EXPECT_EQ(spinorWord(r, s, c, k), C(0));
      }
}

// Uses the largest doubled-link site, 144 words, to run the wordwise operators through each level
// of nesting, including the flavour one.
TYPED_TEST(TensorTest, WordwiseSumsAndNumberProducts) {
  typedef typename TestFixture::C C;
  typedef typename TestFixture::R R;
  typedef iGparitySiteDoubledGaugeField<TypeParam> T;
  const auto a = this->template random<T>();
  const auto b = this->template random<T>();
  const double s = 0.3;
  const C z(R(-0.25), R(0.6));
  const T sum = a + b, diff = a - b, neg = -a, sa = s * a, as = a * s, za = z * a, az = a * z;
  // The double factor is narrowed to the site's precision before the reference multiplies by it;
  // in single precision, 0.3 must be rounded first to give the same bits.
  const C sc(static_cast<R>(s), R(0));
  for (int w = 0; w < wordCount<T>(); w++)
    for (int k = 0; k < TestFixture::N; k++) {
      const C x = wordLane(a, w, k), y = wordLane(b, w, k);
      EXPECT_TRUE(same(wordLane(sum, w, k), C(x.real() + y.real(), x.imag() + y.imag())));
      EXPECT_TRUE(same(wordLane(diff, w, k), C(x.real() - y.real(), x.imag() - y.imag())));
      // Negation is expected to round and sign like 0 - x, so a word of +0 gives +0, where
      // flipping the sign bit would give -0.
      EXPECT_TRUE(same(wordLane(neg, w, k), C(R(0) - x.real(), R(0) - x.imag())));
      EXPECT_TRUE(same(wordLane(sa, w, k), fusedProduct(sc, x)));
      EXPECT_TRUE(same(wordLane(as, w, k), fusedProduct(x, sc)));
      // The left operand's imaginary part is rounded first, so z * a and a * z may differ in the
      // last bit and each needs its own reference.
      EXPECT_TRUE(same(wordLane(za, w, k), fusedProduct(z, x)));
      EXPECT_TRUE(same(wordLane(az, w, k), fusedProduct(x, z)));
    }
}

TYPED_TEST(TensorTest, AdjointAndConjugate) {
  const auto U = this->template random<iSiteColourMatrix<TypeParam>>();
  const iSiteColourMatrix<TypeParam> A = adjoint(U), AA = adjoint(A), Cj = conjugate(U);
  for (int i = 0; i < 3; i++)
    for (int j = 0; j < 3; j++)
      for (int k = 0; k < TestFixture::N; k++) {
        // The adjoint transposes and conjugates: word 1, which is (0, 1), must be the conjugate of
        // word 3, which is (1, 0).
        EXPECT_TRUE(same(wordLane(A, 3 * i + j, k), conj(wordLane(U, 3 * j + i, k))));
        // The double adjoint is compared by value, which leaves the sign of a zero open.
        EXPECT_EQ(wordLane(AA, 3 * i + j, k), wordLane(U, 3 * i + j, k));
        EXPECT_TRUE(same(wordLane(Cj, 3 * i + j, k), conj(wordLane(U, 3 * i + j, k))));
      }
}

// Checks two steps in one loop: the outer product a(s, i) conj(b(t, j)) for each spin pair, and
// the trace that adds its s = t terms over spin for a fixed colour pair.
TYPED_TEST(TensorTest, SpinTraceOfOuterProductSumsFromZero) {
  typedef typename TestFixture::C C;
  const auto a = this->template random<iSiteSpinor<TypeParam>>();
  const auto b = this->template random<iSiteSpinor<TypeParam>>();
  const iScalar<iSiteSpinColourMatrix<TypeParam>> ab = outerProduct(a, b);
  const iSiteColourMatrix<TypeParam> tr = traceIndex<SpinorIndex>(ab);
  for (int k = 0; k < TestFixture::N; k++)
    for (int i = 0; i < 3; i++)
      for (int j = 0; j < 3; j++) {
        // Unlike the rows of a matrix product, the trace begins at zero and adds four terms in
        // rising spin order.
        C acc(0);
        for (int s = 0; s < 4; s++) {
          const C term = fusedProduct(spinorWord(a, s, i, k), conj(spinorWord(b, s, j, k)));
          // The pairs with t different from s never enter the trace, so they are checked here
          // against the word at 36 s + 9 t + 3 i + j.
          for (int t = 0; t < 4; t++)
            EXPECT_TRUE(same(wordLane(ab, 36 * s + 9 * t + 3 * i + j, k),
                             fusedProduct(spinorWord(a, s, i, k), conj(spinorWord(b, t, j, k)))));
          acc = acc + term;
        }
        EXPECT_TRUE(same(wordLane(tr, 3 * i + j, k), acc))
            << "lane " << k << " (" << i << "," << j << ")";
      }
}

TYPED_TEST(TensorTest, TraceOfZeroDiagonalIsPositiveZero) {
  typedef typename TestFixture::C C;
  typedef typename TestFixture::R R;
  // The off-diagonal spin blocks stay random, so a trace that picked up a wrong block would not
  // come out as zero.
  auto m = this->template random<iSiteSpinColourMatrix<TypeParam>>();
  // A diagonal block starts at word 36 s + 9 s, that is at 0, 45, 90 and 135. Filled with -0, the
  // four terms would sum to -0 if the trace began with the first of them; begun at +0 it must give
  // +0 in both parts.
  for (int s = 0; s < 4; s++)
    for (int w = 0; w < 9; w++)
      for (int k = 0; k < TestFixture::N; k++)
        setWordLane(m, 36 * s + 9 * s + w, k, C(-R(0), -R(0)));
  const iScalar<iMatrix<TypeParam, 3>> tr = traceIndex<SpinorIndex>(m);
  for (int w = 0; w < 9; w++)
    for (int k = 0; k < TestFixture::N; k++) EXPECT_TRUE(same(wordLane(tr, w, k), C(R(0), R(0))));
}

// The spin trace must pass through the flavour indices untouched: its result is still a 2 x 2
// flavour matrix, and block (f, g) equals the trace of that block taken alone.
TYPED_TEST(TensorTest, TwoFlavourSpinTraceByBlocks) {
  const auto m = this->template random<iGparitySiteSpinColourMatrix<TypeParam>>();
  const iMatrix<iScalar<iMatrix<TypeParam, 3>>, 2> tr = traceIndex<SpinorIndex>(m);
  for (int f = 0; f < 2; f++)
    for (int g = 0; g < 2; g++) {
      const iScalar<iMatrix<TypeParam, 3>> block = traceIndex<SpinorIndex>(m._internal[f][g]);
      EXPECT_TRUE(sameBits(tr._internal[f][g], block));
    }
}

TYPED_TEST(TensorTest, PeekDirectionIndex) {
  const auto U = this->template random<iSiteGaugeField<TypeParam>>();
  const iSiteColourMatrix<TypeParam> link = peekIndex<DirectionIndex>(U, 3);
  // Link 3 begins after 3 x 9 = 27 words of 32 bytes. Comparing raw bytes ties the peek to the
  // memory layout rather than to another accessor.
  EXPECT_EQ(std::memcmp(&link, reinterpret_cast<const char *>(&U) + 27 * 32, 9 * 32), 0);
  const auto G = this->template random<iGparitySiteSpinor<TypeParam>>();
  const iSiteSpinor<TypeParam> flavour1 = peekIndex<FlavourIndex>(G, 1);
  // Flavour 1 begins after the 12 words of the first flavour's spinor.
  EXPECT_EQ(std::memcmp(&flavour1, reinterpret_cast<const char *>(&G) + 12 * 32, 12 * 32), 0);
}

TYPED_TEST(TensorTest, SiteInnerProductOrder) {
  typedef typename TestFixture::C C;
  const auto a = this->template random<iSiteSpinor<TypeParam>>();
  const auto b = this->template random<iSiteSpinor<TypeParam>>();
  const TypeParam ip = innerProduct(a, b);
  for (int k = 0; k < TestFixture::N; k++) {
    C total(0);
    for (int s = 0; s < 4; s++) {
      // Colours are summed within a spin first, and the four partial sums are then added.
      // Floating-point addition is not associative, so one running sum over the 12 words could
      // differ in the last bits.
      C spin(0);
      for (int c = 0; c < 3; c++)
        spin = spin + fusedProduct(conj(spinorWord(a, s, c, k)), spinorWord(b, s, c, k));
      total = total + spin;
    }
    EXPECT_TRUE(same(TesselTest::lane(ip, k), total)) << "lane " << k;
  }

  // Every term conj(0) * (1 - i) has real part -0; the sum from zero is +0.
  typedef typename TestFixture::R R;
  iSiteSpinor<TypeParam> zero, one;
  setZero(zero);
  for (int w = 0; w < 12; w++)
    for (int k = 0; k < TestFixture::N; k++) setWordLane(one, w, k, C(R(1), R(-1)));
  const TypeParam z = innerProduct(zero, one);
  // The comparison is bitwise, so a -0 left in either part of the result fails here.
  for (int k = 0; k < TestFixture::N; k++) EXPECT_TRUE(same(TesselTest::lane(z, k), C(R(0), R(0))));
}

// Scalar objects over plain complex numbers round exactly like one lane of
// the vector objects.
TYPED_TEST(TensorTest, ScalarObjectsRoundLikeLanes) {
  typedef typename TestFixture::C C;
  const auto U = this->template random<iSiteColourMatrix<TypeParam>>();
  const auto psi = this->template random<iSiteSpinor<TypeParam>>();
  const auto chi = this->template random<iSiteSpinor<TypeParam>>();
  const iSiteSpinor<TypeParam> Upsi = U * psi;
  const TypeParam ip = innerProduct(psi, chi);
  const iSiteColourMatrix<TypeParam> tr = traceIndex<SpinorIndex>(outerProduct(psi, chi));
  // Copies lane k of the operands into one-lane objects, repeats the operations on them and
  // compares with lane k of the vector results. A difference here means that code for plain
  // complex numbers fuses or orders its operations differently from the vector code.
  for (int k = 0; k < TestFixture::N; k++) {
    iSiteColourMatrix<C> u;
    iSiteSpinor<C> p, q;
    // The target has one lane, so lane k of the vector site goes to its lane 0.
    for (int w = 0; w < 9; w++) setWordLane(u, w, 0, wordLane(U, w, k));
    for (int w = 0; w < 12; w++)
      setWordLane(p, w, 0, wordLane(psi, w, k)), setWordLane(q, w, 0, wordLane(chi, w, k));
    const iSiteSpinor<C> up = u * p;
    const iSiteColourMatrix<C> t = traceIndex<SpinorIndex>(outerProduct(p, q));
    for (int w = 0; w < 12; w++) EXPECT_TRUE(same(wordLane(up, w, 0), wordLane(Upsi, w, k)));
    for (int w = 0; w < 9; w++) EXPECT_TRUE(same(wordLane(t, w, 0), wordLane(tr, w, k)));
    EXPECT_TRUE(same(innerProduct(p, q), TesselTest::lane(ip, k)));
  }
}

TYPED_TEST(TensorTest, AssignmentPermuteStoreAndZero) {
  typedef iSiteDoubledGaugeField<TypeParam> T;
  const auto a = this->template random<T>();
  std::vector<T> dst(2);
  dst[0] = a; // matrix words: streaming stores
  // Plain assignment and the explicit call must leave the same bytes, whichever kind of store
  // either of them uses.
  streamingStore(dst[1], a);
  EXPECT_TRUE(sameBits(dst[0], a));
  EXPECT_TRUE(sameBits(dst[1], a));
  const auto m = this->template random<iSiteSpinColourMatrix<TypeParam>>();
  std::vector<iSiteSpinColourMatrix<TypeParam>> ms(1);
  ms[0] = m;
  EXPECT_TRUE(sameBits(ms[0], m));

  const auto h = this->template random<iGparitySiteHalfSpinor<TypeParam>>();
  // The site permute must equal the vector permute applied to each word by itself. The expected
  // word comes from the vector function, so the loop needs no knowledge of which lanes a given
  // type exchanges.
  for (int type : {0, 1, 2, RotateBit + 1}) {
    iGparitySiteHalfSpinor<TypeParam> p;
    permute(p, h, type);
    for (int w = 0; w < wordCount<decltype(h)>(); w++) {
      TypeParam word, expect;
      // Word w is read by its byte position, 32 w, so the reference does not go through the nested
      // tensor levels.
      std::memcpy(&word, reinterpret_cast<const char *>(&h) + 32 * w, 32);
      permute(expect, word, type);
      EXPECT_EQ(std::memcmp(&expect, reinterpret_cast<const char *>(&p) + 32 * w, 32), 0);
    }
  }
  // Starts from random data, so a word that setZero skips is seen. The byte comparison also rules
  // out -0, whose sign bit is set.
  T z = a;
  setZero(z);
  const std::vector<unsigned char> zero(sizeof(T), 0);
  EXPECT_EQ(std::memcmp(&z, zero.data(), sizeof(T)), 0);
}

} // namespace
