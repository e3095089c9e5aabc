// Timer.h - the stop-watch behind the log prefixes.
//
// Provides:
//   Tessel::TesselStopWatch  accumulates wall-clock time over intervals.
//     running         whether an interval is being timed
//     start_time      system wall clock (nanosecond ticks) at the start of the
//                     current interval
//     accumulated_us  whole microseconds of all finished intervals
//     constructor     stopped, start_time = now, nothing accumulated
//     Start()         requires the watch to be stopped (check "running == false",
//                     "./Timer" line 71); opens an interval at the current time
//     Stop()          requires the watch to be running (check "running == true",
//                     "../lib/Timer" line 78); adds the interval, truncated to
//                     whole microseconds, to accumulated_us and stops
// The watch is unsynchronised: it is used from the program's one thread only.
#pragma once

#include <chrono>
#include <cstdint>

#include "Assert.h"

namespace Tessel {

class TesselStopWatch {
public:
  typedef std::chrono::time_point<std::chrono::system_clock, std::chrono::nanoseconds> TimePoint;

  bool running;
  TimePoint start_time;
  int64_t accumulated_us;

  TesselStopWatch() : running(false), start_time(Now()), accumulated_us(0) {}

  void Start() {
    tessel_assert_at(running == false, "./Timer", 71);
    start_time = Now();
    running = true;
  }

  void Stop() {
    tessel_assert_at(running == true, "../lib/Timer", 78);
    // Each interval is truncated to whole microseconds before it is added, so
    // the total loses less than a microsecond per interval.
    accumulated_us +=
        std::chrono::duration_cast<std::chrono::microseconds>(Now() - start_time).count();
    running = false;
  }

private:
  static TimePoint Now() {
    return std::chrono::time_point_cast<std::chrono::nanoseconds>(std::chrono::system_clock::now());
  }
};

} // namespace Tessel
