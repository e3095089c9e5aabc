// Cshift_common.h - plane copies and the process-local circular shift.
//
// Provides (namespace Tessel), for fields of any site object:
//   CshiftReduce(shift, fd) -> int
//       The shift reduced into 0 .. fd - 1 (periodic: any shift, negative
//       ones beyond the extent included).
//   Copy_plane(lhs, rhs, dimension, lplane, rplane, cbmask)
//       lhs's plane lplane of `dimension` receives rhs's plane rplane, site by
//       site, with streaming stores. Along the checkerboarded dimension of
//       rhs's layout only the sites whose in-plane parity (CheckerBoardFromOindex
//       of the site's offset within the plane, in lhs's layout) has its bit
//       set in cbmask are copied (bit 0 Even, bit 1 Odd; 3 all); along any
//       other dimension the mask is 3. Unselected sites are left as they are.
//   Copy_plane_permute(lhs, rhs, dimension, lplane, rplane, cbmask, permute_type)
//       The same, with every vector word lane-permuted by permute_type on the
//       way; plain stores.
//   Cshift_local(ret, rhs, dimension, shift, cbmask)
//       One pass: ret(x) = rhs(x + shift e_dimension), periodic, for the sites
//       that cbmask selects; sets ret's checkerboard to the shift's
//       destination parity.
//   Cshift_local(ret, rhs, dimension, shift)
//       The whole shift: one pass with cbmask 3, or, when the sites of the
//       two in-plane parities move by different halved distances (an odd
//       shift along the checkerboarded dimension), a pass with cbmask 1 and
//       one with cbmask 2. Every outer site of ret is written once.
// Both Cshift_local forms need ret on rhs's layout and refuse ret == rhs
// (the shift would read sites it has already overwritten).
#pragma once

#include "Assert.h"
#include "cartesian/Cartesian_base.h"
#include "lattice/Lattice_base.h"
#include "simd/Tessel_vector_types.h"

namespace Tessel {

inline int CshiftReduce(int shift, int fd) {
  int s = shift % fd;
  if (s < 0) s += fd;
  return s;
}

// True when the site at offset `oinplane` within a plane is selected by cbmask.
inline bool CshiftSelected(const TesselBase *layout, int cbmask, int oinplane) {
  if (cbmask == 3) return true;
  const int p = layout->CheckerBoardFromOindex(oinplane);
  return (cbmask >> p) & 0x1;
}

// visit(o) for the in-plane offset o of every site of one plane of
// `dimension` (outer site plane * stride + o), run by run and site by site
// within a run (the slice tables of `walk`). Along the checkerboarded
// dimension of `walk` only the sites whose in-plane parity in `parity` has
// its bit set in cbmask are visited; along any other dimension every site.
template <class Visit>
inline void forEachPlaneSite(const TesselBase *walk, const TesselBase *parity, int dimension,
                             int cbmask, Visit visit) {
  if (!walk->CheckerBoarded(dimension)) cbmask = 3;
  const int runs = walk->_slice_runcount[dimension];
  const int runlength = walk->_slice_runlength[dimension];
  const int runstride = walk->_slice_runstride[dimension];
  for (int n = 0; n < runs; n++) {
    const int o = n * runstride;
    for (int b = 0; b < runlength; b++)
      if (CshiftSelected(parity, cbmask, o + b)) visit(o + b);
  }
}

template <class vobj>
void Copy_plane(Lattice<vobj> &lhs, const Lattice<vobj> &rhs, int dimension, int lplane, int rplane,
                int cbmask) {
  const TesselBase *rt = rhs._tessel;
  const TesselBase *lt = lhs._tessel;
  const int ro = rplane * rt->_site_strides[dimension];
  const int lo = lplane * lt->_site_strides[dimension];
  vobj *out = lhs._odata.data();
  const vobj *in = rhs._odata.data();
  forEachPlaneSite(rt, lt, dimension, cbmask,
                   [&](int o) { streamingStore(out[lo + o], in[ro + o]); });
}

template <class vobj>
void Copy_plane_permute(Lattice<vobj> &lhs, const Lattice<vobj> &rhs, int dimension, int lplane,
                        int rplane, int cbmask, int permute_type) {
  const TesselBase *rt = rhs._tessel;
  const TesselBase *lt = lhs._tessel;
  const int ro = rplane * rt->_site_strides[dimension];
  const int lo = lplane * lt->_site_strides[dimension];
  vobj *out = lhs._odata.data();
  const vobj *in = rhs._odata.data();
  forEachPlaneSite(rt, lt, dimension, cbmask,
                   [&](int o) { permute(out[lo + o], in[ro + o], permute_type); });
}

// Lane offset of destination plane x: the source lane of destination lane l
// is l + ps (modulo ly). `sshift` is the shift in the layout's units.
inline int CshiftLaneOffset(int x, int sshift, int rd, int ly) {
  const int wraps = (x >= rd - (sshift % rd));
  // Along a lane-split checkerboarded dimension the halved shift can be the
  // whole halved extent, which brings every lane back to itself: reduce.
  return (sshift / rd + wraps) % ly;
}

template <class vobj>
void Cshift_local(Lattice<vobj> &ret, const Lattice<vobj> &rhs, int dimension, int shift,
                  int cbmask) {
  tessel_assert(&ret != &rhs);
  TesselBase *layout = rhs._tessel;
  const int fd = layout->_fdimensions[dimension];
  const int rd = layout->_rdimensions[dimension];
  const int ly = layout->_simd_layout[dimension];
  const int s = CshiftReduce(shift, fd);

  ret.checkerboard = layout->CheckerBoardDestination(rhs.checkerboard, s, dimension);
  const int permute_type = layout->PermuteType(dimension);
  const int ocb = (cbmask == 2) ? Odd : Even;
  const int sshift = layout->CheckerBoardShiftForCB(rhs.checkerboard, dimension, s, ocb);

  for (int x = 0; x < rd; x++) {
    const int sx = (x + sshift) % rd;
    const int ps = (ly == 1) ? 0 : CshiftLaneOffset(x, sshift, rd, ly);
    if (ps == 0) {
      Copy_plane(ret, rhs, dimension, x, sx, cbmask);
      continue;
    }
    int type = permute_type;
    if (ly > 2) {
      tessel_assert_text_at((permute_type & RotateBit) != 0, "permute_type & RotateBit",
                            "./cshift/Cshift_common", 364);
      type = permute_type + ps;
    }
    Copy_plane_permute(ret, rhs, dimension, x, sx, cbmask, type);
  }
}

template <class vobj>
void Cshift_local(Lattice<vobj> &ret, const Lattice<vobj> &rhs, int dimension, int shift) {
  tessel_assert(&ret != &rhs);
  TesselBase *layout = rhs._tessel;
  const int s = CshiftReduce(shift, layout->_fdimensions[dimension]);
  const int s0 = layout->CheckerBoardShiftForCB(rhs.checkerboard, dimension, s, Even);
  const int s1 = layout->CheckerBoardShiftForCB(rhs.checkerboard, dimension, s, Odd);
  if (s0 == s1) {
    Cshift_local(ret, rhs, dimension, s, 3);
  } else {
    Cshift_local(ret, rhs, dimension, s, 1);
    Cshift_local(ret, rhs, dimension, s, 2);
  }
}

} // namespace Tessel
