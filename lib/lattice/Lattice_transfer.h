// Lattice_transfer.h - moving the sites of one parity between a full field
// and a half field.
//
// Provides (namespace Tessel):
//   pickCheckerboard(int cb, Lattice<vobj> &half, const Lattice<vobj> &full)
//       half.checkerboard = cb; then every outer site of full whose parity
//       is cb is copied whole (the site object's assignment) into the next
//       outer site of half, in increasing order of full's outer index. The
//       parity is half's layout's CheckerBoard of the site's reduced
//       coordinate over full's _rdimensions (for a red-black layout of
//       full's layout that is the parity of every lane of the site).
//       The sites of parity cb must be exactly as many as half's sites
//       (half on the red-black form of full's layout); otherwise the pick
//       stops before it writes a site. half and full are different fields.
#pragma once

#include <vector>

#include "Assert.h"
#include "cartesian/Cartesian_base.h"
#include "lattice/Lattice_base.h"

namespace Tessel {

// Outer indices of full's layout whose parity in half's layout is cb, in
// increasing order.
std::vector<int> CheckerboardSites(int cb, const TesselBase *half, const TesselBase *full);

template <class vobj>
void pickCheckerboard(int cb, Lattice<vobj> &half, const Lattice<vobj> &full) {
  half.checkerboard = cb;
  const std::vector<int> sites = CheckerboardSites(cb, half._tessel, full._tessel);
  tessel_assert(sites.size() == half._odata.size());
  for (std::size_t n = 0; n < sites.size(); n++) half._odata[n] = full._odata[sites[n]];
}

// One pick of a site type, declared (EXTERN = extern) or compiled; the site
// types the library compiles are listed by the QCD layer (QCDInstances.h).
#define TESSEL_PICK_INSTANCE(EXTERN, vobj)                                                         \
  EXTERN template void pickCheckerboard(int, Lattice<vobj> &, const Lattice<vobj> &);

} // namespace Tessel
