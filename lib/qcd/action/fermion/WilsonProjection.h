// WilsonProjection.h - spin projection and reconstruction of the Wilson legs,
// shared by the halo compressor and every hopping kernel.
//
// Index k = 0..7: k < 4 is the projection with 1 + Gamma of direction k
// (x, y, z, t), k >= 4 with 1 - Gamma of direction k - 4. The hopping term
// projects point p with k = (p + 4) % 8, its adjoint with k = p.
//
// Projection (s0..s3 the spin components, h0, h1 the result):
//   k : h0          h1              k : h0          h1
//   0 : s0 + i s3   s1 + i s2       4 : s0 - i s3   s1 - i s2
//   1 : s0 - s3     s1 + s2         5 : s0 + s3     s1 - s2
//   2 : s0 + i s2   s1 - i s3       6 : s0 - i s2   s1 + i s3
//   3 : s0 + s2     s1 + s3         7 : s0 - s2     s1 - s3
// Reconstruction (u0, u1 the link-multiplied half spinor; A0 = u0, A1 = u1):
//   k : A2      A3              k : A2      A3
//   0 : -i u1   -i u0           4 : +i u1   +i u0
//   1 : +u1     -u0             5 : -u1     +u0
//   2 : -i u0   +i u1           6 : +i u0   -i u1
//   3 : +u0     +u1             7 : -u0     -u1
// Projection k followed by reconstruction k is (1 +- Gamma) of row k.
//
// Exact forms (they fix the rounding and the sign of zeros): a projected or
// accumulated +-i x is the sum or difference with mulByI(x); an assigned +i u
// is mulByI(u), -i u is mulByMinusI(u), -u is the negation (0 - u). Every
// result component costs one rounded addition at most.
//
// Provides (namespace Tessel::QCD), on spin vectors of colour vectors
// (iVector<iVector<V, Nc>, 4> and iVector<iVector<V, Nc>, 2>), on their
// iScalar wrappers (single-flavour sites) and on flavour vectors of them
// (two-flavour sites, flavour by flavour with the same index):
//   spProj<k>(h, s)          h = projection k of s
//   spReconAssign<k>(A, u)   A = reconstruction k of u (the first leg)
//   spReconAccum<k>(A, u)    A = A + reconstruction k of u (the later legs)
//   spProjSelect(k, h, s), spReconAssignSelect(k, A, u),
//   spReconAccumSelect(k, A, u)
//       the same with a run-time index, one eight-way choice per call; return
//       false, writing nothing, when k lies outside 0..7.
#pragma once

#include "tensors/Tensors.h"

