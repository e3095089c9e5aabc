// Tensor_class.h - the three nesting classes of site objects and their traits.
//
// Provides (namespace Tessel):
//   iScalar<vtype>        one element `_internal`.
//   iVector<vtype, N>     N elements `_internal[i]`.
//   iMatrix<vtype, N>     N x N elements `_internal[i][j]`, row-major.
//     No bases, no virtual operations, no data besides `_internal`; sites
//     are fixed-size arrays, left unset by default construction. Each class
//     has the typedefs scalar_type and vector_type (of its innermost word),
//     scalar_object (the same nest with every SIMD vector replaced by its
//     scalar_type; the object itself over plain complex numbers), the
//     constant TensorLevel (number of nested levels) and Nsimd() (lanes of
//     the innermost word, 1 for plain complex numbers).
//     Copy assignment is element by element, each element with its own
//     assignment; an iMatrix writes SIMD words with streamingStore, iScalar
//     and iVector add nothing of their own.
//   TesselTypeMapper<T>   the same traits for words (a SIMD vector or a plain
//                         complex number), for the lanes of integer and real
//                         vectors, and for tensors alike.
//   isTesselTensor<T>     true for the three classes only.
//   isTesselWord<T>       true for SIMD vectors and plain complex numbers.
//   copyPlain(dst, src)   copies any site object or word with plain stores.
//   SiteCoordinate        iScalar<vUInt32>; SiteMask = vUInt32 (bare).
#pragma once

#include <type_traits>

#include "simd/Tessel_vector_types.h"

namespace Tessel {

template <class vtype> class iScalar;
template <class vtype, int N> class iVector;
template <class vtype, int N> class iMatrix;

template <class T> struct isTesselTensor : std::false_type {};
template <class vtype> struct isTesselTensor<iScalar<vtype>> : std::true_type {};
template <class vtype, int N> struct isTesselTensor<iVector<vtype, N>> : std::true_type {};
template <class vtype, int N> struct isTesselTensor<iMatrix<vtype, N>> : std::true_type {};

template <class T> struct isTesselWord {
  static constexpr bool value = isTesselSimd<T>::value || isComplex<T>::value;
};

// Traits of a tensor: read from its members.
template <class T, class Enable = void> struct TesselTypeMapper {
  typedef typename T::scalar_type scalar_type;
  typedef typename T::vector_type vector_type;
  typedef typename T::scalar_object scalar_object;
  static constexpr int TensorLevel = T::TensorLevel;
  static constexpr int Nsimd = T::Nsimd();
};

template <class S, class V> struct TesselTypeMapper<Tessel_simd<S, V>, void> {
  typedef S scalar_type;
  typedef Tessel_simd<S, V> vector_type;
  typedef S scalar_object;
  static constexpr int TensorLevel = 0;
  static constexpr int Nsimd = Tessel_simd<S, V>::Nsimd();
};

template <class R> struct TesselTypeMapper<std::complex<R>, void> {
  typedef std::complex<R> scalar_type;
  typedef std::complex<R> vector_type;
  typedef std::complex<R> scalar_object;
  static constexpr int TensorLevel = 0;
  static constexpr int Nsimd = 1;
};

// A lane of an integer or real vector (the scalar object of SiteCoordinate).
template <class T>
struct TesselTypeMapper<T, typename std::enable_if<std::is_arithmetic<T>::value>::type> {
  typedef T scalar_type;
  typedef T vector_type;
  typedef T scalar_object;
  static constexpr int TensorLevel = 0;
  static constexpr int Nsimd = 1;
};

template <class vtype> class iScalar {
public:
  typedef typename TesselTypeMapper<vtype>::scalar_type scalar_type;
  typedef typename TesselTypeMapper<vtype>::vector_type vector_type;
  typedef iScalar<typename TesselTypeMapper<vtype>::scalar_object> scalar_object;
  static constexpr int TensorLevel = TesselTypeMapper<vtype>::TensorLevel + 1;
  static constexpr int Nsimd() { return TesselTypeMapper<vtype>::Nsimd; }

  vtype _internal;

  iScalar() = default;
  iScalar(const iScalar &) = default;
  // Element by element, as the implicit assignment; spelled out so that the
  // compiler keeps local site objects in registers.
  iScalar &operator=(const iScalar &rhs) {
    _internal = rhs._internal;
    return *this;
  }
};

template <class vtype, int N> class iVector {
public:
  typedef typename TesselTypeMapper<vtype>::scalar_type scalar_type;
  typedef typename TesselTypeMapper<vtype>::vector_type vector_type;
  typedef iVector<typename TesselTypeMapper<vtype>::scalar_object, N> scalar_object;
  static constexpr int TensorLevel = TesselTypeMapper<vtype>::TensorLevel + 1;
  static constexpr int Nsimd() { return TesselTypeMapper<vtype>::Nsimd; }

  vtype _internal[N];

  iVector() = default;
  iVector(const iVector &) = default;
  iVector &operator=(const iVector &rhs) {
    for (int i = 0; i < N; i++) _internal[i] = rhs._internal[i];
    return *this;
  }
};

template <class vtype, int N> class iMatrix {
public:
  typedef typename TesselTypeMapper<vtype>::scalar_type scalar_type;
  typedef typename TesselTypeMapper<vtype>::vector_type vector_type;
  typedef iMatrix<typename TesselTypeMapper<vtype>::scalar_object, N> scalar_object;
  static constexpr int TensorLevel = TesselTypeMapper<vtype>::TensorLevel + 1;
  static constexpr int Nsimd() { return TesselTypeMapper<vtype>::Nsimd; }

  vtype _internal[N][N];

  iMatrix() = default;
  iMatrix(const iMatrix &) = default;
  // A matrix site is written once and not read again soon: SIMD words go
  // out with non-temporal stores.
  iMatrix &operator=(const iMatrix &rhs);
};

template <class vtype, int N> iMatrix<vtype, N> &iMatrix<vtype, N>::operator=(const iMatrix &rhs) {
  for (int i = 0; i < N; i++)
    for (int j = 0; j < N; j++) {
      if constexpr (isTesselSimd<vtype>::value)
        streamingStore(_internal[i][j], rhs._internal[i][j]);
      else
        _internal[i][j] = rhs._internal[i][j];
    }
  return *this;
}

template <class T, typename std::enable_if<isTesselWord<T>::value || std::is_arithmetic<T>::value,
                                           int>::type = 0>
inline void copyPlain(T &dst, const T &src) {
  dst = src;
}
template <class vtype> inline void copyPlain(iScalar<vtype> &dst, const iScalar<vtype> &src) {
  copyPlain(dst._internal, src._internal);
}
template <class vtype, int N>
inline void copyPlain(iVector<vtype, N> &dst, const iVector<vtype, N> &src) {
  for (int i = 0; i < N; i++) copyPlain(dst._internal[i], src._internal[i]);
}
template <class vtype, int N>
inline void copyPlain(iMatrix<vtype, N> &dst, const iMatrix<vtype, N> &src) {
  for (int i = 0; i < N; i++)
    for (int j = 0; j < N; j++) copyPlain(dst._internal[i][j], src._internal[i][j]);
}

typedef iScalar<vUInt32> SiteCoordinate;
typedef vUInt32 SiteMask;

} // namespace Tessel
