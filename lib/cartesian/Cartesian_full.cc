// Cartesian_full.cc - construction of the full layout (see Cartesian_full.h).
#include "cartesian/Cartesian_full.h"

#include <string>

namespace Tessel {

TesselCartesian::TesselCartesian(const std::vector<int> &dimensions,
                                 const std::vector<int> &simd_layout,
                                 const std::vector<int> &processor_tessel)
    : TesselBase(processor_tessel) {
  _ndimension = dimensions.size();
  int nd = (int)_ndimension;
  tessel_layout_check(simd_layout.size() == dimensions.size(),
                      "SIMD layout has " + std::to_string(simd_layout.size()) +
                          " entries for " + std::to_string(nd) + " extents");
  tessel_layout_check(processor_tessel.size() == dimensions.size(),
                      "process layout has " + std::to_string(processor_tessel.size()) +
                          " entries for " + std::to_string(nd) + " extents");
  SizeTables(nd);
  for (int d = 0; d < nd; d++) {
    _fdimensions[d] = dimensions[d];
    _cbdimensions[d] = dimensions[d];
    _simd_layout[d] = simd_layout[d];
    CheckVolume(_fdimensions[d]);
    _full_volume *= _fdimensions[d];
    _global_volume *= _cbdimensions[d];
    _pdimensions[d] = _cbdimensions[d] / _processors[d];
    CheckLaneCount(d);
    _rdimensions[d] = _pdimensions[d] / _simd_layout[d];
    tessel_layout_check(_rdimensions[d] >= 1,
                        "extent " + std::to_string(_pdimensions[d]) + " of dimension " +
                            std::to_string(d) + " leaves no site in each of its " +
                            std::to_string(_simd_layout[d]) + " SIMD lanes");
    CheckLanesDivide(d);
    SetVolumesAndStrides(d);
  }
  SetSliceTables();
}

} // namespace Tessel
