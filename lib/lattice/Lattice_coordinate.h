// Lattice_coordinate.h - the coordinate field of a layout.
//
// Provides (namespace Tessel):
//   LatticeCoordinate(Lattice<SiteCoordinate> &l, int mu)
//       Every site of l takes its global coordinate along dimension mu (an
//       integer field of 8 lanes: data lane j of the layout fills the group
//       of 8 / _lane_volume integer lanes j g .. j g + g - 1). Plain stores;
//       l's layout and checkerboard are kept. mu is a dimension of the
//       layout. Meant for full layouts: on a red-black layout the
//       checkerboarded coordinate comes out in halved units.
#pragma once

#include "lattice/Lattice_base.h"

namespace Tessel {

void LatticeCoordinate(Lattice<SiteCoordinate> &l, int mu);

} // namespace Tessel