namespace Tessel {
namespace QCD {

namespace WilsonProjectionTables {
// One result component: base + sign * (i if im) * term.
struct Term {
  int partner; // spin index of the term
  int sign;    // +1 or -1
  int im;      // 1: the term is multiplied by i
};
struct Row {
  Term first;
  Term second;
};
// Projection row k: h0 = s0 (+) first, h1 = s1 (+) second.
constexpr Row proj[8] = {
    {{3, +1, 1}, {2, +1, 1}}, {{3, -1, 0}, {2, +1, 0}}, {{2, +1, 1}, {3, -1, 1}},
    {{2, +1, 0}, {3, +1, 0}}, {{3, -1, 1}, {2, -1, 1}}, {{3, +1, 0}, {2, -1, 0}},
    {{2, -1, 1}, {3, +1, 1}}, {{2, -1, 0}, {3, -1, 0}},
};
// Reconstruction row k: A2 = first, A3 = second (partner: half-spin index).
constexpr Row recon[8] = {
    {{1, -1, 1}, {0, -1, 1}}, {{1, +1, 0}, {0, -1, 0}}, {{0, -1, 1}, {1, +1, 1}},
    {{0, +1, 0}, {1, +1, 0}}, {{1, +1, 1}, {0, +1, 1}}, {{1, -1, 0}, {0, +1, 0}},
    {{0, +1, 1}, {1, -1, 1}}, {{0, -1, 0}, {1, -1, 0}},
};

// a (+) sign * (i if im) * x, as a sum or difference.
template <int sign, int im, class V> inline V addTerm(const V &a, const V &x) {
  if constexpr (im) {
    if constexpr (sign > 0)
      return a + mulByI(x);
    else
      return a - mulByI(x);
  } else {
    if constexpr (sign > 0)
      return a + x;
    else
      return a - x;
  }
}

// sign * (i if im) * x on its own.
template <int sign, int im, class V> inline V term(const V &x) {
  if constexpr (im) {
    if constexpr (sign > 0)
      return mulByI(x);
    else
      return mulByMinusI(x);
  } else {
    if constexpr (sign > 0)
      return x;
    else
      return -x;
  }
}
} // namespace WilsonProjectionTables

// ---- spin level -----------------------------------------------------------

template <int k, class V, int Nc>
inline void spProj(iVector<iVector<V, Nc>, 2> &h, const iVector<iVector<V, Nc>, 4> &s) {
  using namespace WilsonProjectionTables;
  constexpr Term a = proj[k].first;
  constexpr Term b = proj[k].second;
  for (int c = 0; c < Nc; c++) {
    h._internal[0]._internal[c] =
        addTerm<a.sign, a.im>(s._internal[0]._internal[c], s._internal[a.partner]._internal[c]);
    h._internal[1]._internal[c] =
        addTerm<b.sign, b.im>(s._internal[1]._internal[c], s._internal[b.partner]._internal[c]);
  }
}

template <int k, class V, int Nc>
inline void spReconAssign(iVector<iVector<V, Nc>, 4> &A, const iVector<iVector<V, Nc>, 2> &u) {
  using namespace WilsonProjectionTables;
  constexpr Term a = recon[k].first;
  constexpr Term b = recon[k].second;
  for (int c = 0; c < Nc; c++) {
    A._internal[0]._internal[c] = u._internal[0]._internal[c];
    A._internal[1]._internal[c] = u._internal[1]._internal[c];
    A._internal[2]._internal[c] = term<a.sign, a.im>(u._internal[a.partner]._internal[c]);
    A._internal[3]._internal[c] = term<b.sign, b.im>(u._internal[b.partner]._internal[c]);
  }
}

template <int k, class V, int Nc>
inline void spReconAccum(iVector<iVector<V, Nc>, 4> &A, const iVector<iVector<V, Nc>, 2> &u) {
  using namespace WilsonProjectionTables;
  constexpr Term a = recon[k].first;
  constexpr Term b = recon[k].second;
  for (int c = 0; c < Nc; c++) {
    A._internal[0]._internal[c] = A._internal[0]._internal[c] + u._internal[0]._internal[c];
    A._internal[1]._internal[c] = A._internal[1]._internal[c] + u._internal[1]._internal[c];
    A._internal[2]._internal[c] =
        addTerm<a.sign, a.im>(A._internal[2]._internal[c], u._internal[a.partner]._internal[c]);
    A._internal[3]._internal[c] =
        addTerm<b.sign, b.im>(A._internal[3]._internal[c], u._internal[b.partner]._internal[c]);
  }
}

// ---- site level: iScalar (one flavour) and flavour vectors ----------------

template <int k, class H, class S> inline void spProj(iScalar<H> &h, const iScalar<S> &s) {
  spProj<k>(h._internal, s._internal);
}
template <int k, class H, class S, int Nf>
inline void spProj(iVector<H, Nf> &h, const iVector<S, Nf> &s) {
  for (int f = 0; f < Nf; f++) spProj<k>(h._internal[f], s._internal[f]);
}

template <int k, class S, class H> inline void spReconAssign(iScalar<S> &A, const iScalar<H> &u) {
  spReconAssign<k>(A._internal, u._internal);
}
template <int k, class S, class H, int Nf>
inline void spReconAssign(iVector<S, Nf> &A, const iVector<H, Nf> &u) {
  for (int f = 0; f < Nf; f++) spReconAssign<k>(A._internal[f], u._internal[f]);
}

template <int k, class S, class H> inline void spReconAccum(iScalar<S> &A, const iScalar<H> &u) {
  spReconAccum<k>(A._internal, u._internal);
}
template <int k, class S, class H, int Nf>
inline void spReconAccum(iVector<S, Nf> &A, const iVector<H, Nf> &u) {
  for (int f = 0; f < Nf; f++) spReconAccum<k>(A._internal[f], u._internal[f]);
}

// ---- run-time index -------------------------------------------------------

template <class H, class S> inline bool spProjSelect(int k, H &h, const S &s) {
  switch (k) {
  case 0:
    spProj<0>(h, s);
    return true;
  case 1:
    spProj<1>(h, s);
    return true;
  case 2:
    spProj<2>(h, s);
    return true;
  case 3:
    spProj<3>(h, s);
    return true;
  case 4:
    spProj<4>(h, s);
    return true;
  case 5:
    spProj<5>(h, s);
    return true;
  case 6:
    spProj<6>(h, s);
    return true;
  case 7:
    spProj<7>(h, s);
    return true;
  default:
    return false;
  }
}

template <class S, class H> inline bool spReconAssignSelect(int k, S &A, const H &u) {
  switch (k) {
  case 0:
    spReconAssign<0>(A, u);
    return true;
  case 1:
    spReconAssign<1>(A, u);
    return true;
  case 2:
    spReconAssign<2>(A, u);
    return true;
  case 3:
    spReconAssign<3>(A, u);
    return true;
  case 4:
    spReconAssign<4>(A, u);
    return true;
  case 5:
    spReconAssign<5>(A, u);
    return true;
  case 6:
    spReconAssign<6>(A, u);
    return true;
  case 7:
    spReconAssign<7>(A, u);
    return true;
  default:
    return false;
  }
}

template <class S, class H> inline bool spReconAccumSelect(int k, S &A, const H &u) {
  switch (k) {
  case 0:
    spReconAccum<0>(A, u);
    return true;
  case 1:
    spReconAccum<1>(A, u);
    return true;
  case 2:
    spReconAccum<2>(A, u);
    return true;
  case 3:
    spReconAccum<3>(A, u);
    return true;
  case 4:
    spReconAccum<4>(A, u);
    return true;
  case 5:
    spReconAccum<5>(A, u);
    return true;
  case 6:
    spReconAccum<6>(A, u);
    return true;
  case 7:
    spReconAccum<7>(A, u);
    return true;
  default:
    return false;
  }
}

} // namespace QCD
} // namespace Tessel
