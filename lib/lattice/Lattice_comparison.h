// Lattice_comparison.h - comparisons of integer fields with a number, and
// the lane-wise select that a comparison mask steers.
//
// Provides (namespace Tessel):
//   seq      equality of two unsigned 32-bit integers.
//   veq      site-level equality: Comparison(seq, lhs, rhs).
//   Comparison(op, const vUInt32 &lhs, const vUInt32::scalar_type &rhs)
//       -> vUInt32 whose lane k is 1 when op(lane k of lhs, rhs), else 0.
//   LSComparison(op, const Lattice<SiteCoordinate> &lhs, const int &rhs)
//       -> a new mask field (Lattice<SiteMask>) on lhs's layout, checkerboard
//       Even whatever lhs holds, site ss = op(lhs site ss, rhs), rhs taken as
//       its unsigned 32-bit pattern.
//   operator==(const Lattice<SiteCoordinate> &lhs, const int &rhs)
//       LSComparison(veq(), lhs, rhs).
//   predicatedWhere(const vUInt32 &mask, const T &a, const T &b) -> T
//       Per data lane k of T, a's value where the mask's integer lane k g is
//       nonzero (g = 8 / Nsimd of T, the first lane of the data lane's
//       group; the others are not read), else b's. Behind the field-level
//       select where(mask, a, b) (lattice/Lattice_ET.h), which calls it once
//       per outer site.
#pragma once

#include <cstdint>
#include <vector>

#include "lattice/Lattice_base.h"

namespace Tessel {

struct seq {
  bool operator()(const vUInt32::scalar_type &a, const vUInt32::scalar_type &b) const {
    return a == b;
  }
};

template <class sfunctor>
vUInt32 Comparison(sfunctor op, const vUInt32 &lhs, const vUInt32::scalar_type &rhs) {
  std::vector<vUInt32::scalar_type> lanes(vUInt32::Nsimd());
  extract(lhs, lanes);
  for (auto &lane : lanes) lane = op(lane, rhs) ? 1 : 0;
  vUInt32 ret;
  merge(ret, lanes);
  return ret;
}

struct veq {
  vUInt32 operator()(const vUInt32 &lhs, const vUInt32::scalar_type &rhs) const {
    return Comparison(seq(), lhs, rhs);
  }
};

template <class vfunctor>
Lattice<SiteMask> LSComparison(vfunctor op, const Lattice<SiteCoordinate> &lhs, const int &rhs) {
  Lattice<SiteMask> ret(lhs._tessel);
  const vUInt32::scalar_type r = (vUInt32::scalar_type)rhs;
  for (int ss = 0; ss < lhs._tessel->oSites(); ss++)
    ret._odata[ss] = op(lhs._odata[ss]._internal, r);
  return ret;
}

Lattice<SiteMask> operator==(const Lattice<SiteCoordinate> &lhs, const int &rhs);

template <class vobj> vobj predicatedWhere(const vUInt32 &mask, const vobj &a, const vobj &b) {
  typedef typename vobj::scalar_object sobj;
  const int Nsimd = vobj::Nsimd();
  const int group = vUInt32::Nsimd() / Nsimd;

  std::vector<vUInt32::scalar_type> masks(vUInt32::Nsimd());
  extract(mask, masks);
  std::vector<sobj> achoice(Nsimd);
  std::vector<sobj> bchoice(Nsimd);
  extract(a, achoice);
  extract(b, bchoice);
  for (int k = 0; k < Nsimd; k++)
    if (masks[k * group]) bchoice[k] = achoice[k];
  vobj ret;
  merge(ret, bchoice);
  return ret;
}

// The instances the library compiles once (Lattice_comparison.cc).
extern template vUInt32 Comparison(seq, const vUInt32 &, const vUInt32::scalar_type &);
extern template Lattice<SiteMask> LSComparison(veq, const Lattice<SiteCoordinate> &, const int &);
// One select of a site type, declared (EXTERN = extern) or compiled; the site
// types the library compiles are listed by the QCD layer (QCDInstances.h).
#define TESSEL_WHERE_INSTANCE(EXTERN, vobj)                                                        \
  EXTERN template vobj predicatedWhere(const vUInt32 &, const vobj &, const vobj &);

} // namespace Tessel
