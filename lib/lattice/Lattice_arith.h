// Lattice_arith.h - field-wide functions that build a new field site by site.
//
// Provides (namespace Tessel); each returns a new field on the argument's
// layout (constructed with its alignment check) whose every site is written
// once with streaming stores; they check nothing else:
//   PeekIndex<Index>(const Lattice<vobj> &U, int mu)
//       Site o = peekIndex<Index>(U._odata[o], mu): element mu of index level
//       Index. PeekIndex<0> of a gauge field is the colour-matrix field of
//       direction mu (0..3, not tested). Keeps U's checkerboard.
//   adjoint(const Lattice<vobj> &x), conjugate(const Lattice<vobj> &x)
//       Site o = the site-level adjoint / conjugate of x's site o. Keeps x's
//       checkerboard: the result holds the same sites as x.
#pragma once

#include <utility>

#include "lattice/Lattice_base.h"

namespace Tessel {

template <int Index, class vobj>
inline Lattice<decltype(peekIndex<Index>(std::declval<const vobj &>(), 0))>
PeekIndex(const Lattice<vobj> &U, int mu) {
  typedef decltype(peekIndex<Index>(std::declval<const vobj &>(), 0)) robj;
  Lattice<robj> R(U._tessel);
  R.checkerboard = U.checkerboard;
  robj *out = R._odata.data();
  const int n = (int)R._odata.size();
  for (int o = 0; o < n; o++) streamingStore(out[o], peekIndex<Index>(U._odata[o], mu));
  return R;
}

template <class vobj>
inline Lattice<decltype(adjoint(std::declval<const vobj &>()))> adjoint(const Lattice<vobj> &x) {
  typedef decltype(adjoint(std::declval<const vobj &>())) robj;
  Lattice<robj> R(x._tessel);
  R.checkerboard = x.checkerboard;
  robj *out = R._odata.data();
  const int n = (int)R._odata.size();
  for (int o = 0; o < n; o++) streamingStore(out[o], adjoint(x._odata[o]));
  return R;
}

template <class vobj>
inline Lattice<decltype(conjugate(std::declval<const vobj &>()))>
conjugate(const Lattice<vobj> &x) {
  typedef decltype(conjugate(std::declval<const vobj &>())) robj;
  Lattice<robj> R(x._tessel);
  R.checkerboard = x.checkerboard;
  robj *out = R._odata.data();
  const int n = (int)R._odata.size();
  for (int o = 0; o < n; o++) streamingStore(out[o], conjugate(x._odata[o]));
  return R;
}

} // namespace Tessel
