// SimdTesting.h - helpers for tests that look at SIMD lanes and words.
//
//   lane(v, k), setLane(v, k, s)    read/write lane k of a bare SIMD vector.
//   wordLane(obj, w, k)             lane k of word w of a site object.
//   setWordLane(obj, w, k, s)       write it.
//   wordCount<T>()                  number of words (vectors or complex numbers).
//   sameBits(a, b)                  bitwise equality of two objects.
//   fillRandom(obj, rng)            every real and imaginary part of every word
//                                   uniform in [-1, 1), full mantissas (so that
//                                   fused and separately rounded products differ).
#pragma once

#include <cstring>
#include <random>

#include "tensors/Tensors.h"

namespace TesselTest {

template <class T> using ScalarOf = typename Tessel::TesselTypeMapper<T>::scalar_type;
template <class T> using WordOf = typename Tessel::TesselTypeMapper<T>::vector_type;

template <class T> constexpr int wordCount() {
  return static_cast<int>(sizeof(T) / sizeof(WordOf<T>));
}

template <class T> ScalarOf<T> wordLane(const T &obj, int w, int k) {
  ScalarOf<T> s;
  std::memcpy(static_cast<void *>(&s),
              reinterpret_cast<const char *>(&obj) + w * sizeof(WordOf<T>) +
                  k * sizeof(ScalarOf<T>),
              sizeof(s));
  return s;
}

template <class T> void setWordLane(T &obj, int w, int k, const ScalarOf<T> &s) {
  std::memcpy(reinterpret_cast<char *>(&obj) + w * sizeof(WordOf<T>) + k * sizeof(ScalarOf<T>),
              static_cast<const void *>(&s), sizeof(s));
}

template <class V> ScalarOf<V> lane(const V &v, int k) { return wordLane(v, 0, k); }
template <class V> void setLane(V &v, int k, const ScalarOf<V> &s) { setWordLane(v, 0, k, s); }

template <class T> bool sameBits(const T &a, const T &b) {
  return std::memcmp(static_cast<const void *>(&a), static_cast<const void *>(&b), sizeof(T)) == 0;
}

template <class T> void fillRandom(T &obj, std::mt19937_64 &rng) {
  typedef typename ScalarOf<T>::value_type Real;
  std::uniform_real_distribution<Real> dist(-1, 1);
  constexpr int lanes = Tessel::TesselTypeMapper<T>::Nsimd;
  for (int w = 0; w < wordCount<T>(); w++)
    for (int k = 0; k < lanes; k++) {
      const Real re = dist(rng);
      const Real im = dist(rng);
      setWordLane(obj, w, k, ScalarOf<T>(re, im));
    }
}

} // namespace TesselTest
