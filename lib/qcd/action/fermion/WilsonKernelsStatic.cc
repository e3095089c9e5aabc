// WilsonKernelsStatic.cc - storage of the kernel switches (see WilsonKernelsStatic.h).
#include "WilsonKernelsStatic.h"

namespace Tessel {
namespace QCD {
int WilsonKernelsStatic::AsmOpt = 0;
int WilsonKernelsStatic::HandOpt = 0;
// Measured crossover of the two prefetch policies (one core, which gets
// 8-16 MiB of the shared last-level cache): the far-site prefetch is 10%
// slower with a source of 6 MiB, even to 4% faster at 12 MiB on a quiet
// host and 5-20% faster there on a busy one, faster by more on larger
// sources.
std::size_t WilsonKernelsStatic::OptimisedStreamingFieldBytes = std::size_t(8) << 20;
std::size_t WilsonKernelsStatic::OptimisedFallbackSites = 0;
} // namespace QCD
} // namespace Tessel
