// WilsonKernelsAsm.cc - the optimised entry of the forward site loop.
//
// Provides WilsonKernels<Impl>::DiracOptAsmDhopSite(st, U, buf, sF, sU, Ls,
// Nsite, in, out) for WilsonImpl<vComplexF,3> and WilsonImpl<vComplexD,3>:
//   for n < Nsite and s < Ls, output site k = sF + n*Ls + s receives the
//   forward hopping term at k with the links of site sU + n: the value the
//   generic kernel stores there, up to rounding (other order of summation,
//   fused multiply-adds in the colour sums). Writes every listed output site
//   whole with streaming stores and never reads it; writes nothing else, and
//   nothing for Nsite <= 0 or Ls <= 0. A local neighbour is projected and
//   then lane-permuted with the stencil's type of its point (type + the
//   entry's slice for a rotation) when its entry asks; a halo neighbour is
//   taken from buf as it stands. Never calls the forward site loop (which
//   hands its call straight here while AsmOpt is set).
//   Reads: the stencil's point count, permute types and slice summary
//   (_slice_run, _slices_step); slice 0's entries of each four-dimensional
//   site whose slices are all local and step by the slice (its summary byte
//   is 1, with Ls the summary's run and sF the start of a run; or Ls is 1),
//   else the entries of every slice; with the far-site prefetch, also slice
//   0's entries of the next site (for the addresses it prefetches); the
//   links, the halo buffer and the source.
//   A permute type the lane permute refuses (for a rotation: type + the
//   entry's slice, the value the generic kernel tests), on a local entry
//   whose permute flag asks for it, sends that site's slices from the first
//   that meets it through the generic kernel, which reports it; a refused
//   type no flagged local entry needs is never looked at. Every output site
//   handed to the generic kernel (those, and every site of a stencil that
//   has not 8 points) adds 1 to WilsonKernelsStatic::OptimisedFallbackSites.
// The body reads the plain-Wilson site layout (spinor 12 vectors, half
// spinor 6, doubled-link site 72); policies with other sites specialise the
// member in their own sources.
//
// How: straight-line AVX2/FMA code on the raw site arrays, all inlined.
//   - One call covers Ls consecutive output sites that share one link site;
//     the link site (72 vectors) stays in L1 for all of them.
//   - Sites whose summary byte is 1 (all legs local, slice k's entries are
//     slice 0's stepped by k: the fifth dimension is never hopped) decode
//     slice 0's eight entries once, in vector registers; every slice then
//     addresses its neighbours and its output as base + one byte step.
//     Other sites decode every slice's entries.
//   - The slice loop of summarised sites exists in a few forms by the
//     directions whose legs may be permuted (none, any one, z and t, any):
//     legs of other directions test no permute flag.
//   - A leg is taken colour by colour: both half-spin components of the
//     neighbour's colour j are projected (and permuted), and used at once
//     in the three rows of both components' colour products, so each link
//     word is read once per slice for both. The complex product reads the
//     link word's (re, re) and (im, im) spreads straight from memory with
//     duplicating loads and needs one swap of h per colour (see
//     legProduct), so no spread of h is made.
//   - The two legs of one direction are combined: spin a receives
//     u_f + u_b and spin 2 or 3 the difference (times i where the gamma
//     matrix asks); the partial sums of the twelve output vectors live in a
//     small accumulator on the stack, and the last direction streams them.
//   - i x is an exchange of real and imaginary parts inside an addsub or a
//     fused multiply-add by (1, -1): exact, as the reference's forms.
//   - Every lane permute is one vpermps with an index vector chosen per
//     point from the stencil's permute type, applied only when the entry
//     asks for it.
//   - Prefetch policy, chosen per call by the size of the source field
//     against WilsonKernelsStatic::OptimisedStreamingFieldBytes. Always:
//     the next link site, with the non-temporal hint over the last six
//     slices, and slice 0's entries of the site three ahead. From that size
//     on (a source the core's caches do not hold) each slice also
//     prefetches into L1 the far neighbours (32 KiB and more away: along y,
//     z and t) of the slice four ahead, running on into the next site's
//     first slices; neighbours along x are left to the hardware prefetcher.
#include "qcd/action/fermion/WilsonKernels.h"

#include <immintrin.h>

#include <cstddef>
#include <cstdint>
#include <type_traits>

