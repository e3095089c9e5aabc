// Lebesgue.h - cache-friendly visiting orders of a layout's outer sites.
//
// Provides:
//   Tessel::LebesgueOrder
//     static int UseLebesgueOrder      0; set to 1 by start-up under "--lebesgue";
//                                      read by nothing
//     static std::vector<int> Block    {2,2,2,2} before main; replaced by start-up
//                                      with the list after "--cacheblocking".
//                                      Valid lists: four sizes all >= 1 (blocked
//                                      order), or a first entry 0 (bit-interleaved
//                                      order, the other entries unread)
//     _layout                          the layout ordered (not owned)
//     _LebesgueReorder                 its outer-site indices in visiting order,
//                                      each exactly once; outer sites are numbered
//                                      lexicographically over _rdimensions,
//                                      dimension 0 fastest
//     LebesgueOrder(layout)            builds the table: CartesianBlocking() when
//                                      Block[0] is nonzero, else ZGraph(). Refuses
//                                      an empty Block.
//     CartesianBlocking()              blocked order of a 4D layout: blocks of
//                                      Block[d] sites (cut short at the upper
//                                      edges), block origins and sites within a
//                                      block both with dimension 0 fastest. Logs
//                                      "<Message prefix> CartesianBlocking " and
//                                      then each size and a blank straight to
//                                      standard output. Refuses a layout that is
//                                      not 4D, a Block of other than four entries
//                                      and sizes below 1.
//     IterateO(ND, d, xo, xi, dims)    loops the block origins xo of dimensions
//                                      d and below, running IterateI for each
//     IterateI(ND, d, xo, xi, dims)    loops the offsets xi within the block at
//                                      xo, dimensions d and below, appending the
//                                      sites to the table
//     ZGraph()                         bit-interleaved (Z-curve) order: the bits
//                                      of the coordinates, each padded to a power
//                                      of two, interleaved level by level with
//                                      dimension 0 first; padding sites skipped.
//                                      Refuses a reduced extent of 0.
//     static alignup(n)                smallest power of two >= n, 1 <= n <= 2^30
//
// An ordering is built completely by its constructor and never changes.
#pragma once

#include <vector>

namespace Tessel {

class TesselBase;

class LebesgueOrder {
public:
  static int UseLebesgueOrder;
  static std::vector<int> Block;

  TesselBase *_layout;
  std::vector<int> _LebesgueReorder;

  explicit LebesgueOrder(TesselBase *layout);

  void CartesianBlocking();
  void IterateO(int ND, int d, std::vector<int> &xo, std::vector<int> &xi, std::vector<int> &dims);
  void IterateI(int ND, int d, std::vector<int> &xo, std::vector<int> &xi, std::vector<int> &dims);
  void ZGraph();
  static int alignup(int n);
};

} // namespace Tessel
