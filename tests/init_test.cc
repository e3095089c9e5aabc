// Start-up: golden standard output, the state options leave behind, refused
// payloads, the option parsers and the crash reporter. Every run of
// Tessel_init happens in a forked child, since start-up runs once per process.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <link.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <sstream>
#include <utility>

#include "Init.h"
#include "Log.h"
#include "Threads.h"
#include "qcd/action/fermion/WilsonKernelsStatic.h"
#include "stencil/Lebesgue.h"
#include "support/Child.h"
#include "support/LogText.h"

using namespace Tessel;

namespace {

// What start-up prints after its last log line: an empty line, the banner,
// four empty lines, the notice and one empty line.
const std::string kTail = R"(
_____|_____|_____|_____|_____|_____|_____|_____|_____|_____|____
__|_____|_____|_____|_____|_____|_____|_____|_____|_____|_____|_
_____|_____|_____|_____|_____|_____|_____|_____|_____|_____|____
__|_____|_____|_____|_____|_____|_____|_____|_____|_____|_____|_
_____|   #######  ######   #####   #####  ######  #        |____
_____|      #     #       #       #       #       #        |____
_____|      #     #####    ####    ####   #####   #        |____
_____|      #     #            #       #  #       #        |____
_____|      #     #       #    #  #    #  #       #        |____
_____|      #     ######   #####   #####  ######  ######   |____
_____|_____|_____|_____|_____|_____|_____|_____|_____|_____|____
__|_____|_____|_____|_____|_____|_____|_____|_____|_____|_____|_
_____|_____|_____|_____|_____|_____|_____|_____|_____|_____|____
__|_____|_____|_____|_____|_____|_____|_____|_____|_____|_____|_




Tessel: a data-parallel C++17 library for lattice QCD.
Fields on four- and five-dimensional lattices in SIMD layouts,
the Wilson and domain-wall Dirac operators and their hopping term.

Tessel is provided as it is, WITHOUT ANY WARRANTY of any kind:
not that it works, that it suits a particular purpose,
or that the numbers it prints are right.

Check the results that matter by an independent route
before you rely on them.

)";

// The log prefix carries a running time. MaskLogMilliseconds puts ###### in its place, so a masked
// log line can be compared with these constants as exact text.
const std::string kMessage = "Tessel   : Message     : ###### ms : ";
const std::string kWarning = "Tessel   : Warning     : ###### ms : ";
const std::string kError = "Tessel   : Error       : ###### ms : ";

// Runs Tessel_init in a child on program (argv[0]) followed by args;
// before() runs in the child just before start-up, after() once start-up has
// returned.
ChildResult RunInit(
    const std::vector<std::string> &args, const std::function<void()> &after = [] {},
    const std::function<void()> &before = [] {}, const std::string &program = "prog") {
  return RunInChild([&] {
    before();
    std::vector<std::string> storage = {program};
    storage.insert(storage.end(), args.begin(), args.end());
    std::vector<char *> argv;
    for (std::string &s : storage) argv.push_back(&s[0]);
    argv.push_back(nullptr);
    int argc = int(storage.size());
    char **argvp = argv.data();
    Tessel_init(&argc, &argvp);
    after();
  });
}

// A child ended by a signal gives -1, which no real exit status (0 to 255) can equal, so a crash
// cannot pass as an expected status.
int ExitCode(const ChildResult &r) { return WIFEXITED(r.status) ? WEXITSTATUS(r.status) : -1; }

// The process-wide state start-up leaves behind, as one line.
std::string StateLine() {
  const Logger *streams[] = {&TesselLogError,     &TesselLogWarning,     &TesselLogMessage,
                             &TesselLogDebug,     &TesselLogPerformance, &TesselLogIterative,
                             &TesselLogIntegrator};
  std::string enabled;
  for (const Logger *s : streams)
    if (s->enabled) enabled += s->stream_name + ",";
  std::ostringstream os;
  os << "latt=" << TesselCmdVectorIntToString(TesselDefaultLatt())
     << "|mpi=" << TesselCmdVectorIntToString(TesselDefaultMpi())
     << "|hand=" << QCD::WilsonKernelsStatic::HandOpt << "|leb=" << LebesgueOrder::UseLebesgueOrder
     << "|block=" << TesselCmdVectorIntToString(LebesgueOrder::Block)
     << "|threads=" << TesselThread::_threads << "|cores=" << TesselThread::_cores
     << "|streams=" << enabled;
  return os.str();
}

// Must match StateLine character for character for a start-up without options. Debug, Iterative
// and Integrator are off by default and therefore missing from the streams.
const std::string kDefaultState = "latt=8 8 8 8 |mpi=1 1 1 1 |hand=0|leb=0|block=2 2 2 2 "
                                  "|threads=1|cores=1|streams=Error,Warning,Message,Performance,";

} // namespace

TEST(InitGolden, StandardOutputOfStartUp) {
  struct Case {
    std::vector<std::string> args;
    std::string expected;
  };
  const Case cases[] = {
      {{}, kTail},
      {{"--decomposition"},
       kMessage + "Tessel Decomposition\n" + kMessage + "\tOpenMP threads : 1\n" + kMessage +
           "\tMPI tasks      : 1 1 1 1 \n" + kMessage + "\tvRealF         : 256bits ; 1 2 2 2 \n" +
           kMessage + "\tvRealD         : 256bits ; 1 1 2 2 \n" + kMessage +
           "\tvComplexF      : 256bits ; 1 1 2 2 \n" + kMessage +
           "\tvComplexD      : 256bits ; 1 1 1 2 \n" + kTail},
      {{"--decomposition", "--log", "Debug"}, kTail},
      {{"--threads", "4"},
       kWarning + "'--threads' option used but Tessel was not compiled with thread support\n" +
           kTail},
      {{"--threads", "4", "--log", "Message"}, kTail},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.args));
    ChildResult r = RunInit(c.args);
    EXPECT_EQ(ExitCode(r), 0);
    EXPECT_EQ(MaskLogMilliseconds(r.out), c.expected);
    EXPECT_EQ(r.err, "");
  }
}

