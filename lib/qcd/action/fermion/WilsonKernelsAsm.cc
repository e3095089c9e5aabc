// WilsonKernelsAsm.cc - the optimised entry of the forward site loop.
//
// Provides WilsonKernels<Impl>::DiracOptAsmDhopSite(st, U, buf, sF, sU, Ls,
// Nsite, in, out) for WilsonImpl<vComplexF,3> and WilsonImpl<vComplexD,3>:
//   for n < Nsite and s < Ls, output site k = sF + n*Ls + s receives the
//   forward hopping term at k with the links of site sU + n: the value the
//   generic kernel stores there, up to rounding (other order of summation,
//   fused multiply-adds in the colour sums). Reads the stencil's entries of
//   those sites (and, for prefetch addresses only, of the site after them)
//   and its permute types, the links, the halo buffer and the source; writes every listed output site whole with streaming stores and
//   never reads it; writes nothing else, and nothing for Nsite <= 0 or
//   Ls <= 0. A local neighbour is projected and then lane-permuted with the
//   stencil's type of its point (type + the entry's slice for a rotation)
//   when its entry asks; a halo neighbour is taken from buf as it stands.
//   Never calls the forward site loop (which hands its call straight here
//   while AsmOpt is set). A permute type the lane permute refuses sends the
//   call through the generic kernel, which reports it.
// The body reads the plain-Wilson site layout (spinor 12 vectors, half
// spinor 6, doubled-link site 72); policies with other sites specialise the
// member in their own sources.
//
// How: straight-line AVX2/FMA code on the raw site arrays, all inlined.
//   - One call covers Ls consecutive output sites that share one link site;
//     the link site (72 vectors) stays in L1 for all of them and the next
//     one is prefetched while they run. (A spread copy of the link site on
//     the stack, which would save the shuffles of h, measured slower: its
//     4.5 KiB of L1 cost more than the shuffles.)
//   - The two legs of one direction are taken together: per half-spin
//     component a, u_f = W_mu h_f and u_b = W_mu+4 h_b are formed, and their
//     sum goes to spin a, their difference (times i where the gamma matrix
//     asks) to spin 2 or 3. Half-spin component 0 of the four directions
//     comes first, then component 1: each neighbour is read half by half,
//     and spin 0 is complete (streamed out) after the first four terms.
//     The partial sums live in a small accumulator on the stack.
//   - Colour product, h spread: with hr = (re h, re h) and hi = (im h, im h)
//     per lane, tr = sum_j hr_j W_rj and ti = sum_j hi_j W_rj are two chains
//     of fused multiply-adds that read each link element once, and
//     u_r = addsub(tr, swap(ti)) (real part tr - Im W Im h, imaginary part
//     Im W Re h + Re W Im h).
//   - i x is an exchange of real and imaginary parts inside an addsub or a
//     fused multiply-add by (1, -1): exact, as the reference's forms.
//   - Every lane permute is one vpermps with an index vector chosen per
//     point from the stencil's permute type, applied only when the entry
//     asks for it.
//   - On a source field far larger than any last-level cache, the neighbours
//     that lie far off (half a megabyte and more) come from memory; their
//     lines are prefetched into L2 four slices ahead, running on into the
//     next site's first slices. On smaller fields they come from L3, where
//     the prefetches measured slower, so they are not issued.
#include "qcd/action/fermion/WilsonKernels.h"

#include <immintrin.h>

#include <algorithm>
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
  static constexpr size_t spinorBytes = 12 * sizeof(V); // one site of the source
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
  static constexpr size_t spinorBytes = 12 * sizeof(V); // one site of the source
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

// Lane permute of one point for this call.
struct PointPermute {
  __m256i idx;  // fixed permutation (types 0..3)
  int identity; // the fixed permutation moves nothing
  int rotate;   // RotateBit: the permutation is a rotation by type + slice
  int type;
};

template <class R, class Entry> struct SiteArrays {
  typedef typename AsmVec<R>::V V;
  const V *in;              // source spinors, 12 vectors each
  const V *buf;             // halo half spinors, 6 vectors each
  const V *links;           // the current link site, 72 vectors
  const PointPermute *perm; // per point
  const __m256i *rotation;  // per rotation count
};

