// Threads.cc - storage of the process-wide thread counts (see Threads.h).
#include "Threads.h"

namespace Tessel {
int TesselThread::_threads = 1;
int TesselThread::_hyperthreads = 1;
int TesselThread::_cores = 1;
} // namespace Tessel
