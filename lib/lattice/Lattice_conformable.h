// Lattice_conformable.h - the conformance check of two fields.
//
// Provides (namespace Tessel):
//   conformable(const Lattice<obj1> &lhs, const Lattice<obj2> &rhs)
//       Returns when both fields live on the same layout object and hold the
//       same checkerboard. Checked in this order: "lhs._tessel == rhs._tessel"
//       ("./lattice/Lattice_conformable" line 35), then
//       "lhs.checkerboard == rhs.checkerboard" (line 36). The site types may
//       differ.
// (The layout form, conformable(TesselBase *, TesselBase *), is in
// lattice/Lattice_base.h.)
#pragma once

#include "Assert.h"
#include "lattice/Lattice_base.h"

namespace Tessel {

template <class obj1, class obj2>
inline void conformable(const Lattice<obj1> &lhs, const Lattice<obj2> &rhs) {
  tessel_assert_at(lhs._tessel == rhs._tessel, "./lattice/Lattice_conformable", 35);
  tessel_assert_at(lhs.checkerboard == rhs.checkerboard, "./lattice/Lattice_conformable", 36);
}

} // namespace Tessel