// Half-spin component a of the neighbour of point p, projected with index k.
template <class R, class Entry, int k, int a>
TESSEL_HOT void neighbourHalf(const SiteArrays<R, Entry> &c, const Entry &E, int p,
                              typename AsmVec<R>::V h[3]) {
  typedef AsmVec<R> A;
  typedef typename A::V V;
  if (E._nbr_is_local) {
    constexpr ProjHalf P = kProj[k][a];
    const V *sp = c.in + 12 * static_cast<size_t>(E._nbr_offset);
    for (int col = 0; col < 3; col++) {
      const V s = A::load(sp + 3 * a + col);
      const V x = A::load(sp + 3 * P.src + col);
      if constexpr (P.im == 0)
        h[col] = P.sign > 0 ? A::add(s, x) : A::sub(s, x);
      else if constexpr (P.sign > 0)
        h[col] = A::addsub(s, A::swap(x)); // s + i x
      else
        h[col] = A::fmadd(A::swap(x), A::plusMinus(), s); // s - i x
    }
    if (E._nbr_permute) {
      const PointPermute &L = c.perm[p];
      __m256i idx = L.idx;
      int identity = L.identity;
      if (L.rotate) {
        const unsigned r = static_cast<unsigned>(L.type + E._nbr_permute) % A::lanes;
        idx = c.rotation[r];
        identity = (r == 0);
      }
      if (!identity)
        for (int col = 0; col < 3; col++)
          h[col] = A::permute(h[col], idx);
    }
  } else {
    const V *hp = c.buf + 6 * static_cast<size_t>(E._nbr_offset) + 3 * a;
    for (int col = 0; col < 3; col++)
      h[col] = A::load(hp + col);
  }
}

// u = W h for one colour vector, W row-major (9 vectors).
template <class R>
TESSEL_HOT void colourProduct(const typename AsmVec<R>::V *W, const typename AsmVec<R>::V h[3],
                              typename AsmVec<R>::V u[3]) {
  typedef AsmVec<R> A;
  typedef typename A::V V;
  const V r0 = A::dupRe(h[0]), r1 = A::dupRe(h[1]), r2 = A::dupRe(h[2]);
  const V i0 = A::dupIm(h[0]), i1 = A::dupIm(h[1]), i2 = A::dupIm(h[2]);
  for (int r = 0; r < 3; r++) {
    const V w0 = A::load(W + 3 * r), w1 = A::load(W + 3 * r + 1), w2 = A::load(W + 3 * r + 2);
    V tr = A::mul(r0, w0), ti = A::mul(i0, w0);
    tr = A::fmadd(r1, w1, tr);
    ti = A::fmadd(i1, w1, ti);
    tr = A::fmadd(r2, w2, tr);
    ti = A::fmadd(i2, w2, ti);
    u[r] = A::addsub(tr, A::swap(ti));
  }
}

// Half-spin component a of direction mu (legs mu and mu + 4) at one output
// site, into spin a and spin T of the accumulator: assign (first term of the
// spin) or add, then keep on the stack or, for the last term of the spin,
// stream to out.
template <class R, class Entry, int mu, int a, bool firstA, bool firstT, bool lastA, bool lastT>
TESSEL_HOT void halfTerm(const SiteArrays<R, Entry> &c, const Entry *e,
                         typename AsmVec<R>::V *acc, typename AsmVec<R>::V *out) {
  typedef AsmVec<R> A;
  typedef typename A::V V;
  constexpr ReconHalf Rc = kRecon[mu][a];
  V h[3], uf[3], ub[3];
  neighbourHalf<R, Entry, mu + 4, a>(c, e[mu], mu, h);
  colourProduct<R>(c.links + 9 * mu, h, uf);
  neighbourHalf<R, Entry, mu, a>(c, e[mu + 4], mu + 4, h);
  colourProduct<R>(c.links + 9 * (mu + 4), h, ub);
  for (int col = 0; col < 3; col++) {
    const V sum = A::add(uf[col], ub[col]);
    const V d = Rc.rev ? A::sub(ub[col], uf[col]) : A::sub(uf[col], ub[col]);
    V *pa = acc + 3 * a + col;
    V *pt = acc + 3 * Rc.T + col;
    const V va = firstA ? sum : A::add(A::load(pa), sum);
    V vt;
    if constexpr (Rc.im)
      vt = A::addsub(firstT ? A::zero() : A::load(pt), A::swap(d)); // + i d
    else
      vt = firstT ? d : A::add(A::load(pt), d);
    if constexpr (lastA)
      A::stream(out + 3 * a + col, va);
    else
      A::store(pa, va);
    if constexpr (lastT)
      A::stream(out + 3 * Rc.T + col, vt);
    else
      A::store(pt, vt);
  }
}