TEST(InitGolden, HelpPrintsOnMessageAndEndsTheProcess) {
  const std::string help = kMessage + "--help : this message\n" + kMessage +
                           "--debug-signals : catch sigsegv and print a blame report\n" + kMessage +
                           "--debug-stdout  : print stdout from EVERY node\n" + kMessage +
                           "--decomposition : report on default omp,mpi and simd decomposition\n" +
                           kMessage + "--mpi n.n.n.n   : default MPI decomposition\n" + kMessage +
                           "--threads n     : default number of OMP threads\n" + kMessage +
                           "--tessel n.n.n.n  : default Tessel size\n" + kMessage +
                           "--log list      : comma separted list of streams from "
                           "Error,Warning,Message,Performance,Iterative,Integrator,Debug\n";
  // "--log" is not yet applied and unusable payloads are not yet read.
  for (const auto &args :
       {std::vector<std::string>{"--help"}, std::vector<std::string>{"--log", "Error", "--help"},
        std::vector<std::string>{"--help", "--tessel", "3"}}) {
    SCOPED_TRACE(::testing::PrintToString(args));
    ChildResult r = RunInit(args, [] { std::cout << "returned"; });
    EXPECT_EQ(ExitCode(r), 0);
    EXPECT_EQ(MaskLogMilliseconds(r.out), help);
  }
}

// A help text that cannot be written is no success. The line names the
// program as argv[0] without its directories.
TEST(InitGolden, LostHelpGivesOneLineOnStandardErrorAndStatusOne) {
  const std::pair<std::string, std::string> programs[] = {
      {"prog", "prog"}, {"a/b/prog", "prog"}, {"", "Tessel"}};
  for (const auto &program : programs)
    for (const LostOutput &lost : LostOutputs()) {
      SCOPED_TRACE("\"" + program.first + "\", " + lost.name);
      ChildResult r = RunInit(
          {"--help"}, [] {}, lost.inChild, program.first);
      EXPECT_EQ(ExitCode(r), 1);
      EXPECT_EQ(r.err, program.second + ": cannot write the help text to standard output (" +
                           lost.reason + ")\n");
    }
}

// Descriptors 0 and 2 closed at start-up get /dev/null before anything can
// take their numbers; a closed 1 stays closed (the programs refuse it).
TEST(InitState, ClosedStandardInputAndErrorGetDevNull) {
  struct Case {
    std::vector<int> closed;
    int expected; // the bits of DescriptorState
  };
  // 1: descriptor 0 is /dev/null for reading; 2: descriptor 1 is open;
  // 4: descriptor 2 is /dev/null for writing.
  const Case cases[] = {
      {{0}, 1 | 2}, {{2}, 2 | 4}, {{0, 2}, 1 | 2 | 4}, {{1, 2}, 4}, {{0, 1, 2}, 1 | 4}};
  for (const Case &c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.closed));
    ChildResult r = RunInit(
        {},
        [] {
          struct stat null, st;
          auto isNull = [&](int fd, int mode) {
            return stat("/dev/null", &null) == 0 && fstat(fd, &st) == 0 && S_ISCHR(st.st_mode) &&
                   st.st_rdev == null.st_rdev && (fcntl(fd, F_GETFL) & O_ACCMODE) == mode;
          };
          const int state = (isNull(0, O_RDONLY) ? 1 : 0) | (fcntl(1, F_GETFD) != -1 ? 2 : 0) |
                            (isNull(2, O_WRONLY) ? 4 : 0);
          _exit(64 + state);
        },
        [&c] {
          // Standard input a pipe, whatever the test itself was given.
          int in[2];
          if (pipe(in) != 0 || dup2(in[0], 0) != 0) _exit(126);
          for (int fd : c.closed) close(fd);
        });
    EXPECT_EQ(ExitCode(r), 64 + c.expected);
  }
}

TEST(InitState, OptionsSetDefaultsSwitchesAndStreams) {
  struct Case {
    std::vector<std::string> args;
    std::string state;
  };
  // Builds an expected state by replacing the value of one key in the default state. For
  // with("leb", "1"), at is the position just after "leb=" and stop the next '|', so the single 0
  // is replaced; streams has no '|' after it and is replaced up to the end. The key has to be one
  // that occurs in kDefaultState.
  auto with = [](const std::string &key, const std::string &value) {
    std::string s = kDefaultState;
    size_t at = s.find(key + "=") + key.size() + 1;
    size_t stop = s.find('|', at);
    return s.replace(at, (stop == std::string::npos ? s.size() : stop) - at, value);
  };
  // Rules these rows pin down: unknown options and plain words are ignored; option and stream
  // names are case-sensitive ("--TESSEL" and "error" have no effect as names); a "--log" list
  // replaces the enabled streams instead of adding to them, so an empty or unknown list turns all
  // seven off; and of a repeated option the first counts, which is why the second "--tessel 8" is
  // not refused.
  const Case cases[] = {
      {{}, kDefaultState},
      {{"--debug-stdout"}, kDefaultState},
      {{"plain", "--frobnicate", "7", "--TESSEL", "4.4.4.4"}, kDefaultState},
      {{"--log", "Debug"}, with("streams", "Debug,")},
      {{"--log", "error"}, with("streams", "")},
      {{"--log"}, with("streams", "")},
      {{"--log", "Message,,Bogus,Error,Message"}, with("streams", "Error,Message,")},
      {{"--log", "Error,Warning,Message,Debug,Performance,Iterative,Integrator"},
       with("streams", "Error,Warning,Message,Debug,Performance,Iterative,Integrator,")},
      {{"--mpi", "1.1.1.1", "--mpi", "2.2.2.2"}, kDefaultState},
      {{"--tessel", "16.16.16.32"}, with("latt", "16 16 16 32 ")},
      {{"--tessel", "4,6,8,10", "--tessel", "8"}, with("latt", "4 6 8 10 ")},
      {{"--dslash-opt"}, with("hand", "1")},
      {{"--lebesgue"}, with("leb", "1")},
      {{"--cacheblocking", "4,2,2,1"}, with("block", "4 2 2 1 ")},
      {{"--cacheblocking", "0.-1.3.0"}, with("block", "0 -1 3 0 ")},
      // A first 0 selects the bit-interleaved order, whatever follows.
      {{"--cacheblocking", "0"}, with("block", "0 ")},
      {{"--cacheblocking", "0.7"}, with("block", "0 7 ")},
      {{"--cacheblocking", "0.1.2.3.4"}, with("block", "0 1 2 3 4 ")},
      {{"--cores", "4"}, kDefaultState},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.args));
    // The state goes to standard error so that standard output holds start-up's own text alone and
    // can be compared with kTail. No masking is needed, as none of these rows prints a log line.
    ChildResult r = RunInit(c.args, [] { std::cerr << StateLine(); });
    EXPECT_EQ(ExitCode(r), 0);
    EXPECT_EQ(r.err, c.state);
    EXPECT_EQ(r.out, kTail);
  }
}

