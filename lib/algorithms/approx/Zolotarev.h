// Zolotarev.h - rational approximations of the inverse square root.
//
// Provides, in namespace Tessel::Approx:
//   zolotarev_data
//       The result record. It describes
//         R(y) = normalisation * prod_{j<numRootCount} (y - numRoots[j])
//                              / prod_{i<denRootCount} (y - denRoots[i])
//       together with the same function in partial-fraction form (pfCoeffs)
//       and in continued-fraction form (cfCoeffs, innermost coefficient
//       first), the per-slice weights of the fifth dimension and the error
//       bound over y in [epsilon^2, 1]. Every array is malloc'ed with exactly
//       its count of entries; the caller owns the record.
//         approxKind 0: R approximates 1/sqrt(y),
//                       R(y) = pf[dd] + sum_{i<dd} pf[i] / (y - denRoots[i]),
//                       R(y) = b0 + 1/(b1 y + 1/(b2 + 1/(b3 y + ...))).
//         approxKind 1: R approximates sqrt(y),
//                       R(y)/y = pf[dd+1] + pf[dd]/y + sum_{i<dd} pf[i]/(y - denRoots[i]),
//                       R(y) = b0 y + 1/(b1 + 1/(b2 y + 1/(b3 + ...))).
//       Here dd = denRootCount and b0, b1, ... are cfCoeffs read from the
//       last entry backwards.
//   higham(epsilon, n)
//       Kind-0 record of order n whose sign function x R(x^2) is
//       tanh(n artanh x); all n weights are 1. maxError is 1 - epsilon
//       R(epsilon^2). Requires n >= 1 and 0 < epsilon <= 1.
//       Touches no shared state.
//   zolotarev(epsilon, n, type)
//       Optimal (equal-ripple) record of order n and kind `type` (0 or 1) on
//       [epsilon^2, 1]; the weights come from Jacobi elliptic functions.
//       Kind 0: |R(y) sqrt(y) - 1| <= maxError; kind 1: |R(y)/sqrt(y) - 1|
//       <= maxError. Requires n >= 1, 0 < epsilon <= 1 and type 0 or 1.
//       Not re-entrant: the elliptic-function evaluation keeps its state in
//       file statics, so two calls must never overlap.
//   zolotarev_free(zdata)
//       Releases the five arrays of a record and then the record itself.
//
// Arguments outside these domains and failed allocations abort through
// tessel_assert.
#pragma once

namespace Tessel {
namespace Approx {

struct zolotarev_data {
  double *numRoots;     // roots of the numerator, numRootCount entries
  double *denRoots;     // roots of the denominator, denRootCount entries
  double normalisation; // constant factor of R
  double *pfCoeffs;     // partial-fraction coefficients, pfCount entries
  double *cfCoeffs;     // continued-fraction coefficients, innermost first
  double *weights;      // per-slice weights, n entries
  double maxError;      // bound of the relative error
  double epsilon;       // the interval in y is [epsilon^2, 1]
  int n;                // order of the approximation
  int approxKind;       // 0: 1/sqrt(y); 1: sqrt(y)
  int numRootCount;
  int denRootCount;
  int pfCount;   // denRootCount + approxKind + 1
  int cfCount;   // 2 denRootCount + 1 + approxKind
  int numDegree; // degrees of the matching sign-function approximation
  int denDegree;
};

zolotarev_data *higham(double epsilon, int n);
zolotarev_data *zolotarev(double epsilon, int n, int type);
void zolotarev_free(zolotarev_data *zdata);

} // namespace Approx
} // namespace Tessel
