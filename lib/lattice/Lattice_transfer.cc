// Lattice_transfer.cc - the parity walk behind pickCheckerboard
// (see Lattice_transfer.h).
#include "lattice/Lattice_transfer.h"

namespace Tessel {

// Decodes each outer index of full into reduced coordinates and keeps those half's layout assigns
// parity cb; a pick uses the list position as half's outer index.
std::vector<int> CheckerboardSites(int cb, const TesselBase *half, const TesselBase *full) {
  const int nd = (int)full->_rdimensions.size();
  const int osites = full->_outer_volume;
  std::vector<int> sites;
  sites.reserve(half->_outer_volume);
  std::vector<int> coor(nd);
  for (int o = 0; o < osites; o++) {
    int idx = o;
    for (int d = 0; d < nd; d++) {
      // Dimension 0 runs fastest: with extents 4 and 2, o = 6 gives (2, 1).
      coor[d] = idx % full->_rdimensions[d];
      idx = idx / full->_rdimensions[d];
    }
    if (half->CheckerBoard(coor) == cb) sites.push_back(o);
  }
  return sites;
}

} // namespace Tessel