TEST(InitState, SecondStartUpFailsTheStopWatchCheck) {
  ChildResult r = RunInit({}, [] {
    int argc = 1;
    // argv needs writable characters, which a string literal does not offer, hence the local
    // array.
    char name[] = "prog";
    char *args[] = {name, nullptr};
    char **argv = args;
    Tessel_init(&argc, &argv);
  });
  EXPECT_TRUE(WIFSIGNALED(r.status) && WTERMSIG(r.status) == SIGABRT) << r.status;
  // The file and line of the assertion are part of the expected text, so moving that check within
  // Timer means changing the number here.
  EXPECT_NE(r.err.find("./Timer:71: "), std::string::npos) << r.err;
  EXPECT_NE(r.err.find("Assertion `running == false' failed."), std::string::npos) << r.err;
}

TEST(InitRefusal, UnusablePayloadsStopWithOneLineAndStatusOne) {
  struct Case {
    std::vector<std::string> args;
    std::string option, payload;
  };
  const Case cases[] = {
      {{"--threads"}, "--threads", ""},
      {{"--threads", "x"}, "--threads", "x"},
      {{"--threads", "4.2"}, "--threads", "4.2"},
      {{"--tessel", "8.8.8"}, "--tessel", "8.8.8"},
      {{"--tessel", "8.8.8.8.8"}, "--tessel", "8.8.8.8.8"},
      {{"--tessel", "8.8.0.8"}, "--tessel", "8.8.0.8"},
      {{"--tessel", "8.-8.8.8"}, "--tessel", "8.-8.8.8"},
      {{"--tessel", "--mpi", "1.1.1.1"}, "--tessel", "--mpi"},
      {{"--tessel"}, "--tessel", ""},
      {{"--mpi", "2.1.1.1"}, "--mpi", "2.1.1.1"},
      {{"--mpi", "1.1.1"}, "--mpi", "1.1.1"},
      {{"--mpi"}, "--mpi", ""},
      {{"--cacheblocking", "2.2.2"}, "--cacheblocking", "2.2.2"},
      {{"--cacheblocking", "2.2.2.2.2"}, "--cacheblocking", "2.2.2.2.2"},
      {{"--cacheblocking", "-1.2.2.2"}, "--cacheblocking", "-1.2.2.2"},
      {{"--cacheblocking", "2.0.2.2"}, "--cacheblocking", "2.0.2.2"},
      {{"--cacheblocking", "2.2.2.-3"}, "--cacheblocking", "2.2.2.-3"},
      {{"--cacheblocking", ""}, "--cacheblocking", ""},
      {{"--cacheblocking", "x0"}, "--cacheblocking", "x0"},
  };
  for (const Case &c : cases) {
    std::string line = "Refused command line: " + c.option + " \"" + c.payload + "\": expected ";
    for (bool errorEnabled : {true, false}) {
      std::vector<std::string> args = c.args;
      if (!errorEnabled) args.insert(args.begin(), {"--log", "Message,Warning"});
      SCOPED_TRACE(::testing::PrintToString(args));
      ChildResult r = RunInit(args, [] { std::cout << "returned"; });
      EXPECT_EQ(ExitCode(r), 1);
      // The refusal alone: no "--threads" warning before it.
      const std::string out = MaskLogMilliseconds(r.out);
      if (errorEnabled) {
        EXPECT_EQ(out.rfind(kError + line, 0), 0u) << out;
        EXPECT_EQ(std::count(out.begin(), out.end(), '\n'), 1) << out;
        EXPECT_EQ(r.err, "");
      } else {
        EXPECT_EQ(out, "");
        EXPECT_EQ(r.err.rfind(line, 0), 0u) << r.err;
        EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
      }
    }
  }
  ChildResult r = RunInit({"--tessel", "8.8.8"});
  EXPECT_EQ(MaskLogMilliseconds(r.out),
            kError + "Refused command line: --tessel \"8.8.8\": expected four positive lattice "
                     "extents (e.g. 8.8.8.8)\n");
}

// A refusal standard output cannot take goes to standard error as well.
TEST(InitRefusal, RefusalLostWithStandardOutputReachesStandardError) {
  const std::pair<std::vector<std::string>, std::string> cases[] = {
      {{"--mpi", "2.1.1.1"}, "--mpi \"2.1.1.1\": expected four process extents of 1"},
      {{"--tessel", "8.8.8"}, "--tessel \"8.8.8\": expected four positive lattice extents"},
      {{"--threads", "x"}, "--threads \"x\": expected one thread count"},
  };
  for (const auto &c : cases)
    for (const LostOutput &lost : LostOutputs()) {
      SCOPED_TRACE(::testing::PrintToString(c.first) + " " + lost.name);
      ChildResult r = RunInit(
          c.first, [] {}, lost.inChild);
      EXPECT_EQ(ExitCode(r), 1);
      EXPECT_EQ(r.err.rfind("Refused command line: " + c.second, 0), 0u) << r.err;
      EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
    }
}

