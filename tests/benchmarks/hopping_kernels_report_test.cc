// The kernel benchmark's report in each output format of the benchmark
// library (console, JSON, CSV): one run of a probe row, a kernel row and a
// paired row ends normally, and every row carries the same counters, its
// own figures as numbers and the others as nan.
#include <gtest/gtest.h>

#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "support/Child.h"

namespace {

#ifdef TESSEL_HOPPING_KERNELS
const char *const kBenchmark = TESSEL_HOPPING_KERNELS;
#else
const char *const kBenchmark = nullptr;
#endif

// The rows a counter belongs to, by the start of the row's name ("" for the
// kernel rows, whose names start with their term).
struct Counter {
  const char *name;
  const char *row;
};
const Counter kCounters[] = {
    {"fastest%", ""},         {"median%", ""},          {"p10%", ""},
    {"p90%", ""},             {"Mflop/s", ""},          {"probeMflop/s", ""},
    {"probe/long", "FmaProbe"}, {"dbl opt/gen", "Paired"}, {"dbl opt/hand", "Paired"},
    {"sgl opt/gen", "Paired"},  {"sgl opt/hand", "Paired"}, {"sgl/dbl", "Paired"},
};

std::string RowKind(const std::string &row) {
  for (const char *kind : {"FmaProbe", "Paired"})
    if (row.rfind(kind, 0) == 0)
      return kind;
  return "";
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
  for (std::string part; std::getline(in, part, at);)
    parts.push_back(part);
  return parts;
}

// The text after `key` up to the first of `ends`.
std::string ValueAfter(const std::string &text, const std::string &key, const char *ends) {
  const std::size_t at = text.find(key);
  if (at == std::string::npos)
    return "";
  const std::size_t from = at + key.size();
  return text.substr(from, text.find_first_of(ends, from) - from);
}

std::vector<Row> ConsoleRows(const std::string &text) {
  std::vector<Row> rows;
  for (const std::string &line : Split(text, '\n')) {
    if (line.find('=') == std::string::npos)
      continue;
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
  if (list == std::string::npos)
    return rows;
  std::vector<std::string> objects = Split(text.substr(list), '}');
  for (const std::string &object : objects) {
    if (object.find("\"name\": \"") == std::string::npos)
      continue;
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
  if (lines.empty())
    return rows;
  const std::vector<std::string> header = Split(lines[0], ',');
  for (std::size_t l = 1; l < lines.size(); l++) {
    const std::vector<std::string> fields = Split(lines[l], ',');
    if (fields.size() != header.size())
      return {};
    Row row{fields[0].substr(1, fields[0].size() - 2), {}};
    for (const Counter &c : kCounters) {
      std::string value;
      for (std::size_t i = 0; i < header.size(); i++)
        if (header[i] == std::string("\"") + c.name + "\"")
          value = fields[i];
      row.values.push_back(value);
    }
    rows.push_back(row);
  }
  return rows;
}

TEST(HoppingKernelsReport, EveryOutputFormatCarriesTheSameCounters) {
  if (kBenchmark == nullptr)
    GTEST_SKIP() << "the benchmarks are not built (Google Benchmark missing or turned off)";
  char tmpl[] = "/tmp/hopping_kernels_report.XXXXXX";
  ASSERT_NE(mkdtemp(tmpl), nullptr);
  const std::string dir = tmpl;
  struct Format {
    const char *name;
    std::vector<Row> (*rows)(const std::string &);
  };
  const Format formats[] = {{"console", ConsoleRows}, {"json", JsonRows}, {"csv", CsvRows}};
  for (const Format &f : formats) {
    SCOPED_TRACE(f.name);
    const std::string out = dir + "/report." + f.name;
    const std::vector<std::string> args = {
        kBenchmark, "--benchmark_filter=^(FmaProbe/double|DhopOE/double/optimised/8|Paired/DhopOE/8)",
        std::string("--benchmark_format=") + f.name, "--benchmark_out=" + out,
        std::string("--benchmark_out_format=") + f.name};
    const ChildResult r = RunInChild([&args] {
      std::vector<char *> argv;
      for (const std::string &a : args)
        argv.push_back(const_cast<char *>(a.c_str()));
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
        ASSERT_FALSE(v.empty());
        if (Belongs(c, row.name)) {
          EXPECT_EQ(v.find_first_not_of("0123456789.e+-kMG"), std::string::npos);
          EXPECT_NE(v.find_first_of("0123456789"), std::string::npos);
        } else {
          EXPECT_TRUE(v == "nan" || v == "NaN");
        }
      }
  }
  rmdir(dir.c_str());
}

} // namespace
