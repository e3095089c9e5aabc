// WilsonKernelsStatic.cc - storage of the kernel switches (see WilsonKernelsStatic.h).
#include "WilsonKernelsStatic.h"

namespace Tessel {
namespace QCD {
int WilsonKernelsStatic::AsmOpt = 0;
int WilsonKernelsStatic::HandOpt = 0;
} // namespace QCD
} // namespace Tessel
