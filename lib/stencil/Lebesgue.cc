// Lebesgue.cc - the site orderings (see Lebesgue.h).
#include "Lebesgue.h"

namespace Tessel {
int LebesgueOrder::UseLebesgueOrder = 0;
std::vector<int> LebesgueOrder::Block = {2, 2, 2, 2};
} // namespace Tessel
