// Cartesian_full.cc - construction of the full layout (see Cartesian_full.h).
#include "cartesian/Cartesian_full.h"

#include <string>

namespace Tessel {

// The rules in the order they are checked, so that arguments breaking several
// are refused for the first of them, by the constructor and by RefusalReason
// alike; returns at the first one broken. The locals carry the names of the
// members they become, which the check texts name.
void TesselCartesian::CheckArguments(LayoutLimits &limits, const std::vector<int> &dimensions,
                                     const std::vector<int> &simd_layout,
                                     const std::vector<int> &processor_tessel) {
  const int nd = (int)dimensions.size();
  // The lengths are compared first because the loop below indexes all three lists by the same d.
  if (!tessel_layout_rule(limits, simd_layout.size() == dimensions.size(),
                          "SIMD layout has " + std::to_string(simd_layout.size()) +
                              " entries for " + std::to_string(nd) + " extents") ||
      !tessel_layout_rule(limits, processor_tessel.size() == dimensions.size(),
                          "process layout has " + std::to_string(processor_tessel.size()) +
                              " entries for " + std::to_string(nd) + " extents"))
    return;
  const std::vector<int> &_simd_layout = simd_layout;
  std::vector<int> _pdimensions(nd), _rdimensions(nd);
  int64_t volume = 1;
  for (int d = 0; d < nd; d++) {
    // A process count of 1 is established before the division by it below, and the volume is
    // tested before it is multiplied, so volume never exceeds INT_MAX.
    if (!ProcessCountHolds(limits, d, processor_tessel) ||
        !VolumeHolds(limits, volume, dimensions[d]))
      return;
    volume *= dimensions[d];
    _pdimensions[d] = dimensions[d] / processor_tessel[d];
    // Must precede the division by the lane count on the next line, which a count of 0 would
    // break.
    if (!LaneCountHolds(limits, d, _simd_layout)) return;
    _rdimensions[d] = _pdimensions[d] / _simd_layout[d];
    // An extent of 2 over 4 lanes reduces to 0 and is refused here, as are zero and negative
    // extents. An extent of 6 over 4 lanes reduces to 1, passes, and is refused by the
    // divisibility rule instead.
    if (!tessel_layout_rule(limits, _rdimensions[d] >= 1,
                            "extent " + std::to_string(_pdimensions[d]) + " of dimension " +
                                std::to_string(d) + " leaves no site in each of its " +
                                std::to_string(_simd_layout[d]) + " SIMD lanes") ||
        !LanesDivideHolds(limits, d, _pdimensions, _simd_layout))
      return;
  }
}

std::string TesselCartesian::RefusalReason(const std::vector<int> &dimensions,
                                           const std::vector<int> &simd_layout,
                                           const std::vector<int> &processor_tessel) {
  // Default-constructed limits keep the reason instead of refusing, so the caller can test
  // arguments without building a layout.
  LayoutLimits limits;
  CheckArguments(limits, dimensions, simd_layout, processor_tessel);
  return limits.Reason();
}

// The base is built from processor_tessel before the body runs, so the communicator sees the
// process layout ahead of the checks here.
TesselCartesian::TesselCartesian(const std::vector<int> &dimensions,
                                 const std::vector<int> &simd_layout,
                                 const std::vector<int> &processor_tessel)
    : TesselBase(processor_tessel) {
  // Limits given a function name refuse a broken rule on the spot, so the divisions and int
  // products below can rely on every rule.
  LayoutLimits refuse(__PRETTY_FUNCTION__);
  CheckArguments(refuse, dimensions, simd_layout, processor_tessel);
  // Set before the table steps, because SetSliceTables and the coordinate maps take their loop
  // bound from it.
  _ndimension = dimensions.size();
  int nd = (int)_ndimension;
  SizeTables(nd);
  for (int d = 0; d < nd; d++) {
    _fdimensions[d] = dimensions[d];
    _cbdimensions[d] = dimensions[d];
    _simd_layout[d] = simd_layout[d];
    _full_volume *= _fdimensions[d];
    _global_volume *= _cbdimensions[d];
    _pdimensions[d] = _cbdimensions[d] / _processors[d];
    _rdimensions[d] = _pdimensions[d] / _simd_layout[d];
    // Needs this dimension's lanes and reduced extent, both set just above, and the strides of the
    // dimension before.
    SetVolumesAndStrides(d);
  }
  // Runs after the loop because the run counts start from the product of all reduced extents.
  SetSliceTables();
}

} // namespace Tessel
