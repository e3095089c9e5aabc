// Cshift_none.h - the circular shift of a field on one process.
//
// Provides (namespace Tessel):
//   Cshift(const Lattice<vobj> &rhs, int dimension, int shift) -> Lattice<vobj>
//       A new field R on rhs's layout with R(x) = rhs(x + shift e_dimension)
//       at every site, coordinates periodic in the dimension's extent; any
//       shift is reduced into range. R's checkerboard is the destination
//       parity of the shift (the layout's CheckerBoardDestination). Every
//       dimension is local to the process: nothing is communicated.
// The site types the library compiles the shift for are listed by the QCD
// layer (QCDInstances.h); other site objects instantiate the template.
#pragma once

#include "cshift/Cshift_common.h"
#include "lattice/Lattice_base.h"

namespace Tessel {

template <class vobj> Lattice<vobj> Cshift(const Lattice<vobj> &rhs, int dimension, int shift) {
  TesselBase *layout = rhs._tessel;
  const int s = CshiftReduce(shift, layout->_fdimensions[dimension]);
  Lattice<vobj> ret(layout);
  ret.checkerboard = layout->CheckerBoardDestination(rhs.checkerboard, s, dimension);
  Cshift_local(ret, rhs, dimension, s);
  return ret;
}

// The shift of a site type and its plane copies, declared (EXTERN = extern)
// or compiled.
#define TESSEL_CSHIFT_INSTANCES(EXTERN, vobj)                                                      \
  EXTERN template void Copy_plane(Lattice<vobj> &, const Lattice<vobj> &, int, int, int, int);     \
  EXTERN template void Copy_plane_permute(Lattice<vobj> &, const Lattice<vobj> &, int, int, int,   \
                                          int, int);                                               \
  EXTERN template void Cshift_local(Lattice<vobj> &, const Lattice<vobj> &, int, int, int);        \
  EXTERN template void Cshift_local(Lattice<vobj> &, const Lattice<vobj> &, int, int);             \
  EXTERN template Lattice<vobj> Cshift(const Lattice<vobj> &, int, int);

} // namespace Tessel
