// Zolotarev.cc - Higham and Zolotarev rational approximations (see Zolotarev.h).
//
// File-local parts:
//   AGM(a, b, s)            recursive arithmetic-geometric mean with the
//                           descending Landen transformation of s; returns
//                           sn(U) for the modulus whose complement is the first
//                           b and leaves K and F behind (shared statics).
//   elliptic(u, m)          sn, cn and dn at u for parameter m through AGM.
//   construct_partfrac(z)   fills pfCoeffs from the roots and normalisation.
//   construct_contfrac(z)   fills cfCoeffs by repeated polynomial division,
//                           through the mutually recursive contfrac_A and
//                           contfrac_B, which append one coefficient each.
//   finish(z)               builds both expansions and returns an exactly
//                           sized copy of the work record, releasing it.
//
// Every operation and its order of evaluation is fixed: the results are
// reproducible to the last bit, and the Cayley coefficients depend on them.
#include "algorithms/approx/Zolotarev.h"

#include <cmath>
#include <cstdlib>
#include <cstring>

#include "Assert.h"

namespace Tessel {
namespace Approx {

namespace {

// The work record has the layout of the result record.
using izd = zolotarev_data;

constexpr double pi = 3.141592653589793;

// State of the elliptic-function evaluation: the argument being evaluated,
// and the complete and incomplete integrals left by the last AGM recursion.
// Shared by zolotarev and AGM, hence not re-entrant.
double U = 0;
double K = 0;
double F = 0;

// Allocation of `count` doubles; a request for none may yield null.
double *allocDoubles(int count) {
  tessel_assert(count >= 0);
  double *p = static_cast<double *>(std::malloc(sizeof(double) * static_cast<size_t>(count)));
  tessel_assert(p != nullptr || count == 0);
  return p;
}

izd *allocRecord() {
  izd *z = static_cast<izd *>(std::malloc(sizeof(izd)));
  tessel_assert(z != nullptr);
  std::memset(z, 0, sizeof(izd));
  return z;
}

double *copyDoubles(const double *src, int count) {
  double *dst = allocDoubles(count);
  if (count > 0) std::memcpy(dst, src, sizeof(double) * static_cast<size_t>(count));
  return dst;
}

void freeArrays(izd *z) {
  std::free(z->numRoots);
  std::free(z->denRoots);
  std::free(z->pfCoeffs);
  std::free(z->cfCoeffs);
  std::free(z->weights);
}

// Step shared by both producers: kind, epsilon, order, counts and degrees,
// and the two root arrays (the numerator one with a spare entry).
izd *startRecord(double epsilon, int n, int kind) {
  izd *z = allocRecord();
  const int dd = n / 2;
  const int dn = dd + (n % 2) - 1;
  z->approxKind = kind;
  z->epsilon = epsilon;
  z->n = n;
  z->denRootCount = dd;
  z->numRootCount = dn;
  z->pfCount = dd + kind + 1;
  z->cfCount = 2 * dd + 1 + kind;
  z->denDegree = 2 * dd;
  z->numDegree = 2 * dn + 1;
  z->numRoots = allocDoubles(dn + 1);
  z->denRoots = allocDoubles(dd);
  return z;
}

double AGM(double a, double b, double s) {
  static double pb = -1.0;
  // A NaN mean never passes the convergence test below: refuse it rather
  // than recurse until the stack runs out.
  tessel_assert(!std::isnan(b));
  if (b <= pb) {
    // The geometric mean no longer grows: the recursion has converged.
    pb = -1.0;
    F = std::asin(s) / a;
    K = pi / (a + a);
    return std::sin(a * U);
  }
  pb = b;
  const double c = a - b;
  const double d = a + b;
  double sNext;
  if (1 + c * c == 1)
    sNext = d * (s * 0.5) / a;
  else
    sNext = (a - std::sqrt(a * a - d * (c * (s * s)))) / (c * s);
  const double r = AGM(d * 0.5, std::sqrt(a * b), sNext);
  return (a + a) * r / (r * (r * c) + d);
}

struct Jacobi {
  double sn, cn, dn;
};

// sn, cn and dn at u for parameter m; leaves K for m in the statics.
Jacobi elliptic(double u, double m) {
  U = u;
  Jacobi e;
  e.sn = AGM(1.0, std::sqrt(1 - m), u);
  // At u = K (reached for even orders) sn can round to just above 1; the
  // clamp gives cn = 0 there instead of a NaN that would poison every root.
  e.cn = std::sqrt(std::fmax(0.0, 1 - e.sn * e.sn));
  e.dn = std::sqrt(std::fmax(0.0, 1 - e.sn * (m * e.sn)));
  return e;
}

// Square of cn/sn; the sign of cn does not matter.
double cotSquared(const Jacobi &e) {
  const double r = e.cn / e.sn;
  return r * r;
}

void construct_partfrac(izd *z) {
  const double A = z->normalisation;
  const double *a = z->numRoots;
  const double *p = z->denRoots;
  const int dn = z->numRootCount;
  const int dd = z->denRootCount;
  const int kind = z->approxKind;

  z->pfCount = dd + kind + 1;
  double *pf = allocDoubles(z->pfCount);
  z->pfCoeffs = pf;

  // Residues of R at its poles.
  for (int i = 0; i < dd; i++) {
    double v = A;
    for (int j = 0; j < dd; j++) {
      const double e = (j < dn) ? p[i] - a[j] : 1;
      const double f = (j != i) ? p[i] - p[j] : 1;
      v = v * (e / f);
    }
    pf[i] = v;
  }
  // Kind 1 expands R(y)/y: residue at 0 and the poles divided by them.
  if (kind == 1) {
    double v = A * ((dn > dd) ? -a[dd] : 1);
    for (int i = 0; i < dd; i++) {
      v = v * (a[i] / p[i]);
      if (dn > dd)
        pf[i] = ((p[i] - a[dd]) / p[i]) * pf[i];
      else
        pf[i] = (1 / p[i]) * pf[i];
    }
    pf[dd] = v;
  }
  pf[dd + kind] = (dd + kind == dn) ? A : 0;
}

// poly (degree g, at least g + 2 entries) times (y - r).
void multiplyByLinear(double *poly, int g, double r) {
  poly[g + 1] = poly[g];
  for (int e = g; e >= 1; e--) poly[e] = poly[e - 1] - r * poly[e];
  poly[0] = -(r * poly[0]);
}

double *contfrac_B(double *out, double *R, double *S, double *T, int i, int j);

double *contfrac_A(double *out, double *R, double *S, double *T, int i, int j) {
  const double x = (i == j) ? 0 : R[i] / S[j];
  T[0] = R[0];
  for (int k = 1; k <= i; k++) T[k] = R[k] - x * S[k - 1];
  out = contfrac_B(out, S, T, R, j, j);
  *out++ = x;
  return out;
}

double *contfrac_B(double *out, double *R, double *S, double *T, int i, int j) {
  const double x = (i == j) ? R[i] / S[i] : 0;
  if (j > 0) {
    for (int k = 0; k < j; k++) T[k] = R[k] - x * S[k];
    out = contfrac_A(out, S, T, R, j, j - 1);
  }
  *out++ = x;
  return out;
}

void construct_contfrac(izd *z) {
  const double A = z->normalisation;
  const double *a = z->numRoots;
  const double *p = z->denRoots;
  const int dn = z->numRootCount;
  const int dd = z->denRootCount;
  const int kind = z->approxKind;

  z->cfCount = 2 * dd + 1 + kind;
  z->cfCoeffs = allocDoubles(z->cfCount);
  double *out = z->cfCoeffs;

  // Coefficients (entry k multiplies y^k) of numerator and denominator.
  double *P = allocDoubles(dn + 2);
  double *Q = allocDoubles(dd + 2);
  P[0] = A;
  for (int j = 0; j < dn; j++) multiplyByLinear(P, j, a[j]);
  Q[0] = 1;
  for (int i = 0; i < dd; i++) multiplyByLinear(Q, i, p[i]);

  double *X = allocDoubles(((dn > dd) ? dn : dd) + 1);

  if (kind == 1) {
    const double w = (dn != dd) ? P[dn] / Q[dd] : 0;
    X[0] = P[0];
    for (int l = 1; l <= dn; l++) X[l] = P[l] - w * Q[l - 1];
    const double D = Q[dd] / X[dd];
    if (dd > 0) {
      for (int l = 0; l < dd; l++) P[l] = Q[l] - D * X[l];
      out = contfrac_A(out, X, P, Q, dd, dd - 1);
    }
    *out++ = D;
    *out++ = w;
  } else {
    const double w = (dn == dd) ? P[dn] / Q[dn] : 0;
    if (dd > 0) {
      for (int l = 0; l < dd; l++) X[l] = P[l] - w * Q[l];
      const double D = Q[dd] / X[dd - 1];
      P[0] = Q[0];
      for (int l = 1; l <= dd; l++) P[l] = Q[l] - D * X[l - 1];
      out = contfrac_B(out, X, P, Q, dd - 1, dd - 1);
      *out++ = D;
    }
    *out++ = w;
  }

  std::free(P);
  std::free(Q);
  std::free(X);
}

// Both expansions, then an exactly sized copy; the work record is released.
zolotarev_data *finish(izd *work) {
  construct_partfrac(work);
  construct_contfrac(work);

  zolotarev_data *z = allocRecord();
  *z = *work;
  z->numRoots = copyDoubles(work->numRoots, work->numRootCount);
  z->denRoots = copyDoubles(work->denRoots, work->denRootCount);
  z->pfCoeffs = copyDoubles(work->pfCoeffs, work->pfCount);
  z->cfCoeffs = copyDoubles(work->cfCoeffs, work->cfCount);
  z->weights = copyDoubles(work->weights, work->n);

  freeArrays(work);
  std::free(work);
  return z;
}

void checkArguments(double epsilon, int n) {
  tessel_assert(n >= 1);
  tessel_assert(epsilon > 0 && epsilon <= 1);
}

} // namespace

zolotarev_data *higham(double epsilon, int n) {
  checkArguments(epsilon, n);
  izd *z = startRecord(epsilon, n, 0);
  const int dd = z->denRootCount;
  const int dn = z->numRootCount;

  const double A = (n % 2 == 0) ? static_cast<double>(n) : 1.0 / n;
  double c = A * epsilon;
  if (n >= 2) {
    const double q = pi / n;
    const double e2 = epsilon * epsilon;
    for (int i = 0; i < dd; i++) {
      double g;
      if (n - 2 * i - 2 != 0) {
        g = std::tan((i + 1) * q);
        z->numRoots[dn - 1 - i] = -(g * g);
        c = c * (g * g + e2);
      }
      g = std::tan(q * (i + 0.5));
      z->denRoots[dd - 1 - i] = -(g * g);
      c = c / (g * g + e2);
    }
  }

  z->weights = allocDoubles(n);
  for (int i = 0; i < n; i++) z->weights[i] = 1.0;

  z->normalisation = A;
  z->maxError = 1 - c;
  return finish(z);
}

zolotarev_data *zolotarev(double epsilon, int n, int type) {
  checkArguments(epsilon, n);
  tessel_assert(type == 0 || type == 1);
  izd *z = startRecord(epsilon, n, type);
  const int dd = z->denRootCount;
  const int dn = z->numRootCount;

  const double e2 = epsilon * epsilon;
  const double k = std::sqrt(1 - e2);
  const double m = k * k;

  elliptic(0, m); // sets K only
  const double twoK = K + K;
  const double h = twoK / n;

  double W = 1 / epsilon;
  const double d1 = elliptic(h * 0.5, m).dn;
  double L = 1 / d1;
  double t = 1;

  for (int i = 0; i < dd; i++) {
    const bool hasNumRoot = (n - 2 * i - 2 != 0);
    const double c1 = cotSquared(elliptic((i + 1) * h, m));
    if (hasNumRoot) z->numRoots[dn - 1 - i] = e2 / (-c1);
    const double c2 = cotSquared(elliptic((i + 0.5) * h, m));
    z->denRoots[dd - 1 - i] = e2 / (-c2);
    const double N = hasNumRoot ? -c1 : -e2;
    const double id1 = 1 / d1;
    t = t * ((1 + c1) / (1 + c2));
    W = W * ((N * (1 + c2)) / ((1 + c1) * (-c2)));
    L = L * ((1 + c1 * (id1 * id1)) / (1 + c2 * (id1 * id1)));
  }

  const double lambda = L / t;
  z->normalisation = (2 / (lambda + 1)) * W;
  z->maxError = (lambda - 1) / (lambda + 1);

  // Phase of the slice weights: the incomplete integral F for the modulus
  // sqrt(1 - 1/lambda^2) at the amplitude whose sine is z.
  const double il = 1 / lambda;
  const double s =
      (type == 1) ? (il + 3) / ((il + 1) * 4) : (il * 3 + 1) / ((il + 1) * ((il + 1) * (il + 1)));
  const double zs = std::sqrt(s);
  // When the error is below rounding, lambda can round below 1: the modulus
  // is then 0 (not a NaN that would stall the mean).
  const double k2 = std::sqrt(std::fmax(0.0, 1 - il * il));
  U = zs;
  AGM(1.0, std::sqrt(1 - k2 * k2), zs);
  // Every evaluation below overwrites F, so the phase is taken once here.
  const double phase = F;

  z->weights = allocDoubles(n);
  for (int i = 0; i < n; i++) {
    const double u = (i * twoK) / n + t * phase;
    z->weights[i] = epsilon / elliptic(u, m).dn;
  }

  if (type == 1) {
    z->normalisation = (1 - z->maxError * z->maxError) / z->normalisation;
    double *roots = z->numRoots;
    z->numRoots = z->denRoots;
    z->denRoots = roots;
    int count = z->numRootCount;
    z->numRootCount = z->denRootCount;
    z->denRootCount = count;
    int degree = z->numDegree;
    z->numDegree = z->denDegree;
    z->denDegree = degree;
  }
  return finish(z);
}

void zolotarev_free(zolotarev_data *zdata) {
  freeArrays(zdata);
  std::free(zdata);
}

} // namespace Approx
} // namespace Tessel
