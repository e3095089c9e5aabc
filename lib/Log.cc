// Log.cc - storage of the log streams, the prefix and the configuration
// (see Log.h).
//
// The objects below are constructed in the order they are defined: the
// stop-watch, the sink, the colour strings, EMPTY, then the seven streams.
#include "Log.h"

#include <iomanip>
#include <iostream>

#include "StandardStreams.h"

namespace Tessel {

TesselStopWatch Logger::StopWatch;
std::ostream Logger::devnull(nullptr);

std::string Logger::BLACK("\033[30m");
std::string Logger::RED("\033[31m");
std::string Logger::GREEN("\033[32m");
std::string Logger::YELLOW("\033[33m");
std::string Logger::BLUE("\033[34m");
std::string Logger::PURPLE("\033[35m");
std::string Logger::CYAN("\033[36m");
std::string Logger::WHITE("\033[37m");
std::string Logger::NORMAL("\033[0;39m");

std::string EMPTY("");

TesselLogger TesselLogError(1, "Error", EMPTY);
TesselLogger TesselLogWarning(1, "Warning", EMPTY);
TesselLogger TesselLogMessage(1, "Message", EMPTY);
TesselLogger TesselLogDebug(1, "Debug", EMPTY);
TesselLogger TesselLogPerformance(1, "Performance", EMPTY);
TesselLogger TesselLogIterative(1, "Iterative", EMPTY);
TesselLogger TesselLogIntegrator(1, "Integrator", EMPTY);

Logger::Logger(std::string library_name, int enabled, std::string stream_name, std::string colour)
    : enabled(enabled), stream_name(stream_name), library_name(library_name), colour(colour) {}

TesselLogger::TesselLogger(int enabled, std::string stream_name, std::string colour)
    : Logger("Tessel", enabled, stream_name, colour) {}

std::ostream &operator<<(std::ostream &out, const Logger &log) {
  if (!log.enabled) return Logger::devnull;

  // The prefix shows the time since start-up: stop to bank the interval, then
  // restart at once.
  Logger::StopWatch.Stop();
  int64_t ms = Logger::StopWatch.accumulated_us / 1000;
  Logger::StopWatch.Start();

  out << Logger::BLACK << std::setw(8) << std::left << log.library_name;
  out << Logger::BLACK << " : ";
  out << log.colour << std::setw(11) << log.stream_name;
  out << Logger::BLACK << " : ";
  out << Logger::YELLOW << std::setw(6) << ms << " ms";
  out << Logger::BLACK << " : ";
  out << log.colour;
  return out;
}

void TesselLogConfigure(std::vector<std::string> &names) {
  Logger *streams[] = {&TesselLogError,     &TesselLogWarning,     &TesselLogMessage,
                       &TesselLogDebug,     &TesselLogPerformance, &TesselLogIterative,
                       &TesselLogIntegrator};
  for (Logger *s : streams) s->enabled = 0;

  // Colour is never wanted in the output: every configuration drops it.
  Logger::BLACK = std::string("");
  Logger::RED = Logger::BLACK;
  Logger::GREEN = Logger::BLACK;
  Logger::YELLOW = Logger::BLACK;
  Logger::BLUE = Logger::BLACK;
  Logger::PURPLE = Logger::BLACK;
  Logger::CYAN = Logger::BLACK;
  Logger::WHITE = Logger::BLACK;
  Logger::NORMAL = Logger::BLACK;

  for (const std::string &name : names)
    for (Logger *s : streams)
      if (name == s->stream_name) s->enabled = 1;
}

void TesselLogExitReason(const Logger &log, const std::string &text) {
  if (log.enabled) {
    std::cout << log << text << std::endl;
    if (std::cout) return;
  }
  TesselStandardErrorLine(text);
}

} // namespace Tessel
