// Lattice_reduction.h - inner products and norms of fields.
//
// Provides (namespace Tessel):
//   innerProduct(const Lattice<vobj> &left, const Lattice<vobj> &right)
//       The sum over all sites, lanes and words of conjugate(left) * right,
//       as a complex of two doubles. The fields must live on one layout
//       (nothing checks it). The order of every addition is fixed:
//       - T = TesselThread::_threads partial sums (SIMD vectors of the field's
//         precision, aligned, starting from zero); the outer indices 0..n-1
//         (n = left's layout's outer volume) are cut into T consecutive
//         chunks, chunk i holding (n + i) / T indices;
//       - within a chunk, in increasing outer index, partial += the site
//         inner product (the site algebra's innerProduct: from zero at every
//         level, components in index order, the conjugated left word as the
//         left factor);
//       - the partial sums are added in order to a zero vector, its lanes
//         added with laneSum, the two numbers passed through the global sum
//         of right's layout's communicator, and widened to double.
//       Single-precision fields accumulate in single precision throughout.
//   normSquared(const Lattice<vobj> &x)
//       The real part of innerProduct(x, x).
// Both are compiled once per spinor field type (single and double precision,
// one and two flavours); other site types instantiate from this header.
#pragma once

#include <complex>
#include <vector>

#include "AlignedAllocator.h"
#include "Threads.h"
#include "lattice/Lattice_base.h"

namespace Tessel {

template <class vobj> ComplexD innerProduct(const Lattice<vobj> &left, const Lattice<vobj> &right) {
  typedef typename vobj::vector_type vector_type;
  typedef typename vobj::scalar_type scalar_type;
  typedef typename scalar_type::value_type real_type;

  const int T = TesselThread::_threads;
  std::vector<vector_type, alignedAllocator<vector_type>> partial;
  if (T > 0) partial.resize(T);
  for (int i = 0; i < T; i++) setZero(partial[i]);

  const int n = left._tessel->oSites();
  if (T > 0) {
    const int q = n / T, r = n % T;
    for (int i = 0; i < T; i++) {
      const int longer_before = (i > T - r) ? i - (T - r) : 0;
      const int begin = q * i + longer_before;
      const int end = begin + (n + i) / T;
      vector_type acc = partial[i];
      for (int o = begin; o < end; o++) acc = acc + innerProduct(left._odata[o], right._odata[o]);
      partial[i] = acc;
    }
  }

  vector_type total;
  setZero(total);
  for (int i = 0; i < T; i++) total = total + partial[i];

  scalar_type lanes = laneSum(total);
  real_type sum[2] = {lanes.real(), lanes.imag()};
  right._tessel->GlobalSumVector(sum, 2);
  return ComplexD(sum[0], sum[1]);
}

template <class vobj> RealD normSquared(const Lattice<vobj> &x) {
  return std::real(innerProduct(x, x));
}

// The spinor instances are compiled in Lattice_reduction.cc.
#define TESSEL_REDUCTION_INSTANCE(prefix, ...)                                                     \
  prefix template ComplexD innerProduct(const Lattice<__VA_ARGS__> &,                              \
                                        const Lattice<__VA_ARGS__> &);                             \
  prefix template RealD normSquared(const Lattice<__VA_ARGS__> &);
TESSEL_REDUCTION_INSTANCE(extern, iScalar<iVector<iVector<vComplexD, 3>, 4>>)
TESSEL_REDUCTION_INSTANCE(extern, iScalar<iVector<iVector<vComplexF, 3>, 4>>)
TESSEL_REDUCTION_INSTANCE(extern, iVector<iVector<iVector<vComplexD, 3>, 4>, 2>)
TESSEL_REDUCTION_INSTANCE(extern, iVector<iVector<iVector<vComplexF, 3>, 4>, 2>)

} // namespace Tessel