// Every refusal echoes at most 64 bytes of the payload, each byte outside
// printable ASCII (and the quote and backslash) as \xNN, then the length
// of a payload it cut.
TEST(InitRefusal, EchoIsCutAndEscaped) {
  const std::string a64(64, 'a'), x64(64, 'x');
  std::string high64;
  for (int i = 0; i < 64; i++) high64 += "\\x80";
  const std::pair<std::string, std::string> cases[] = {
      {a64, a64},
      {a64 + "b", a64 + "...\" (65 bytes)"},
      {std::string(100000, 'x'), x64 + "...\" (100000 bytes)"},
      {"8.\xff\xfe", "8.\\xff\\xfe"},
      {"1.1\t\x01\x7f\x1b[31m", "1.1\\x09\\x01\\x7f\\x1b[31m"},
      {"\xc3\xa9t\xc3\xa9", "\\xc3\\xa9t\\xc3\\xa9"},
      {"a\"b\\c d", "a\\x22b\\x5cc d"},
      {std::string(70, '\x80'), high64 + "...\" (70 bytes)"},
  };
  for (const auto &c : cases) {
    for (const char *option : {"--mpi", "--tessel", "--cacheblocking"}) {
      SCOPED_TRACE(::testing::Message() << option << " " << c.first.size() << " bytes");
      for (bool errorEnabled : {true, false}) {
        std::vector<std::string> args = {option, c.first};
        if (!errorEnabled) args.insert(args.begin(), {"--log", "Message"});
        ChildResult r = RunInit(args);
        EXPECT_EQ(ExitCode(r), 1);
        const std::string echo = std::string("Refused command line: ") + option + " \"" + c.second +
                                 (c.second.back() == ')' ? "" : "\"") + ": expected ";
        const std::string line = errorEnabled ? MaskLogMilliseconds(r.out) : r.err;
        EXPECT_EQ(line.rfind((errorEnabled ? kError : "") + echo, 0), 0u) << line;
        EXPECT_EQ(std::count(line.begin(), line.end(), '\n'), 1);
      }
    }
  }
}

TEST(InitParsers, IntegerLists) {
  const std::pair<std::string, std::vector<int>> cases[] = {
      {"8.8.8.8", {8, 8, 8, 8}},
      {"16,16,16,32", {16, 16, 16, 32}},
      {"4 4", {4, 4}},
      {"8.-8", {8, -8}},
      {"8..8", {8}},
      {"8x8", {8}},
      {"", {}},
      {"--tessel", {}},
      {" +3;2", {3, 2}},
      {"1.2.", {1, 2}},
      {"99999999999.1", {}},
  };
  for (const auto &c : cases) {
    std::string text = c.first;
    std::vector<int> out = {42};
    TesselCmdOptionIntVector(text, out);
    EXPECT_EQ(out, c.second) << "\"" << c.first << "\"";
  }
  EXPECT_EQ(TesselCmdVectorIntToString({1, 1, 1, 1}), "1 1 1 1 ");
  EXPECT_EQ(TesselCmdVectorIntToString({-3, 20}), "-3 20 ");
  EXPECT_EQ(TesselCmdVectorIntToString({}), "");
}

TEST(InitParsers, CommaLists) {
  // n commas give n+1 pieces, empty ones kept: the empty text is one empty piece and "," is two.
  // Callers therefore have to expect empty names.
  const std::pair<std::string, std::vector<std::string>> cases[] = {
      {"", {""}},
      {"Error", {"Error"}},
      {"Error,,Debug", {"Error", "", "Debug"}},
      {"Message,", {"Message", ""}},
      {",", {"", ""}},
      {"Error,Warning,Message,Performance", {"Error", "Warning", "Message", "Performance"}},
  };
  for (const auto &c : cases) {
    std::vector<std::string> out = {"stale"};
    TesselCmdOptionCSL(c.first, out);
    EXPECT_EQ(out, c.second) << "\"" << c.first << "\"";
  }
}

TEST(InitParsers, OptionSearchAndPayload) {
  std::string storage[] = {"prog", "--mpi", "1.1.1.1", "--tessel", "--mpi", "2.2.2.2", "--log"};
  char *argv[7];
  for (int i = 0; i < 7; i++) argv[i] = &storage[i][0];
  char **begin = argv, **end = argv + 7;

  EXPECT_TRUE(TesselCmdOptionExists(begin, end, "prog"));
  EXPECT_TRUE(TesselCmdOptionExists(begin, end, "--log"));
  EXPECT_FALSE(TesselCmdOptionExists(begin, end, "--MPI"));
  EXPECT_FALSE(TesselCmdOptionExists(begin, end, "--mp"));
  EXPECT_FALSE(TesselCmdOptionExists(begin, end, "--mpi "));
  EXPECT_FALSE(TesselCmdOptionExists(begin, end - 1, "--log"));

  EXPECT_EQ(TesselCmdOptionPayload(begin, end, "--mpi"), "1.1.1.1");  // first occurrence wins
  EXPECT_EQ(TesselCmdOptionPayload(begin, end, "--tessel"), "--mpi"); // verbatim, even an option
  EXPECT_EQ(TesselCmdOptionPayload(begin, end, "--log"), "");         // last argument
  EXPECT_EQ(TesselCmdOptionPayload(begin, end, "--threads"), "");     // absent
  EXPECT_EQ(TesselCmdOptionPayload(begin, end, "prog"), "--mpi");

  std::vector<int> latt, mpi;
  TesselParseLayout(argv, 3, latt, mpi);
  EXPECT_EQ(latt, (std::vector<int>{8, 8, 8, 8}));
  EXPECT_EQ(mpi, (std::vector<int>{1, 1, 1, 1}));
}

