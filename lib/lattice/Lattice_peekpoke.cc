// Lattice_peekpoke.cc - coordinate checks and lane lookup of local-site
// access (see Lattice_peekpoke.h).
#include "lattice/Lattice_peekpoke.h"

namespace Tessel {

// Peek and poke run the bounds check before the lane lookup, because the lookup indexes site
// without testing its length or range.
bool LocalCoorInLayout(const TesselBase *layout, const std::vector<int> &site) {
  const int nd = (int)layout->_ndimension;
  if ((int)site.size() != nd) return false;
  for (int d = 0; d < nd; d++) {
    const int local_extent = layout->_fdimensions[d] / layout->_processors[d];
    if (site[d] < 0 || site[d] >= local_extent) return false;
  }
  return true;
}

int LocalLaneIndex(const TesselBase *layout, const std::vector<int> &site) {
  std::vector<int> cbsite(site);
  // Coordinates 4 and 5 along a checkerboarded dimension both become 2; the copy leaves the
  // caller's site unhalved.
  for (int d = 0; d < (int)layout->_ndimension; d++)
    if (layout->CheckerBoarded(d)) cbsite[d] = site[d] / 2;
  return layout->LaneIndex(cbsite);
}

} // namespace Tessel