namespace Tessel {
namespace QCD {

namespace {

#define TESSEL_HOT inline __attribute__((always_inline))

// The machine operations of one precision on raw 256-bit registers.
template <class R> struct AsmVec;

template <> struct AsmVec<double> {
  typedef __m256d V;
  static constexpr unsigned lanes = 2;
  static constexpr size_t spinorBytes = 12 * sizeof(V);    // one site of the source
  static constexpr size_t halfSpinorBytes = 6 * sizeof(V); // one element of the halo
  static TESSEL_HOT V load(const V *p) {
    return _mm256_load_pd(reinterpret_cast<const double *>(p));
  }
  static TESSEL_HOT void store(V *p, V a) { _mm256_store_pd(reinterpret_cast<double *>(p), a); }
  static TESSEL_HOT void stream(V *p, V a) { _mm256_stream_pd(reinterpret_cast<double *>(p), a); }
  static TESSEL_HOT V add(V a, V b) { return _mm256_add_pd(a, b); }
  static TESSEL_HOT V sub(V a, V b) { return _mm256_sub_pd(a, b); }
  static TESSEL_HOT V mul(V a, V b) { return _mm256_mul_pd(a, b); }
  static TESSEL_HOT V fmadd(V a, V b, V c) { return _mm256_fmadd_pd(a, b, c); }
  // Even (real) slots a - b, odd (imaginary) slots a + b.
  static TESSEL_HOT V addsub(V a, V b) { return _mm256_addsub_pd(a, b); }
  static TESSEL_HOT V swap(V a) { return _mm256_permute_pd(a, 0x5); }
  static TESSEL_HOT V dupRe(V a) { return _mm256_movedup_pd(a); }
  static TESSEL_HOT V dupIm(V a) { return _mm256_permute_pd(a, 0xF); }
  static TESSEL_HOT V zero() { return _mm256_setzero_pd(); }
  static TESSEL_HOT V plusMinus() { return _mm256_set_pd(-1.0, 1.0, -1.0, 1.0); }
  static TESSEL_HOT V permute(V a, __m256i idx) {
    return _mm256_castps_pd(_mm256_permutevar8x32_ps(_mm256_castpd_ps(a), idx));
  }
};

template <> struct AsmVec<float> {
  typedef __m256 V;
  static constexpr unsigned lanes = 4;
  static constexpr size_t spinorBytes = 12 * sizeof(V);    // one site of the source
  static constexpr size_t halfSpinorBytes = 6 * sizeof(V); // one element of the halo
  static TESSEL_HOT V load(const V *p) {
    return _mm256_load_ps(reinterpret_cast<const float *>(p));
  }
  static TESSEL_HOT void store(V *p, V a) { _mm256_store_ps(reinterpret_cast<float *>(p), a); }
  static TESSEL_HOT void stream(V *p, V a) { _mm256_stream_ps(reinterpret_cast<float *>(p), a); }
  static TESSEL_HOT V add(V a, V b) { return _mm256_add_ps(a, b); }
  static TESSEL_HOT V sub(V a, V b) { return _mm256_sub_ps(a, b); }
  static TESSEL_HOT V mul(V a, V b) { return _mm256_mul_ps(a, b); }
  static TESSEL_HOT V fmadd(V a, V b, V c) { return _mm256_fmadd_ps(a, b, c); }
  static TESSEL_HOT V addsub(V a, V b) { return _mm256_addsub_ps(a, b); }
  static TESSEL_HOT V swap(V a) { return _mm256_permute_ps(a, 0xB1); }
  static TESSEL_HOT V dupRe(V a) { return _mm256_moveldup_ps(a); }
  static TESSEL_HOT V dupIm(V a) { return _mm256_movehdup_ps(a); }
  static TESSEL_HOT V zero() { return _mm256_setzero_ps(); }
  static TESSEL_HOT V plusMinus() {
    return _mm256_set_ps(-1.f, 1.f, -1.f, 1.f, -1.f, 1.f, -1.f, 1.f);
  }
  static TESSEL_HOT V permute(V a, __m256i idx) { return _mm256_permutevar8x32_ps(a, idx); }
};

// Lane permutes as vpermps index vectors (32-bit words). Permute types 0 to
// 3 exchange adjacent blocks of 128, 64, 32 and 16 bits; blocks smaller than
// a real part leave the vector unchanged.
alignas(32) constexpr int32_t kExchange[4][8] = {{4, 5, 6, 7, 0, 1, 2, 3},
                                                 {2, 3, 0, 1, 6, 7, 4, 5},
                                                 {1, 0, 3, 2, 5, 4, 7, 6},
                                                 {0, 1, 2, 3, 4, 5, 6, 7}};
// Rotation by r complex lanes (result lane i = source lane i + r).
alignas(32) constexpr int32_t kRotateD[2][8] = {{0, 1, 2, 3, 4, 5, 6, 7}, {4, 5, 6, 7, 0, 1, 2, 3}};
alignas(32) constexpr int32_t kRotateF[4][8] = {{0, 1, 2, 3, 4, 5, 6, 7},
                                                {2, 3, 4, 5, 6, 7, 0, 1},
                                                {4, 5, 6, 7, 0, 1, 2, 3},
                                                {6, 7, 0, 1, 2, 3, 4, 5}};

TESSEL_HOT __m256i loadIndex(const int32_t *p) {
  return _mm256_load_si256(reinterpret_cast<const __m256i *>(p));
}

// Spin projection of index k, half-spin component a: h_a = s_a + sign (i?) s_src.
struct ProjHalf {
  int src, sign, im;
};
constexpr ProjHalf kProj[8][2] = {
    {{3, +1, 1}, {2, +1, 1}}, // 0: s0 + i s3, s1 + i s2
    {{3, -1, 0}, {2, +1, 0}}, // 1: s0 - s3,   s1 + s2
    {{2, +1, 1}, {3, -1, 1}}, // 2: s0 + i s2, s1 - i s3
    {{2, +1, 0}, {3, +1, 0}}, // 3: s0 + s2,   s1 + s3
    {{3, -1, 1}, {2, -1, 1}}, // 4: s0 - i s3, s1 - i s2
    {{3, +1, 0}, {2, -1, 0}}, // 5: s0 + s3,   s1 - s2
    {{2, -1, 1}, {3, +1, 1}}, // 6: s0 - i s2, s1 + i s3
    {{2, -1, 0}, {3, -1, 0}}, // 7: s0 - s2,   s1 - s3
};

// The two legs of direction mu together, half-spin component a: spin a
// receives u_f + u_b, spin T receives (i?) d with d = u_f - u_b, or u_b - u_f
// when rev. From the reconstruction rows of the forward leg (index mu + 4)
// and of the backward leg (index mu).
struct ReconHalf {
  int T, rev, im;
};
constexpr ReconHalf kRecon[4][2] = {
    {{3, 0, 1}, {2, 0, 1}}, // x: spin 3 += i (u0f - u0b), spin 2 += i (u1f - u1b)
    {{3, 0, 0}, {2, 1, 0}}, // y: spin 3 += u0f - u0b,     spin 2 += u1b - u1f
    {{2, 0, 1}, {3, 1, 1}}, // z: spin 2 += i (u0f - u0b), spin 3 += i (u1b - u1f)
    {{2, 1, 0}, {3, 1, 0}}, // t: spin 2 += u0b - u0f,     spin 3 += u1b - u1f
};

// Direction mu writes spins 0 and 1 and its two reconstruction spins: all
// four when those are 2 and 3.
constexpr bool reachesEverySpin(int mu) {
  return (3u | 1u << kRecon[mu][0].T | 1u << kRecon[mu][1].T) == 0xFu;
}

// Link word spreads (re, re) and (im, im) of each complex lane: the
// duplicating moves of AsmVec on a load, which the compiler folds into one
// duplicating load from memory, so no shuffle unit is used. The imaginary
// spread of a double word is the real spread of the same bytes shifted by
// one real; the last word of a link site takes the register form instead,
// so that no read runs past the site.
template <class R> struct Spread;
template <> struct Spread<double> {
  typedef AsmVec<double> A;
  typedef A::V V;
  static TESSEL_HOT V re(const V *w) { return A::dupRe(A::load(w)); }
  static TESSEL_HOT V im(const V *w, bool lastWord) {
    if (lastWord)
      return A::dupIm(A::load(w));
    else
      return A::dupRe(_mm256_loadu_pd(reinterpret_cast<const double *>(w) + 1));
  }
  static TESSEL_HOT V fmaddsub(V a, V b, V c) { return _mm256_fmaddsub_pd(a, b, c); }
};
template <> struct Spread<float> {
  typedef AsmVec<float> A;
  typedef A::V V;
  static TESSEL_HOT V re(const V *w) { return A::dupRe(A::load(w)); }
  static TESSEL_HOT V im(const V *w, bool) { return A::dupIm(A::load(w)); }
  static TESSEL_HOT V fmaddsub(V a, V b, V c) { return _mm256_fmaddsub_ps(a, b, c); }
};

// What one slice's legs read: per point a base address (a source spinor, or
// a halo half spinor) to which the slice's step is added, which points are
// local and which local points are lane-permuted, and the permute index of
// each permuted point.
template <class R> struct Legs {
  typedef typename AsmVec<R>::V V;
  const V *at[8];
  unsigned local, permuted;
  const int32_t *idx[8]; // vpermps index vectors (kExchange, kRotate*)
};

// Colour j of both half-spin components of the neighbour of point p:
// projected with index k and lane-permuted (perm) from the source spinor at
// sp, or read from the halo half spinor at sp.
template <class R, bool local, bool perm, int k>
TESSEL_HOT void neighbourColour(const typename AsmVec<R>::V *sp, const int32_t *idx, int j,
                                typename AsmVec<R>::V h[2]) {
  typedef AsmVec<R> A;
  typedef typename A::V V;
  for (int a = 0; a < 2; a++) {
    if (!local) {
      h[a] = A::load(sp + 3 * a + j);
      continue;
    }
    const ProjHalf P = kProj[k][a];
    const V s = A::load(sp + 3 * a + j);
    const V x = A::load(sp + 3 * P.src + j);
    if (P.im == 0)
      h[a] = P.sign > 0 ? A::add(s, x) : A::sub(s, x);
    else if (P.sign > 0)
      h[a] = A::addsub(s, A::swap(x)); // s + i x
    else
      h[a] = A::fmadd(A::swap(x), A::plusMinus(), s); // s - i x
    if (perm) h[a] = A::permute(h[a], loadIndex(idx));
  }
}

// u_a = W h_a for both half-spin components of the neighbour of point p
// (projection index k), W the colour matrix of link p (9 words, row-major).
// Colour by colour, h_j is made and used at once for the three rows, and
// each spread link word serves both components. With sh = swap(h),
// fmaddsub(im W, sh, c) adds (-Im W Im h, Im W Re h) to c and leaves its
// real part negated, fmaddsub(re W, h, c) adds (Re W Re h, Re W Im h) and
// restores it: starting from im W x sh_0 and alternating, each row's chain
// ends on the product in plain form.
template <class R, bool local, bool perm, int p, int k>
TESSEL_HOT void legProduct(const typename AsmVec<R>::V *sp, const int32_t *idx,
                           const typename AsmVec<R>::V *W, typename AsmVec<R>::V u[2][3]) {
  typedef AsmVec<R> A;
  typedef Spread<R> S;
  typedef typename A::V V;
  for (int j = 0; j < 3; j++) {
    V h[2], sh[2];
    neighbourColour<R, local, perm, k>(sp, idx, j, h);
    sh[0] = A::swap(h[0]);
    sh[1] = A::swap(h[1]);
    for (int r = 0; r < 3; r++) {
      const V *w = W + 3 * r + j;
      const V wi = S::im(w, p == 7 && r == 2 && j == 2);
      for (int a = 0; a < 2; a++)
        u[a][r] = j == 0 ? A::mul(wi, sh[a]) : S::fmaddsub(wi, sh[a], u[a][r]);
      const V wr = S::re(w);
      for (int a = 0; a < 2; a++) u[a][r] = S::fmaddsub(wr, h[a], u[a][r]);
    }
  }
}

// One leg: the kind of its neighbour chosen once, then the product.
template <class R, bool allLocal, unsigned permDirs, int p, int k>
TESSEL_HOT void leg(const Legs<R> &L, size_t stepBytes, const typename AsmVec<R>::V *links,
                    typename AsmVec<R>::V u[2][3]) {
  typedef typename AsmVec<R>::V V;
  const V *W = links + 9 * p;
  const V *sp = reinterpret_cast<const V *>(reinterpret_cast<const char *>(L.at[p]) + stepBytes);
  if (!allLocal && !(L.local >> p & 1))
    legProduct<R, false, false, p, k>(L.at[p], L.idx[p], W, u);
  else if ((permDirs >> (p & 3) & 1) && (L.permuted >> p & 1))
    legProduct<R, true, true, p, k>(sp, L.idx[p], W, u);
  else
    legProduct<R, true, false, p, k>(sp, L.idx[p], W, u);
}

// Direction mu (points mu and mu + 4) at one output site: for each
// component a, spin a receives u_f + u_b and spin T the difference (times i
// where the gamma matrix asks). The first direction assigns, the last one
// streams the finished spins to out; in between the sums live in acc.
template <class R, bool allLocal, unsigned permDirs, int mu, bool first, bool last>
TESSEL_HOT void direction(const Legs<R> &L, const typename AsmVec<R>::V *links, size_t stepBytes,
                          typename AsmVec<R>::V *acc, typename AsmVec<R>::V *out) {
  // The first direction's stores are the accumulator's only initial values,
  // and the last direction's streams the output's only writes: either must
  // reach all four spins (twelve vectors).
  static_assert(!(first || last) || reachesEverySpin(mu),
                "the first direction assigns and the last streams every spin");
  typedef AsmVec<R> A;
  typedef typename A::V V;
  V uf[2][3], ub[2][3];
  leg<R, allLocal, permDirs, mu, mu + 4>(L, stepBytes, links, uf);
  leg<R, allLocal, permDirs, mu + 4, mu>(L, stepBytes, links, ub);
  for (int a = 0; a < 2; a++) {
    const ReconHalf Rc = kRecon[mu][a];
    // Spin a, then spin T: the last direction streams each spin's three
    // vectors together, so that no more than two output lines are ever
    // partly written.
    for (int col = 0; col < 3; col++) {
      const V sum = A::add(uf[a][col], ub[a][col]);
      V *pa = acc + 3 * a + col;
      const V va = first ? sum : A::add(A::load(pa), sum);
      if (last)
        A::stream(out + 3 * a + col, va);
      else
        A::store(pa, va);
    }
    for (int col = 0; col < 3; col++) {
      const V d = Rc.rev ? A::sub(ub[a][col], uf[a][col]) : A::sub(uf[a][col], ub[a][col]);
      V *pt = acc + 3 * Rc.T + col;
      V vt;
      if (Rc.im)
        vt = A::addsub(first ? A::zero() : A::load(pt), A::swap(d)); // + i d
      else
        vt = first ? d : A::add(A::load(pt), d);
      if (last)
        A::stream(out + 3 * Rc.T + col, vt);
      else
        A::store(pt, vt);
    }
  }
}

// One output site (one slice): the four directions in order.
template <class R, bool allLocal, unsigned permDirs>
TESSEL_HOT void outputSite(const Legs<R> &L, const typename AsmVec<R>::V *links, size_t stepBytes,
                           typename AsmVec<R>::V *acc, typename AsmVec<R>::V *out) {
  direction<R, allLocal, permDirs, 0, true, false>(L, links, stepBytes, acc, out);
  direction<R, allLocal, permDirs, 1, false, false>(L, links, stepBytes, acc, out);
  direction<R, allLocal, permDirs, 2, false, false>(L, links, stepBytes, acc, out);
  direction<R, allLocal, permDirs, 3, false, true>(L, links, stepBytes, acc, out);
}

// The permute index of point p for an entry whose permute value is e
// (nonzero); false for a type the lane permute refuses. A permutation that
// moves nothing clears the point's bit instead.
template <class R> TESSEL_HOT bool legPermute(int type, unsigned e, int p, Legs<R> &L) {
  constexpr unsigned lanes = AsmVec<R>::lanes;
  const bool dbl = sizeof(R) == 8;
  const int32_t *table;
  bool identity;
  // As the generic kernel: a rotation adds the entry's slice to the type,
  // and the sum, not the type, decides how the lanes move.
  const int t = (type & RotateBit) ? type + static_cast<int>(e) : type;
  if (t & RotateBit) {
    const unsigned r = static_cast<unsigned>(t) % lanes;
    table = dbl ? kRotateD[r] : kRotateF[r];
    identity = r == 0;
  } else if (t >= 0 && t <= 3) {
    table = kExchange[t];
    identity = t == 3 || (dbl && t == 2);
  } else {
    return false;
  }
  if (!identity) {
    L.permuted |= 1u << p;
    L.idx[p] = table;
  }
  return true;
}

// Decodes the eight entries of one output site into legs, four entries at a
// time in vector registers (offsets to addresses, flags to masks); false
// when a permuted local leg has a type the lane permute refuses.
template <class R, class Entry>
TESSEL_HOT bool decode(const Entry *e, const int *types, const typename AsmVec<R>::V *in,
                       const typename AsmVec<R>::V *buf, Legs<R> &L) {
  static_assert(sizeof(Entry) == 16 && offsetof(Entry, _nbr_offset) == 0 &&
                    offsetof(Entry, _nbr_is_local) == 8 && offsetof(Entry, _nbr_permute) == 10,
                "entry: offset in word 0, local flag and permute in word 2 of 4");
  const __m256i *v = reinterpret_cast<const __m256i *>(e);
  const __m256i inBase = _mm256_set1_epi64x(static_cast<long long>(uintptr_t(in)));
  const __m256i bufBase = _mm256_set1_epi64x(static_cast<long long>(uintptr_t(buf)));
  const __m256i spinorBytes = _mm256_set1_epi64x(AsmVec<R>::spinorBytes);
  const __m256i halfBytes = _mm256_set1_epi64x(AsmVec<R>::halfSpinorBytes);
  const __m256i localBits = _mm256_set1_epi64x(0xFFFF);
  const __m256i permuteBits = _mm256_set1_epi64x(0xFFFF0000);
  const __m256i zero = _mm256_setzero_si256();
  unsigned halo = 0, flagged = 0;
  for (int q = 0; q < 2; q++) {
    const __m256i a = _mm256_loadu_si256(v + 2 * q), b = _mm256_loadu_si256(v + 2 * q + 1);
    // Quadwords in entry order 4q + (0, 1, 2, 3): word pair 0 and word pair 1.
    const __m256i words01 = _mm256_permute4x64_epi64(_mm256_unpacklo_epi64(a, b), 0xD8);
    const __m256i words23 = _mm256_permute4x64_epi64(_mm256_unpackhi_epi64(a, b), 0xD8);
    const __m256i isHalo = _mm256_cmpeq_epi64(_mm256_and_si256(words23, localBits), zero);
    const __m256i noPermute = _mm256_cmpeq_epi64(_mm256_and_si256(words23, permuteBits), zero);
    const __m256i local = _mm256_add_epi64(inBase, _mm256_mul_epu32(words01, spinorBytes));
    const __m256i fromBuf = _mm256_add_epi64(bufBase, _mm256_mul_epu32(words01, halfBytes));
    _mm256_storeu_si256(reinterpret_cast<__m256i *>(L.at + 4 * q),
                        _mm256_blendv_epi8(local, fromBuf, isHalo));
    halo |= static_cast<unsigned>(_mm256_movemask_pd(_mm256_castsi256_pd(isHalo))) << 4 * q;
    flagged |=
        static_cast<unsigned>(
            _mm256_movemask_pd(_mm256_castsi256_pd(_mm256_or_si256(isHalo, noPermute))) ^ 0xF)
        << 4 * q;
  }
  L.local = ~halo & 0xFF;
  L.permuted = 0;
  // Index vectors only for the legs that permute; the others are null.
  _mm256_storeu_si256(reinterpret_cast<__m256i *>(L.idx), zero);
  _mm256_storeu_si256(reinterpret_cast<__m256i *>(L.idx + 4), zero);
  for (int p = 0; flagged; p++, flagged >>= 1)
    if ((flagged & 1) && !legPermute<R>(types[p], e[p]._nbr_permute, p, L)) return false;
  return true;
}

// Prefetch policies (template option of the slice loops). Both prefetch
// the next link site and slice 0's entries of the site entriesAhead on.
enum : unsigned {
  NextLinks = 0, // that only: the source stays in the caches
  FarSites = 1,  // also the far neighbours, a few slices ahead
};
// A neighbour this far from the output site's own slot is far: along y, z
// and t on the lattices that leave the caches (along x it was read a
// moment ago).
constexpr size_t farNeighbourBytes = size_t(32) << 10;
// Slices between a far neighbour's prefetch and its use.
constexpr size_t farSlicesAhead = 4;
// Slice 0's entries of a site are 128 bytes every Ls x 128 of the table, a
// stride the hardware does not follow; read on entry to the site they would
// stall all its work, so each call prefetches those of the site
// entriesAhead on.
constexpr size_t entriesAhead = 3;

template <class Entry>
TESSEL_HOT void prefetchEntries(const Entry *entries, size_t entrySites, size_t k) {
  static_assert(8 * sizeof(Entry) == 128, "eight entries fill two lines");
  if (k < entrySites) {
    const char *e = reinterpret_cast<const char *>(entries + 8 * k);
    _mm_prefetch(e, _MM_HINT_T0);
    _mm_prefetch(e + 64, _MM_HINT_T0);
  }
}

// What one call prefetches while it runs: a link site (36 lines, spread
// over the slices) and, per slice, one slice of up to eight far neighbours
// of this site (far[0]) or, near its end, of the next one (far[1]).
struct Ahead {
  const char *links;     // null: none
  const char *far[2][8]; // slice-0 source address of each far neighbour
  int nfar[2];
};

// The prefetches of the slice at stepBytes (s x spinor bytes) of a site of
// endBytes (Ls x spinor bytes). A link site is six spinors long: each of
// the last six slices prefetches one sixth of the next link site with the
// non-temporal hint (it is read for Ls slices, then never again; fetched
// earlier it would leave L1 before use), a site of fewer than six slices
// the sixths it has no slice for on entry (prefetchFirst). With FarSites,
// slice s + farSlicesAhead of every far neighbour (six lines each) into L1:
// of this site while it has that slice, then slice s + farSlicesAhead - Ls
// of the next site's, never past its slices.
template <class R, unsigned Opt>
TESSEL_HOT void prefetchSlice(const Ahead &a, size_t stepBytes, size_t endBytes) {
  constexpr size_t spinorBytes = AsmVec<R>::spinorBytes;
  static_assert(6 * spinorBytes == 72 * sizeof(typename AsmVec<R>::V),
                "a link site is six spinors");
  const size_t sixth = stepBytes + 6 * spinorBytes - endBytes; // wraps before the last six
  if (a.links && sixth < 6 * spinorBytes)
    for (size_t l = 0; l < spinorBytes; l += 64) _mm_prefetch(a.links + sixth + l, _MM_HINT_NTA);
  if (Opt & FarSites) {
    const size_t t = stepBytes + farSlicesAhead * spinorBytes;
    const int next = t >= endBytes;
    const size_t at = next ? t - endBytes : t;
    if (at < endBytes)
      for (int q = 0; q < a.nfar[next]; q++)
        for (size_t l = 0; l < spinorBytes; l += 64)
          _mm_prefetch(a.far[next][q] + at + l, _MM_HINT_T0);
  }
}
template <class R> void prefetchFirst(const Ahead &a, int Ls) {
  constexpr size_t spinorBytes = AsmVec<R>::spinorBytes;
  if (a.links)
    for (size_t l = 0; l < static_cast<size_t>(6 - Ls) * spinorBytes; l += 64)
      _mm_prefetch(a.links + l, _MM_HINT_NTA);
}

// The far local neighbours of output site k (from its entries) into far;
// their count.
template <class R, class Entry>
TESSEL_HOT int farNeighbours(const typename AsmVec<R>::V *in, size_t inSites, const Entry *entries,
                             size_t k, int Ls, const char *far[8]) {
  constexpr size_t spinorBytes = AsmVec<R>::spinorBytes;
  int n = 0;
  for (int p = 0; p < 8; p++) {
    const Entry &E = entries[8 * k + p];
    const size_t o = E._nbr_offset;
    if (!E._nbr_is_local || o + Ls > inSites) continue;
    if ((o > k ? o - k : k - o) * spinorBytes < farNeighbourBytes) continue;
    far[n++] = reinterpret_cast<const char *>(in + 12 * o);
  }
  return n;
}

// The prefetch targets of the call for four-dimensional site u (output sites
// from k0): the next link site; with FarSites also the far local neighbours
// of this site's and the next site's slice 0. A site past the end of the
// field gives no target.
template <class R, class Entry, unsigned Opt>
TESSEL_HOT Ahead aheadOf(const typename AsmVec<R>::V *in, size_t inSites,
                         const typename AsmVec<R>::V *links, size_t linkSites, const Entry *entries,
                         size_t entrySites, size_t u, size_t k0, int Ls) {
  Ahead a{nullptr, {}, {0, 0}};
  if (u + 1 < linkSites) a.links = reinterpret_cast<const char *>(links + 72 * (u + 1));
  if (!(Opt & FarSites)) return a;
  a.nfar[0] = farNeighbours<R>(in, inSites, entries, k0, Ls, a.far[0]);
  const size_t k1 = k0 + static_cast<size_t>(Ls);
  if (k1 < entrySites) a.nfar[1] = farNeighbours<R>(in, inSites, entries, k1, Ls, a.far[1]);
  return a;
}

// The slices of a summarised site: one byte step, shared by the source
// neighbours and the output (both advance by one spinor per slice),
// addresses every slice.
template <class R, unsigned Opt, unsigned permDirs>
void uniformSlices(const Legs<R> &L, const typename AsmVec<R>::V *links, int Ls,
                   typename AsmVec<R>::V *out, const Ahead &ahead) {
  typedef AsmVec<R> A;
  typedef typename A::V V;
  constexpr size_t spinorBytes = A::spinorBytes;
  alignas(32) V acc[12];
  const Legs<R> here = L; // a local copy: its addresses can live in registers
  const size_t endBytes = static_cast<size_t>(Ls) * spinorBytes;
  for (int s = 0; s < Ls; s++) {
    // Opaque to the compiler, so that every address is base + step (one
    // register for all legs and the output) rather than one pointer per leg
    // advanced every slice.
    size_t stepBytes = static_cast<size_t>(s) * spinorBytes;
    __asm__("" : "+r"(stepBytes));
    prefetchSlice<R, Opt>(ahead, stepBytes, endBytes);
    V *o = reinterpret_cast<V *>(reinterpret_cast<char *>(out) + stepBytes);
    outputSite<R, true, permDirs>(here, links, stepBytes, acc, o);
  }
}

// The Ls slices of one four-dimensional site: summarised (all legs local,
// stepping by the slice: the summary byte, or Ls 1) decodes slice 0 and runs
// the slice loop of its permuted directions; otherwise every slice decodes
// its own entries. False (from slice `done` on) when a flagged local leg's
// permute type is refused.
template <class R, class Entry, unsigned Opt>
TESSEL_HOT bool siteSlices(const typename AsmVec<R>::V *in, const typename AsmVec<R>::V *buf,
                           const typename AsmVec<R>::V *links, const Entry *e, const int *types,
                           int Ls, bool summarised, typename AsmVec<R>::V *out, const Ahead &ahead,
                           int &done) {
  typedef AsmVec<R> A;
  typedef typename A::V V;
  alignas(32) V acc[12];
  Legs<R> L;
  done = 0;
  if (Ls < 6) prefetchFirst<R>(ahead, Ls);
  if (!decode<R, Entry>(e, types, in, buf, L)) return false;
  if (L.local == 0xFF && (summarised || Ls == 1)) {
    // Forms of the slice loop for no permuted direction, for each single
    // one, for z and t (the default split of four lanes) and for any set:
    // a form tests the permute flags of its own directions only.
    typedef void (*Slices)(const Legs<R> &, const V *, int, V *, const Ahead &);
    constexpr Slices any = uniformSlices<R, Opt, 15>, zt = uniformSlices<R, Opt, 12>;
    static constexpr Slices forms[16] = {uniformSlices<R, Opt, 0>,
                                         uniformSlices<R, Opt, 1>,
                                         uniformSlices<R, Opt, 2>,
                                         any,
                                         uniformSlices<R, Opt, 4>,
                                         any,
                                         any,
                                         any,
                                         uniformSlices<R, Opt, 8>,
                                         any,
                                         any,
                                         any,
                                         zt,
                                         any,
                                         any,
                                         any};
    forms[(L.permuted | L.permuted >> 4) & 0xF](L, links, Ls, out, ahead);
  } else {
    for (int s = 0; s < Ls; s++) {
      done = s;
      if (s > 0 && !decode<R, Entry>(e + 8 * s, types, in, buf, L)) return false;
      prefetchSlice<R, Opt>(ahead, static_cast<size_t>(s) * A::spinorBytes,
                            static_cast<size_t>(Ls) * A::spinorBytes);
      outputSite<R, false, 15>(L, links, 0, acc, out + 12 * s);
    }
  }
  done = Ls;
  return true;
}

// The call's four-dimensional sites with prefetch policy Opt. The slice
// summary covers runs of _slice_run sites: it serves calls whose slices are
// exactly such runs.
template <class R, unsigned Opt, class Stencil, class Generic>
void hoppingSites(const Stencil &st, const typename AsmVec<R>::V *in, size_t inSites,
                  const typename AsmVec<R>::V *buf, const typename AsmVec<R>::V *links,
                  size_t linkSites, typename AsmVec<R>::V *out, int sF, int sU, int Ls, int Nsite,
                  Generic generic) {
  typedef typename std::remove_reference<decltype(st._neighbours[0])>::type Entry;
  const Entry *entries = st._neighbours.data();
  const size_t entrySites = st._neighbours.size() / 8;
  const int *types = st._point_permute_type.data();
  const uint8_t *steps = st._slices_step.data();
  const size_t runs = st._slices_step.size();
  const bool runsAligned = st._slice_run == Ls && sF % Ls == 0;
  const size_t run0 = runsAligned ? static_cast<size_t>(sF) / static_cast<size_t>(Ls) : 0;
  for (int n = 0; n < Nsite; n++) {
    const size_t u = static_cast<size_t>(sU) + n;
    const size_t k0 = static_cast<size_t>(sF) + static_cast<size_t>(n) * Ls;
    const size_t run = run0 + n;
    const bool summarised = runsAligned && run < runs && steps[run];
    prefetchEntries(entries, entrySites, k0 + entriesAhead * static_cast<size_t>(Ls));
    const Ahead ahead =
        aheadOf<R, Entry, Opt>(in, inSites, links, linkSites, entries, entrySites, u, k0, Ls);
    int done;
    if (!siteSlices<R, Entry, Opt>(in, buf, links + 72 * u, entries + 8 * k0, types, Ls, summarised,
                                   out + 12 * k0, ahead, done))
      for (int s = done; s < Ls; s++) generic(static_cast<int>(k0) + s, static_cast<int>(u));
  }
}

#undef TESSEL_HOT

} // namespace

template <class Impl>
void WilsonKernels<Impl>::DiracOptAsmDhopSite(StencilImpl &st, DoubledGaugeField &U,
                                              HaloBuffer &buf, int sF, int sU, int Ls, int Nsite,
                                              const FermionField &in, FermionField &out) {
  if (Nsite <= 0 || Ls <= 0) return;
  typedef typename SiteSpinor::vector_type vector_type;
  typedef typename vector_type::scalar_type::value_type R;
  typedef typename AsmVec<R>::V V;
  static_assert(sizeof(vector_type) == sizeof(V), "one register per vector");
  static_assert(sizeof(SiteSpinor) == 12 * sizeof(V), "spinor: 4 spins x 3 colours");
  static_assert(sizeof(SiteHalfSpinor) == 6 * sizeof(V), "half spinor: 2 x 3 colours");
  static_assert(sizeof(typename DoubledGaugeField::vector_object) == 72 * sizeof(V),
                "doubled links: 8 colour matrices");

  // Off the hot path: only sites the optimised body cannot take come here.
  auto generic = [&](int f, int u) {
    OptimisedFallbackSites++;
    DiracOptGenericDhopSite(st, U, buf, f, u, in, out);
  };
  if (st._point_count != 8) {
    // Not the Wilson stencil's shape: the generic kernel handles it.
    forEachCallSite(sF, sU, Ls, Nsite, generic);
    return;
  }
  const V *inV = reinterpret_cast<const V *>(in._odata.data());
  const V *bufV = reinterpret_cast<const V *>(buf.data());
  const V *links = reinterpret_cast<const V *>(U._odata.data());
  V *outV = reinterpret_cast<V *>(out._odata.data());
  const size_t inSites = in._odata.size(), linkSites = U._odata.size();
  if (inSites * sizeof(SiteSpinor) >= WilsonKernelsStatic::OptimisedStreamingFieldBytes)
    hoppingSites<R, FarSites>(st, inV, inSites, bufV, links, linkSites, outV, sF, sU, Ls, Nsite,
                              generic);
  else
    hoppingSites<R, NextLinks>(st, inV, inSites, bufV, links, linkSites, outV, sF, sU, Ls, Nsite,
                               generic);
}

template void
WilsonKernels<WilsonImpl<vComplexF, 3>>::DiracOptAsmDhopSite(StencilImpl &, DoubledGaugeField &,
                                                             HaloBuffer &, int, int, int, int,
                                                             const FermionField &, FermionField &);
template void
WilsonKernels<WilsonImpl<vComplexD, 3>>::DiracOptAsmDhopSite(StencilImpl &, DoubledGaugeField &,
                                                             HaloBuffer &, int, int, int, int,
                                                             const FermionField &, FermionField &);

} // namespace QCD
} // namespace Tessel
