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
// Both are read without locks; nothing in the library writes them after start-up.
#pragma once

namespace Tessel {
namespace QCD {

class WilsonKernelsStatic {
public:
  static int AsmOpt;
  static int HandOpt;
};

} // namespace QCD
} // namespace Tessel
