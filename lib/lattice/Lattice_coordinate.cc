// Lattice_coordinate.cc - filling a coordinate field lane by lane through the
// layout's coordinate map (see Lattice_coordinate.h).
#include "lattice/Lattice_coordinate.h"

#include <vector>

namespace Tessel {

void LatticeCoordinate(Lattice<SiteCoordinate> &l, int mu) {
  TesselBase *layout = l._tessel;
  const int lanes = layout->_lane_volume;
  std::vector<vUInt32::scalar_type> coor(lanes, 0);
  std::vector<int> gcoor;
  vUInt32 v;
  for (int o = 0; o < layout->oSites(); o++) {
    for (int j = 0; j < lanes; j++) {
      layout->RankIndexToGlobalCoor(layout->_processor_rank, o, j, gcoor);
      coor[j] = gcoor[mu];
    }
    merge(v, coor);
    l._odata[o]._internal = v;
  }
}

} // namespace Tessel