TEST(InitParsers, DefaultSimdLayout) {
  const std::tuple<int, int, std::vector<int>> cases[] = {
      {4, 1, {1, 1, 1, 1}},  {4, 2, {1, 1, 1, 2}},    {4, 4, {1, 1, 2, 2}}, {4, 8, {1, 2, 2, 2}},
      {4, 16, {2, 2, 2, 2}}, {5, 2, {1, 1, 1, 1, 2}}, {0, 1, {}},           {1, 2, {2}},
  };
  for (const auto &c : cases)
    EXPECT_EQ(TesselDefaultSimd(std::get<0>(c), std::get<1>(c)), std::get<2>(c))
        << std::get<0>(c) << " dimensions, " << std::get<1>(c) << " lanes";
  // Each of them fits, 2^d lanes in d dimensions included: no refusal text.
  ChildResult r = RunInChild([&] {
    for (const auto &c : cases) TesselDefaultSimd(std::get<0>(c), std::get<1>(c));
  });
  EXPECT_EQ(ExitCode(r), 0);
  EXPECT_EQ(r.err, "");
}

TEST(InitParsersDeathTest, DefaultSimdRefusesLanesThatDoNotFit) {
  // Four dimensions with 2 lanes each hold 2*2*2*2 = 16, so 32 leaves a factor of 2 over and the
  // check for 1 fails. The (.|\n)* lets the pattern run from the refusal line on to the
  // assertion's own line.
  EXPECT_DEATH(TesselDefaultSimd(4, 32),
               "TesselDefaultSimd refused: 32 lanes in 4 dimensions: at most 2 lanes per "
               "dimension, 16 in all(.|\n)*Init:75: .*Assertion `nn==1' failed");
  EXPECT_DEATH(TesselDefaultSimd(1, 4), ": 4 lanes in 1 dimensions: .* 2 in all(.|\n)*`nn==1'");
}

// A lane count that is not a power of two would otherwise be rounded down
// to one (3 gave 1.1.1.2).
TEST(InitParsersDeathTest, DefaultSimdRefusesLaneCountsThatAreNotPowersOfTwo) {
  for (int nn : {3, 6, 12, 0, -2}) {
    SCOPED_TRACE(nn);
    EXPECT_DEATH(TesselDefaultSimd(4, nn),
                 "TesselDefaultSimd refused: " + std::to_string(nn) +
                     " lanes: a lane count is a power of two \\(1, 2, 4, 8, \\.\\.\\.\\)(.|\n)*"
                     "Assertion `nn >= 1 && \\(nn & \\(nn - 1\\)\\) == 0' failed");
  }
}

// ---- crash reporter ----------------------------------------------------------

namespace {

// A read of address 0 that no compiler check or sanitizer intercepts; inlined,
// so that the fault is in the function that calls it.
__attribute__((always_inline)) inline void ReadNull() {
  int value;
  const int *address = nullptr;
  __asm__ volatile("movl (%1), %0" : "=r"(value) : "r"(address) : "memory");
  (void)value;
}

void Trap() { __asm__ volatile("int3"); }

// Recursion that cannot be turned into a loop, trapping at the bottom.
__attribute__((noinline)) int TrapAtDepth(int depth) {
  if (depth == 0) {
    Trap();
    return 0;
  }
  // The volatile store and the addition after the call leave work to do on return, so the call
  // cannot become a jump and each level keeps its own stack frame.
  volatile int below = TrapAtDepth(depth - 1);
  return below + 1;
}

} // namespace

// A function with external linkage, in the executable's dynamic symbol table,
// whose mangled name is over 400 bytes long.
namespace crash_frames {
typedef std::make_integer_sequence<int, 100> LongName;
template <class T> __attribute__((noinline)) void ReadNullIn() { ReadNull(); }

// Recursion without end that the compiler can neither drop nor turn into a
// loop: each frame keeps a block in memory and adds to the result from below.
volatile bool recurse = true;
__attribute__((noinline)) int RecurseWithoutEnd(int depth) {
  volatile char block[256];
  block[0] = char(depth);
  if (!recurse) return 0;
  const int below = RecurseWithoutEnd(depth + 1);
  return below + block[0];
}
} // namespace crash_frames

