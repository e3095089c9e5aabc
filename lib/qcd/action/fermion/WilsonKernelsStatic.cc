// WilsonKernelsStatic.cc - storage of the kernel switches (see WilsonKernelsStatic.h).
#include "WilsonKernelsStatic.h"

namespace Tessel {
namespace QCD {
int WilsonKernelsStatic::AsmOpt = 0;
int WilsonKernelsStatic::HandOpt = 0;
// Measured crossover of the two prefetch policies (one core, of which 8-16
// MiB of the shared last-level cache serve it): the far-site prefetch is
// 9-10% faster from 18 MiB of source on, 0-4% slower at 12 MiB.
std::size_t WilsonKernelsStatic::OptimisedStreamingFieldBytes = std::size_t(16) << 20;
} // namespace QCD
} // namespace Tessel
