// kernel_sweep: its bench step on small shapes (block lines, agreement of the
// portable kernels with the optimised entry with and without the
// hand-unrolled kernels, the kernel switches seen by every call whatever the
// step before left, the memory estimate against what the step holds, the
// skip and mismatch paths), and the program itself as a child process for
// its first blocks, "zmm.dat", the status of a sweep with skipped shapes, and
// a standard output that fails or is a pipe whose reader has gone.
#include <gtest/gtest.h>

#include <malloc.h>
#include <stdlib.h>
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <functional>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>
#include <vector>

#include "../../programs/kernel_sweep.h"
#include "Init.h"
#include "Log.h"
#include "programs/ProgramRun.h"
#include "qcd/action/fermion/WilsonKernelsStatic.h"
#include "qcd/utils/SpaceTimeTessel.h"

#if defined(__SANITIZE_ADDRESS__)
extern "C" std::size_t __sanitizer_get_current_allocated_bytes();
#endif

using namespace ProgramTest;
using KernelSweep::BenchOutcome;
using Tessel::QCD::WilsonKernelsStatic;

namespace {

// Bytes the process holds on the heap now (requested bytes under the address
// sanitizer, block sizes otherwise).
std::size_t HeapBytes() {
#if defined(__SANITIZE_ADDRESS__)
  return __sanitizer_get_current_allocated_bytes();
#else
  struct mallinfo2 mi = mallinfo2();
  return mi.uordblks + mi.hblkhd;
#endif
}

struct Call {
  int asmOpt;
  int handOpt;
};

// The mismatch test's deliberately wrong optimised kernel: its first word
// off by 1, or a NaN.
enum class Corrupt { No, ByOne, ByNaN };

// What the watched operator saw: the switches at every DhopOE call and the
// heap held at the first one (everything of the step is built by then).
struct Watch {
  std::vector<Call> calls;
  std::size_t heapAtFirstCall = 0;
  Corrupt corrupt = Corrupt::No;
};
Watch watch;

template <class Impl> class WatchedDomainWallFermion : public Tessel::QCD::DomainWallFermion<Impl> {
public:
  typedef Tessel::QCD::DomainWallFermion<Impl> Base;
  typedef typename Impl::FermionField FermionField;
  using Base::Base;

  void DhopOE(const FermionField &in, FermionField &out, int dag) override {
    if (watch.calls.empty()) watch.heapAtFirstCall = HeapBytes();
    watch.calls.push_back({WilsonKernelsStatic::AsmOpt, WilsonKernelsStatic::HandOpt});
    Base::DhopOE(in, out, dag);
    if (watch.corrupt == Corrupt::No || !WilsonKernelsStatic::AsmOpt) return;
    double &first = reinterpret_cast<double *>(&out._odata[0])[0];
    first = watch.corrupt == Corrupt::ByNaN ? std::nan("") : first + 1.0;
  }
};
typedef WatchedDomainWallFermion<KernelSweep::Impl> Watched;

// What one call writes to a standard stream (std::cout, std::cerr), captured.
class Capture {
public:
  explicit Capture(std::ostream &stream = std::cout)
      : stream_(stream), saved_(stream.rdbuf(text_.rdbuf())) {}
  ~Capture() { stream_.rdbuf(saved_); }
  std::string str() const { return text_.str(); }

private:
  std::ostream &stream_;
  std::ostringstream text_;
  std::streambuf *saved_;
};

struct Shape {
  std::vector<int> latt;
  int Ls;
};

struct Step {
  BenchOutcome outcome;
  std::string out, err;
  std::size_t heapHeld; // heap held at the first DhopOE beyond what was held before
};

// Library start-up, once per process, as the program's main does it (its
// default process layout goes to the layout factory); its output is dropped.
void StartUp() {
  static bool started = false;
  if (started) return;
  started = true;
  static char name[] = "test_programs_kernel_sweep";
  static char *args[] = {name, nullptr};
  int argc = 1;
  char **argv = args;
  Capture quiet;
  Tessel::Tessel_init(&argc, &argv);
}

Step RunBench(const Shape &shape, std::size_t available = (std::size_t)-1) {
  StartUp();
  watch.calls.clear();
  watch.calls.reserve(200);
  watch.heapAtFirstCall = 0;
  std::ofstream results;
  std::vector<int> latt = shape.latt;
  Step step;
  const std::size_t before = HeapBytes();
  {
    Capture out, err(std::cerr);
    step.outcome = KernelSweep::bench<Watched>(results, latt, shape.Ls, available);
    step.out = out.str();
    step.err = err.str();
  }
  step.heapHeld = watch.heapAtFirstCall > before ? watch.heapAtFirstCall - before : 0;
  return step;
}

// A block as bench writes it, after the size line; "#" a number.
std::vector<std::string> Block(int Ls) {
  const std::string m = "Tessel   : Message     : @ ms : ";
  return {m + " CartesianBlocking # # # # ",
          m + " CartesianBlocking # # # # ",
          m + "DomainWallFermion with Ls=" + std::to_string(Ls),
          m + "Calling Dw",
          m + "Called C++ Dw mflop/s =   #",
          m + "Called ASM Dw mflop/s =   #",
          m + "diff #",
          ""};
}

void ExpectLines(const std::string &out, const std::vector<std::string> &expected) {
  const std::vector<std::string> lines = Lines(out);
  ASSERT_EQ(lines.size(), expected.size()) << out;
  for (std::size_t i = 0; i < lines.size(); i++)
    EXPECT_TRUE(MatchesMasked(lines[i], expected[i])) << "line " << i << ": '" << lines[i] << "'";
}

class KernelSweepBench : public ::testing::Test {
protected:
  void SetUp() override {
    asm_ = WilsonKernelsStatic::AsmOpt;
    hand_ = WilsonKernelsStatic::HandOpt;
    watch.corrupt = Corrupt::No;
  }
  void TearDown() override {
    WilsonKernelsStatic::AsmOpt = asm_;
    WilsonKernelsStatic::HandOpt = hand_;
    watch.corrupt = Corrupt::No;
    Tessel::TesselLogError.enabled = 1;
    Tessel::TesselLogWarning.enabled = 1;
  }
  int asm_ = 0, hand_ = 0;
};

TEST_F(KernelSweepBench, BlocksAgreeSwitchesHoldAndMemoryMatchesTheEstimate) {
  struct Case {
    Shape shape;
    int handOpt;
    int asmBefore; // what the step before left
  };
  const Case cases[] = {{{{4, 4, 4, 4}, 8}, 0, 1},
                        {{{4, 4, 4, 4}, 8}, 1, 0},
                        {{{4, 4, 8, 8}, 16}, 0, 0},
                        {{{4, 4, 8, 8}, 16}, 1, 1}};
  for (const Case &c : cases) {
    const std::string name =
        KernelSweep::shapeName(c.shape.latt, c.shape.Ls) + " HandOpt " + std::to_string(c.handOpt);
    WilsonKernelsStatic::HandOpt = c.handOpt;
    WilsonKernelsStatic::AsmOpt = c.asmBefore;
    const Step step = RunBench(c.shape);
    EXPECT_EQ(step.outcome, BenchOutcome::Ran) << name << "\n" << step.out;
    ExpectLines(step.out, Block(c.shape.Ls));
    ASSERT_EQ(Lines(step.out).size(), 8u) << name;
    const double diff = NumberAfter(Lines(step.out)[6], " : diff ");
    EXPECT_TRUE(std::isfinite(diff)) << name;
    EXPECT_GE(diff, 0.0) << name;

    // 50 portable calls, then 50 through the optimised entry; HandOpt untouched.
    ASSERT_EQ(watch.calls.size(), 100u) << name;
    for (std::size_t i = 0; i < 100; i++) {
      EXPECT_EQ(watch.calls[i].asmOpt, i < 50 ? 0 : 1) << name << " call " << i;
      EXPECT_EQ(watch.calls[i].handOpt, c.handOpt) << name << " call " << i;
    }
    EXPECT_EQ(WilsonKernelsStatic::AsmOpt, 1) << name;
    EXPECT_EQ(WilsonKernelsStatic::HandOpt, c.handOpt) << name;

    // The estimate covers what the step holds and the import's temporaries
    // on top; those are 4D fields, about 10% of a step with Ls 8 at most.
    const std::size_t estimate = KernelSweep::benchMemoryEstimate(c.shape.latt, c.shape.Ls);
    EXPECT_GE(estimate, step.heapHeld) << name << " held " << step.heapHeld;
    EXPECT_LE((double)estimate, 1.15 * (double)step.heapHeld) << name << " held " << step.heapHeld;
  }
}

// The line that explains the exit status goes to standard error instead when
// its stream is disabled. A difference that is not a number disagrees too.
TEST_F(KernelSweepBench, DisagreementAddsAnErrorLineAndReportsMismatch) {
  const std::string line = "kernel_sweep: 4x4x4x4x8: the optimised hopping term disagrees with "
                           "the portable one: diff / norm = # (bound #)";
  struct Case {
    Corrupt corrupt;
    int enabled; // the Error stream
  };
  const Case cases[] = {{Corrupt::ByOne, 1}, {Corrupt::ByOne, 0}, {Corrupt::ByNaN, 1}};
  for (const Case &c : cases) {
    const bool nan = c.corrupt == Corrupt::ByNaN;
    SCOPED_TRACE(std::string(nan ? "NaN" : "by 1") + (c.enabled ? "" : ", Error disabled"));
    watch.corrupt = c.corrupt;
    Tessel::TesselLogError.enabled = c.enabled;
    const Step step = RunBench({{4, 4, 4, 4}, 8});
    EXPECT_EQ(step.outcome, BenchOutcome::Mismatch);
    std::vector<std::string> expected = Block(8);
    if (c.enabled) expected.insert(expected.end() - 1, "Tessel   : Error       : @ ms : " + line);
    ExpectLines(step.out, expected);
    ASSERT_EQ(Lines(step.out).size(), expected.size());
    const double diff = NumberAfter(Lines(step.out)[6], " : diff ");
    if (nan)
      EXPECT_TRUE(std::isnan(diff)) << step.out;
    else
      EXPECT_GT(diff, 0.5);
    if (c.enabled) {
      EXPECT_EQ(step.err, "");
    } else {
      ASSERT_EQ(Lines(step.err).size(), 1u) << step.err;
      EXPECT_TRUE(MatchesMasked(Lines(step.err)[0], line)) << step.err;
    }
  }
}

TEST_F(KernelSweepBench, ShapeThatDoesNotFitIsSkippedWithOneWarning) {
  const Shape shape = {{4, 4, 4, 4}, 8};
  const std::size_t estimate = KernelSweep::benchMemoryEstimate(shape.latt, shape.Ls);
  const std::size_t layouts = KernelSweep::sweepLayouts().size();
  const std::string line = "kernel_sweep: skipping 4x4x4x4x8: it needs about " +
                           std::to_string(estimate) + " bytes, " + std::to_string(estimate - 1) +
                           " bytes of memory are available";
  // A disabled Warning stream: the line on standard error instead.
  for (int enabled : {1, 0}) {
    Tessel::TesselLogWarning.enabled = enabled;
    const Step skipped = RunBench(shape, estimate - 1);
    EXPECT_EQ(skipped.outcome, BenchOutcome::Skipped);
    if (enabled)
      ExpectLines(skipped.out, {"Tessel   : Warning     : @ ms : " + line, ""});
    else
      ExpectLines(skipped.out, {""});
    EXPECT_EQ(skipped.err, enabled ? "" : line + "\n");
    EXPECT_TRUE(watch.calls.empty());
    EXPECT_EQ(KernelSweep::sweepLayouts().size(), layouts);
  }
  Tessel::TesselLogWarning.enabled = 1;

  // Exactly the estimate fits.
  const Step ran = RunBench(shape, estimate);
  EXPECT_EQ(ran.outcome, BenchOutcome::Ran);
  EXPECT_EQ(watch.calls.size(), 100u);
}

TEST(KernelSweepMemory, EstimateGrowsWithTheShapeWithoutOverflow) {
  // The last shape: 32.32.64.64 x 16, about 67 million sites of the fifth
  // dimension: tens of GiB, far beyond 32 bits.
  const std::size_t last = KernelSweep::benchMemoryEstimate({32, 32, 64, 64}, 16);
  const std::size_t half = KernelSweep::benchMemoryEstimate({32, 32, 64, 64}, 8);
  const std::size_t first = KernelSweep::benchMemoryEstimate({4, 4, 4, 4}, 8);
  EXPECT_GT(last, std::size_t(40) << 30);
  EXPECT_GT(last, half);
  EXPECT_GT(half, first);
  // The five-dimensional parts grow with the 32768 times larger volume, the
  // four-dimensional ones with the 16384 times larger one.
  EXPECT_GT((double)last / (double)first, 16384.0);
  EXPECT_LE((double)last / (double)first, 32768.0);

  const std::size_t available = ProgramMemory::availableMemoryBytes();
  EXPECT_GT(available, std::size_t(0));
  EXPECT_LT(available, (std::size_t)sysconf(_SC_PHYS_PAGES) * (std::size_t)sysconf(_SC_PAGESIZE));
}

TEST(KernelSweepMemory, EveryShapeOfTheSweepCanBeLaidOut) {
  for (int L = 4; L < 33; L += 4)
    for (int m = 1; m < 3; m++)
      for (int Ls = 8; Ls < 17; Ls += 8)
        EXPECT_EQ(Tessel::QCD::SpaceTimeTessel::refusalOfFourFiveDim(
                      {L, L, L * m, L * m}, Tessel::TesselDefaultSimd(4, 2), {1, 1, 1, 1}, Ls),
                  "")
            << L << " " << m << " " << Ls;
}

// The program itself, stopped once its first two blocks are complete.
class KernelSweepProgram : public ::testing::Test {
protected:
  void SetUp() override {
    char tmpl[] = "/tmp/kernel_sweep_test.XXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    dir_ = tmpl;
  }
  void TearDown() override {
    std::remove((dir_ + "/zmm.dat").c_str());
    rmdir((dir_ + "/zmm.dat").c_str());
    rmdir(dir_.c_str());
  }

