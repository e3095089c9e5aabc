// The SIMD vector types: every operation of the complex vectors against a
// scalar reference lane by lane, bit for bit, on operands where a fused and a
// separately rounded product differ; signed zeros; the permute table; the
// lane sum order; the integer vector.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <vector>

#include "simd/Tessel_vector_types.h"
#include "support/SimdTesting.h"

using namespace Tessel;
using TesselTest::lane;
using TesselTest::sameBits;
using TesselTest::setLane;

namespace {

template <class C> bool sameBitsC(const C &a, const C &b) {
  return std::memcmp(&a, &b, sizeof(C)) == 0;
}

// The fixed complex product, x left: x.im products rounded, then fused.
template <class C> C fusedProduct(const C &x, const C &y) {
  typedef typename C::value_type R;
  const R tre = x.imag() * y.imag();
  const R tim = x.imag() * y.real();
  return C(std::fma(x.real(), y.real(), -tre), std::fma(x.real(), y.imag(), tim));
}

// Every product rounded separately: the products pass through memory so that
// no compiler can fuse them into the sums.
template <class C> C unfusedProduct(const C &x, const C &y) {
  typedef typename C::value_type R;
  volatile R p[4] = {x.real() * y.real(), x.imag() * y.imag(), x.real() * y.imag(),
                     x.imag() * y.real()};
  return C(p[0] - p[1], p[2] + p[3]);
}

template <class V> class ComplexVectorTest : public ::testing::Test {
protected:
  typedef typename V::scalar_type C;
  typedef typename C::value_type R;
  static constexpr int N = V::Nsimd();

  // A batch of random vectors.
  std::vector<V> batch(int count, unsigned seed) {
    std::mt19937_64 rng(seed);
    std::vector<V> out(count);
    for (auto &v : out) TesselTest::fillRandom(v, rng);
    return out;
  }

  static V make(const std::vector<C> &lanes) {
    V v;
    for (int k = 0; k < N; k++) setLane(v, k, lanes[k]);
    return v;
  }
};

typedef ::testing::Types<vComplexD, vComplexF> ComplexVectors;
TYPED_TEST_SUITE(ComplexVectorTest, ComplexVectors);

TEST(VectorTypes, SizesAndLaneCounts) {
  EXPECT_EQ(vComplexD::Nsimd(), 2);
  EXPECT_EQ(vComplexF::Nsimd(), 4);
  EXPECT_EQ(vUInt32::Nsimd(), 8);
  EXPECT_EQ(vRealD::Nsimd(), 4);
  EXPECT_EQ(vRealF::Nsimd(), 8);
  EXPECT_EQ(sizeof(vRealD), 32u);
  EXPECT_EQ(sizeof(vRealF), 32u);
  EXPECT_EQ(alignof(vComplexF), 32u);
  EXPECT_TRUE((std::is_same<vComplexD::scalar_type, ComplexD>::value));
  EXPECT_TRUE((std::is_same<vComplexF::scalar_type, ComplexF>::value));
  EXPECT_TRUE((std::is_same<vUInt32::scalar_type, uint32_t>::value));
}

TYPED_TEST(ComplexVectorTest, BroadcastAndZeroLayOutReBelowIm) {
  typedef typename TestFixture::C C;
  typedef typename TestFixture::R R;
  TypeParam v;
  broadcastScalar(v, C(R(1.5), R(-2.25)));
  R parts[2 * TestFixture::N];
  std::memcpy(parts, &v, sizeof(v));
  for (int k = 0; k < TestFixture::N; k++) {
    EXPECT_EQ(parts[2 * k], R(1.5));
    EXPECT_EQ(parts[2 * k + 1], R(-2.25));
  }
  broadcastScalar(v, C(R(3))); // a real number becomes (value, 0)
  for (int k = 0; k < TestFixture::N; k++) EXPECT_TRUE(sameBitsC(lane(v, k), C(R(3), R(0))));
  setZero(v);
  const unsigned char zero[32] = {};
  EXPECT_EQ(std::memcmp(&v, zero, 32), 0);
}

TYPED_TEST(ComplexVectorTest, SumAndDifferenceAreLaneWise) {
  typedef typename TestFixture::C C;
  auto a = this->batch(16, 1), b = this->batch(16, 2);
  for (size_t n = 0; n < a.size(); n++) {
    const TypeParam s = a[n] + b[n], d = a[n] - b[n];
    for (int k = 0; k < TestFixture::N; k++) {
      const C x = lane(a[n], k), y = lane(b[n], k);
      EXPECT_TRUE(sameBitsC(lane(s, k), C(x.real() + y.real(), x.imag() + y.imag())));
      EXPECT_TRUE(sameBitsC(lane(d, k), C(x.real() - y.real(), x.imag() - y.imag())));
    }
  }
}

TYPED_TEST(ComplexVectorTest, ProductRoundsAsFixedAndSeesFusion) {
  typedef typename TestFixture::C C;
  auto x = this->batch(64, 3), y = this->batch(64, 4);
  int fusedDiffers = 0, orderDiffers = 0;
  for (size_t n = 0; n < x.size(); n++) {
    const TypeParam xy = x[n] * y[n], yx = y[n] * x[n];
    for (int k = 0; k < TestFixture::N; k++) {
      const C a = lane(x[n], k), b = lane(y[n], k);
      const C expect = fusedProduct(a, b);
      EXPECT_TRUE(sameBitsC(lane(xy, k), expect)) << "batch " << n << " lane " << k;
      EXPECT_TRUE(sameBitsC(lane(yx, k), fusedProduct(b, a)));
      if (!sameBitsC(expect, unfusedProduct(a, b))) fusedDiffers++;
      // Exchanging the operands can move the last bit of the imaginary part
      // only; the real part is the same for both orders.
      EXPECT_EQ(lane(xy, k).real(), lane(yx, k).real());
      if (lane(xy, k).imag() != lane(yx, k).imag()) orderDiffers++;
    }
  }
  EXPECT_GT(fusedDiffers, 0) << "operands do not tell a fused from an unfused product";
  EXPECT_GT(orderDiffers, 0);
}

TYPED_TEST(ComplexVectorTest, NumberTimesVectorIsBroadcastProduct) {
  typedef typename TestFixture::C C;
  typedef typename TestFixture::R R;
  auto y = this->batch(16, 5);
  const double s = 0.1; // not a float: the single-precision form rounds it first
  const C z(R(0.3), R(-0.7));
  for (const TypeParam &v : y) {
    const TypeParam left = s * v, right = v * s, zl = z * v, zr = v * z;
    for (int k = 0; k < TestFixture::N; k++) {
      const C b = lane(v, k);
      const C sc(static_cast<R>(s), R(0));
      EXPECT_TRUE(sameBitsC(lane(left, k), fusedProduct(sc, b)));
      EXPECT_TRUE(sameBitsC(lane(right, k), fusedProduct(b, sc)));
      EXPECT_TRUE(sameBitsC(lane(zl, k), fusedProduct(z, b)));
      EXPECT_TRUE(sameBitsC(lane(zr, k), fusedProduct(b, z)));
      // For finite lanes a real factor rounds each part once.
      EXPECT_EQ(lane(left, k).real(), static_cast<R>(s) * b.real());
      EXPECT_EQ(lane(left, k).imag(), static_cast<R>(s) * b.imag());
    }
  }
}

// Sign of every zero part of negation, conjugate, mulByI and mulByMinusI,
// and the exact values for nonzero parts.
TYPED_TEST(ComplexVectorTest, ExactMovesAndSignedZeros) {
  typedef typename TestFixture::C C;
  typedef typename TestFixture::R R;
  const R pz = R(0), nz = -R(0);
  struct Case {
    C in, neg, conj, timesI, timesMinusI;
  };
  const Case cases[] = {
      // in            -in            conj           i in           -i in
      {C(pz, pz), C(pz, pz), C(nz, nz), C(pz, pz), C(pz, pz)},
      {C(nz, nz), C(pz, pz), C(nz, nz), C(pz, pz), C(pz, pz)},
      {C(pz, nz), C(pz, pz), C(nz, nz), C(pz, pz), C(pz, pz)},
      {C(1.5, pz), C(-1.5, pz), C(1.5, nz), C(pz, 1.5), C(pz, -1.5)},
      {C(nz, -2.25), C(pz, 2.25), C(nz, 2.25), C(2.25, pz), C(-2.25, pz)},
      {C(1.5, -2.25), C(-1.5, 2.25), C(1.5, 2.25), C(2.25, 1.5), C(-2.25, -1.5)},
  };
  for (const Case &c : cases) {
    TypeParam v;
    broadcastScalar(v, c.in);
    const TypeParam n = -v, cj = conjugate(v), i = mulByI(v), mi = mulByMinusI(v);
    for (int k = 0; k < TestFixture::N; k++) {
      EXPECT_TRUE(sameBitsC(lane(n, k), c.neg)) << c.in;
      EXPECT_TRUE(sameBitsC(lane(cj, k), c.conj)) << c.in;
      EXPECT_TRUE(sameBitsC(lane(i, k), c.timesI)) << c.in;
      EXPECT_TRUE(sameBitsC(lane(mi, k), c.timesMinusI)) << c.in;
    }
  }
}

TEST(VectorTypes, LaneSumOrder) {
  // Single precision: (L0 + L2) + (L1 + L3). Left to right would give 1.
  vComplexF f;
  const float big = 1e8f;
  const ComplexF lanesF[4] = {ComplexF(big, 1), ComplexF(1, 2), ComplexF(-big, 3), ComplexF(1, 4)};
  for (int k = 0; k < 4; k++) setLane(f, k, lanesF[k]);
  const ComplexF sf = laneSum(f);
  EXPECT_EQ(sf.real(), 2.0f);
  EXPECT_EQ(sf.imag(), (1.0f + 3.0f) + (2.0f + 4.0f));
  for (int k = 0; k < 4; k++) setLane(f, k, ComplexF(float(k + 1), 0));
  EXPECT_EQ(laneSum(f), ComplexF(10, 0));

  vComplexD d;
  setLane(d, 0, ComplexD(0.1, -0.3));
  setLane(d, 1, ComplexD(0.2, 0.7));
  const ComplexD sd = laneSum(d);
  EXPECT_EQ(sd.real(), 0.1 + 0.2);
  EXPECT_EQ(sd.imag(), -0.3 + 0.7);
}

// Expected lane of the permuted vector for each permute type: out lane k is
// input lane src[k], with its parts exchanged when swap is set.
struct PermuteCase {
  int type;
  int srcD[2];
  bool swapD;
  int srcF[4];
  bool swapF;
};
const PermuteCase permuteTable[] = {
    {0, {1, 0}, false, {2, 3, 0, 1}, false},
    {1, {0, 1}, true, {1, 0, 3, 2}, false},
    {2, {0, 1}, false, {0, 1, 2, 3}, true},
    {3, {0, 1}, false, {0, 1, 2, 3}, false},
    {RotateBit, {0, 1}, false, {0, 1, 2, 3}, false},
    {RotateBit + 1, {1, 0}, false, {1, 2, 3, 0}, false},
    {RotateBit + 2, {0, 1}, false, {2, 3, 0, 1}, false},
    {RotateBit + 3, {1, 0}, false, {3, 0, 1, 2}, false},
    {-1, {1, 0}, false, {3, 0, 1, 2}, false}, // RotateBit set; low bits 3 mod Nsimd
};

TYPED_TEST(ComplexVectorTest, PermuteTable) {
  typedef typename TestFixture::C C;
  constexpr int N = TestFixture::N;
  const TypeParam in = this->batch(1, 6)[0];
  for (const PermuteCase &c : permuteTable) {
    TypeParam out;
    permute(out, in, c.type);
    const int *src = N == 2 ? c.srcD : c.srcF;
    const bool swap = N == 2 ? c.swapD : c.swapF;
    for (int k = 0; k < N; k++) {
      const C s = lane(in, src[k]);
      EXPECT_TRUE(sameBitsC(lane(out, k), swap ? C(s.imag(), s.real()) : s))
          << "type " << c.type << " lane " << k;
    }
    TypeParam inPlace = in;
    permute(inPlace, inPlace, c.type);
    EXPECT_TRUE(sameBits(inPlace, out));
  }
}

TYPED_TEST(ComplexVectorTest, PermuteRefusesUnknownTypes) {
  const TypeParam in = this->batch(1, 7)[0];
  const char *message = "\\./simd/Tessel_vector_types:312: void "
                        "Tessel::permute\\(Tessel_simd<Scalar_type, Vector_type> &, "
                        "Tessel_simd<Scalar_type, Vector_type>, int\\): Assertion `0' failed\\.";
  for (int type : {4, 0xFF, -1024, 0x200}) {
    TypeParam out;
    EXPECT_DEATH(permute(out, in, type), message) << "type " << type;
  }
}

TYPED_TEST(ComplexVectorTest, StreamingStoreWritesTheSameBits) {
  const auto src = this->batch(4, 8);
  std::vector<TypeParam> dst(4);
  for (int n = 0; n < 4; n++) streamingStore(dst[n], src[n]);
  for (int n = 0; n < 4; n++) EXPECT_TRUE(sameBits(dst[n], src[n]));
}

TEST(VectorTypes, UInt32EqualityWithScalar) {
  vUInt32 v;
  for (int k = 0; k < 8; k++) setLane(v, k, uint32_t(k % 3));
  const vUInt32 eq = v == 1u;
  for (int k = 0; k < 8; k++) EXPECT_EQ(lane(eq, k), k % 3 == 1 ? 1u : 0u) << k;
  broadcastScalar(v, 0xFFFFFFFFu);
  const vUInt32 all = v == 0xFFFFFFFFu;
  for (int k = 0; k < 8; k++) EXPECT_EQ(lane(all, k), 1u);
  setZero(v);
  const vUInt32 none = v == 7u;
  for (int k = 0; k < 8; k++) EXPECT_EQ(lane(none, k), 0u);
}

// A complex-product-like pair of lanes, the pattern a vectoriser likes to
// turn into one fused multiply-subtract/add.
__attribute__((noinline)) void productPair(double *__restrict r, const double *__restrict x,
                                           const double *__restrict y) {
  r[0] = x[0] * y[0] - x[1] * y[1];
  r[1] = x[0] * y[1] + x[1] * y[0];
}

// The build must not contract a product and a following sum: the library's
// fixed rounding depends on it. Here x0 y0 = 1 - 2^-60, which rounds to 1.
TEST(VectorTypes, CompilerDoesNotContract) {
  volatile double a = 1.0 + std::ldexp(1.0, -30), b = 1.0 - std::ldexp(1.0, -30), c = -1.0;
  const double plain = a * b + c;
  EXPECT_NE(plain, std::fma(a, b, c));
  EXPECT_EQ(plain, 0.0);
  const double x[2] = {a, a}, y[2] = {b, b};
  double r[2];
  productPair(r, x, y);
  EXPECT_EQ(r[0], 0.0);
  EXPECT_EQ(r[1], 2.0);
}

} // namespace
