// Cartesian_base.cc - the site numbering shared by every layout
// (see Cartesian_base.h): coordinate maps, lane-permute types, the slice
// tables and the construction steps common to the full and red-black layouts.
#include "cartesian/Cartesian_base.h"

#include <climits>
#include <cstdint>
#include <cstdio>

namespace Tessel {

static const char *const kBasePath = "./cartesian/Cartesian_base";

// The permute type that rotates the lanes of a vector.
static const int kRotateBit = 0x100;

// Standard output is flushed first so that text already buffered there comes before the reason,
// which callers print just ahead of the failed check.
void LayoutRefusal(const std::string &why) {
  std::fflush(stdout);
  std::fprintf(stderr, "Tessel: layout refused: %s\n", why.c_str());
  std::fflush(stderr);
}

// The tables stay empty here. The derived constructor must set _ndimension and call SizeTables
// before filling them, since the loops in this class run to _ndimension.
TesselBase::TesselBase(const std::vector<int> &processor_tessel)
    : CartesianCommunicator(processor_tessel), _outer_volume(1), _lane_volume(1), _full_volume(1),
      _global_volume(1) {}

// The volumes restart at 1 because they are built up by multiplication, one dimension at a time.
void TesselBase::SizeTables(int nd) {
  _fdimensions.resize(nd);
  _cbdimensions.resize(nd);
  _pdimensions.resize(nd);
  _rdimensions.resize(nd);
  _simd_layout.resize(nd);
  _site_strides.resize(nd);
  _lane_strides.resize(nd);
  _slice_runlength.resize(nd);
  _slice_runstride.resize(nd);
  _slice_runcount.resize(nd);
  _outer_volume = 1;
  _lane_volume = 1;
  _full_volume = 1;
  _global_volume = 1;
}

bool TesselBase::ProcessCountHolds(LayoutLimits &limits, int d,
                                   const std::vector<int> &processor_tessel) {
  return tessel_layout_rule(limits, processor_tessel[d] == 1,
                            "dimension " + std::to_string(d) + " is split over " +
                                std::to_string(processor_tessel[d]) +
                                " processes, but one process runs");
}

bool TesselBase::LaneCountHolds(LayoutLimits &limits, int d, const std::vector<int> &_simd_layout) {
  return tessel_layout_rule(limits, _simd_layout[d] >= 1,
                            "dimension " + std::to_string(d) + " has " +
                                std::to_string(_simd_layout[d]) + " SIMD lanes");
}

// Takes a remainder by the lane count, so LaneCountHolds must have passed for d. An extent of 6
// over 4 lanes leaves 2 and is refused; an extent of 0 passes.
bool TesselBase::LanesDivideHolds(LayoutLimits &limits, int d, const std::vector<int> &_pdimensions,
                                  const std::vector<int> &_simd_layout) {
  return tessel_layout_rule(limits, _pdimensions[d] % _simd_layout[d] == 0,
                            "extent " + std::to_string(_pdimensions[d]) + " of dimension " +
                                std::to_string(d) + " does not divide into its " +
                                std::to_string(_simd_layout[d]) + " SIMD lanes");
}

// The product is formed in 64 bits, so it cannot wrap while _full_volume itself fits an int: 65536
// * 32768 gives 2147483648, one above INT_MAX, and is refused.
bool TesselBase::VolumeHolds(LayoutLimits &limits, int64_t _full_volume, int extent) {
  return tessel_layout_rule(limits, _full_volume * extent <= INT_MAX,
                            "the lattice has more than " + std::to_string(INT_MAX) + " sites");
}

// Call in ascending order of d, once _rdimensions[d] and _simd_layout[d] are set, because each
// stride is built from the entries of d - 1. Reduced extents 4, 4, 2 give site strides 1, 4, 16
// and an outer volume of 32.
void TesselBase::SetVolumesAndStrides(int d) {
  _outer_volume *= _rdimensions[d];
  _lane_volume *= _simd_layout[d];
  if (d == 0) {
    _site_strides[d] = 1;
    _lane_strides[d] = 1;
  } else {
    _site_strides[d] = _site_strides[d - 1] * _rdimensions[d - 1];
    _lane_strides[d] = _lane_strides[d - 1] * _simd_layout[d - 1];
  }
}

// With reduced extents 4, 4, 2, dimension 1 gets run length 4, stride 16 and count 2, so its plane
// 1 is outer indices 4..7 and 20..23.
void TesselBase::SetSliceTables() {
  int nd = (int)_ndimension;
  int total = 1;
  for (int d = 0; d < nd; d++) total *= _rdimensions[d];
  int run = 1;
  for (int d = 0; d < nd; d++) {
    // After this division total is the product of the extents above d, while run is the product of
    // those below. Reduced extents must be at least 1.
    total = total / _rdimensions[d];
    _slice_runlength[d] = run;
    _slice_runstride[d] = _rdimensions[d] * _site_strides[d];
    _slice_runcount[d] = total;
    run = run * _rdimensions[d];
  }
}

// The remainder drops the lane part, so sites at the same place in different lanes share an index:
// with a reduced extent of 4, coordinates 1 and 5 both contribute 1 times the stride.
int TesselBase::oIndex(const std::vector<int> &coor) const {
  int idx = 0;
  for (int d = 0; d < (int)_ndimension; d++) idx += (coor[d] % _rdimensions[d]) * _site_strides[d];
  return idx;
}

// Peels off dimension 0 first, undoing the stride order of oIndex.
int TesselBase::CheckerBoardFromOindex(int osite) const {
  int nd = (int)_ndimension;
  std::vector<int> coor(nd);
  for (int d = 0; d < nd; d++) {
    coor[d] = osite % _rdimensions[d];
    osite = osite / _rdimensions[d];
  }
  return CheckerBoard(coor);
}

int TesselBase::LaneIndex(const std::vector<int> &lcoor) const {
  int idx = 0;
  for (int d = 0; d < (int)_ndimension; d++) idx += (lcoor[d] / _rdimensions[d]) * _lane_strides[d];
  return idx;
}

int TesselBase::PermuteType(int dim) const {
  int nd = (int)_ndimension;
  if (_simd_layout[dim] > 2) {
    // Lane rotations are only defined when this is the one split dimension.
    for (int d = 0; d < nd; d++) {
      if (d != dim)
        tessel_assert_text_at((_simd_layout[d] == 1), "(_simd_layout[d]==1)", kBasePath, 154);
    }
    return kRotateBit;
  }
  // For lanes 1, 1, 2, 2, dimension 3 gives 0 and dimension 2 gives 1. Dimension 0 gives 2
  // although it has a single lane, as dim itself is not tested here.
  int permute_type = 0;
  for (int d = nd - 1; d > dim; d--) {
    if (_simd_layout[d] > 1) permute_type++;
  }
  return permute_type;
}

void TesselBase::GlobalCoorToProcessorCoorLocalCoor(std::vector<int> &pcoor,
                                                    std::vector<int> &lcoor,
                                                    const std::vector<int> &gcoor) const {
  int nd = (int)_ndimension;
  pcoor.resize(nd);
  lcoor.resize(nd);
  for (int d = 0; d < nd; d++) {
    // Taken from the full extents, so lcoor is in unhalved sites even where a layout halves a
    // dimension.
    int local_extent = _fdimensions[d] / _processors[d];
    pcoor[d] = gcoor[d] / local_extent;
    lcoor[d] = gcoor[d] % local_extent;
  }
}

void TesselBase::GlobalCoorToRankIndex(int &rank, int &o_idx, int &i_idx,
                                       const std::vector<int> &gcoor) const {
  int nd = (int)_ndimension;
  std::vector<int> pcoor;
  std::vector<int> lcoor;
  GlobalCoorToProcessorCoorLocalCoor(pcoor, lcoor, gcoor);
  // The communicator's rank queries change nothing, but are not declared const.
  rank = const_cast<TesselBase *>(this)->RankFromProcessorCoor(pcoor);

  // _rdimensions is in halved units where a dimension is checkerboarded, so the coordinate must be
  // halved before the lane division. With 8 sites, one lane and a reduced extent of 4, coordinate
  // 6 becomes 3 and stays in lane 0; unhalved it would give lane 1.
  std::vector<int> cblcoor(lcoor);
  for (int d = 0; d < nd; d++) {
    if (CheckerBoarded(d)) cblcoor[d] = lcoor[d] / 2;
  }
  i_idx = 0;
  for (int d = 0; d < nd; d++) i_idx += (cblcoor[d] / _rdimensions[d]) * _lane_strides[d];
  o_idx = oIndex(lcoor);
}

void TesselBase::RankIndexToGlobalCoor(int rank, int o_idx, int i_idx,
                                       std::vector<int> &gcoor) const {
  int nd = (int)_ndimension;
  gcoor.resize(nd);
  std::vector<int> pcoor(nd, 0);
  const_cast<TesselBase *>(this)->ProcessorCoorFromRank(rank, pcoor);
  // The coordinate is a sum of the process origin, the lane origin and the place within the lane.
  // With reduced extent 4 and two lanes, lane 1 and outer place 2 on process 0 give 0 + 4 + 2 = 6.
  for (int d = 0; d < nd; d++) gcoor[d] = _pdimensions[d] * pcoor[d];
  for (int d = 0; d < nd; d++) {
    gcoor[d] += _rdimensions[d] * (i_idx % _simd_layout[d]);
    i_idx = i_idx / _simd_layout[d];
  }
  for (int d = 0; d < nd; d++) {
    gcoor[d] += o_idx % _rdimensions[d];
    o_idx = o_idx / _rdimensions[d];
  }
}

} // namespace Tessel
