// Tensor_index.h - operations on one index level of a site object.
//
// Every site type nests TensorIndexLevels = 3 index levels, numbered from the
// outermost (0: direction or flavour, 1: spin, 2: colour); a level a type
// does not use is an iScalar. A level is recognised by its depth: level L is
// the class whose TensorLevel is 3 - L, so a bare spin-colour matrix (two
// levels) has the spin level on top.
//
// Provides (namespace Tessel):
//   matchTesselTensorIndex<T, Level>::value
//       true when T is a tensor whose outermost class is index level Level.
//   TensorIndexRecursion<Level>
//       the one-level steps behind the two functions below: levels above
//       Level map their elements, the level itself is operated on.
//   traceIndex<Level>(m)   (m by value) the trace over level Level: that
//       level, an iMatrix, becomes an iScalar holding (((0 + m(0,0)) +
//       m(1,1)) + ...), accumulated word by word from a zero object and
//       written by the element's copy assignment; an iScalar level is kept.
//   peekIndex<Level>(a, i) element i of level Level (an iVector), that level
//       replaced by an iScalar.
#pragma once

#include "tensors/Tensor_arith.h"

namespace Tessel {

static constexpr int TensorIndexLevels = 3;

template <class T, bool = isTesselTensor<T>::value> struct TesselTensorDepth {
  static constexpr int value = 0;
};
template <class T> struct TesselTensorDepth<T, true> {
  static constexpr int value = T::TensorLevel;
};

template <class T, int Level> struct matchTesselTensorIndex {
  static constexpr bool value =
      isTesselTensor<T>::value && TesselTensorDepth<T>::value == TensorIndexLevels - Level;
};

template <int Level> struct TensorIndexRecursion;

template <int Level, class T>
auto traceIndex(T arg) -> decltype(TensorIndexRecursion<Level>::traceIndex(arg)) {
  return TensorIndexRecursion<Level>::traceIndex(arg);
}

template <int Level, class T>
inline auto peekIndex(const T &arg, int i)
    -> decltype(TensorIndexRecursion<Level>::peekIndex(arg, i)) {
  return TensorIndexRecursion<Level>::peekIndex(arg, i);
}

template <int Level> struct TensorIndexRecursion {
  static constexpr int depth = TensorIndexLevels - Level;

  template <class vtype> static auto traceIndex(const iScalar<vtype> &a) {
    static_assert(iScalar<vtype>::TensorLevel >= depth, "the object has no such index level");
    if constexpr (iScalar<vtype>::TensorLevel == depth) {
      return a;
    } else {
      iScalar<decltype(::Tessel::traceIndex<Level>(a._internal))> r;
      copyPlain(r._internal, ::Tessel::traceIndex<Level>(a._internal));
      return r;
    }
  }

  template <class vtype, int N> static auto traceIndex(const iVector<vtype, N> &a) {
    static_assert(iVector<vtype, N>::TensorLevel > depth, "a vector level has no trace");
    iVector<decltype(::Tessel::traceIndex<Level>(a._internal[0])), N> r;
    for (int i = 0; i < N; i++)
      copyPlain(r._internal[i], ::Tessel::traceIndex<Level>(a._internal[i]));
    return r;
  }

  template <class vtype, int N> static auto traceIndex(const iMatrix<vtype, N> &a) {
    static_assert(iMatrix<vtype, N>::TensorLevel >= depth, "the object has no such index level");
    if constexpr (iMatrix<vtype, N>::TensorLevel == depth) {
      vtype sum;
      setZero(sum);
      for (int s = 0; s < N; s++) copyPlain(sum, sum + a._internal[s][s]);
      iScalar<vtype> r;
      r._internal = sum;
      return r;
    } else {
      iMatrix<decltype(::Tessel::traceIndex<Level>(a._internal[0][0])), N> r;
      for (int i = 0; i < N; i++)
        for (int j = 0; j < N; j++)
          copyPlain(r._internal[i][j], ::Tessel::traceIndex<Level>(a._internal[i][j]));
      return r;
    }
  }

  template <class vtype> static auto peekIndex(const iScalar<vtype> &a, int i) {
    static_assert(iScalar<vtype>::TensorLevel > depth,
                  "peekIndex reads an element of a vector level");
    iScalar<decltype(::Tessel::peekIndex<Level>(a._internal, i))> r;
    copyPlain(r._internal, ::Tessel::peekIndex<Level>(a._internal, i));
    return r;
  }

  template <class vtype, int N> static auto peekIndex(const iVector<vtype, N> &a, int i) {
    static_assert(iVector<vtype, N>::TensorLevel >= depth, "the object has no such index level");
    if constexpr (iVector<vtype, N>::TensorLevel == depth) {
      iScalar<vtype> r;
      copyPlain(r._internal, a._internal[i]);
      return r;
    } else {
      iVector<decltype(::Tessel::peekIndex<Level>(a._internal[0], i)), N> r;
      for (int k = 0; k < N; k++)
        copyPlain(r._internal[k], ::Tessel::peekIndex<Level>(a._internal[k], i));
      return r;
    }
  }

  template <class vtype, int N> static auto peekIndex(const iMatrix<vtype, N> &a, int i) {
    static_assert(iMatrix<vtype, N>::TensorLevel > depth,
                  "peekIndex reads an element of a vector level");
    iMatrix<decltype(::Tessel::peekIndex<Level>(a._internal[0][0], i)), N> r;
    for (int k = 0; k < N; k++)
      for (int l = 0; l < N; l++)
        copyPlain(r._internal[k][l], ::Tessel::peekIndex<Level>(a._internal[k][l], i));
    return r;
  }
};

} // namespace Tessel
