// Lattice_comparison.cc - the comparison instances compiled into the library:
// equality of coordinate fields with a number (see Lattice_comparison.h).
#include "lattice/Lattice_comparison.h"

namespace Tessel {

template vUInt32 Comparison(seq, const vUInt32 &, const vUInt32::scalar_type &);
template Lattice<SiteMask> LSComparison(veq, const Lattice<SiteCoordinate> &, const int &);

Lattice<SiteMask> operator==(const Lattice<SiteCoordinate> &lhs, const int &rhs) {
  return LSComparison(veq(), lhs, rhs);
}

} // namespace Tessel
