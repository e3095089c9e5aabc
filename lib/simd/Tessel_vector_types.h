// Tessel_vector_types.h - the 256-bit SIMD vector types and their arithmetic.
//
// Provides (namespace Tessel):
//   RealF, RealD, ComplexF, ComplexD   the scalar types of the two precisions.
//   RotateBit (0x100)                  permute-type flag: rotate the lanes.
//   Tessel_simd<Scalar_type, Vector_type>
//       One 256-bit machine vector `v` (32 bytes, 32-byte aligned, no other
//       data). Typedefs scalar_type (= Scalar_type), vector_type (the class
//       itself) and scalar_object (= Scalar_type); Nsimd() = 32 / sizeof
//       (Scalar_type). Lane k is the k-th Scalar_type slot from the lowest
//       address; a complex lane holds re below im.
//   vComplexD (2 lanes), vComplexF (4), vUInt32 (8), vRealD (4), vRealF (8).
//       vRealD and vRealF are names with lane counts only: no arithmetic.
//   setZero(v)                 every bit 0 (every vector type).
//   broadcastScalar(v, s)      every lane = s (every vector type); a real s
//                              used with a complex vector becomes (s, 0).
//   a + b, a - b, -a           lane-wise; -a is 0 - a (complex vectors).
//   x * y                      complex product of the lanes, x the left
//                              operand: t_re = x.im*y.im, t_im = x.im*y.re
//                              (rounded), re = fms(x.re, y.re, t_re),
//                              im = fma(x.re, y.im, t_im).
//   s * y, x * s               s real or complex (of the vector's precision):
//                              the complex product with s broadcast, the
//                              operand written first as the left operand; a
//                              double s with vComplexF is rounded to float.
//   conjugate(x)               (re, -im) as sign flip of (0 - re, 0 + im).
//   mulByI(x)                  (0 - im, 0 + re).
//   mulByMinusI(x)             (0 + im, 0 - re).
//   laneSum(x)                 vComplexD: L0 + L1; vComplexF: (L0 + L2) +
//                              (L1 + L3); a complex number of the precision.
//   permute(out, in, type)     lane moves by permute type (complex vectors):
//                              RotateBit set: out lane i = in lane (i + r) mod
//                              Nsimd, r = type mod Nsimd; otherwise type 0..3
//                              exchanges adjacent 128/64/32/16-bit blocks
//                              (blocks below the size of a real part leave
//                              the vector unchanged); any other type fails
//                              the check "0" at "./simd/Tessel_vector_types"
//                              line 312 before anything is written.
//   streamingStore(out, in)    non-temporal store of in at &out (32-byte
//                              aligned); bits as a plain store; no fence.
//   a == s                     vUInt32 with a scalar: lane 1 where equal, else 0.
//
// Every operation is a short, branch-free sequence of AVX2/FMA3 intrinsics
// (permute dispatches on its type). The rounding of every product and sum is
// fixed here: nothing relies on the compiler fusing or reordering.
#pragma once

#include <immintrin.h>

#include <complex>
#include <cstdint>
#include <type_traits>

#include "Assert.h"

#if !defined(__AVX2__) || !defined(__FMA__)
#error "Tessel needs AVX2 and FMA3: compile with -mavx2 -mfma"
#endif
#if defined(__FAST_MATH__)
#error "Tessel fixes the rounding of its arithmetic: do not compile with -ffast-math"
#endif

