// WilsonKernelsStatic.h - the process-wide hopping-kernel switches.
//
// Provides:
//   Tessel::QCD::WilsonKernelsStatic  an empty base of the kernel class
//     static int AsmOpt   nonzero: every forward site loop hands its whole call
//                         to the optimised entry. 0 at start; written only by
//                         the programs.
//     static int HandOpt  nonzero: the site loops call the hand-unrolled
//                         kernels (forward only while AsmOpt is 0). 0 at start;
//                         set to 1 by start-up under "--dslash-opt".
//     static std::size_t OptimisedStreamingFieldBytes
//                         the optimised entry's prefetch policy: source fields
//                         of at least this many bytes (which the core's caches
//                         do not hold) also prefetch the far neighbours a few
//                         slices ahead; smaller ones only the next link site.
//                         A tuning value, 8 MiB at start; the results do not
//                         depend on it (the tests set it to run both
//                         policies).
// All are read without locks; nothing in the library writes them after start-up.
#pragma once

#include <cstddef>

namespace Tessel {
namespace QCD {

class WilsonKernelsStatic {
public:
  static int AsmOpt;
  static int HandOpt;
  static std::size_t OptimisedStreamingFieldBytes;
};

} // namespace QCD
} // namespace Tessel
