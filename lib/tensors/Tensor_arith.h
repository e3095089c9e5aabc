// Tensor_arith.h - arithmetic of site objects, level by level.
//
// Provides (namespace Tessel), for iScalar, iVector and iMatrix over SIMD
// vectors or plain complex numbers; each returns a new object unless stated:
//   a + b, a - b, -a         word by word.
//   s * a, a * s             s real or complex: every word times s as the
//                            complex product, the operand written first left.
//   a * b                    iScalar * iScalar: iScalar of the elements'
//                            product; iScalar * iVector: iVector of the
//                            scalar's element times each element; iMatrix *
//                            iVector: element i = ((M(i,0) v(0) + M(i,1) v(1))
//                            + ...), starting from the first product.
//   conjugate(a)             every word conjugated.
//   adjoint(a)               iMatrix levels transposed, every word conjugated.
//   mulByI(a), mulByMinusI(a) every word times i or -i (exact).
//   outerProduct(a, b)       iScalar x iScalar: iScalar of the elements' outer
//                            product; iVector x iVector: iMatrix (i, j) =
//                            outer product of a(i), b(j); words: a * conj(b).
//   innerProduct(a, b)       one word: the sum over all words of conj(a) * b,
//                            each iVector/iMatrix level summed from zero in
//                            index order.
//   setZero(a)               every word zero (plain stores; in place).
//   permute(out, in, type)   every word permuted with one type (in place).
//   streamingStore(out, in)  every word with a non-temporal store (plain
//                            stores for plain complex words).
// Word-level forms of all of these exist for plain complex numbers, with the
// complex product rounded as for SIMD vectors (complexProduct).
// elementProduct(x, y) is the product one level down: complexProduct for
// plain complex numbers (a real factor taken as (s, 0)), the SIMD or tensor
// product otherwise.
// Results are built with plain stores; only iMatrix copy assignment streams.
#pragma once

#include <cmath>

#include "tensors/Tensor_class.h"

