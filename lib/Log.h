// Log.h - the named log streams and their time-stamped prefix.
//
// Provides:
//   Tessel::Logger  one log stream.
//     enabled, stream_name, library_name, colour   (public members, in this order)
//     Logger(library_name, enabled, stream_name, colour)  copies all four
//     static StopWatch   the process's stop-watch; every enabled prefix stops
//                        and restarts it, so it must be running (Tessel_init
//                        starts it)
//     static devnull     a stream without buffer (always bad): the sink of a
//                        disabled stream, every insertion into it writes nothing
//     static BLACK RED GREEN YELLOW BLUE PURPLE CYAN WHITE NORMAL
//                        ANSI colour sequences until the first TesselLogConfigure,
//                        which empties all nine
//   Tessel::EMPTY    the empty colour of every stream
//   Tessel::TesselLogger(enabled, stream_name, colour)  a Logger named "Tessel"
//   The seven streams, all enabled before start-up:
//     TesselLogError TesselLogWarning TesselLogMessage TesselLogDebug
//     TesselLogPerformance TesselLogIterative TesselLogIntegrator
//     with the stream names "Error" "Warning" "Message" "Debug" "Performance"
//     "Iterative" "Integrator".
//   operator<<(ostream& out, const Logger& log)
//     disabled: returns Logger::devnull, touches neither out nor the stop-watch.
//     enabled: writes the prefix "<library:8> : <stream:11> : <ms:6> ms : "
//     (fields left-adjusted, longer ones whole; out stays left-adjusted), where
//     ms is the stop-watch's elapsed whole milliseconds, and returns out.
//   TesselLogConfigure(names)
//     disables all seven streams, empties the colour strings, then enables each
//     stream whose name equals an entry exactly. Called by start-up only.
//   TesselLogExitReason(log, text)
//     A line that explains an exit status other than 0, which must not be
//     lost: text on the stream log (prefix, text, newline, flush); when log
//     is disabled, or standard output does not take the line, text on
//     standard error (StandardStreams.h) instead or as well.
//
// Usage: std::cout << TesselLogMessage << "text" << std::endl;
#pragma once

#include <ostream>
#include <string>
#include <vector>

#include "Timer.h"

namespace Tessel {

class Logger {
public:
  int enabled;
  std::string stream_name;
  std::string library_name;
  std::string colour;

  static TesselStopWatch StopWatch;
  static std::ostream devnull;

  static std::string BLACK;
  static std::string RED;
  static std::string GREEN;
  static std::string YELLOW;
  static std::string BLUE;
  static std::string PURPLE;
  static std::string CYAN;
  static std::string WHITE;
  static std::string NORMAL;

  Logger(std::string library_name, int enabled, std::string stream_name, std::string colour);
};

extern std::string EMPTY;

class TesselLogger : public Logger {
public:
  TesselLogger(int enabled, std::string stream_name, std::string colour);
};

extern TesselLogger TesselLogError;
extern TesselLogger TesselLogWarning;
extern TesselLogger TesselLogMessage;
extern TesselLogger TesselLogDebug;
extern TesselLogger TesselLogPerformance;
extern TesselLogger TesselLogIterative;
extern TesselLogger TesselLogIntegrator;

std::ostream &operator<<(std::ostream &out, const Logger &log);

void TesselLogConfigure(std::vector<std::string> &names);

void TesselLogExitReason(const Logger &log, const std::string &text);

} // namespace Tessel