namespace {

// A frame without a symbol name: internal linkage keeps it out of the
// dynamic symbol table.
__attribute__((noinline)) void ReadNullBelowLocalFrame() {
  crash_frames::ReadNullIn<crash_frames::LongName>();
  // Not a tail call: this frame stays on the stack.
  __asm__ volatile("" ::: "memory");
}

// The mangled name of crash_frames::ReadNullIn<LongName>, written out.
std::string LongMangledName() {
  std::string name = "_ZN12crash_frames10ReadNullInISt16integer_sequenceIiJ";
  for (int i = 0; i < 100; i++) name += "Li" + std::to_string(i) + "E";
  return name + "EEEEvv";
}

// The load bias (dlpi_addr) of the loaded object one of whose segments holds
// address: what a file offset is taken from, so that addr2line finds it.
uintptr_t LoadBias(uintptr_t address) {
  struct Search {
    uintptr_t address, bias;
    bool found;
  } search = {address, 0, false};
  dl_iterate_phdr(
      [](struct dl_phdr_info *info, size_t, void *data) {
        Search &s = *static_cast<Search *>(data);
        for (int i = 0; i < info->dlpi_phnum; i++) {
          const ElfW(Phdr) &ph = info->dlpi_phdr[i];
          const uintptr_t start = info->dlpi_addr + ph.p_vaddr;
          if (ph.p_type == PT_LOAD && s.address >= start && s.address < start + ph.p_memsz) {
            s.bias = info->dlpi_addr;
            s.found = true;
            return 1;
          }
        }
        return 0;
      },
      &search);
  EXPECT_TRUE(search.found) << std::hex << address;
  return search.bias;
}

std::string Hex(uintptr_t v) {
  std::ostringstream s;
  s << std::hex << v;
  return s.str();
}

// line is head followed by a lower-case hexadecimal number without 0x prefix
// and without leading zeros.
bool HasHexAfter(const std::string &line, const std::string &head) {
  if (line.rfind(head, 0) != 0) return false;
  std::string hex = line.substr(head.size());
  if (hex.empty() || hex.find_first_not_of("0123456789abcdef") != std::string::npos) return false;
  // A lone 0 is a valid value, but "0f" has a leading zero and is rejected.
  return hex == "0" || hex[0] != '0';
}

struct Report {
  std::vector<std::string> head;   // the 21 lines before the back-trace
  std::vector<std::string> frames; // symbol strings of the back-trace
  // Cleared when there is no signal line, when a back-trace line lacks its running number or its
  // symbol text, or when the output does not end in a newline.
  bool wellFormed = true;
};

// Splits the crash report that follows the start-up output.
Report ParseReport(const std::string &out) {
  Report rep;
  size_t at = out.find("Caught signal ");
  if (at == std::string::npos || out.back() != '\n') {
    rep.wellFormed = false;
    return rep;
  }
  std::istringstream in(out.substr(at));
  std::string line;
  while (rep.head.size() < 21 && std::getline(in, line)) rep.head.push_back(line);
  while (std::getline(in, line)) {
    std::string expect = "BackTrace Strings: " + std::to_string(rep.frames.size()) + " ";
    if (line.rfind(expect, 0) != 0 || line.size() == expect.size()) rep.wellFormed = false;
    rep.frames.push_back(line.substr(std::min(line.size(), expect.size())));
  }
  return rep;
}

// The child ended with 128 + sig after one well-formed report in text (its
// standard output unless said otherwise).
void ExpectReport(const ChildResult &r, int sig, const char *address,
                  const std::string ChildResult::*text = &ChildResult::out) {
  ASSERT_TRUE(WIFEXITED(r.status)) << "status " << r.status;
  EXPECT_EQ(WEXITSTATUS(r.status), 128 + sig);
  const std::string &out = r.*text;
  EXPECT_EQ(out.find("Caught signal"), out.rfind("Caught signal"));
  Report rep = ParseReport(out);
  ASSERT_TRUE(rep.wellFormed) << out;
  ASSERT_EQ(rep.head.size(), 21u) << out;
  EXPECT_EQ(rep.head[0], "Caught signal " + std::to_string(sig));
  if (address) {
    EXPECT_EQ(rep.head[1], std::string("  mem address ") + address);
  }
  EXPECT_TRUE(HasHexAfter(rep.head[1], "  mem address ")) << rep.head[1];
  const std::string code = "         code ";
  EXPECT_EQ(rep.head[2].rfind(code, 0), 0u);
  EXPECT_NO_THROW(std::stoi(rep.head[2].substr(code.size()))) << rep.head[2];
  ASSERT_TRUE(HasHexAfter(rep.head[3], "  instruction ")) << rep.head[3];
  std::string ip = rep.head[3].substr(std::string("  instruction ").size());
  const char *names[17] = {"rdi", "rsi", "rbp", "rbx", "rdx", "rax", "rcx", "rsp", "rip",
                           "r8",  "r9",  "r10", "r11", "r12", "r13", "r14", "r15"};
  for (int i = 0; i < 17; i++)
    EXPECT_TRUE(HasHexAfter(rep.head[4 + i], std::string("  ") + names[i] + " "))
        << rep.head[4 + i];
  EXPECT_EQ(rep.head[12], "  rip " + ip);
  EXPECT_GE(rep.frames.size(), 3u);
  EXPECT_LE(rep.frames.size(), 256u);
}

} // namespace

TEST(CrashReporter, NullReadUnderDebugSignals) {
  ChildResult r = RunInit({"--debug-signals"}, [] {
    std::cout << TesselLogMessage << "last line" << std::endl;
    ReadNull();
  });
  ExpectReport(r, SIGSEGV, "0");
  EXPECT_EQ(r.out.find("\n         code 1\n") != std::string::npos, true); // SEGV_MAPERR
  // The report follows the last log line.
  EXPECT_LT(r.out.find("last line\n"), r.out.find("Caught signal 11\n"));
}

TEST(CrashReporter, TrapUnderDebugSignals) {
  ChildResult r = RunInit({"--debug-signals"}, [] { Trap(); });
  ExpectReport(r, SIGTRAP, nullptr);
}

TEST(CrashReporter, InstalledByProgramAndCutToInnermost256Frames) {
  ChildResult r = RunInit({}, [] {
    // Installs the handler directly, without the option; 99 marks a failed installation, which
    // ExpectReport would see as a wrong status.
    if (Tessel_debug_handler_init() != 0) _exit(99);
    // Depths 300 down to 0 make 301 nested calls, more than the 256 frames a report holds, so the
    // back-trace has to be cut.
    TrapAtDepth(300);
  });
  ExpectReport(r, SIGTRAP, nullptr);
  EXPECT_EQ(ParseReport(r.out).frames.size(), 256u);
}

// Standard output that does not take the report: the report reaches
// standard error whole, and the status still names the signal caught (a
// write to a pipe without reader must not end the handler by SIGPIPE).
TEST(CrashReporter, ReportLostOnStandardOutputReachesStandardError) {
  struct Case {
    const char *name;
    std::function<void()> loseOutput;
  };
  std::vector<Case> cases = {{"a pipe without reader", [] {
                                int p[2];
                                if (pipe(p) != 0 || dup2(p[1], STDOUT_FILENO) < 0) _exit(126);
                                close(p[0]);
                                close(p[1]);
                              }}};
  for (const LostOutput &lost : LostOutputs()) cases.push_back({lost.name, lost.inChild});
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    // After start-up, whose own output would meet the same fate.
    ChildResult r = RunInit({"--debug-signals"}, [&c] {
      c.loseOutput();
      ReadNull();
    });
    ExpectReport(r, SIGSEGV, "0", &ChildResult::err);
  }
}

// Standard output that stops taking the report part way (a pipe nobody
// reads, full, without blocking): standard error gets the report from its
// first line.
TEST(CrashReporter, ReportCutOnStandardOutputReachesStandardErrorWhole) {
  ChildResult r = RunInit({}, [] {
    int p[2];
    if (pipe(p) != 0 || fcntl(p[1], F_SETPIPE_SZ, 4096) < 0 ||
        fcntl(p[1], F_SETFL, O_WRONLY | O_NONBLOCK) < 0 || dup2(p[1], STDOUT_FILENO) < 0)
      _exit(126);
    // p[0] stays open and unread.
    if (Tessel_debug_handler_init() != 0) _exit(99);
    TrapAtDepth(300);
  });
  ExpectReport(r, SIGTRAP, nullptr, &ChildResult::err);
  EXPECT_EQ(ParseReport(r.err).frames.size(), 256u);
}

