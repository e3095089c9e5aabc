// Cartesian_red_black.h - the red-black layout: the sites of one parity.
//
// Provides:
//   Tessel::TesselRedBlackCartesian (public base TesselBase)
//     _checker_mask  per dimension: nonzero if the coordinate counts in the parity
//     _checker_dim   the dimension whose extent is halved
//     The parity of a site is the sum of its masked coordinates, lowest bit
//     (Even = 0, Odd = 1). Which parity a field on the layout holds is the
//     field's own checkerboard.
//     TesselRedBlackCartesian(extents, simd_layout, processor_tessel)
//       Mask of all 1s, checkerboarded dimension 0.
//     TesselRedBlackCartesian(extents, simd_layout, processor_tessel,
//                             checker_dim_mask, checker_dim)
//     Init(extents, simd_layout, processor_tessel, checker_dim_mask, checker_dim)
//       Fills the tables. Refuses (layout checks): vectors of another length
//       than extents, checker_dim outside the dimensions, a mask that is not
//       1 at checker_dim, a lane count below 1, a reduced extent below 1, an
//       odd extent along checker_dim or along any other dimension the mask
//       selects (a dimension outside the mask takes any extent), a process
//       extent its lanes do not divide, an odd reduced extent in a lane-split
//       dimension other than checker_dim, a volume beyond int, a dimension
//       split over more than one process (refused first by the communicator).
//     static RefusalReason(extents, simd_layout, processor_tessel,
//                          checker_dim_mask, checker_dim)
//       The reason Init would refuse these arguments (the text of its
//       "layout refused" line), empty when it builds the layout. Init checks
//       the same rules, so the two cannot disagree.
//     CheckerBoarded(dim)        1 for checker_dim, else 0
//     CheckerBoard(site)         parity of the site (site has _ndimension entries)
//     CheckerBoardDestination(source_cb, shift, dim)
//                                parity at the destination of a shift
//     CheckerBoardShiftForCB(source_cb, dim, shift, plane_cb)
//                                along checker_dim: the shift in halved sites
//                                for destinations of plane parity plane_cb
//                                (-f < shift < f, f the full extent); else shift
//     CheckerBoardShift(source_cb, dim, shift, osite)
//                                the same, plane parity from the outer index
//     oIndex(local coordinate)   outer index; the checker_dim coordinate is
//                                halved first
#pragma once

#include <string>
#include <vector>

#include "cartesian/Cartesian_base.h"

namespace Tessel {

class TesselRedBlackCartesian : public TesselBase {
public:
  std::vector<int> _checker_mask;
  int _checker_dim;

  TesselRedBlackCartesian(const std::vector<int> &dimensions, const std::vector<int> &simd_layout,
                          const std::vector<int> &processor_tessel);
  TesselRedBlackCartesian(const std::vector<int> &dimensions, const std::vector<int> &simd_layout,
                          const std::vector<int> &processor_tessel,
                          const std::vector<int> &checker_dim_mask, int checker_dim);

  void Init(const std::vector<int> &dimensions, const std::vector<int> &simd_layout,
            const std::vector<int> &processor_tessel, const std::vector<int> &checker_dim_mask,
            int checker_dim);

  static std::string RefusalReason(const std::vector<int> &dimensions,
                                   const std::vector<int> &simd_layout,
                                   const std::vector<int> &processor_tessel,
                                   const std::vector<int> &checker_dim_mask, int checker_dim);

  int CheckerBoarded(int dim) const override;
  int CheckerBoard(std::vector<int> site) const override;
  int CheckerBoardDestination(int source_cb, int shift, int dim) const override;
  int CheckerBoardShift(int source_cb, int dim, int shift, int osite) const override;
  int CheckerBoardShiftForCB(int source_cb, int dim, int shift, int plane_cb) const override;
  int oIndex(const std::vector<int> &coor) const override;

private:
  // Checks the arguments rule by rule against limits (see LayoutLimits).
  static void CheckArguments(LayoutLimits &limits, const std::vector<int> &dimensions,
                             const std::vector<int> &simd_layout,
                             const std::vector<int> &processor_tessel,
                             const std::vector<int> &checker_dim_mask, int checker_dim);
};

} // namespace Tessel