// One output site. Component 0: spin 0 from all four directions, spin 3
// from x and y, spin 2 from z and t; component 1: spin 1 from all four,
// spin 2 from x and y, spin 3 from z and t.
template <class R, class Entry>
TESSEL_HOT void outputSite(const SiteArrays<R, Entry> &c, const Entry *e,
                           typename AsmVec<R>::V *acc, typename AsmVec<R>::V *o) {
  static_assert(kRecon[0][0].T == 3 && kRecon[1][0].T == 3 && kRecon[2][0].T == 2 &&
                    kRecon[3][0].T == 2 && kRecon[0][1].T == 2 && kRecon[1][1].T == 2 &&
                    kRecon[2][1].T == 3 && kRecon[3][1].T == 3,
                "the order of terms below follows the reconstruction targets");
  halfTerm<R, Entry, 0, 0, true, true, false, false>(c, e, acc, o);
  halfTerm<R, Entry, 1, 0, false, false, false, false>(c, e, acc, o);
  halfTerm<R, Entry, 2, 0, false, true, false, false>(c, e, acc, o);
  halfTerm<R, Entry, 3, 0, false, false, true, false>(c, e, acc, o);
  halfTerm<R, Entry, 0, 1, true, false, false, false>(c, e, acc, o);
  halfTerm<R, Entry, 1, 1, false, false, false, true>(c, e, acc, o);
  halfTerm<R, Entry, 2, 1, false, false, false, false>(c, e, acc, o);
  halfTerm<R, Entry, 3, 1, false, false, true, true>(c, e, acc, o);
}

// Lane permutes of the eight points; false when a type is one the lane
// permute refuses.
template <class R>
bool pointPermutes(const int *types, int npoints, PointPermute perm[8], __m256i rotation[4]) {
  const bool dbl = sizeof(R) == 8;
  for (unsigned r = 0; r < AsmVec<R>::lanes; r++)
    rotation[r] = loadIndex(dbl ? kRotateD[r] : kRotateF[r]);
  for (int p = 0; p < 8; p++) {
    const int t = p < npoints ? types[p] : -1;
    PointPermute &L = perm[p];
    L.type = t;
    L.rotate = (t & RotateBit) != 0;
    if (!L.rotate && (t < 0 || t > 3))
      return false;
    const int fixed = L.rotate ? 3 : t;
    L.idx = loadIndex(kExchange[fixed]);
    L.identity = (fixed == 3) || (dbl && fixed == 2);
  }
  return true;
}

// Source fields from this size on take the far-neighbour prefetch; far
// means at least farNeighbourBytes away from the output site's own slot.
constexpr size_t farPrefetchFieldBytes = size_t(64) << 20;
constexpr size_t farNeighbourBytes = size_t(512) << 10;
constexpr int farPrefetchAhead = 4; // slices

// The byte addresses of the far local neighbours of five-dimensional site k
// (its slice-0 entries), at most eight; their count.
template <class R, class Entry>
int farNeighbours(const typename AsmVec<R>::V *in, const Entry *entries, size_t k,
                  uintptr_t far[8]) {
  constexpr size_t spinorBytes = AsmVec<R>::spinorBytes;
  int count = 0;
  for (int p = 0; p < 8; p++) {
    const Entry &E = entries[8 * k + p];
    if (!E._nbr_is_local)
      continue;
    const size_t o = E._nbr_offset;
    if ((o > k ? o - k : k - o) * spinorBytes < farNeighbourBytes)
      continue;
    far[count++] = reinterpret_cast<uintptr_t>(in) + o * spinorBytes;
  }
  return count;
}