// The report names each frame's function by its symbol, whole however long,
// with the return address's offset in it; a frame without a symbol by its
// file and the offset from the file's load bias. Each line is written whole,
// the frame line of over 256 bytes too.
TEST(CrashReporter, FramesNameTheirSymbolOrTheirOffsetInTheFile) {
  ChildResult r = RunInChild([] {
    if (Tessel_debug_handler_init() != 0) _exit(99);
    ReadNullBelowLocalFrame();
  });
  ASSERT_NO_FATAL_FAILURE(ExpectReport(r, SIGSEGV, "0"));
  const Report rep = ParseReport(r.out);
  const std::string name = LongMangledName();
  ASSERT_GT(name.size(), 400u);
  // dladdr names the executable after argv[0].
  const std::string file = program_invocation_name;
  const uintptr_t ip =
      std::stoull(rep.head[3].substr(std::string("  instruction ").size()), nullptr, 16);
  // The frame of the faulting instruction, in the long-named function.
  size_t k = 0;
  while (k < rep.frames.size() && rep.frames[k].find("[0x" + Hex(ip) + "]") == std::string::npos)
    k++;
  ASSERT_LT(k + 1, rep.frames.size()) << r.out;
  const uintptr_t start = (uintptr_t)&crash_frames::ReadNullIn<crash_frames::LongName>;
  EXPECT_EQ(rep.frames[k], file + "(" + name + "+0x" + Hex(ip - start) + ")[0x" + Hex(ip) + "]");
  EXPECT_GT(ip, start);
  EXPECT_LT(ip, start + 4096);
  // Below it the local frame, at its return address.
  const std::string &local = rep.frames[k + 1];
  const size_t open = local.rfind("[0x");
  ASSERT_NE(open, std::string::npos) << local;
  const uintptr_t ret = std::stoull(local.substr(open + 3), nullptr, 16);
  const uintptr_t caller = (uintptr_t)&ReadNullBelowLocalFrame;
  EXPECT_GT(ret, caller);
  EXPECT_LT(ret, caller + 4096);
  const uintptr_t bias = LoadBias(ret);
  ASSERT_NE(bias, 0u) << "the test executable is position-independent";
  EXPECT_EQ(local, file + "(+0x" + Hex(ret - bias) + ")[0x" + Hex(ret) + "]");
}

namespace {

// Both caught signals pending, then unblocked at once: the system delivers
// the lower-numbered, SIGTRAP, first, and the other as soon as the mask the
// handler starts with allows it, before the handler's first instruction.
void SignalBothAtOnce() {
  sigset_t both;
  sigemptyset(&both);
  sigaddset(&both, SIGSEGV);
  sigaddset(&both, SIGTRAP);
  sigprocmask(SIG_BLOCK, &both, nullptr);
  kill(getpid(), SIGSEGV);
  kill(getpid(), SIGTRAP);
  sigprocmask(SIG_UNBLOCK, &both, nullptr);
}

} // namespace

// A second caught signal that arrives while the report of the first waits on
// a full standard output stays blocked until the process ends: the report of
// the first is written whole once the pipe drains, and the status is the
// first's. So also when a program installs the handler with an empty mask,
// and when the second is already pending as the handler starts.
TEST(CrashReporter, SecondSignalWaitsForTheReportOfTheFirst) {
  struct Case {
    const char *name;
    bool ownInstallation;
    void (*crash)();
    int first;
    int second; // sent while the report waits (0: none)
  };
  const Case cases[] = {
      {"segmentation fault, then a trap", false, ReadNull, SIGSEGV, SIGTRAP},
      {"trap, then a segmentation fault", false, Trap, SIGTRAP, SIGSEGV},
      {"the program's installation with an empty mask", true, ReadNull, SIGSEGV, SIGTRAP},
      {"both pending as the handler starts", false, SignalBothAtOnce, SIGTRAP, 0},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    ChildResult r = RunInChildOnFullOutput(
        [&c] {
          if (Tessel_debug_handler_init() != 0) _exit(99);
          if (c.ownInstallation) {
            struct sigaction sa;
            std::memset(&sa, 0, sizeof(sa));
            sigemptyset(&sa.sa_mask);
            sa.sa_sigaction = Tessel_sa_signal_handler;
            sa.sa_flags = SA_SIGINFO;
            if (sigaction(SIGSEGV, &sa, nullptr) != 0 || sigaction(SIGTRAP, &sa, nullptr) != 0)
              _exit(98);
          }
          c.crash();
        },
        [&c](pid_t pid) {
          if (c.second) kill(pid, c.second);
        });
    ASSERT_FALSE(r.stopped) << "never blocked on its standard output";
    ExpectReport(r, c.first, c.first == SIGSEGV ? "0" : nullptr);
  }
}

namespace {

// Runs out of stack, first limited to 1 MiB so that the end comes soon (an
// unlimited stack would grow through memory).
void OverflowStack() {
  struct rlimit limit;
  if (getrlimit(RLIMIT_STACK, &limit) != 0) _exit(125);
  limit.rlim_cur = std::min<rlim_t>(limit.rlim_max, 1 << 20);
  if (setrlimit(RLIMIT_STACK, &limit) != 0) _exit(125);
  crash_frames::RecurseWithoutEnd(0);
}

// The report of a stack overflow: 256 frames, nearly all of them the
// recursion's.
void ExpectOverflowReport(const ChildResult &r) {
  ASSERT_NO_FATAL_FAILURE(ExpectReport(r, SIGSEGV, nullptr));
  const Report rep = ParseReport(r.out);
  EXPECT_EQ(rep.frames.size(), 256u);
  size_t recursion = 0;
  for (const std::string &frame : rep.frames)
    recursion += frame.find("(_ZN12crash_frames17RecurseWithoutEndEi+0x") != std::string::npos;
  EXPECT_GE(recursion, 250u) << r.out;
}

} // namespace

