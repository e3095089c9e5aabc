// The kernel benchmark as a child process: its report in each output format
// of the benchmark library (console, JSON, CSV), where one run of a probe
// row, a kernel row and a paired row ends normally and every row carries its
// own figures as numbers, the others as nan in the console and CSV formats
// and not at all in JSON, which strict readers take; and its exit status
// with the line that explains it, for every run that cannot give a true
// report (lost output, arguments it does not know, flag values the benchmark
// library would answer with its usage text or could not hold, a filter that
// selects nothing, fields beyond the memory, an optimised entry that
// disagrees with the generic kernel or gives a NaN, at either lattice), a
// standard output that fills up part way through the table, and a pipe whose
// reader has gone.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "programs/ProgramRun.h"
#include "support/Child.h"

namespace {

#ifdef TESSEL_HOPPING_KERNELS
const char *const kBenchmark = TESSEL_HOPPING_KERNELS;
const char *const kWrongKernel = TESSEL_HOPPING_KERNELS_WRONG;
const char *const kPython = TESSEL_PYTHON3;
#else
const char *const kBenchmark = nullptr;
const char *const kWrongKernel = nullptr;
const char *const kPython = nullptr;
#endif

// One row of each kind, at the smaller lattice: about a second.
const char *const kOneOfEachKind =
    "--benchmark_filter=^(FmaProbe/double|DhopOE/double/optimised/8|Paired/DhopOE/8)";

// The rows a counter belongs to, by the start of the row's name ("" for the
// kernel rows, whose names start with their term).
struct Counter {
  const char *name;
  const char *row;
};
const Counter kCounters[] = {
    {"fastest%", ""},
    {"median%", ""},
    {"p10%", ""},
    {"p90%", ""},
    {"Mflop/s", ""},
    {"probeMflop/s", ""},
    {"probe/long", "FmaProbe"},
    {"dbl opt/gen", "Paired"},
    {"dbl opt/hand", "Paired"},
    {"sgl opt/gen", "Paired"},
    {"sgl opt/hand", "Paired"},
    {"sgl/dbl", "Paired"},
};

std::string RowKind(const std::string &row) {
  for (const char *kind : {"FmaProbe", "Paired"})
    if (row.rfind(kind, 0) == 0) return kind;
  return "";
}

// For a child: the environment variable name set to value.
std::function<void()> SetEnv(const char *name, const char *value) {
  return [name, value] {
    if (setenv(name, value, 1) != 0) _exit(126);
  };
}

// Whether the counter is a figure of that row; Mflop/s is also the probe's.
bool Belongs(const Counter &c, const std::string &row) {
  const std::string kind = RowKind(row);
  return kind == c.row || (kind == "FmaProbe" && std::string(c.name) == "Mflop/s");
}

// One row of a report: its name and the text of each counter's value ("" when
// the row has no such counter).
struct Row {
  std::string name;
  std::vector<std::string> values;
};

std::string Read(const std::string &path) {
  std::ifstream in(path);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

std::vector<std::string> Split(const std::string &text, char at) {
  std::vector<std::string> parts;
  std::stringstream in(text);
  for (std::string part; std::getline(in, part, at);) parts.push_back(part);
  return parts;
}

// The text after `key` up to the first of `ends`.
std::string ValueAfter(const std::string &text, const std::string &key, const char *ends) {
  const std::size_t at = text.find(key);
  if (at == std::string::npos) return "";
  const std::size_t from = at + key.size();
  return text.substr(from, text.find_first_of(ends, from) - from);
}

std::vector<Row> ConsoleRows(const std::string &text) {
  std::vector<Row> rows;
  for (const std::string &line : Split(text, '\n')) {
    if (line.find('=') == std::string::npos) continue;
    Row row{line.substr(0, line.find(' ')), {}};
    for (const Counter &c : kCounters)
      row.values.push_back(ValueAfter(line, std::string(" ") + c.name + "=", " "));
    rows.push_back(row);
  }
  return rows;
}

std::vector<Row> JsonRows(const std::string &text) {
  std::vector<Row> rows;
  const std::size_t list = text.find("\"benchmarks\"");
  if (list == std::string::npos) return rows;
  std::vector<std::string> objects = Split(text.substr(list), '}');
  for (const std::string &object : objects) {
    if (object.find("\"name\": \"") == std::string::npos) continue;
    Row row{ValueAfter(object, "\"name\": \"", "\""), {}};
    for (const Counter &c : kCounters)
      row.values.push_back(ValueAfter(object, std::string("\"") + c.name + "\": ", ",\n"));
    rows.push_back(row);
  }
  return rows;
}

std::vector<Row> CsvRows(const std::string &text) {
  std::vector<Row> rows;
  const std::vector<std::string> lines = Split(text.substr(text.find("name,")), '\n');
  if (lines.empty()) return rows;
  const std::vector<std::string> header = Split(lines[0], ',');
  for (std::size_t l = 1; l < lines.size(); l++) {
    const std::vector<std::string> fields = Split(lines[l], ',');
    if (fields.size() != header.size()) return {};
    Row row{fields[0].substr(1, fields[0].size() - 2), {}};
    for (const Counter &c : kCounters) {
      std::string value;
      for (std::size_t i = 0; i < header.size(); i++)
        if (header[i] == std::string("\"") + c.name + "\"") value = fields[i];
      row.values.push_back(value);
    }
    rows.push_back(row);
  }
  return rows;
}

// Console and CSV show every counter in every row, JSON only those the row
// measures.
TEST(HoppingKernelsReport, EveryOutputFormatCarriesTheSameFigures) {
  if (kBenchmark == nullptr)
    GTEST_SKIP() << "the benchmarks are not built (Google Benchmark missing or turned off)";
  char tmpl[] = "/tmp/hopping_kernels_report.XXXXXX";
  ASSERT_NE(mkdtemp(tmpl), nullptr);
  const std::string dir = tmpl;
  struct Format {
    const char *name;
    std::vector<Row> (*rows)(const std::string &);
    const char *unmeasured; // the value of a counter the row does not measure
  };
  const Format formats[] = {
      {"console", ConsoleRows, "nan"}, {"json", JsonRows, ""}, {"csv", CsvRows, "nan"}};
  for (const Format &f : formats) {
    SCOPED_TRACE(f.name);
    const std::string out = dir + "/report." + f.name;
    const std::vector<std::string> args = {
        kBenchmark, kOneOfEachKind, std::string("--benchmark_format=") + f.name,
        "--benchmark_out=" + out, std::string("--benchmark_out_format=") + f.name};
    const ChildResult r = RunInChild([&args] {
      std::vector<char *> argv;
      for (const std::string &a : args) argv.push_back(const_cast<char *>(a.c_str()));
      argv.push_back(nullptr);
      execv(argv[0], argv.data());
      _exit(127);
    });
    ASSERT_TRUE(WIFEXITED(r.status) && WEXITSTATUS(r.status) == 0) << r.status << "\n" << r.err;
    const std::string text = Read(out);
    std::remove(out.c_str());
    const std::vector<Row> rows = f.rows(text);
    ASSERT_EQ(rows.size(), 3u) << text;
    for (const Row &row : rows)
      for (std::size_t i = 0; i < row.values.size(); i++) {
        const Counter &c = kCounters[i];
        const std::string &v = row.values[i];
        SCOPED_TRACE(row.name + " " + c.name + " '" + v + "'");
        if (Belongs(c, row.name)) {
          EXPECT_EQ(v.find_first_not_of("0123456789.e+-kMG"), std::string::npos);
          EXPECT_NE(v.find_first_of("0123456789"), std::string::npos);
        } else {
          EXPECT_EQ(v, f.unmeasured);
        }
      }
  }
  rmdir(dir.c_str());
}

// Reads a JSON report as a strict reader does (no NaN, Infinity or other
// token beyond the standard's) and prints one line per row: its name and the
// keys of its numbers, tab-separated.
const char *const kStrictJsonRows = R"(
import json, sys
def refuse(token):
    raise ValueError("not a JSON token: " + token)
with open(sys.argv[1]) as f:
    report = json.load(f, parse_constant=refuse)
for row in report["benchmarks"]:
    keys = [k for k, v in row.items() if type(v) in (int, float)]
    print("\t".join([row["name"]] + keys))
)";

// The JSON among the banner, the library's log lines and the table on
// standard output: the lines from the first "{" to the next "}" at the start
// of a line, without the log lines, which can also start right after the
// end of a row.
std::string JsonPart(const std::string &out) {
  std::string json;
  bool inside = false;
  for (const std::string &line : Split(out, '\n')) {
    inside = inside || line == "{";
    const std::string text = line.substr(0, line.find("Tessel   : "));
    if (inside && !text.empty()) json += text + "\n";
    if (inside && line == "}") break;
  }
  return json;
}

// Both JSON reports, on standard output and in the --benchmark_out file, and
// the repetitions' aggregates in them: each row, as a strict reader takes it,
// holds its own counters as numbers and none of the others.
TEST(HoppingKernelsReport, JsonReportsHoldOnlyTheCountersOfTheRowForStrictReaders) {
  using namespace ProgramTest;
  if (kBenchmark == nullptr)
    GTEST_SKIP() << "the benchmarks are not built (Google Benchmark missing or turned off)";
  char tmpl[] = "/tmp/hopping_kernels_json.XXXXXX";
  ASSERT_NE(mkdtemp(tmpl), nullptr);
  const std::string dir = tmpl, file = dir + "/report.json", shown = dir + "/stdout.json";
  const ProgramResult run = RunProgram(
      kBenchmark, {kOneOfEachKind, "--benchmark_repetitions=2", "--benchmark_format=json",
                   "--benchmark_out=" + file, "--benchmark_out_format=json"});
  ASSERT_TRUE(ExitedWith(run.status, 0)) << run.status << "\n" << run.err;
  std::ofstream(shown) << JsonPart(run.out);
  for (const std::string &report : {shown, file}) {
    SCOPED_TRACE(report);
    const ProgramResult parsed = RunProgram(kPython, {"-c", kStrictJsonRows, report});
    EXPECT_TRUE(ExitedWith(parsed.status, 0)) << parsed.status << "\n" << parsed.err;
    const std::vector<std::string> rows = Lines(parsed.out);
    EXPECT_EQ(rows.size(), 3u * (2 + 4)) << parsed.out; // two repetitions, four aggregates
    for (const std::string &line : rows) {
      const std::vector<std::string> keys = Split(line, '\t');
      ASSERT_FALSE(keys.empty());
      for (const Counter &c : kCounters) {
        SCOPED_TRACE(keys[0] + " " + c.name);
        EXPECT_EQ(std::count(keys.begin(), keys.end(), c.name), Belongs(c, keys[0]) ? 1 : 0);
      }
    }
    std::remove(report.c_str());
  }
  rmdir(dir.c_str());
}

// The table after the runs: each kernel row on a line of its own, ending
// with the newline printed alone.
TEST(HoppingKernelsReport, TheTableGivesEachKernelRowItsOwnLine) {
  using namespace ProgramTest;
  if (kBenchmark == nullptr)
    GTEST_SKIP() << "the benchmarks are not built (Google Benchmark missing or turned off)";
  const ProgramResult r =
      RunProgram(kBenchmark, {"--benchmark_filter=^Dhop/(double|single)/optimised/8/"});
  ASSERT_TRUE(ExitedWith(r.status, 0)) << r.status << "\n" << r.err;
  std::vector<std::string> rows;
  for (const std::string &line : Lines(r.out))
    if (line.rfind("Dhop ", 0) == 0) rows.push_back(line);
  ASSERT_EQ(rows.size(), 2u) << r.out;
  EXPECT_EQ(rows[0].rfind("Dhop   double 8.8.8.8x16     optimised ", 0), 0u) << rows[0];
  EXPECT_EQ(rows[1].rfind("Dhop   single 8.8.8.8x16     optimised ", 0), 0u) << rows[1];
}

// Every run that cannot give a true report ends with its status and the line
// that says why: on standard error, or, for the disagreement, on the Error
// stream after the table (on standard error when "--log" disables it). The
// runs are short: a probe row, kernel rows at 8^4 x 16, or the cheapest row
// at 16^4 x 16.
TEST(HoppingKernelsStatus, EveryFailureEndsWithItsLineAndItsStatus) {
  using namespace ProgramTest;
  if (kBenchmark == nullptr)
    GTEST_SKIP() << "the benchmarks are not built (Google Benchmark missing or turned off)";
  char tmpl[] = "/tmp/hopping_kernels_status.XXXXXX";
  ASSERT_NE(mkdtemp(tmpl), nullptr);
  const std::string dir = tmpl;
  const std::string fifo = dir + "/fifo", report = dir + "/report.json";
  ASSERT_EQ(mkfifo(fifo.c_str(), 0644), 0);
  const std::string probe = "--benchmark_filter=^FmaProbe/double/";
  const std::string kernels8 = "--benchmark_filter=^Dhop/(double|single)/optimised/8/";
  const std::string unknown =
      "\": neither a benchmark flag with a readable value nor a Tessel option";
  const std::string skip16 = "hopping_kernels: skipping Dhop/double/optimised/16: it needs about # "
                             "bytes, # bytes of memory are available";
  const std::string disagree = " 8^4 x 16: the optimised entry disagrees with the generic kernel: "
                               "relative squared difference # (bound #)";
  const std::string formats = "\"; it must be console, json or csv";
  const std::string units = "\"; it must be ns, us, ms or s";
  const std::string atMost = "; it must be at most 1000";
  const std::function<void()> limitMemory = LimitAddressSpace(rlim_t(300) << 20);
  const std::function<void()> smallFiles = [] {
    signal(SIGXFSZ, SIG_IGN);
    const struct rlimit rl = {200, 200};
    if (setrlimit(RLIMIT_FSIZE, &rl) != 0) _exit(126);
  };
  struct Case {
    std::string name;
    const char *program;
    std::vector<std::string> args;
    std::function<void()> inChild;
    int status;
    std::string err;   // the last line of standard error, "#" a number; "" none of ours
    std::string error; // the one Error line on standard output; "" none
  };
  std::vector<Case> cases;
  for (const LostOutput &lost : LostOutputs())
    cases.push_back(
        {"standard output " + std::string(lost.name),
         kBenchmark,
         {probe},
         lost.inChild,
         1,
         "hopping_kernels: cannot write the report to standard output (" + lost.reason + ")",
         ""});
  const Case more[] = {
      {"--benchmark_out on a full device",
       kBenchmark,
       {probe, "--benchmark_out=/dev/full"},
       nullptr,
       1,
       "hopping_kernels: cannot write the report to /dev/full (" +
           std::string(std::strerror(ENOSPC)) + ")",
       ""},
      {"--benchmark_out beyond the file size limit",
       kBenchmark,
       {probe, "--benchmark_out=" + report, "--benchmark_out_format=csv"},
       smallFiles,
       1,
       "hopping_kernels: cannot write the report to " + report + " (" + std::strerror(EFBIG) + ")",
       ""},
      {"--benchmark_out on a FIFO nobody reads",
       kBenchmark,
       {probe, "--benchmark_out=" + fifo},
       nullptr,
       1,
       "hopping_kernels: cannot open " + fifo + " for the report (" + std::strerror(ENXIO) +
           ": nobody reads the FIFO); nothing was run",
       ""},
      {"an unknown benchmark flag",
       kBenchmark,
       {probe, "--benchmark_bogus=1"},
       nullptr,
       1,
       "hopping_kernels: unrecognised argument \"--benchmark_bogus=1" + unknown,
       ""},
      {"an unknown option",
       kBenchmark,
       {"--bogus", probe},
       nullptr,
       1,
       "hopping_kernels: unrecognised argument \"--bogus" + unknown,
       ""},
      {"a payload glued to its option",
       kBenchmark,
       {probe, "--tessel=8.8.8.8"},
       nullptr,
       1,
       "hopping_kernels: unrecognised argument \"--tessel=8.8.8.8" + unknown,
       ""},
      {"a filter that selects nothing",
       kBenchmark,
       {"--benchmark_filter=^nothing/"},
       nullptr,
       1,
       "hopping_kernels: no benchmark matches the filter \"^nothing/\"",
       ""},
      {"negative repetitions",
       kBenchmark,
       {probe, "--benchmark_repetitions=-1"},
       nullptr,
       1,
       "hopping_kernels: --benchmark_repetitions is -1; it must be at least 1",
       ""},
      {"no repetition",
       kBenchmark,
       {probe, "--benchmark_repetitions=0"},
       nullptr,
       1,
       "hopping_kernels: --benchmark_repetitions is 0; it must be at least 1",
       ""},
      // Values the benchmark library answers with its usage text and status
      // 0, or aborts on, from the flag (the last one given) or from its
      // environment variable when no flag is given.
      {"an output format it does not know",
       kBenchmark,
       {probe, "--benchmark_format=xml"},
       nullptr,
       1,
       "hopping_kernels: --benchmark_format is \"xml" + formats,
       ""},
      {"an output format from the environment",
       kBenchmark,
       {probe},
       SetEnv("BENCHMARK_FORMAT", "xml"),
       1,
       "hopping_kernels: BENCHMARK_FORMAT is \"xml" + formats,
       ""},
      {"the last of two output formats",
       kBenchmark,
       {probe, "--benchmark_format=json", "--benchmark_format=xml"},
       nullptr,
       1,
       "hopping_kernels: --benchmark_format is \"xml" + formats,
       ""},
      {"an empty file format",
       kBenchmark,
       {probe, "--benchmark_out_format="},
       nullptr,
       1,
       "hopping_kernels: --benchmark_out_format is \"" + formats,
       ""},
      {"a file format from the environment",
       kBenchmark,
       {probe},
       SetEnv("BENCHMARK_OUT_FORMAT", "xml"),
       1,
       "hopping_kernels: BENCHMARK_OUT_FORMAT is \"xml" + formats,
       ""},
      {"a time unit it does not know",
       kBenchmark,
       {probe, "--benchmark_time_unit=xs"},
       nullptr,
       1,
       "hopping_kernels: --benchmark_time_unit is \"xs" + units,
       ""},
      {"a time unit from the environment",
       kBenchmark,
       {probe},
       SetEnv("BENCHMARK_TIME_UNIT", "NS"),
       1,
       "hopping_kernels: BENCHMARK_TIME_UNIT is \"NS" + units,
       ""},
      {"an empty colour",
       kBenchmark,
       {probe, "--benchmark_color="},
       nullptr,
       1,
       "hopping_kernels: --benchmark_color is \"\"; it must not be empty (auto, true or false)",
       ""},
      {"more repetitions than can be held",
       kBenchmark,
       {probe, "--benchmark_repetitions=2147483647"},
       nullptr,
       1,
       "hopping_kernels: --benchmark_repetitions is 2147483647" + atMost,
       ""},
      {"more repetitions from the environment",
       kBenchmark,
       {probe},
       SetEnv("BENCHMARK_REPETITIONS", "1001"),
       1,
       "hopping_kernels: BENCHMARK_REPETITIONS is 1001" + atMost,
       ""},
      {"bad repetitions beside good ones from the environment",
       kBenchmark,
       {probe, "--benchmark_repetitions=0"},
       SetEnv("BENCHMARK_REPETITIONS", "2"),
       1,
       "hopping_kernels: --benchmark_repetitions is 0; it must be at least 1",
       ""},
      // A flag the library cannot read leaves the variable's value standing.
      {"bad repetitions from the environment beside an unreadable flag",
       kBenchmark,
       {probe, "--benchmark_repetitions=x"},
       SetEnv("BENCHMARK_REPETITIONS", "0"),
       1,
       "hopping_kernels: BENCHMARK_REPETITIONS is 0; it must be at least 1",
       ""},
      // A flag's value stands before its environment variable's, an empty
      // time unit is the library's default, s is one of its units, and 1000
      // repetitions are the most taken (listing the rows goes through the
      // same check, and takes no time); --help stays the benchmark library's
      // usage text, whatever the other values.
      {"a flag before its environment variable",
       kBenchmark,
       {probe, "--benchmark_time_unit=us", "--benchmark_repetitions=1"},
       [] {
         if (setenv("BENCHMARK_TIME_UNIT", "xs", 1) != 0 ||
             setenv("BENCHMARK_REPETITIONS", "1001", 1) != 0)
           _exit(126);
       },
       0,
       "",
       ""},
      {"an empty time unit", kBenchmark, {probe, "--benchmark_time_unit="}, nullptr, 0, "", ""},
      {"the time unit s", kBenchmark, {probe, "--benchmark_time_unit=s"}, nullptr, 0, "", ""},
      {"bad repetitions from the environment beside a good flag",
       kBenchmark,
       {probe, "--benchmark_repetitions=1"},
       SetEnv("BENCHMARK_REPETITIONS", "0"),
       0,
       "",
       ""},
      {"as many repetitions as can be held",
       kBenchmark,
       {probe, "--benchmark_repetitions=1000", "--benchmark_list_tests=true"},
       nullptr,
       0,
       "",
       ""},
      {"--help among unusable values",
       kBenchmark,
       {"--benchmark_format=xml", "--help", "--benchmark_repetitions=0"},
       nullptr,
       0,
       "",
       ""},
      {"every row beyond the memory",
       kBenchmark,
       {"--benchmark_filter=^Dhop/double/optimised/16/"},
       limitMemory,
       1,
       skip16,
       ""},
      {"one row of two beyond the memory",
       kBenchmark,
       {"--benchmark_filter=^(FmaProbe/double|Dhop/double/optimised/16)/"},
       limitMemory,
       2,
       skip16,
       ""},
      {"a wrong optimised entry in double precision",
       kWrongKernel,
       {"--benchmark_filter=^Dhop/double/optimised/8/"},
       nullptr,
       1,
       "",
       "hopping_kernels: double" + disagree},
      {"a wrong optimised entry, Error stream disabled",
       kWrongKernel,
       {"--benchmark_filter=^Dhop/single/optimised/8/", "--log", "Message"},
       nullptr,
       1,
       "hopping_kernels: single" + disagree,
       ""},
      {"an optimised entry that gives a NaN",
       kWrongKernel,
       {"--benchmark_filter=^Dhop/double/optimised/8/"},
       SetEnv("HOPPING_KERNELS_WRONG_BY", "nan"),
       1,
       "",
       "hopping_kernels: double 8^4 x 16: the optimised entry disagrees with the generic kernel: "
       "relative squared difference nan (bound #)"},
      {"a wrong optimised entry at 16^4",
       kWrongKernel,
       {"--benchmark_filter=^DhopOE/single/optimised/16/"},
       nullptr,
       1,
       "",
       "hopping_kernels: single 16^4 x 16: the optimised entry disagrees with the generic kernel: "
       "relative squared difference # (bound #)"},
      // Every one of the library's options and their payloads pass; both
      // precisions agree within their own rounding.
      {"a complete run",
       kBenchmark,
       {"--tessel", "8.8.8.8", "--mpi", "1.1.1.1", "--threads", "1", "--cores", "1", "--log",
        "Error,Warning", "--dslash-opt", kernels8, "--cacheblocking", "2.2.2.2", "--debug-signals",
        "--debug-stdout", "--decomposition", "--lebesgue"},
       nullptr,
       0,
       "",
       ""},
  };
  cases.insert(cases.end(), std::begin(more), std::end(more));
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    const ProgramResult r = RunProgram(c.program, c.args, "", nullptr, 60, c.inChild);
    EXPECT_FALSE(r.stopped) << "no end within 60 s";
    EXPECT_TRUE(ExitedWith(r.status, c.status)) << r.status << "\n" << r.err;
    const std::vector<std::string> err = Lines(r.err);
    if (c.err.empty())
      EXPECT_EQ(r.err.find("hopping_kernels: "), std::string::npos) << r.err;
    else
      EXPECT_TRUE(!err.empty() && MatchesMasked(err.back(), c.err)) << r.err;
    const std::vector<std::string> errors = MessageLines(r.out, "Error");
    if (c.error.empty())
      EXPECT_TRUE(errors.empty()) << r.out;
    else
      EXPECT_TRUE(errors.size() == 1 && MatchesMasked(errors[0], c.error)) << r.out;
  }
  std::remove(report.c_str());
  std::remove(fifo.c_str());
  rmdir(dir.c_str());
}