template <class R, class Entry>
void hoppingSites(const typename AsmVec<R>::V *in, const typename AsmVec<R>::V *buf,
                  const typename AsmVec<R>::V *links, size_t linkSites, const Entry *entries,
                  size_t entrySites, const PointPermute perm[8], const __m256i rotation[4],
                  typename AsmVec<R>::V *out, int sF, int sU, int Ls, int Nsite, bool prefetchFar) {
  typedef AsmVec<R> A;
  typedef typename A::V V;
  constexpr size_t spinorBytes = A::spinorBytes;
  alignas(32) V acc[12];
  SiteArrays<R, Entry> c{in, buf, nullptr, perm, rotation};
  // The next link site (36 cache lines), a few lines per output site.
  const int linesPerSite = (36 + Ls - 1) / Ls;
  uintptr_t farHere[8], farNext[8];
  int nHere = 0, nNext = 0;
  for (int n = 0; n < Nsite; n++) {
    const size_t u = static_cast<size_t>(sU) + n;
    c.links = links + 72 * u;
    const char *next =
        u + 1 < linkSites ? reinterpret_cast<const char *>(links + 72 * (u + 1)) : nullptr;
    const size_t k0 = static_cast<size_t>(sF) + static_cast<size_t>(n) * Ls;
    if (prefetchFar) {
      // The next site's far neighbours of the previous n are this site's.
      if (n == 0)
        nHere = farNeighbours<R, Entry>(in, entries, k0, farHere);
      else
        std::copy(farNext, farNext + (nHere = nNext), farHere);
      nNext = k0 + Ls < entrySites ? farNeighbours<R, Entry>(in, entries, k0 + Ls, farNext) : 0;
    }
    for (int s = 0; s < Ls; s++) {
      const size_t k = k0 + s;
      if (next)
        for (int l = s * linesPerSite, end = l + linesPerSite; l < end && l < 36; l++)
          _mm_prefetch(next + 64 * l, _MM_HINT_T0);
      if (prefetchFar) {
        const int t = s + farPrefetchAhead;
        const uintptr_t *far = t < Ls ? farHere : farNext;
        const int count = t < Ls ? nHere : nNext;
        const size_t slot = static_cast<size_t>(t < Ls ? t : t - Ls) * spinorBytes;
        for (int q = 0; q < count; q++)
          for (size_t l = 0; l < spinorBytes; l += 64)
            _mm_prefetch(reinterpret_cast<const char *>(far[q] + slot + l), _MM_HINT_T1);
      }
      outputSite<R, Entry>(c, entries + 8 * k, acc, out + 12 * k);
    }
  }
}

#undef TESSEL_HOT

} // namespace

template <class Impl>
void WilsonKernels<Impl>::DiracOptAsmDhopSite(StencilImpl &st, DoubledGaugeField &U,
                                              HaloBuffer &buf, int sF, int sU, int Ls, int Nsite,
                                              const FermionField &in, FermionField &out) {
  if (Nsite <= 0 || Ls <= 0)
    return;
  typedef typename SiteSpinor::vector_type vector_type;
  typedef typename vector_type::scalar_type::value_type R;
  typedef typename AsmVec<R>::V V;
  static_assert(sizeof(vector_type) == sizeof(V), "one register per vector");
  static_assert(sizeof(SiteSpinor) == 12 * sizeof(V), "spinor: 4 spins x 3 colours");
  static_assert(sizeof(SiteHalfSpinor) == 6 * sizeof(V), "half spinor: 2 x 3 colours");
  static_assert(sizeof(typename DoubledGaugeField::vector_object) == 72 * sizeof(V),
                "doubled links: 8 colour matrices");
  typedef typename std::remove_reference<decltype(st._neighbours[0])>::type Entry;

  PointPermute perm[8];
  __m256i rotation[4];
  if (st._point_count != 8 ||
      !pointPermutes<R>(st._point_permute_type.data(), st._point_count, perm, rotation)) {
    // Not the Wilson stencil's shape, or a permute type the lane permute
    // refuses: the generic kernel handles (and reports) it.
    forEachCallSite(sF, sU, Ls, Nsite, [&](int f, int u) {
      DiracOptGenericDhopSite(st, U, buf, f, u, in, out);
    });
    return;
  }
  const bool prefetchFar = in._odata.size() * sizeof(SiteSpinor) >= farPrefetchFieldBytes;
  hoppingSites<R, Entry>(
      reinterpret_cast<const V *>(in._odata.data()), reinterpret_cast<const V *>(buf.data()),
      reinterpret_cast<const V *>(U._odata.data()), U._odata.size(), st._neighbours.data(),
      st._neighbours.size() / 8, perm, rotation, reinterpret_cast<V *>(out._odata.data()), sF, sU,
      Ls, Nsite, prefetchFar);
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