  // The lines from the first size line on.
  static std::vector<std::string> Sweep(const std::string &out) {
    std::vector<std::string> lines = Lines(out);
    std::size_t first = 0;
    while (first < lines.size() && lines[first] != "4x4x4x4x8") first++;
    return std::vector<std::string>(lines.begin() + first, lines.end());
  }

  // The program in dir_, stopped once its first two blocks are complete (the
  // third shape's line has appeared).
  ProgramResult RunFirstBlocks() const {
    return RunProgram(
        TESSEL_PROGRAM_DIR "/kernel_sweep", {}, dir_,
        [](const std::string &out) { return out.find("\n4x4x8x8x8\n") != std::string::npos; }, 300);
  }

  std::string dir_;
};

void ExpectFirstBlocks(const std::vector<std::string> &sweep) {
  std::vector<std::string> expected = {"4x4x4x4x8"};
  for (const std::string &l : Block(8)) expected.push_back(l);
  expected.push_back("4x4x4x4x16");
  for (const std::string &l : Block(16)) expected.push_back(l);
  ASSERT_GE(sweep.size(), expected.size());
  for (std::size_t i = 0; i < expected.size(); i++)
    EXPECT_TRUE(MatchesMasked(sweep[i], expected[i])) << "line " << i << ": '" << sweep[i] << "'";
}

TEST_F(KernelSweepProgram, FirstBlocksAndTheResultsFileHeader) {
  const ProgramResult r = RunFirstBlocks();
  ASSERT_TRUE(r.stopped) << r.out << r.err;
  ExpectFirstBlocks(Sweep(r.out));
  EXPECT_TRUE(MessageLines(r.out, "Warning").empty()) << r.out;
  EXPECT_TRUE(MessageLines(r.out, "Error").empty()) << r.out;

  std::ifstream in(dir_ + "/zmm.dat", std::ios::binary);
  std::stringstream bytes;
  bytes << in.rdbuf();
  // 29 characters ending in a blank, and the newline.
  EXPECT_EQ(bytes.str().size(), 30u);
  EXPECT_EQ(bytes.str(), std::string("#V Ls Lxy Lzt C++ Asm OMP L1 \n"));
}

TEST_F(KernelSweepProgram, UnwritableResultsFileGivesAWarningAndTheSweepGoesOn) {
  // A directory where the file should be: it cannot be opened for writing.
  ASSERT_EQ(mkdir((dir_ + "/zmm.dat").c_str(), 0755), 0);
  const ProgramResult r = RunFirstBlocks();
  ASSERT_TRUE(r.stopped) << r.out << r.err;
  const std::vector<std::string> warnings = MessageLines(r.out, "Warning");
  ASSERT_EQ(warnings.size(), 1u) << r.out;
  EXPECT_EQ(warnings[0].find("kernel_sweep: cannot create zmm.dat in the working directory ("), 0u)
      << warnings[0];
  // The warning comes before the sweep.
  EXPECT_LT(r.out.find(warnings[0]), r.out.find("4x4x4x4x8\n"));
  ExpectFirstBlocks(Sweep(r.out));
}

TEST_F(KernelSweepProgram, UnderAnAddressSpaceLimitTheShapesBeyondItAreSkipped) {
  if (kAddressSanitizer)
    GTEST_SKIP() << "the address sanitizer's shadow memory does not fit a small address space";
  // 96 MiB: the first blocks run, the rest are skipped; the whole sweep ends.
  const ProgramResult r = RunProgram(TESSEL_PROGRAM_DIR "/kernel_sweep", {}, dir_, nullptr, 300,
                                     LimitAddressSpace(rlim_t(96) << 20));
  EXPECT_FALSE(WIFSIGNALED(r.status)) << r.out << r.err;
  EXPECT_TRUE(ExitedWith(r.status, 2)) << r.out << r.err;
  const std::vector<std::string> sweep = Sweep(r.out);
  ExpectFirstBlocks(sweep);
  EXPECT_TRUE(MessageLines(r.out, "Error").empty()) << r.out;
  const std::vector<std::string> warnings = MessageLines(r.out, "Warning");
  ASSERT_FALSE(warnings.empty()) << r.out;
  EXPECT_TRUE(MatchesMasked(warnings.back(), "kernel_sweep: skipping 32x32x64x64x16: it needs "
                                             "about # bytes, # bytes of memory are available"))
      << warnings.back();
  EXPECT_EQ(std::count(sweep.begin(), sweep.end(), std::string("")), 32) << r.out;
}

// A disagreement decides the status even when shapes after it were skipped.
TEST_F(KernelSweepProgram, DisagreeingAndSkippedShapesExitOne) {
  if (kAddressSanitizer)
    GTEST_SKIP() << "the address sanitizer's shadow memory does not fit a small address space";
  // The wrong optimised entry disagrees on every shape that runs; the limit
  // (as above) lets the first blocks run and skips the rest.
  const ProgramResult r = RunProgram(TESSEL_TEST_BINARY_DIR "/kernel_sweep_wrong_kernel", {}, dir_,
                                     nullptr, 300, LimitAddressSpace(rlim_t(96) << 20));
  EXPECT_FALSE(WIFSIGNALED(r.status)) << r.out << r.err;
  EXPECT_TRUE(ExitedWith(r.status, 1)) << r.out << r.err;
  const std::vector<std::string> errors = MessageLines(r.out, "Error");
  ASSERT_FALSE(errors.empty()) << r.out;
  EXPECT_TRUE(MatchesMasked(errors[0],
                            "kernel_sweep: 4x4x4x4x8: the optimised hopping term "
                            "disagrees with the portable one: diff / norm = # (bound #)"))
      << errors[0];
  const std::vector<std::string> warnings = MessageLines(r.out, "Warning");
  ASSERT_FALSE(warnings.empty()) << r.out;
  EXPECT_TRUE(MatchesMasked(warnings.back(), "kernel_sweep: skipping 32x32x64x64x16: it needs "
                                             "about # bytes, # bytes of memory are available"))
      << warnings.back();
}

TEST_F(KernelSweepProgram, ResultsFileOnAFullDeviceGivesAWarningAndTheSweepGoesOn) {
  ASSERT_EQ(symlink("/dev/full", (dir_ + "/zmm.dat").c_str()), 0);
  const ProgramResult r = RunFirstBlocks();
  ASSERT_TRUE(r.stopped) << r.out << r.err;
  const std::vector<std::string> warnings = MessageLines(r.out, "Warning");
  ASSERT_EQ(warnings.size(), 1u) << r.out;
  EXPECT_EQ(warnings[0], "kernel_sweep: cannot write zmm.dat (" +
                             std::string(std::strerror(ENOSPC)) +
                             "); the sweep goes on without it");
  EXPECT_LT(r.out.find(warnings[0]), r.out.find("4x4x4x4x8\n"));
  ExpectFirstBlocks(Sweep(r.out));
}

// The sweep stops at the first report it cannot write instead of running
// hours for nothing; "zmm.dat" never takes the place of a closed output.
TEST_F(KernelSweepProgram, LostStandardOutputStopsTheSweepWithOneLineAndExitOne) {
  for (const LostOutput &lost : LostOutputs()) {
    const ProgramResult r =
        RunProgram(TESSEL_PROGRAM_DIR "/kernel_sweep", {}, dir_, nullptr, 300, lost.inChild);
    EXPECT_FALSE(r.stopped) << lost.name;
    EXPECT_TRUE(ExitedWith(r.status, 1)) << lost.name << r.err;
    EXPECT_EQ(r.err, "kernel_sweep: cannot write the report to standard output (" + lost.reason +
                         "); the sweep stops\n")
        << lost.name;
    std::ifstream in(dir_ + "/zmm.dat", std::ios::binary);
    std::stringstream bytes;
    bytes << in.rdbuf();
    EXPECT_TRUE(bytes.str().empty() || bytes.str() == "#V Ls Lxy Lzt C++ Asm OMP L1 \n")
        << lost.name << bytes.str().substr(0, 200);
  }
}

// As with the standard tools, a pipe whose reader has gone ends the sweep by
// SIGPIPE; only when SIGPIPE is ignored does the write fail and get its line.
TEST_F(KernelSweepProgram, PipeWithoutReaderEndsTheSweepBySigpipeUnlessItIsIgnored) {
  struct Case {
    std::vector<std::string> args;
    std::string line;
  };
  const Case cases[] = {{{},
                         "kernel_sweep: cannot write the report to standard output (" +
                             std::string(std::strerror(EPIPE)) + "); the sweep stops\n"},
                        {{"--help"},
                         "kernel_sweep: cannot write the help text to standard output (" +
                             std::string(std::strerror(EPIPE)) + ")\n"}};
  for (const Case &c : cases) {
    SCOPED_TRACE(c.line);
    const ProgramResult killed = RunProgram(TESSEL_PROGRAM_DIR "/kernel_sweep", c.args, dir_,
                                            nullptr, 300, ReaderGone(SIG_DFL));
    EXPECT_TRUE(WIFSIGNALED(killed.status) && WTERMSIG(killed.status) == SIGPIPE)
        << killed.status << killed.err;
    EXPECT_EQ(killed.err, "");
    const ProgramResult ignored = RunProgram(TESSEL_PROGRAM_DIR "/kernel_sweep", c.args, dir_,
                                             nullptr, 300, ReaderGone(SIG_IGN));
    EXPECT_TRUE(ExitedWith(ignored.status, 1)) << ignored.status << ignored.err;
    EXPECT_EQ(ignored.err, c.line);
  }
}

// A FIFO that nobody reads cannot hold up the sweep: it is refused at once
// like any file that cannot be opened; a link to /dev/null takes the header.
TEST_F(KernelSweepProgram, ResultsFileThatCannotBeOpenedAtOnceGivesAWarning) {
  struct Case {
    const char *name;
    std::function<int(const std::string &)> make;
    std::string warning; // empty: none
  };
  const Case cases[] = {
      {"a FIFO without a reader",
       [](const std::string &path) { return mkfifo(path.c_str(), 0644); },
       "kernel_sweep: cannot create zmm.dat in the working directory (" +
           std::string(std::strerror(ENXIO)) + "); the sweep goes on without it"},
      {"a link to /dev/null",
       [](const std::string &path) { return symlink("/dev/null", path.c_str()); }, ""},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_EQ(c.make(dir_ + "/zmm.dat"), 0);
    const ProgramResult r = RunProgram(
        TESSEL_PROGRAM_DIR "/kernel_sweep", {}, dir_,
        [](const std::string &out) { return out.find("\n4x4x8x8x8\n") != std::string::npos; }, 120);
    std::remove((dir_ + "/zmm.dat").c_str());
    ASSERT_TRUE(r.stopped) << r.out << r.err;
    const std::vector<std::string> warnings = MessageLines(r.out, "Warning");
    if (c.warning.empty()) {
      EXPECT_TRUE(warnings.empty()) << r.out;
    } else {
      ASSERT_EQ(warnings.size(), 1u) << r.out;
      EXPECT_EQ(warnings[0], c.warning);
    }
    ExpectFirstBlocks(Sweep(r.out));
  }
}

// With standard error closed, the results file must not take descriptor 2:
// the line of a report lost later would land in it.
TEST_F(KernelSweepProgram, ClosedStandardErrorNeverReachesTheResultsFile) {
  const std::string report = dir_ + "/report";
  // Standard output stops taking bytes in the third block (EFBIG).
  const ProgramResult r =
      RunProgram(TESSEL_PROGRAM_DIR "/kernel_sweep", {}, dir_, nullptr, 300, [&report] {
        const int fd = open(report.c_str(), O_WRONLY | O_CREAT, 0644);
        if (fd < 0 || dup2(fd, STDOUT_FILENO) < 0) _exit(126);
        close(fd);
        close(STDERR_FILENO);
        signal(SIGXFSZ, SIG_IGN);
        const struct rlimit rl = {3000, 3000};
        if (setrlimit(RLIMIT_FSIZE, &rl) != 0) _exit(126);
      });
  std::ifstream out(report, std::ios::binary);
  std::stringstream written;
  written << out.rdbuf();
  std::remove(report.c_str());
  EXPECT_TRUE(ExitedWith(r.status, 1)) << r.status;
  EXPECT_EQ(written.str().size(), 3000u);
  std::ifstream in(dir_ + "/zmm.dat", std::ios::binary);
  std::stringstream bytes;
  bytes << in.rdbuf();
  EXPECT_EQ(bytes.str(), "#V Ls Lxy Lzt C++ Asm OMP L1 \n");
}

} // namespace