// As with the standard tools, a pipe whose reader has gone ends the run by
// SIGPIPE; only when SIGPIPE is ignored does the write fail and get its line.
TEST(HoppingKernelsStatus, PipeWithoutReaderEndsTheRunBySigpipeUnlessItIsIgnored) {
  using namespace ProgramTest;
  if (kBenchmark == nullptr)
    GTEST_SKIP() << "the benchmarks are not built (Google Benchmark missing or turned off)";
  const std::vector<std::string> probe = {"--benchmark_filter=^FmaProbe/double/"};
  const ProgramResult killed = RunProgram(kBenchmark, probe, "", nullptr, 60, ReaderGone(SIG_DFL));
  EXPECT_TRUE(WIFSIGNALED(killed.status) && WTERMSIG(killed.status) == SIGPIPE)
      << killed.status << killed.err;
  EXPECT_EQ(killed.err.find("hopping_kernels: "), std::string::npos) << killed.err;
  const ProgramResult ignored = RunProgram(kBenchmark, probe, "", nullptr, 60, ReaderGone(SIG_IGN));
  EXPECT_TRUE(ExitedWith(ignored.status, 1)) << ignored.status << ignored.err;
  const std::string line = "hopping_kernels: cannot write the report to standard output (" +
                           std::string(std::strerror(EPIPE)) + ")";
  const std::vector<std::string> err = Lines(ignored.err);
  EXPECT_TRUE(!err.empty() && err.back() == line) << ignored.err;
}

