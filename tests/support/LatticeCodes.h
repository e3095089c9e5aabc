// LatticeCodes.h - fields whose every lane holds the code of its own lattice
// site, for tests of operations that move sites (shifts, picks, local-site
// access), and the layouts those tests run on.
//
//   siteCoor(layout, cb, o, l)  global coordinate of lane l of outer site o of
//                               a field of checkerboard cb, from the layout's
//                               numbering alone (lane digits over
//                               _simd_layout times _rdimensions plus outer
//                               digits over _rdimensions); along the halved
//                               dimension of a red-black layout the full
//                               coordinate is the one with parity cb.
//   parity(layout, x)           parity of a full coordinate in a red-black
//                               layout (0 on a full layout).
//   siteCode(layout, x)         lexicographic index of x over _fdimensions.
//   wordValue(code, w)          the value of word w of the site of that code:
//                               (code, -(w + 1)), distinct in both parts.
//   fillCodes(f)                every word of every lane of f from its site.
//   codeMismatches(f, expect)   number of (site, lane, word) where f differs
//                               from wordValue(expect(x), w), x the lane's site.
//   forEachSite(extents, fn)    fn(x) for every coordinate within extents.
//   LayoutSet                   owns the layouts the tests build.
#pragma once

#include <complex>
#include <functional>
#include <memory>
#include <vector>

#include "cartesian/Cartesian_full.h"
#include "cartesian/Cartesian_red_black.h"
#include "lattice/Lattice_base.h"
#include "support/SimdTesting.h"

namespace LatticeCodes {

using namespace Tessel;

inline const TesselRedBlackCartesian *redBlack(const TesselBase *layout) {
  return dynamic_cast<const TesselRedBlackCartesian *>(layout);
}

inline int parity(const TesselBase *layout, const std::vector<int> &x) {
  const TesselRedBlackCartesian *rb = redBlack(layout);
  if (!rb) return 0;
  int sum = 0;
  for (int d = 0; d < (int)x.size(); d++)
    if (rb->_checker_mask[d]) sum += x[d];
  return sum & 1;
}

inline std::vector<int> siteCoor(const TesselBase *layout, int cb, int o, int l) {
  const int nd = (int)layout->_ndimension;
  std::vector<int> x(nd);
  for (int d = 0; d < nd; d++) {
    const int rd = layout->_rdimensions[d];
    x[d] = (l % layout->_simd_layout[d]) * rd + o % rd;
    l /= layout->_simd_layout[d];
    o /= rd;
  }
  if (const TesselRedBlackCartesian *rb = redBlack(layout)) {
    const int cd = rb->_checker_dim;
    x[cd] = 2 * x[cd];
    if (parity(layout, x) != cb) x[cd] += 1;
  }
  return x;
}

inline int siteCode(const TesselBase *layout, const std::vector<int> &x) {
  int code = 0;
  for (int d = (int)x.size() - 1; d >= 0; d--) code = code * layout->_fdimensions[d] + x[d];
  return code;
}

template <class vobj> using ScalarType = typename TesselTest::ScalarOf<vobj>;

template <class vobj> ScalarType<vobj> wordValue(int code, int w) {
  typedef typename ScalarType<vobj>::value_type real;
  return ScalarType<vobj>(real(code), real(-(w + 1)));
}

template <class vobj> void fillCodes(Lattice<vobj> &f) {
  const TesselBase *layout = f._tessel;
  for (int o = 0; o < layout->oSites(); o++)
    for (int l = 0; l < layout->Nsimd(); l++) {
      const int code = siteCode(layout, siteCoor(layout, f.checkerboard, o, l));
      for (int w = 0; w < TesselTest::wordCount<vobj>(); w++)
        TesselTest::setWordLane(f._odata[o], w, l, wordValue<vobj>(code, w));
    }
}

// expect(x) gives the code that the lane of site x must hold.
template <class vobj>
int codeMismatches(const Lattice<vobj> &f,
                   const std::function<int(const std::vector<int> &)> &expect) {
  const TesselBase *layout = f._tessel;
  int bad = 0;
  for (int o = 0; o < layout->oSites(); o++)
    for (int l = 0; l < layout->Nsimd(); l++) {
      const int code = expect(siteCoor(layout, f.checkerboard, o, l));
      for (int w = 0; w < TesselTest::wordCount<vobj>(); w++)
        if (TesselTest::wordLane(f._odata[o], w, l) != wordValue<vobj>(code, w)) bad++;
    }
  return bad;
}

inline void forEachSite(const std::vector<int> &extents,
                        const std::function<void(const std::vector<int> &)> &fn) {
  std::vector<int> x(extents.size(), 0);
  int volume = 1;
  for (int e : extents) volume *= e;
  for (int i = 0; i < volume; i++) {
    int r = i;
    for (int d = 0; d < (int)extents.size(); d++) {
      x[d] = r % extents[d];
      r /= extents[d];
    }
    fn(x);
  }
}

// Owns layouts for the length of a test; the library never frees its own.
class LayoutSet {
public:
  TesselCartesian *full(const std::vector<int> &extents, const std::vector<int> &simd) {
    full_.emplace_back(new TesselCartesian(extents, simd, std::vector<int>(extents.size(), 1)));
    return full_.back().get();
  }
  TesselRedBlackCartesian *redBlack(const std::vector<int> &extents, const std::vector<int> &simd,
                                    const std::vector<int> &mask, int checker_dim) {
    rb_.emplace_back(new TesselRedBlackCartesian(extents, simd, std::vector<int>(extents.size(), 1),
                                                 mask, checker_dim));
    return rb_.back().get();
  }
  TesselCartesian *adopt(TesselCartesian *layout) {
    full_.emplace_back(layout);
    return layout;
  }
  TesselRedBlackCartesian *adopt(TesselRedBlackCartesian *layout) {
    rb_.emplace_back(layout);
    return layout;
  }

private:
  std::vector<std::unique_ptr<TesselCartesian>> full_;
  std::vector<std::unique_ptr<TesselRedBlackCartesian>> rb_;
};

} // namespace LatticeCodes
