// Tensor_extract_merge.h - conversion between one vector site object and the
// scalar objects of its lanes.
//
// Provides (namespace Tessel). In every form n is the size of the list, s =
// Nsimd / n (integer division) with Nsimd that of the object, words are
// visited in memory order and every word is converted; an empty list does
// nothing. Plain loads and stores only.
//   extract(vec, std::vector<scalar_object> &list)
//       entry i receives lane i*s of every word of vec.
//   extract(vec, std::vector<scalar_object *> &pointers, int offset)
//       the scalar object at pointers[i] + offset receives lane i*s of every
//       word of vec.
//   merge(vec, std::vector<scalar_object> &list)
//       lanes i*s .. i*s + s - 1 of every word of vec receive entry i's word;
//       lanes from n*s upwards are left alone (n = 1 broadcasts entry 0).
//   extract(simd, std::vector<scalar_type> &values), merge(simd, values)
//       the same for a bare SIMD vector (a type that is not a site object).
// vec is not changed by extract, the list is not changed by merge. With
// n = Nsimd, extract then merge gives the object back bit for bit.
#pragma once

#include <cstring>
#include <vector>

#include "tensors/Tensor_class.h"

namespace Tessel {

template <class vobj>
using IfTensor = typename std::enable_if<isTesselTensor<vobj>::value, int>::type;
template <class vobj>
using IfNotTensor = typename std::enable_if<!isTesselTensor<vobj>::value, int>::type;

// Lane `lane` of word `word` of a vector object to word `word` of a scalar
// object, and back. Byte copies: lanes are addressed inside machine vectors.
template <class vobj> inline void copyLaneOut(void *sobj, const vobj &vec, int word, int lane) {
  typedef typename TesselTypeMapper<vobj>::vector_type vector_type;
  typedef typename TesselTypeMapper<vobj>::scalar_type scalar_type;
  std::memcpy(static_cast<char *>(sobj) + word * sizeof(scalar_type),
              reinterpret_cast<const char *>(&vec) + word * sizeof(vector_type) +
                  lane * sizeof(scalar_type),
              sizeof(scalar_type));
}
template <class vobj> inline void copyLaneIn(vobj &vec, const void *sobj, int word, int lane) {
  typedef typename TesselTypeMapper<vobj>::vector_type vector_type;
  typedef typename TesselTypeMapper<vobj>::scalar_type scalar_type;
  std::memcpy(reinterpret_cast<char *>(&vec) + word * sizeof(vector_type) +
                  lane * sizeof(scalar_type),
              static_cast<const char *>(sobj) + word * sizeof(scalar_type), sizeof(scalar_type));
}

template <class vobj> struct TesselWordCount {
  typedef typename TesselTypeMapper<vobj>::vector_type vector_type;
  typedef typename TesselTypeMapper<vobj>::scalar_type scalar_type;
  typedef typename TesselTypeMapper<vobj>::scalar_object scalar_object;
  static constexpr int value = sizeof(vobj) / sizeof(vector_type);
  static_assert(sizeof(scalar_object) == value * sizeof(scalar_type),
                "scalar object is one lane of every word");
};

template <class vobj, IfTensor<vobj> = 0>
inline void extract(const vobj &vec, std::vector<typename vobj::scalar_object *> &extracted,
                    int offset) {
  const int n = static_cast<int>(extracted.size());
  if (n == 0) return;
  const int s = vobj::Nsimd() / n;
  for (int w = 0; w < TesselWordCount<vobj>::value; w++)
    for (int i = 0; i < n; i++) copyLaneOut(extracted[i] + offset, vec, w, i * s);
}

template <class vobj, IfTensor<vobj> = 0>
inline void extract(const vobj &vec, std::vector<typename vobj::scalar_object> &extracted) {
  const int n = static_cast<int>(extracted.size());
  if (n == 0) return;
  std::vector<typename vobj::scalar_object *> pointers(n);
  for (int i = 0; i < n; i++) pointers[i] = &extracted[i];
  extract(vec, pointers, 0);
}

template <class vobj, IfTensor<vobj> = 0>
inline void merge(vobj &vec, std::vector<typename vobj::scalar_object> &extracted) {
  const int n = static_cast<int>(extracted.size());
  if (n == 0) return;
  std::vector<const typename vobj::scalar_object *> pointers(n);
  for (int i = 0; i < n; i++) pointers[i] = &extracted[i];
  const int s = vobj::Nsimd() / n;
  for (int w = 0; w < TesselWordCount<vobj>::value; w++)
    for (int i = 0; i < n; i++)
      for (int l = i * s; l < i * s + s; l++) copyLaneIn(vec, pointers[i], w, l);
}

template <class vsimd, IfNotTensor<vsimd> = 0>
inline void extract(const vsimd &vec, std::vector<typename vsimd::scalar_type> &extracted) {
  const int n = static_cast<int>(extracted.size());
  if (n == 0) return;
  const int s = vsimd::Nsimd() / n;
  for (int i = 0; i < n; i++) copyLaneOut(&extracted[i], vec, 0, i * s);
}

template <class vsimd, IfNotTensor<vsimd> = 0>
inline void merge(vsimd &vec, std::vector<typename vsimd::scalar_type> &extracted) {
  const int n = static_cast<int>(extracted.size());
  if (n == 0) return;
  const int s = vsimd::Nsimd() / n;
  for (int i = 0; i < n; i++)
    for (int l = i * s; l < i * s + s; l++) copyLaneIn(vec, &extracted[i], 0, l);
}

} // namespace Tessel
