// Threads.h - the process-wide thread counts.
//
// Provides:
//   Tessel::TesselThread  a class without data members (a base of every layout)
//     static int _threads       partial sums of an inner product; always 1
//     static int _hyperthreads  not written by start-up; 1
//     static int _cores         set to 1 by start-up when "--cores" is given
// The library runs on one thread; start-up keeps all three at 1.
#pragma once

namespace Tessel {

class TesselThread {
public:
  static int _threads;
  static int _hyperthreads;
  static int _cores;
};

} // namespace Tessel
