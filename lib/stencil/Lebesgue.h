// Lebesgue.h - cache-friendly visiting orders of a layout's outer sites.
//
// Provides (so far):
//   Tessel::LebesgueOrder
//     static int UseLebesgueOrder      0; set to 1 by start-up under "--lebesgue"
//     static std::vector<int> Block    {2,2,2,2} before main; replaced by start-up
//                                      with the list after "--cacheblocking"
#pragma once

#include <vector>

namespace Tessel {

class LebesgueOrder {
public:
  static int UseLebesgueOrder;
  static std::vector<int> Block;
};

} // namespace Tessel