// A stack that has run out: the report runs on a signal stack of its own.
TEST(CrashReporter, StackOverflowIsReported) {
  ChildResult r = RunInit({"--debug-signals"}, [] { OverflowStack(); });
  ExpectOverflowReport(r);
}

// A program's own alternate signal stack stays as it was through start-up,
// and the report runs on it.
TEST(CrashReporter, ProgramsOwnSignalStackIsKeptAndUsed) {
  const size_t size = 256 * 1024;
  // Shared with the child, so that this process sees what the report wrote.
  void *block = mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_SHARED | MAP_ANONYMOUS, -1, 0);
  ASSERT_NE(block, MAP_FAILED);
  unsigned char *stack = static_cast<unsigned char *>(block);
  std::memset(stack, 0xa5, size);
  ChildResult r = RunInit(
      {"--debug-signals"},
      [&] {
        stack_t now;
        if (sigaltstack(nullptr, &now) != 0 || now.ss_sp != stack || now.ss_size != size ||
            now.ss_flags != 0)
          _exit(97);
        OverflowStack();
      },
      [&] {
        stack_t own;
        std::memset(&own, 0, sizeof(own));
        own.ss_sp = stack;
        own.ss_size = size;
        if (sigaltstack(&own, nullptr) != 0) _exit(96);
      });
  EXPECT_NE(ExitCode(r), 97) << "start-up replaced or disabled the program's signal stack";
  ExpectOverflowReport(r);
  size_t untouched = 0;
  while (untouched < size && stack[untouched] == 0xa5) untouched++;
  EXPECT_LT(untouched, size) << "the report did not run on the program's signal stack";
  munmap(block, size);
}

// known_registers_fault(top): a hand-written function that sets the stack
// pointer to top, every other register of the report's table to a value of
// its own (KnownRegisterValue), and then loads from r15's value, an address
// that is not canonical: the load faults (SIGSEGV) at
// known_registers_fault_load. Never returns.
extern "C" [[noreturn]] void known_registers_fault(void *top);
extern "C" const char known_registers_fault_load[];
__asm__(".text\n"
        ".globl known_registers_fault\n"
        ".hidden known_registers_fault\n"
        ".type known_registers_fault, @function\n"
        "known_registers_fault:\n"
        "  movq %rdi, %rsp\n"
        "  movabsq $0xa0a0a0a0a0a0a000, %rdi\n"
        "  movabsq $0xa0a0a0a0a0a0a001, %rsi\n"
        "  movabsq $0xa0a0a0a0a0a0a002, %rbp\n"
        "  movabsq $0xa0a0a0a0a0a0a003, %rbx\n"
        "  movabsq $0xa0a0a0a0a0a0a004, %rdx\n"
        "  movabsq $0xa0a0a0a0a0a0a005, %rax\n"
        "  movabsq $0xa0a0a0a0a0a0a006, %rcx\n"
        "  movabsq $0xa0a0a0a0a0a0a009, %r8\n"
        "  movabsq $0xa0a0a0a0a0a0a00a, %r9\n"
        "  movabsq $0xa0a0a0a0a0a0a00b, %r10\n"
        "  movabsq $0xa0a0a0a0a0a0a00c, %r11\n"
        "  movabsq $0xa0a0a0a0a0a0a00d, %r12\n"
        "  movabsq $0xa0a0a0a0a0a0a00e, %r13\n"
        "  movabsq $0xa0a0a0a0a0a0a00f, %r14\n"
        "  movabsq $0xa0a0a0a0a0a0a010, %r15\n"
        ".globl known_registers_fault_load\n"
        ".hidden known_registers_fault_load\n"
        "known_registers_fault_load:\n"
        "  movq (%r15), %rax\n"
        "  ud2\n"
        ".size known_registers_fault, .-known_registers_fault\n");

namespace {

// The value known_registers_fault gives the register in line i of the
// report's table (rsp and rip, lines 7 and 8, are the stack top and the
// faulting load).
uint64_t KnownRegisterValue(int i) { return 0xa0a0a0a0a0a0a000ull + uint64_t(i); }

// The stack known_registers_fault runs on, its top 16-byte aligned.
alignas(16) char known_registers_stack[64 * 1024];

} // namespace

// Each line of the register table shows its own register: the fault sets
// all of them to distinct known values.
TEST(CrashReporter, EachRegisterLineShowsItsOwnRegister) {
  char *top = known_registers_stack + sizeof(known_registers_stack);
  ChildResult r = RunInChild([top] {
    if (Tessel_debug_handler_init() != 0) _exit(99);
    known_registers_fault(top);
  });
  ASSERT_NO_FATAL_FAILURE(ExpectReport(r, SIGSEGV, nullptr));
  const Report rep = ParseReport(r.out);
  const char *names[17] = {"rdi", "rsi", "rbp", "rbx", "rdx", "rax", "rcx", "rsp", "rip",
                           "r8",  "r9",  "r10", "r11", "r12", "r13", "r14", "r15"};
  for (int i = 0; i < 17; i++) {
    uintptr_t value = KnownRegisterValue(i);
    if (i == 7) value = (uintptr_t)top;
    if (i == 8) value = (uintptr_t)known_registers_fault_load;
    EXPECT_EQ(rep.head[4 + i], std::string("  ") + names[i] + " " + Hex(value));
  }
  EXPECT_EQ(rep.head[3], "  instruction " + Hex((uintptr_t)known_registers_fault_load));
}

TEST(CrashReporter, WithoutTheOptionTheDefaultActionStays) {
  ChildResult r = RunInit({}, [] { ReadNull(); });
  EXPECT_EQ(r.out.find("Caught signal"), std::string::npos);
#ifndef __SANITIZE_ADDRESS__
  // (AddressSanitizer reports such a fault itself.)
  ASSERT_TRUE(WIFSIGNALED(r.status));
  // Without the handler the fault kills the process with SIGSEGV itself, in contrast to the exit
  // status 139 of the reported crash.
  EXPECT_EQ(WTERMSIG(r.status), SIGSEGV);
#endif
}
