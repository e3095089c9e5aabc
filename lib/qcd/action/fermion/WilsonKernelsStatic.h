// WilsonKernelsStatic.h - the process-wide hopping-kernel switches.
//
// Provides:
//   Tessel::QCD::WilsonKernelsStatic  an empty base of the kernel class
//     static int AsmOpt   nonzero: every forward site loop hands its whole call
//                         to the optimised entry. 0 at start; written by the
//                         programs, the benchmark hopping_kernels and the
//                         profile driver (and by tests).
//     static int HandOpt  nonzero: the site loops call the hand-unrolled
//                         kernels (forward only while AsmOpt is 0). 0 at start;
//                         set to 1 by start-up under "--dslash-opt"; written
//                         also by the benchmark hopping_kernels and the
//                         profile driver (and by tests).
//     static std::size_t OptimisedStreamingFieldBytes
//                         the optimised entry's prefetch policy: every source
//                         prefetches the next link site and slice 0's entries
//                         of the site three ahead; sources of at least this
//                         many bytes (which the core's caches do not hold)
//                         also prefetch the far neighbours a few slices ahead.
//                         A tuning value, 8 MiB at start; the results do not
//                         depend on it (the tests set it to run both
//                         policies).
//     static std::size_t OptimisedFallbackSites
//                         output sites the optimised entry of WilsonImpl has
//                         handed to the generic kernel (refused permute
//                         types, stencils not of 8 points) since start (the
//                         other policies' entries are generic throughout and
//                         count nothing); 0 at start. The library adds to it
//                         there and nowhere reads it; tests read it (and may
//                         reset it) to see that the optimised body runs.
// All are read and written without locks; apart from the fallback count,
// nothing in the library writes them after start-up.
#pragma once

#include <cstddef>

namespace Tessel {
namespace QCD {

class WilsonKernelsStatic {
public:
  static int AsmOpt;
  static int HandOpt;
  static std::size_t OptimisedStreamingFieldBytes;
  static std::size_t OptimisedFallbackSites;
};

} // namespace QCD
} // namespace Tessel
