// Cartesian_red_black.cc - construction and parity arithmetic of the
// red-black layout (see Cartesian_red_black.h).
//
// Why the limits: the halved coordinate drops the lowest bit along
// checker_dim, which only the site's parity restores, so that extent must be
// even. Along every other dimension of the mask the extent must be even too:
// on a periodic dimension of odd extent the last site and site 0 are
// neighbours of the same parity, so a hop across the boundary keeps the
// parity and no even/odd split of the lattice exists (a dimension outside the
// mask is free). Along any other lane-split dimension the lanes of one outer
// site lie _rdimensions apart; an even reduced extent gives them all the
// parity of the reduced coordinate, which the checkerboard picks rely on.
#include "cartesian/Cartesian_red_black.h"

#include <string>

namespace Tessel {

// Handed to the _at checks together with a literal number, which therefore does not follow when
// code in this file moves.
static const char *const kRedBlackPath = "./cartesian/Cartesian_red_black";

// Builds the text of a length mismatch: "SIMD layout", 3 entries and nd 4 give "SIMD layout has 3
// entries for 4 extents".
static std::string LengthText(const char *what, size_t entries, int nd) {
  return std::string(what) + " has " + std::to_string(entries) + " entries for " +
         std::to_string(nd) + " extents";
}

TesselRedBlackCartesian::TesselRedBlackCartesian(const std::vector<int> &dimensions,
                                                 const std::vector<int> &simd_layout,
                                                 const std::vector<int> &processor_tessel)
    : TesselBase(processor_tessel) {
  // The mask takes its length from dimensions, so its length rule holds by construction. With no
  // dimensions at all, checker_dim 0 is already out of range and is refused.
  Init(dimensions, simd_layout, processor_tessel, std::vector<int>(dimensions.size(), 1), 0);
}

TesselRedBlackCartesian::TesselRedBlackCartesian(const std::vector<int> &dimensions,
                                                 const std::vector<int> &simd_layout,
                                                 const std::vector<int> &processor_tessel,
                                                 const std::vector<int> &checker_dim_mask,
                                                 int checker_dim)
    : TesselBase(processor_tessel) {
  Init(dimensions, simd_layout, processor_tessel, checker_dim_mask, checker_dim);
}

// The rules in the order they are checked, so that arguments breaking several
// are refused for the first of them, by Init and by RefusalReason alike;
// returns at the first one broken. The locals carry the names of the members
// they become, which the check texts name.
void TesselRedBlackCartesian::CheckArguments(LayoutLimits &limits,
                                             const std::vector<int> &dimensions,
                                             const std::vector<int> &simd_layout,
                                             const std::vector<int> &processor_tessel,
                                             const std::vector<int> &checker_dim_mask,
                                             int checker_dim) {
  const size_t _ndimension = dimensions.size();
  const int nd = (int)_ndimension;
  if (!tessel_layout_rule_text_at(
          limits, checker_dim_mask.size() == _ndimension, "checker_dim_mask.size()==_ndimension",
          LengthText("parity mask", checker_dim_mask.size(), nd), kRedBlackPath, 142) ||
      !tessel_layout_rule_text_at(
          limits, processor_tessel.size() == _ndimension, "processor_tessel.size()==_ndimension",
          LengthText("process layout", processor_tessel.size(), nd), kRedBlackPath, 143) ||
      !tessel_layout_rule_text_at(
          limits, simd_layout.size() == _ndimension, "simd_layout.size()==_ndimension",
          LengthText("SIMD layout", simd_layout.size(), nd), kRedBlackPath, 144) ||
      !tessel_layout_rule(limits, checker_dim >= 0 && checker_dim < nd,
                          "checkerboarded dimension " + std::to_string(checker_dim) +
                              " of a layout with " + std::to_string(nd) + " dimensions") ||
      !tessel_layout_rule_text_at(
          limits, checker_dim_mask[checker_dim] == 1, "checker_dim_mask[checker_dim]==1",
          "the parity mask is not 1 at the checkerboarded dimension " + std::to_string(checker_dim),
          kRedBlackPath, 140))
    return;

  const std::vector<int> &_fdimensions = dimensions;
  const std::vector<int> &_simd_layout = simd_layout;
  std::vector<int> _pdimensions(nd), _rdimensions(nd);
  int64_t volume = 1;
  for (int d = 0; d < nd; d++) {
    if (!ProcessCountHolds(limits, d, processor_tessel) ||
        !VolumeHolds(limits, volume, _fdimensions[d]))
      return;
    volume *= _fdimensions[d];
    const int cbextent = d == checker_dim ? _fdimensions[d] / 2 : _fdimensions[d];
    _pdimensions[d] = cbextent / processor_tessel[d];
    if (!LaneCountHolds(limits, d, _simd_layout)) return;
    _rdimensions[d] = _pdimensions[d] / _simd_layout[d];
    if (!tessel_layout_rule_text_at(limits, _rdimensions[d] > 0, "_rdimensions[d]>0",
                                    "extent " + std::to_string(_pdimensions[d]) + " of dimension " +
                                        std::to_string(d) + (d == checker_dim ? " (halved)" : "") +
                                        " leaves no site in each of its " +
                                        std::to_string(_simd_layout[d]) + " SIMD lanes",
                                    kRedBlackPath, 173))
      return;
    // The mask is 1 at checker_dim (checked above), so this covers both.
    if (checker_dim_mask[d] != 0 &&
        !tessel_layout_rule(limits, _fdimensions[d] % 2 == 0,
                            "extent " + std::to_string(_fdimensions[d]) +
                                (d == checker_dim
                                     ? " of the checkerboarded dimension " + std::to_string(d) +
                                           " is odd, but a red-black layout halves it"
                                     : " of dimension " + std::to_string(d) +
                                           " is odd, but a red-black layout's parity needs an "
                                           "even extent in every dimension of its mask")))
      return;
    if (!LanesDivideHolds(limits, d, _pdimensions, _simd_layout)) return;
    if (_simd_layout[d] >= 2 && d != checker_dim &&
        !tessel_layout_rule_text_at(limits, (_rdimensions[d] & 0x1) == 0,
                                    "(_rdimensions[d]&0x1) == 0",
                                    "reduced extent " + std::to_string(_rdimensions[d]) +
                                        " of SIMD-split dimension " + std::to_string(d) + " is odd",
                                    kRedBlackPath, 179))
      return;
  }
}

std::string TesselRedBlackCartesian::RefusalReason(const std::vector<int> &dimensions,
                                                   const std::vector<int> &simd_layout,
                                                   const std::vector<int> &processor_tessel,
                                                   const std::vector<int> &checker_dim_mask,
                                                   int checker_dim) {
  LayoutLimits limits;
  CheckArguments(limits, dimensions, simd_layout, processor_tessel, checker_dim_mask, checker_dim);
  return limits.Reason();
}

void TesselRedBlackCartesian::Init(const std::vector<int> &dimensions,
                                   const std::vector<int> &simd_layout,
                                   const std::vector<int> &processor_tessel,
                                   const std::vector<int> &checker_dim_mask, int checker_dim) {
  LayoutLimits refuse(__PRETTY_FUNCTION__);
  CheckArguments(refuse, dimensions, simd_layout, processor_tessel, checker_dim_mask, checker_dim);
  _checker_dim = checker_dim;
  _ndimension = dimensions.size();
  int nd = (int)_ndimension;
  SizeTables(nd);
  _checker_mask = checker_dim_mask;
  for (int d = 0; d < nd; d++) {
    _fdimensions[d] = dimensions[d];
    _cbdimensions[d] = dimensions[d];
    _full_volume *= _fdimensions[d];
    _global_volume *= _cbdimensions[d];
    if (d == _checker_dim) _cbdimensions[d] = _cbdimensions[d] / 2;
    _pdimensions[d] = _cbdimensions[d] / _processors[d];
    _simd_layout[d] = simd_layout[d];
    _rdimensions[d] = _pdimensions[d] / _simd_layout[d];
    SetVolumesAndStrides(d);
  }
  SetSliceTables();
}

// forEachPlaneSite depends on this answer: where it is 0, the caller's cbmask is replaced by 3 and
// the whole plane is visited.
int TesselRedBlackCartesian::CheckerBoarded(int dim) const { return dim == _checker_dim ? 1 : 0; }

int TesselRedBlackCartesian::CheckerBoard(std::vector<int> site) const {
  tessel_assert_text_at(site.size() == _ndimension, "site.size()==_ndimension", kRedBlackPath, 59);
  int linear = 0;
  for (int d = 0; d < (int)_ndimension; d++) {
    if (_checker_mask[d]) linear += site[d];
  }
  return linear & 0x1;
}

int TesselRedBlackCartesian::CheckerBoardDestination(int source_cb, int shift, int dim) const {
  // A coordinate outside the mask does not enter the parity, so a move along it cannot change the
  // parity.
  if (_checker_mask[dim] == 0) return source_cb;
  // The checkerboarded extent is even, so add never changes the outcome: an odd
  // shift along a masked dimension flips the parity.
  int add = (dim == _checker_dim) ? 0 : _fdimensions[_checker_dim];
  if ((shift + add) & 0x1) return 1 - source_cb;
  return source_cb;
}

int TesselRedBlackCartesian::CheckerBoardShiftForCB(int source_cb, int dim, int shift,
                                                    int plane_cb) const {
  // Other dimensions keep their full coordinates, so the shift needs no conversion.
  if (dim != _checker_dim) return shift;
  int fulldim = _fdimensions[dim];
  // Brings a negative shift into 0 .. fulldim - 1: with extent 8, -3 becomes 5. One added extent
  // is enough only above -fulldim; Cshift_local reduces its shift with CshiftReduce before
  // calling.
  shift = (shift + fulldim) % fulldim;
  // An even sum means the source coordinate along dim is even. For shift 3, source 8 (halved 4)
  // goes to 5 (halved 2), a distance of 2 = (3 + 1) / 2; source 7 (halved 3) goes to 4 (halved 2),
  // a distance of 1 = 3 / 2. Even shifts give the same distance both ways, which lets Cshift_local
  // do a single pass. The result can reach the whole halved extent: extent 8 and shift 7 give 4.
  if (((source_cb + plane_cb) & 0x1) == 0) return (shift + 1) / 2;
  return shift / 2;
}

int TesselRedBlackCartesian::CheckerBoardShift(int source_cb, int dim, int shift, int osite) const {
  if (dim != _checker_dim) return shift;
  return CheckerBoardShiftForCB(source_cb, dim, shift, CheckerBoardFromOindex(osite));
}

int TesselRedBlackCartesian::oIndex(const std::vector<int> &coor) const {
  int idx = 0;
  for (int d = 0; d < (int)_ndimension; d++) {
    // Halving must come before the modulo, because _rdimensions counts halved sites. With reduced
    // extent 4, coordinates 12 and 13 both halve to 6 and land on 2; only their parity tells them
    // apart. Coordinate 4 halves to 2 and shares that outer index, the modulo having dropped the
    // lane.
    int c = (d == _checker_dim) ? coor[d] / 2 : coor[d];
    idx += (c % _rdimensions[d]) * _site_strides[d];
  }
  return idx;
}

} // namespace Tessel