namespace Tessel {

typedef float RealF;
typedef double RealD;
typedef std::complex<RealF> ComplexF;
typedef std::complex<RealD> ComplexD;

// Permute-type flag of a lane rotation; the low bits add the rotation count.
static constexpr int RotateBit = 0x100;

template <class T> struct isComplex : std::false_type {};
template <> struct isComplex<ComplexF> : std::true_type {};
template <> struct isComplex<ComplexD> : std::true_type {};

// Machine-level operations, overloaded on the three AVX register types.
namespace Avx2 {

inline void zero(__m256d &a) { a = _mm256_setzero_pd(); }
inline void zero(__m256 &a) { a = _mm256_setzero_ps(); }
inline void zero(__m256i &a) { a = _mm256_setzero_si256(); }

inline void broadcast(__m256d &a, const ComplexD &s) {
  a = _mm256_set_pd(s.imag(), s.real(), s.imag(), s.real());
}
inline void broadcast(__m256 &a, const ComplexF &s) {
  a = _mm256_set_ps(s.imag(), s.real(), s.imag(), s.real(), s.imag(), s.real(), s.imag(), s.real());
}
inline void broadcast(__m256d &a, RealD s) { a = _mm256_set1_pd(s); }
inline void broadcast(__m256 &a, RealF s) { a = _mm256_set1_ps(s); }
inline void broadcast(__m256i &a, uint32_t s) { a = _mm256_set1_epi32(static_cast<int>(s)); }

inline __m256d add(__m256d a, __m256d b) { return _mm256_add_pd(a, b); }
inline __m256 add(__m256 a, __m256 b) { return _mm256_add_ps(a, b); }
inline __m256d sub(__m256d a, __m256d b) { return _mm256_sub_pd(a, b); }
inline __m256 sub(__m256 a, __m256 b) { return _mm256_sub_ps(a, b); }

// 0 - re in the real slot, 0 + im in the imaginary slot of every lane.
inline __m256d zeroSubAdd(__m256d a) { return _mm256_addsub_pd(_mm256_setzero_pd(), a); }
inline __m256 zeroSubAdd(__m256 a) { return _mm256_addsub_ps(_mm256_setzero_ps(), a); }

// Exchange of real and imaginary part of every complex lane.
inline __m256d swapParts(__m256d a) { return _mm256_permute_pd(a, 0x5); }
inline __m256 swapParts(__m256 a) { return _mm256_permute_ps(a, 0xB1); }

inline __m256d flipSigns(__m256d a) { return _mm256_xor_pd(a, _mm256_set1_pd(-0.0)); }
inline __m256 flipSigns(__m256 a) { return _mm256_xor_ps(a, _mm256_set1_ps(-0.0f)); }

// Complex product, x the left operand: the imaginary part of x times the
// exchanged y is rounded first, then one alternating fused multiply-
// subtract/add of the real part of x by y.
inline __m256d complexMul(__m256d x, __m256d y) {
  const __m256d xre = _mm256_movedup_pd(x);
  const __m256d xim = _mm256_permute_pd(x, 0xF);
  const __m256d t = _mm256_mul_pd(xim, swapParts(y));
  return _mm256_fmaddsub_pd(xre, y, t);
}
inline __m256 complexMul(__m256 x, __m256 y) {
  const __m256 xre = _mm256_moveldup_ps(x);
  const __m256 xim = _mm256_movehdup_ps(x);
  const __m256 t = _mm256_mul_ps(xim, swapParts(y));
  return _mm256_fmaddsub_ps(xre, y, t);
}

inline ComplexD laneSum(__m256d a) {
  const __m128d s = _mm_add_pd(_mm256_castpd256_pd128(a), _mm256_extractf128_pd(a, 1));
  return ComplexD(_mm_cvtsd_f64(s), _mm_cvtsd_f64(_mm_unpackhi_pd(s, s)));
}
inline ComplexF laneSum(__m256 a) {
  // (L0 + L2, L1 + L3), then their sum.
  const __m128 h = _mm_add_ps(_mm256_castps256_ps128(a), _mm256_extractf128_ps(a, 1));
  const __m128 s = _mm_add_ps(h, _mm_movehl_ps(h, h));
  return ComplexF(_mm_cvtss_f32(s), _mm_cvtss_f32(_mm_movehdup_ps(s)));
}

// Block exchanges of permute types 0 to 2; blocks smaller than a real part
// leave the vector unchanged.
inline __m256d exchange128(__m256d a) { return _mm256_permute2f128_pd(a, a, 0x01); }
inline __m256 exchange128(__m256 a) { return _mm256_permute2f128_ps(a, a, 0x01); }
inline __m256d exchange64(__m256d a) { return _mm256_permute_pd(a, 0x5); }
inline __m256 exchange64(__m256 a) { return _mm256_permute_ps(a, 0x4E); }
inline __m256d exchange32(__m256d a) { return a; }
inline __m256 exchange32(__m256 a) { return _mm256_permute_ps(a, 0xB1); }

// Rotation by r complex lanes: out lane i = in lane (i + r) mod Nsimd.
inline __m256d rotateLanes(__m256d a, unsigned r) { return (r & 1) ? exchange128(a) : a; }
inline __m256 rotateLanes(__m256 a, unsigned r) {
  switch (r & 3) {
  case 1: // (L2, L1 | L0, L3), then exchange the lanes in each half
    return _mm256_permute_ps(_mm256_blend_ps(exchange128(a), a, 0xCC), 0x4E);
  case 2:
    return exchange128(a);
  case 3: // (L0, L3 | L2, L1), then exchange the lanes in each half
    return _mm256_permute_ps(_mm256_blend_ps(a, exchange128(a), 0xCC), 0x4E);
  default:
    return a;
  }
}

inline void stream(__m256d &dst, __m256d a) {
  _mm256_stream_pd(reinterpret_cast<double *>(&dst), a);
}
inline void stream(__m256 &dst, __m256 a) { _mm256_stream_ps(reinterpret_cast<float *>(&dst), a); }
inline void stream(__m256i &dst, __m256i a) { _mm256_stream_si256(&dst, a); }

inline __m256i equalsOne(__m256i a, uint32_t s) {
  const __m256i eq = _mm256_cmpeq_epi32(a, _mm256_set1_epi32(static_cast<int>(s)));
  return _mm256_and_si256(eq, _mm256_set1_epi32(1));
}

} // namespace Avx2

template <class Scalar_type, class Vector_type> class Tessel_simd {
public:
  typedef Scalar_type scalar_type;
  typedef Tessel_simd vector_type;
  typedef Scalar_type scalar_object;

  alignas(32) Vector_type v;

  static constexpr int Nsimd() {
    return static_cast<int>(sizeof(Vector_type) / sizeof(Scalar_type));
  }
};

#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wignored-attributes"
typedef Tessel_simd<ComplexD, __m256d> vComplexD;
typedef Tessel_simd<ComplexF, __m256> vComplexF;
typedef Tessel_simd<uint32_t, __m256i> vUInt32;
typedef Tessel_simd<RealD, __m256d> vRealD;
typedef Tessel_simd<RealF, __m256> vRealF;
#pragma GCC diagnostic pop

static_assert(sizeof(vComplexD) == 32 && alignof(vComplexD) == 32, "one 256-bit register");
static_assert(sizeof(vComplexF) == 32 && alignof(vComplexF) == 32, "one 256-bit register");
static_assert(sizeof(vUInt32) == 32 && alignof(vUInt32) == 32, "one 256-bit register");

template <class T> struct isTesselSimd : std::false_type {};
template <class S, class V> struct isTesselSimd<Tessel_simd<S, V>> : std::true_type {};

// Arithmetic exists for the complex vectors only.
template <class S> using IfComplex = typename std::enable_if<isComplex<S>::value, int>::type;
// A real or complex number that may multiply a complex vector of scalar type S.
template <class R, class S>
using IfScalarFactor = typename std::enable_if<
    isComplex<S>::value && (std::is_arithmetic<R>::value || std::is_same<R, S>::value), int>::type;

template <class S, class V> inline void setZero(Tessel_simd<S, V> &a) { Avx2::zero(a.v); }

template <class S, class V>
inline void broadcastScalar(Tessel_simd<S, V> &a,
                            const typename Tessel_simd<S, V>::scalar_type &s) {
  Avx2::broadcast(a.v, s);
}

template <class S, class V, IfComplex<S> = 0>
inline Tessel_simd<S, V> operator+(const Tessel_simd<S, V> &a, const Tessel_simd<S, V> &b) {
  Tessel_simd<S, V> r;
  r.v = Avx2::add(a.v, b.v);
  return r;
}

template <class S, class V, IfComplex<S> = 0>
inline Tessel_simd<S, V> operator-(const Tessel_simd<S, V> &a, const Tessel_simd<S, V> &b) {
  Tessel_simd<S, V> r;
  r.v = Avx2::sub(a.v, b.v);
  return r;
}

// Negation is 0 - a: a zero part comes out +0.
template <class S, class V, IfComplex<S> = 0>
inline Tessel_simd<S, V> operator-(const Tessel_simd<S, V> &a) {
  Tessel_simd<S, V> r, z;
  setZero(z);
  r.v = Avx2::sub(z.v, a.v);
  return r;
}

template <class S, class V, IfComplex<S> = 0>
inline Tessel_simd<S, V> operator*(const Tessel_simd<S, V> &x, const Tessel_simd<S, V> &y) {
  Tessel_simd<S, V> r;
  r.v = Avx2::complexMul(x.v, y.v);
  return r;
}

template <class R, class S, class V, IfScalarFactor<R, S> = 0>
inline Tessel_simd<S, V> operator*(const R &s, const Tessel_simd<S, V> &y) {
  Tessel_simd<S, V> x;
  broadcastScalar(x, S(s));
  return x * y;
}

template <class R, class S, class V, IfScalarFactor<R, S> = 0>
inline Tessel_simd<S, V> operator*(const Tessel_simd<S, V> &x, const R &s) {
  Tessel_simd<S, V> y;
  broadcastScalar(y, S(s));
  return x * y;
}

template <class S, class V, IfComplex<S> = 0>
inline Tessel_simd<S, V> conjugate(const Tessel_simd<S, V> &a) {
  Tessel_simd<S, V> r;
  r.v = Avx2::flipSigns(Avx2::zeroSubAdd(a.v));
  return r;
}

template <class S, class V, IfComplex<S> = 0>
inline Tessel_simd<S, V> mulByI(const Tessel_simd<S, V> &a) {
  Tessel_simd<S, V> r;
  r.v = Avx2::zeroSubAdd(Avx2::swapParts(a.v));
  return r;
}

template <class S, class V, IfComplex<S> = 0>
inline Tessel_simd<S, V> mulByMinusI(const Tessel_simd<S, V> &a) {
  Tessel_simd<S, V> r;
  r.v = Avx2::swapParts(Avx2::zeroSubAdd(a.v));
  return r;
}

template <class S, class V, IfComplex<S> = 0> inline S laneSum(const Tessel_simd<S, V> &a) {
  return Avx2::laneSum(a.v);
}

template <class Scalar_type, class Vector_type, IfComplex<Scalar_type> = 0>
inline void permute(Tessel_simd<Scalar_type, Vector_type> &out,
                    Tessel_simd<Scalar_type, Vector_type> in, int type) {
  constexpr unsigned lanes = Tessel_simd<Scalar_type, Vector_type>::Nsimd();
  if (type & RotateBit) {
    out.v = Avx2::rotateLanes(in.v, static_cast<unsigned>(type) % lanes);
    return;
  }
  switch (type) {
  case 0:
    out.v = Avx2::exchange128(in.v);
    break;
  case 1:
    out.v = Avx2::exchange64(in.v);
    break;
  case 2:
    out.v = Avx2::exchange32(in.v);
    break;
  case 3: // 16-bit blocks: smaller than any real part
    out.v = in.v;
    break;
  default:
    ::Tessel::assert_fail("0", "./simd/Tessel_vector_types", 312,
                          "void Tessel::permute(Tessel_simd<Scalar_type, Vector_type> &, "
                          "Tessel_simd<Scalar_type, Vector_type>, int)");
  }
}

template <class S, class V>
inline void streamingStore(Tessel_simd<S, V> &out, const Tessel_simd<S, V> &in) {
  Avx2::stream(out.v, in.v);
}

template <class S, class V, typename std::enable_if<std::is_integral<S>::value, int>::type = 0>
inline Tessel_simd<S, V> operator==(const Tessel_simd<S, V> &a,
                                    const typename Tessel_simd<S, V>::scalar_type &s) {
  Tessel_simd<S, V> r;
  r.v = Avx2::equalsOne(a.v, s);
  return r;
}

} // namespace Tessel
