// WilsonKernelsStatic.cc - storage of the kernel switches (see WilsonKernelsStatic.h).
#include "WilsonKernelsStatic.h"

namespace Tessel {
namespace QCD {
int WilsonKernelsStatic::AsmOpt = 0;
int WilsonKernelsStatic::HandOpt = 0;
// Measured crossover of the two prefetch policies (one core; its L2 holds
// 1 MiB): the far-site prefetch is 2-4% slower with a source of 1.5 MiB,
// 5-20% faster from 6 MiB on, as the neighbours come from L3 and memory.
std::size_t WilsonKernelsStatic::OptimisedStreamingFieldBytes = std::size_t(4) << 20;
} // namespace QCD
} // namespace Tessel