namespace Tessel {

template <class R>
using IfTensorScalar =
    typename std::enable_if<std::is_arithmetic<R>::value || isComplex<R>::value, int>::type;

////////////////////////////////////////////////////////////////////////////
// Words that are plain complex numbers.
////////////////////////////////////////////////////////////////////////////

// x the left operand: t_re = x.im*y.im and t_im = x.im*y.re rounded, then
// one fused multiply-subtract and one fused multiply-add.
template <class R>
inline std::complex<R> complexProduct(const std::complex<R> &x, const std::complex<R> &y) {
  const R tre = x.imag() * y.imag();
  const R tim = x.imag() * y.real();
  return std::complex<R>(std::fma(x.real(), y.real(), -tre), std::fma(x.real(), y.imag(), tim));
}

template <class R> inline std::complex<R> conjugate(const std::complex<R> &a) {
  return std::complex<R>(a.real(), -a.imag());
}
template <class R> inline std::complex<R> mulByI(const std::complex<R> &a) {
  return std::complex<R>(R(0) - a.imag(), R(0) + a.real());
}
template <class R> inline std::complex<R> mulByMinusI(const std::complex<R> &a) {
  return std::complex<R>(R(0) + a.imag(), R(0) - a.real());
}
template <class R> inline void setZero(std::complex<R> &a) { a = std::complex<R>(0, 0); }
template <class R> inline void streamingStore(std::complex<R> &out, const std::complex<R> &in) {
  out = in;
}

// The product of two elements or of a number and an element: the fixed
// complex product at the word level, the tensor product above it.
template <class X, class Y> inline auto elementProduct(const X &x, const Y &y) {
  if constexpr (isComplex<Y>::value && (isComplex<X>::value || std::is_arithmetic<X>::value))
    return complexProduct(Y(x), y);
  else if constexpr (isComplex<X>::value && std::is_arithmetic<Y>::value)
    return complexProduct(x, X(y));
  else
    return x * y;
}

template <class T, typename std::enable_if<isTesselWord<T>::value, int>::type = 0>
inline T adjoint(const T &a) {
  return conjugate(a);
}
template <class T, typename std::enable_if<isTesselWord<T>::value, int>::type = 0>
inline T innerProduct(const T &a, const T &b) {
  return elementProduct(conjugate(a), b);
}
template <class T, typename std::enable_if<isTesselWord<T>::value, int>::type = 0>
inline T outerProduct(const T &a, const T &b) {
  return elementProduct(a, conjugate(b));
}

////////////////////////////////////////////////////////////////////////////
// Sums, differences, negation.
////////////////////////////////////////////////////////////////////////////

template <class vtype>
inline iScalar<vtype> operator+(const iScalar<vtype> &a, const iScalar<vtype> &b) {
  iScalar<vtype> r;
  copyPlain(r._internal, a._internal + b._internal);
  return r;
}
template <class vtype, int N>
inline iVector<vtype, N> operator+(const iVector<vtype, N> &a, const iVector<vtype, N> &b) {
  iVector<vtype, N> r;
  for (int i = 0; i < N; i++) copyPlain(r._internal[i], a._internal[i] + b._internal[i]);
  return r;
}
template <class vtype, int N>
inline iMatrix<vtype, N> operator+(const iMatrix<vtype, N> &a, const iMatrix<vtype, N> &b) {
  iMatrix<vtype, N> r;
  for (int i = 0; i < N; i++)
    for (int j = 0; j < N; j++) copyPlain(r._internal[i][j], a._internal[i][j] + b._internal[i][j]);
  return r;
}

template <class vtype>
inline iScalar<vtype> operator-(const iScalar<vtype> &a, const iScalar<vtype> &b) {
  iScalar<vtype> r;
  copyPlain(r._internal, a._internal - b._internal);
  return r;
}
template <class vtype, int N>
inline iVector<vtype, N> operator-(const iVector<vtype, N> &a, const iVector<vtype, N> &b) {
  iVector<vtype, N> r;
  for (int i = 0; i < N; i++) copyPlain(r._internal[i], a._internal[i] - b._internal[i]);
  return r;
}
template <class vtype, int N>
inline iMatrix<vtype, N> operator-(const iMatrix<vtype, N> &a, const iMatrix<vtype, N> &b) {
  iMatrix<vtype, N> r;
  for (int i = 0; i < N; i++)
    for (int j = 0; j < N; j++) copyPlain(r._internal[i][j], a._internal[i][j] - b._internal[i][j]);
  return r;
}

template <class vtype> inline iScalar<vtype> operator-(const iScalar<vtype> &a) {
  iScalar<vtype> r;
  copyPlain(r._internal, -a._internal);
  return r;
}
template <class vtype, int N> inline iVector<vtype, N> operator-(const iVector<vtype, N> &a) {
  iVector<vtype, N> r;
  for (int i = 0; i < N; i++) copyPlain(r._internal[i], -a._internal[i]);
  return r;
}
template <class vtype, int N> inline iMatrix<vtype, N> operator-(const iMatrix<vtype, N> &a) {
  iMatrix<vtype, N> r;
  for (int i = 0; i < N; i++)
    for (int j = 0; j < N; j++) copyPlain(r._internal[i][j], -a._internal[i][j]);
  return r;
}

////////////////////////////////////////////////////////////////////////////
// Number times object and object times number.
////////////////////////////////////////////////////////////////////////////

template <class R, class vtype, IfTensorScalar<R> = 0>
inline iScalar<vtype> operator*(const R &s, const iScalar<vtype> &a) {
  iScalar<vtype> r;
  copyPlain(r._internal, elementProduct(s, a._internal));
  return r;
}
template <class R, class vtype, int N, IfTensorScalar<R> = 0>
inline iVector<vtype, N> operator*(const R &s, const iVector<vtype, N> &a) {
  iVector<vtype, N> r;
  for (int i = 0; i < N; i++) copyPlain(r._internal[i], elementProduct(s, a._internal[i]));
  return r;
}
template <class R, class vtype, int N, IfTensorScalar<R> = 0>
inline iMatrix<vtype, N> operator*(const R &s, const iMatrix<vtype, N> &a) {
  iMatrix<vtype, N> r;
  for (int i = 0; i < N; i++)
    for (int j = 0; j < N; j++) copyPlain(r._internal[i][j], elementProduct(s, a._internal[i][j]));
  return r;
}

template <class R, class vtype, IfTensorScalar<R> = 0>
inline iScalar<vtype> operator*(const iScalar<vtype> &a, const R &s) {
  iScalar<vtype> r;
  copyPlain(r._internal, elementProduct(a._internal, s));
  return r;
}
template <class R, class vtype, int N, IfTensorScalar<R> = 0>
inline iVector<vtype, N> operator*(const iVector<vtype, N> &a, const R &s) {
  iVector<vtype, N> r;
  for (int i = 0; i < N; i++) copyPlain(r._internal[i], elementProduct(a._internal[i], s));
  return r;
}
template <class R, class vtype, int N, IfTensorScalar<R> = 0>
inline iMatrix<vtype, N> operator*(const iMatrix<vtype, N> &a, const R &s) {
  iMatrix<vtype, N> r;
  for (int i = 0; i < N; i++)
    for (int j = 0; j < N; j++) copyPlain(r._internal[i][j], elementProduct(a._internal[i][j], s));
  return r;
}

////////////////////////////////////////////////////////////////////////////
// Products of two objects.
////////////////////////////////////////////////////////////////////////////

template <class l, class r>
inline auto operator*(const iScalar<l> &a, const iScalar<r> &b)
    -> iScalar<decltype(elementProduct(a._internal, b._internal))> {
  iScalar<decltype(elementProduct(a._internal, b._internal))> ret;
  copyPlain(ret._internal, elementProduct(a._internal, b._internal));
  return ret;
}

template <class l, class r, int N>
inline auto operator*(const iScalar<l> &a, const iVector<r, N> &b)
    -> iVector<decltype(elementProduct(a._internal, b._internal[0])), N> {
  iVector<decltype(elementProduct(a._internal, b._internal[0])), N> ret;
  for (int i = 0; i < N; i++)
    copyPlain(ret._internal[i], elementProduct(a._internal, b._internal[i]));
  return ret;
}

// Row i starts from its first product; no product is fused with the sum.
template <class l, class r, int N>
inline auto operator*(const iMatrix<l, N> &m, const iVector<r, N> &v)
    -> iVector<decltype(elementProduct(m._internal[0][0], v._internal[0])), N> {
  typedef decltype(elementProduct(m._internal[0][0], v._internal[0])) element;
  iVector<element, N> ret;
  for (int i = 0; i < N; i++) {
    element acc = elementProduct(m._internal[i][0], v._internal[0]);
    for (int j = 1; j < N; j++)
      copyPlain(acc, acc + elementProduct(m._internal[i][j], v._internal[j]));
    copyPlain(ret._internal[i], acc);
  }
  return ret;
}

////////////////////////////////////////////////////////////////////////////
// Conjugate, adjoint, factors of i.
////////////////////////////////////////////////////////////////////////////

template <class vtype> inline iScalar<vtype> conjugate(const iScalar<vtype> &a) {
  iScalar<vtype> r;
  copyPlain(r._internal, conjugate(a._internal));
  return r;
}
template <class vtype, int N> inline iVector<vtype, N> conjugate(const iVector<vtype, N> &a) {
  iVector<vtype, N> r;
  for (int i = 0; i < N; i++) copyPlain(r._internal[i], conjugate(a._internal[i]));
  return r;
}
template <class vtype, int N> inline iMatrix<vtype, N> conjugate(const iMatrix<vtype, N> &a) {
  iMatrix<vtype, N> r;
  for (int i = 0; i < N; i++)
    for (int j = 0; j < N; j++) copyPlain(r._internal[i][j], conjugate(a._internal[i][j]));
  return r;
}

template <class vtype> inline iScalar<vtype> adjoint(const iScalar<vtype> &a) {
  iScalar<vtype> r;
  copyPlain(r._internal, adjoint(a._internal));
  return r;
}
template <class vtype, int N> inline iMatrix<vtype, N> adjoint(const iMatrix<vtype, N> &a) {
  iMatrix<vtype, N> r;
  for (int i = 0; i < N; i++)
    for (int j = 0; j < N; j++) copyPlain(r._internal[i][j], adjoint(a._internal[j][i]));
  return r;
}

template <class vtype> inline iScalar<vtype> mulByI(const iScalar<vtype> &a) {
  iScalar<vtype> r;
  copyPlain(r._internal, mulByI(a._internal));
  return r;
}
template <class vtype, int N> inline iVector<vtype, N> mulByI(const iVector<vtype, N> &a) {
  iVector<vtype, N> r;
  for (int i = 0; i < N; i++) copyPlain(r._internal[i], mulByI(a._internal[i]));
  return r;
}
template <class vtype, int N> inline iMatrix<vtype, N> mulByI(const iMatrix<vtype, N> &a) {
  iMatrix<vtype, N> r;
  for (int i = 0; i < N; i++)
    for (int j = 0; j < N; j++) copyPlain(r._internal[i][j], mulByI(a._internal[i][j]));
  return r;
}

template <class vtype> inline iScalar<vtype> mulByMinusI(const iScalar<vtype> &a) {
  iScalar<vtype> r;
  copyPlain(r._internal, mulByMinusI(a._internal));
  return r;
}
template <class vtype, int N> inline iVector<vtype, N> mulByMinusI(const iVector<vtype, N> &a) {
  iVector<vtype, N> r;
  for (int i = 0; i < N; i++) copyPlain(r._internal[i], mulByMinusI(a._internal[i]));
  return r;
}
template <class vtype, int N> inline iMatrix<vtype, N> mulByMinusI(const iMatrix<vtype, N> &a) {
  iMatrix<vtype, N> r;
  for (int i = 0; i < N; i++)
    for (int j = 0; j < N; j++) copyPlain(r._internal[i][j], mulByMinusI(a._internal[i][j]));
  return r;
}

////////////////////////////////////////////////////////////////////////////
// Outer and inner products.
////////////////////////////////////////////////////////////////////////////

template <class l, class r>
inline auto outerProduct(const iScalar<l> &a, const iScalar<r> &b)
    -> iScalar<decltype(outerProduct(a._internal, b._internal))> {
  iScalar<decltype(outerProduct(a._internal, b._internal))> ret;
  copyPlain(ret._internal, outerProduct(a._internal, b._internal));
  return ret;
}
template <class l, class r, int N>
inline auto outerProduct(const iVector<l, N> &a, const iVector<r, N> &b)
    -> iMatrix<decltype(outerProduct(a._internal[0], b._internal[0])), N> {
  iMatrix<decltype(outerProduct(a._internal[0], b._internal[0])), N> ret;
  for (int i = 0; i < N; i++)
    for (int j = 0; j < N; j++)
      copyPlain(ret._internal[i][j], outerProduct(a._internal[i], b._internal[j]));
  return ret;
}

template <class vtype>
inline typename iScalar<vtype>::vector_type innerProduct(const iScalar<vtype> &a,
                                                         const iScalar<vtype> &b) {
  return innerProduct(a._internal, b._internal);
}
template <class vtype, int N>
inline typename iVector<vtype, N>::vector_type innerProduct(const iVector<vtype, N> &a,
                                                            const iVector<vtype, N> &b) {
  typename iVector<vtype, N>::vector_type sum;
  setZero(sum);
  for (int i = 0; i < N; i++) sum = sum + innerProduct(a._internal[i], b._internal[i]);
  return sum;
}
template <class vtype, int N>
inline typename iMatrix<vtype, N>::vector_type innerProduct(const iMatrix<vtype, N> &a,
                                                            const iMatrix<vtype, N> &b) {
  typename iMatrix<vtype, N>::vector_type sum;
  setZero(sum);
  for (int i = 0; i < N; i++)
    for (int j = 0; j < N; j++) sum = sum + innerProduct(a._internal[i][j], b._internal[i][j]);
  return sum;
}

////////////////////////////////////////////////////////////////////////////
// Whole-object stores: zero, permute, streaming store.
////////////////////////////////////////////////////////////////////////////

template <class vtype> inline void setZero(iScalar<vtype> &a) { setZero(a._internal); }
template <class vtype, int N> inline void setZero(iVector<vtype, N> &a) {
  for (int i = 0; i < N; i++) setZero(a._internal[i]);
}
template <class vtype, int N> inline void setZero(iMatrix<vtype, N> &a) {
  for (int i = 0; i < N; i++)
    for (int j = 0; j < N; j++) setZero(a._internal[i][j]);
}

template <class vtype>
inline void permute(iScalar<vtype> &out, const iScalar<vtype> &in, int type) {
  permute(out._internal, in._internal, type);
}
template <class vtype, int N>
inline void permute(iVector<vtype, N> &out, const iVector<vtype, N> &in, int type) {
  for (int i = 0; i < N; i++) permute(out._internal[i], in._internal[i], type);
}
template <class vtype, int N>
inline void permute(iMatrix<vtype, N> &out, const iMatrix<vtype, N> &in, int type) {
  for (int i = 0; i < N; i++)
    for (int j = 0; j < N; j++) permute(out._internal[i][j], in._internal[i][j], type);
}

template <class vtype> inline void streamingStore(iScalar<vtype> &out, const iScalar<vtype> &in) {
  streamingStore(out._internal, in._internal);
}
template <class vtype, int N>
inline void streamingStore(iVector<vtype, N> &out, const iVector<vtype, N> &in) {
  for (int i = 0; i < N; i++) streamingStore(out._internal[i], in._internal[i]);
}
template <class vtype, int N>
inline void streamingStore(iMatrix<vtype, N> &out, const iMatrix<vtype, N> &in) {
  for (int i = 0; i < N; i++)
    for (int j = 0; j < N; j++) streamingStore(out._internal[i][j], in._internal[i][j]);
}

} // namespace Tessel
