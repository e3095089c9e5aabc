// Cshift_gather.h - the plane gathers of a stencil's halo exchange.
//
// Provides (namespace Tessel); a plane of dimension d is the outer sites with
// one reduced coordinate along d, visited run by run and, within a run, site
// by site (the slice tables of the layout):
//   Gather_plane_simple<vobj, cobj, compressor>(rhs, buffer, dimension, plane,
//                                               cbmask, compress, off)
//       buffer[off + k] = compress(k-th selected site of the plane of rhs).
//       Along the checkerboarded dimension of a red-black layout with cbmask
//       1 or 2 only the sites whose in-plane parity bit is set in cbmask are
//       taken, numbered consecutively; otherwise every site, k = run *
//       runlength + offset in run. buffer must hold off + (sites taken).
//   Gather_plane_extract<cobj, vobj, compressor>(rhs, pointers, dimension,
//                                                plane, cbmask, compress)
//       Compresses every site of the plane and scatters its lanes: lane i of
//       the k-th site goes to pointers[i][k]. Only whole planes: cbmask other
//       than 3 along a checkerboarded dimension fails the check "0"
//       ("./cshift/Cshift_common", line 116).
//   merge1<cobj>(vec, pointers, offset)
//       Lane i of every word of vec = that word of pointers[i][offset], for
//       every lane of the vector type: the inverse of the lane extraction.
#pragma once

#include <vector>

#include "AlignedAllocator.h"
#include "Assert.h"
#include "cshift/Cshift_common.h"
#include "lattice/Lattice_base.h"

namespace Tessel {

template <class vobj, class cobj, class compressor>
void Gather_plane_simple(const Lattice<vobj> &rhs,
                         std::vector<cobj, alignedAllocator<cobj>> &buffer, int dimension,
                         int plane, int cbmask, compressor &compress, int off) {
  TesselBase *g = rhs._tessel;
  const int so = plane * g->_site_strides[dimension];
  int k = off;
  forEachPlaneSite(g, g, dimension, cbmask,
                   [&](int o) { buffer[k++] = compress(rhs._odata[so + o]); });
}

template <class cobj, class vobj, class compressor>
void Gather_plane_extract(const Lattice<vobj> &rhs,
                          std::vector<typename cobj::scalar_object *> pointers, int dimension,
                          int plane, int cbmask, compressor &compress) {
  TesselBase *g = rhs._tessel;
  if (cbmask != 0x3 && g->CheckerBoarded(dimension))
    tessel_assert_text_at(0, "0", "./cshift/Cshift_common", 116);

  const int so = plane * g->_site_strides[dimension];
  int k = 0;
  forEachPlaneSite(g, g, dimension, 3, [&](int o) {
    const cobj temp = compress(rhs._odata[so + o]);
    extract(temp, pointers, k++);
  });
}

template <class cobj>
void merge1(cobj &vec, std::vector<typename cobj::scalar_object *> &pointers, int offset) {
  typedef typename cobj::scalar_object sobj;
  const int Nsimd = cobj::Nsimd();
  std::vector<sobj> lanes(Nsimd);
  for (int i = 0; i < Nsimd; i++) lanes[i] = pointers[i][offset];
  merge(vec, lanes);
}

} // namespace Tessel