// A standard output that takes the start-up lines and fills up part way
// through the table: the file-size limit cuts the file 100 bytes into the
// table (the write past it fails with EFBIG, SIGXFSZ ignored), as a full
// device would with ENOSPC. The last line gives the reason of that first
// failed write, and the status is 1. The table's place is that of a first,
// unlimited run of the same row.
TEST(HoppingKernelsStatus, StandardOutputFullPartWayGivesTheReasonOfItsFirstFailedWrite) {
  using namespace ProgramTest;
  if (kBenchmark == nullptr)
    GTEST_SKIP() << "the benchmarks are not built (Google Benchmark missing or turned off)";
  const std::vector<std::string> args = {"--benchmark_filter=^DhopOE/single/optimised/8/"};
  const ProgramResult whole = RunProgram(kBenchmark, args, "", nullptr, 60);
  ASSERT_TRUE(ExitedWith(whole.status, 0)) << whole.status << "\n" << whole.err;
  const std::size_t table = whole.out.find("\nper call:");
  ASSERT_NE(table, std::string::npos) << whole.out;
  const rlim_t limit = table + 100;
  ASSERT_LT(limit, whole.out.size());

  char tmpl[] = "/tmp/hopping_kernels_full.XXXXXX";
  ASSERT_NE(mkdtemp(tmpl), nullptr);
  const std::string dir = tmpl, file = dir + "/stdout";
  const ProgramResult r = RunProgram(kBenchmark, args, "", nullptr, 60, [&file, limit] {
    signal(SIGXFSZ, SIG_IGN);
    const int fd = open(file.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    const struct rlimit rl = {limit, limit};
    if (fd < 0 || dup2(fd, STDOUT_FILENO) < 0 || setrlimit(RLIMIT_FSIZE, &rl) != 0) _exit(126);
    close(fd);
  });
  const std::string cut = Read(file);
  std::remove(file.c_str());
  rmdir(dir.c_str());
  EXPECT_EQ(cut.size(), limit) << cut;
  EXPECT_TRUE(ExitedWith(r.status, 1)) << r.status << "\n" << r.err;
  const std::vector<std::string> err = Lines(r.err);
  ASSERT_FALSE(err.empty());
  EXPECT_EQ(err.back(), "hopping_kernels: cannot write the report to standard output (" +
                            std::string(std::strerror(EFBIG)) + ")");
}

} // namespace
