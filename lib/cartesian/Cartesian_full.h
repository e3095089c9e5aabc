// Cartesian_full.h - the full layout: every site of the lattice.
//
// Provides:
//   Tessel::TesselCartesian (public base TesselBase; no members of its own)
//     TesselCartesian(extents, simd_layout, processor_tessel)
//       Builds the communicator from processor_tessel, then the tables of
//       TesselBase for the given extents and lanes per dimension.
//       Refuses (layout check) arguments that cannot describe the lattice:
//       simd_layout or processor_tessel of another length than extents, a
//       lane count below 1, a process extent its lanes do not divide, a
//       reduced extent below 1, a volume beyond int, a dimension split over
//       more than one process (refused first by the communicator).
//     static RefusalReason(extents, simd_layout, processor_tessel)
//       The reason the constructor would refuse these arguments (the text of
//       its "layout refused" line), empty when it builds the layout. The
//       constructor checks the same rules, so the two cannot disagree.
//     The parity operations answer trivially: CheckerBoarded, CheckerBoard
//     and CheckerBoardDestination give 0; both shift operations give the
//     shift. oIndex is TesselBase's.
#pragma once

#include <string>
#include <vector>

#include "cartesian/Cartesian_base.h"

namespace Tessel {

class TesselCartesian : public TesselBase {
public:
  TesselCartesian(const std::vector<int> &dimensions, const std::vector<int> &simd_layout,
                  const std::vector<int> &processor_tessel);

  static std::string RefusalReason(const std::vector<int> &dimensions,
                                   const std::vector<int> &simd_layout,
                                   const std::vector<int> &processor_tessel);

  int CheckerBoarded(int /*dim*/) const override { return 0; }
  int CheckerBoard(std::vector<int> /*site*/) const override { return 0; }
  int CheckerBoardDestination(int /*source_cb*/, int /*shift*/, int /*dim*/) const override {
    return 0;
  }
  int CheckerBoardShift(int /*source_cb*/, int /*dim*/, int shift, int /*osite*/) const override {
    return shift;
  }
  int CheckerBoardShiftForCB(int /*source_cb*/, int /*dim*/, int shift,
                             int /*plane_cb*/) const override {
    return shift;
  }

private:
  // Checks the arguments rule by rule against limits (see LayoutLimits).
  static void CheckArguments(LayoutLimits &limits, const std::vector<int> &dimensions,
                             const std::vector<int> &simd_layout,
                             const std::vector<int> &processor_tessel);
};

} // namespace Tessel
