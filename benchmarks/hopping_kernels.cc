// hopping_kernels - the hopping term of the domain-wall operator's
// five-dimensional Wilson layer through each kernel form, on one core
// (DomainWallFermion in double precision, WilsonFermion5D in single, where
// the domain-wall operator has no instance), measured so that the figures
// hold on a core whose clock moves from call to call.
//
// For double and single precision and for 8.8.8.8 x 16 and 16.16.16.16 x 16
// (fifth dimension 16, default SIMD layout of the precision, random links
// and source), one operator and one set of fields per shape serve:
//   Dhop    the full-lattice hopping term, DhopOE the even-to-odd one,
// through the generic kernel, the hand-unrolled kernel (HandOpt) and the
// optimised entry (AsmOpt). Every call counts 1344 flops per
// five-dimensional site.
//
// Benchmarks:
//   FmaProbe/PREC            the peak probe of a precision (the median of three
//                            back-to-back runs of 12 independent chains of
//                            256-bit fused multiply-adds, a few microseconds
//                            each) against a loop 64 times as long, alternated:
//                            the probe's Mflop/s and the median ratio
//                            probe/long loop.
//   TERM/PREC/KERNEL/L/k     one kernel call per iteration, each followed at
//                            once by the peak probe of its precision; the
//                            call's fraction of the probe's rate cancels a
//                            clock change between calls. Counters, per-call
//                            fractions of the probe in percent: fastest% (of
//                            the call with the most Mflop/s), median%, p10%
//                            and p90% (their spread); Mflop/s
//                            (median call) and probeMflop/s (median probe).
//   Paired/TERM/L            rounds of the six kernels (three forms, two
//                            precisions) called one after the other, each
//                            right after another call on the same fields (an
//                            untimed one before the first of a precision),
//                            the order turning from round to round. Counters: the medians over
//                            rounds of the speed ratios optimised/generic and
//                            optimised/hand-unrolled of each precision, and
//                            single/double of the optimised entry (per flop).
// Every row carries all these counters, so that each output format of the
// benchmark library (console, JSON, CSV, whose header is that of the first
// row) holds the same figures; a figure that a row does not measure is nan,
// in the console and CSV formats. The JSON output, on standard output and in
// the --benchmark_out file, leaves such figures (any counter that is not
// finite) out of the row: JSON has no token for them.
// Iteration time is the kernel call (the round for Paired), not the probe.
// After the runs a table gives, per kernel and shape, the figures of all its
// calls over all repetitions, with the paired ratios beside the optimised
// rows, and the relative squared-norm difference of the optimised entry's
// result from the generic kernel's.
//
// Run: build/benchmarks/hopping_kernels [--benchmark_filter=REGEX]
// [--benchmark_repetitions=N] [other Google Benchmark options] [the library's
// options]; the table goes to standard output. How long the default run
// takes depends on the core's clock and kind and on the load on the host:
// pinned to one Zen 5 core, 27.5 and 28.2 s on a quiet host, 29.7 to 33.4 s
// on a virtual machine with other work on it; 30 to 70 s in earlier runs
// (README). Google Benchmark takes each of its flags from the last
// "--NAME=VALUE" given, else from the environment variable NAME in capitals
// (BENCHMARK_FORMAT, BENCHMARK_REPETITIONS, ...).
// "--help" anywhere gives its usage text and status 0 whatever the other
// values, and --benchmark_list_tests=true its list of rows.
//
// Exit status: 0 when every selected row ran and the optimised entry agrees
// with the generic kernel; otherwise a line that says why, on standard error
// unless said otherwise:
//   1  before any row runs, from the flag or its environment variable as
//      Google Benchmark takes them, one line naming the one it came from: a
//      --benchmark_format or --benchmark_out_format other than console, json
//      or csv, a --benchmark_time_unit other than ns, us, ms or s (empty is
//      the library's default), an empty --benchmark_color (the library would
//      answer each with its usage text and status 0), fewer than 1 or more
//      than 1000 repetitions (kMaxRepetitions; the library aborts on a
//      negative count, runs nothing on 0, and holds the results of every
//      row and repetition to the end);
//   1  before any row runs: an argument that is neither a Google Benchmark
//      flag with a value it reads nor one of the library's options (whose
//      payload is the next argument), a --benchmark_out file that cannot be
//      opened at once (a FIFO that nobody reads is one), standard output
//      closed or not taking the start-up lines;
//   1  before any row runs: a payload the library's start-up refuses
//      (Tessel_init, Init.h): its line "Refused command line: ..." on the
//      Error stream, on standard output (standard error when that stream is
//      disabled or standard output does not take it);
//   1  no row matches the filter, or every selected row was skipped (below);
//   1  the relative squared-norm difference of the optimised entry's Dhop
//      from the generic kernel's above 1e-20 in double precision (the
//      programs' bound) or 1e-10 in single precision, or not a number: one
//      Error line after the table (standard error when the Error stream is
//      disabled or standard output does not take it, TesselLogExitReason);
//   1  the --benchmark_out file or standard output did not take the report
//      (the line of standard output comes last), with the system's reason of
//      the first write that failed;
//   2  some rows ran, and others were skipped before allocating anything
//      because their fields would not fit in the memory the system can give
//      (ProgramMemory.h): per skipped row one line "hopping_kernels: skipping
//      ROW: it needs about N bytes, M bytes of memory are available", and the
//      benchmark library's error for the row in the report.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <immintrin.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <iterator>
#include <map>
#include <memory>
#include <random>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "Init.h"
#include "Log.h"
#include "StandardStreams.h"
#include "qcd/action/fermion/DomainWallFermion.h"
#include "qcd/action/fermion/WilsonFermion5D.h"
#include "qcd/utils/SpaceTimeTessel.h"

#include "../programs/ProgramMemory.h"
#include "../programs/ProgramOutput.h"

using namespace Tessel;
using namespace Tessel::QCD;

namespace {

constexpr int kLs = 16;
constexpr double kFlopsPerSite = 1344;

typedef WilsonImpl<vComplexD, 3> ImplD;
typedef WilsonImpl<vComplexF, 3> ImplF;

typedef std::chrono::steady_clock Clock;
double seconds(Clock::time_point a, Clock::time_point b) {
  return std::chrono::duration<double>(b - a).count();
}

// Peak probe: 12 independent chains of 256-bit fused multiply-adds in the
// precision R (enough to cover the latency of both FMA pipes), `steps`
// rounds. Returns the seconds taken.
constexpr int kChains = 12;
constexpr long kProbeSteps = 2048; // about 3 us at 4 GHz with two 256-bit FMA units
constexpr int kProbeTries = 3;
template <class R> constexpr double flopsPerStep() { return kChains * (32 / sizeof(R)) * 2; }

inline __m256d splat(double x, __m256d) { return _mm256_set1_pd(x); }
inline __m256 splat(double x, __m256) { return _mm256_set1_ps(float(x)); }
inline __m256d fmadd(__m256d a, __m256d b, __m256d c) { return _mm256_fmadd_pd(a, b, c); }
inline __m256 fmadd(__m256 a, __m256 b, __m256 c) { return _mm256_fmadd_ps(a, b, c); }

template <class R> struct Vec;
template <> struct Vec<double> { typedef __m256d type; };
template <> struct Vec<float> { typedef __m256 type; };

template <class R> double fmaChains(long steps) {
  typedef typename Vec<R>::type V;
  V a[kChains];
  for (int i = 0; i < kChains; i++) a[i] = splat(1.0 + 1e-3 * i, V());
  const V m = splat(0.999999, V()), c = splat(1e-7, V());
  const auto t0 = Clock::now();
  for (long n = 0; n < steps; n++) {
    for (int i = 0; i < kChains; i++) a[i] = fmadd(a[i], m, c);
    // Keeps the chains in registers and the loop from being folded.
    __asm__ volatile(""
                     : "+x"(a[0]), "+x"(a[1]), "+x"(a[2]), "+x"(a[3]), "+x"(a[4]), "+x"(a[5]),
                       "+x"(a[6]), "+x"(a[7]), "+x"(a[8]), "+x"(a[9]), "+x"(a[10]), "+x"(a[11]));
  }
  return seconds(t0, Clock::now());
}

// The probe's rate in flop/s: the median of three back-to-back probes, so
// that one probe hit by an interrupt or a descheduled slice does not count.
template <class R> double probeRate() {
  double r[kProbeTries];
  for (int i = 0; i < kProbeTries; i++)
    r[i] = kProbeSteps * flopsPerStep<R>() / fmaChains<R>(kProbeSteps);
  std::sort(r, r + kProbeTries);
  return r[kProbeTries / 2];
}

// Order statistics of a sample: median, p10 and p90, linearly interpolated
// between ranks. An empty sample gives zeros.
struct Spread {
  double median = 0, p10 = 0, p90 = 0;
};
double quantile(const std::vector<double> &sorted, double q) {
  const double pos = q * double(sorted.size() - 1);
  const size_t i = static_cast<size_t>(pos);
  if (i + 1 >= sorted.size()) return sorted.back();
  return sorted[i] + (pos - double(i)) * (sorted[i + 1] - sorted[i]);
}
Spread spread(std::vector<double> v) {
  Spread s;
  if (v.empty()) return s;
  std::sort(v.begin(), v.end());
  s.median = quantile(v, 0.5);
  s.p10 = quantile(v, 0.1);
  s.p90 = quantile(v, 0.9);
  return s;
}
double median(const std::vector<double> &v) { return spread(v).median; }

void append(std::vector<double> &to, const std::vector<double> &from) {
  to.insert(to.end(), from.begin(), from.end());
}

template <class R> void fillUniform(R *w, size_t n, uint64_t seed) {
  std::mt19937_64 rng(seed);
  std::uniform_real_distribution<double> dist(-1.0, 1.0);
  for (size_t i = 0; i < n; i++) w[i] = static_cast<R>(dist(rng));
}

template <class vobj> void fillField(Lattice<vobj> &f, uint64_t seed) {
  typedef typename vobj::scalar_type::value_type R;
  if (f._odata.empty()) return;
  fillUniform(reinterpret_cast<R *>(f._odata.data()), f._odata.size() * sizeof(vobj) / sizeof(R),
              seed);
}

// The operator whose hopping term is timed: the domain-wall operator (mass
// 0.1, M5 1.8, as the programs build it) in double precision, where it
// exists, and its five-dimensional Wilson layer itself in single precision.
// Both apply the same Dhop and DhopOE.
template <class Impl> struct Hopping {
  typedef WilsonFermion5D<Impl> Operator;
  static Operator *make(const typename Impl::GaugeField &U, TesselCartesian &g5,
                        TesselRedBlackCartesian &rb5, TesselCartesian &g4,
                        TesselRedBlackCartesian &rb4) {
    return new Operator(U, g5, rb5, g4, rb4, 1.8, typename Impl::ImplParams());
  }
};
template <> struct Hopping<ImplD> {
  typedef DomainWallFermion<ImplD> Operator;
  static Operator *make(const ImplD::GaugeField &U, TesselCartesian &g5,
                        TesselRedBlackCartesian &rb5, TesselCartesian &g4,
                        TesselRedBlackCartesian &rb4) {
    return new Operator(U, g5, rb5, g4, rb4, 0.1, 1.8, ImplD::ImplParams());
  }
};

// One operator with its layouts and fields.
template <class Impl> struct Problem {
  typedef typename Hopping<Impl>::Operator Operator;
  typedef typename Impl::FermionField FermionField;
  typedef typename Impl::GaugeField GaugeField;

  std::unique_ptr<TesselCartesian> g4, g5;
  std::unique_ptr<TesselRedBlackCartesian> rb4, rb5;
  std::unique_ptr<Operator> op;
  std::unique_ptr<FermionField> src, res, srcEven, resOdd;
  double sites5; // five-dimensional sites of the full lattice

  explicit Problem(int L) {
    const int nsimd = Impl::SiteSpinor::Nsimd();
    g4.reset(SpaceTimeTessel::makeFourDimTessel({L, L, L, L}, TesselDefaultSimd(4, nsimd),
                                                {1, 1, 1, 1}));
    rb4.reset(SpaceTimeTessel::makeFourDimRedBlackTessel(g4.get()));
    g5.reset(SpaceTimeTessel::makeFiveDimTessel(kLs, g4.get()));
    rb5.reset(SpaceTimeTessel::makeFiveDimRedBlackTessel(kLs, g4.get()));
    GaugeField U(g4.get());
    fillField(U, 1);
    op.reset(Hopping<Impl>::make(U, *g5, *rb5, *g4, *rb4));
    src.reset(new FermionField(g5.get()));
    res.reset(new FermionField(g5.get()));
    srcEven.reset(new FermionField(rb5.get()));
    resOdd.reset(new FermionField(rb5.get()));
    fillField(*src, 2);
    fillField(*srcEven, 3);
    // Touch the outputs before any timing: the first write to a fresh block
    // pays for its pages (with huge pages, the kernel's zeroing and
    // compaction), which is not the hopping term's cost.
    *res = Zero();
    *resOdd = Zero();
    srcEven->checkerboard = Even;
    sites5 = double(kLs) * L * L * L * L;
  }

  // Flops of one call of the term (half the sites for one checkerboard).
  double flops(bool oe) const { return kFlopsPerSite * sites5 * (oe ? 0.5 : 1.0); }

  // One call of the term; returns its wall-clock seconds.
  double call(bool oe) {
    const auto t0 = Clock::now();
    if (oe)
      op->DhopOE(*srcEven, *resOdd, DaggerNo);
    else
      op->Dhop(*src, *res, DaggerNo);
    benchmark::ClobberMemory();
    return seconds(t0, Clock::now());
  }
};

// The bytes a Problem holds at its peak: src, res and the generic result of
// the closing comparison on the full layout, srcEven and resOdd on the
// red-black one, the links it imports, and the operator. The operator is
// ProgramMemory's double-precision one scaled to the lanes of the precision:
// every part of it is counted per outer site, and a single-precision vector
// holds twice the sites in the same bytes.
template <class Impl> std::size_t problemBytes(int L) {
  const std::vector<int> lattice(4, L);
  const ProgramMemory::SiteCounts c = ProgramMemory::siteCounts(lattice, kLs);
  const std::size_t lanes = Impl::SiteSpinor::Nsimd();
  const std::size_t outer4 = c.sites4 / lanes, outer5 = c.sites5 / lanes;
  const std::size_t spinor = sizeof(typename Impl::SiteSpinor);
  const std::size_t links = sizeof(typename Impl::GaugeField::vector_object);
  const std::size_t fields = 3 * outer5 * spinor + 2 * (outer5 / 2) * spinor + outer4 * links;
  return fields + ProgramMemory::operatorBytes(lattice, kLs) / lanes * vComplexD::Nsimd();
}

template <class Impl> std::map<int, std::unique_ptr<Problem<Impl>>> &problems() {
  static std::map<int, std::unique_ptr<Problem<Impl>>> made;
  return made;
}
template <class Impl> Problem<Impl> &problem(int L) {
  auto &p = problems<Impl>()[L];
  if (!p) p.reset(new Problem<Impl>(L));
  return *p;
}

// Bytes still to allocate for the problem of extent L: none once it exists.
template <class Impl> std::size_t missingBytes(int L) {
  return problems<Impl>().count(L) ? 0 : problemBytes<Impl>(L);
}

// Whether a row measured, and the rows skipped for lack of memory (each named once
// over repetitions).
bool measured = false;
std::set<std::string> skippedRows;

// Whether `needed` more bytes fit in the memory the system can give, by the
// programs' rule (ProgramMemory::availableMemoryBytes). When they do not,
// the row is skipped before anything is allocated, with its line on
// standard error, instead of the allocator aborting the process.
bool fits(benchmark::State &state, const std::string &row, std::size_t needed) {
  if (needed == 0) return true;
  const std::size_t available = ProgramMemory::availableMemoryBytes();
  if (needed <= available) return true;
  const std::string why = "it needs about " + std::to_string(needed) + " bytes, " +
                          std::to_string(available) + " bytes of memory are available";
  if (skippedRows.insert(row).second)
    TesselStandardErrorLine("hopping_kernels: skipping " + row + ": " + why);
  state.SkipWithError(why.c_str());
  return false;
}

enum Kernel { Generic, Hand, Optimised };
const char *const kKernelNames[] = {"generic", "hand-unrolled", "optimised"};

struct Switches {
  int asmOpt, handOpt;
  Switches(Kernel k) : asmOpt(WilsonKernelsStatic::AsmOpt), handOpt(WilsonKernelsStatic::HandOpt) {
    WilsonKernelsStatic::AsmOpt = k == Optimised;
    WilsonKernelsStatic::HandOpt = k == Hand;
  }
  ~Switches() {
    WilsonKernelsStatic::AsmOpt = asmOpt;
    WilsonKernelsStatic::HandOpt = handOpt;
  }
};

// Calls per iteration count of a kernel row and rounds of a paired run, by
// lattice extent: enough for a median and a p10/p90 spread, a few seconds
// per row at 8^4 and at 16^4.
long rowCalls(int L) { return L <= 8 ? 101 : 21; }
long pairedRounds(int L) { return L <= 8 ? 60 : 18; } // whole turns of 6

// Per-call samples of one kernel row, pooled over repetitions.
struct Row {
  std::vector<double> fraction, mflops, probe; // fraction of the probe; Mflop/s
};
// The fraction of the probe of the fastest call (the most Mflop/s). Not the
// largest fraction: that one is most often a call whose probe was slowed
// (an interrupt, a clock step right after the call), and reads above 100%.
double fastestCall(const Row &r) {
  if (r.mflops.empty()) return 0;
  return r.fraction[std::max_element(r.mflops.begin(), r.mflops.end()) - r.mflops.begin()];
}
// Per-round speed ratios of one paired run, pooled over repetitions.
struct Pair {
  std::vector<double> optGen[2], optHand[2], singleDouble; // [0] double, [1] single
};
// Every counter of every row, in the order of the report.
const char *const kCounters[] = {"fastest%",     "median%",      "p10%",         "p90%",
                                 "Mflop/s",      "probeMflop/s", "probe/long",   "dbl opt/gen",
                                 "dbl opt/hand", "sgl opt/gen",  "sgl opt/hand", "sgl/dbl"};

// Sets the row's figures and every other counter to nan.
void setCounters(benchmark::State &state, const std::map<std::string, double> &figures) {
  for (const char *name : kCounters) {
    const auto f = figures.find(name);
    state.counters[name] = f == figures.end() ? std::nan("") : f->second;
  }
}

std::map<std::string, Row> rows;   // by (term, precision, L, kernel)
std::map<std::string, Pair> pairs; // by (term, L)

std::string rowKey(const char *term, const char *prec, int L, int kernel) {
  return std::string(term) + "/" + prec + "/" + std::to_string(L) + "/" + kKernelNames[kernel];
}
std::string pairKey(const char *term, int L) { return std::string(term) + "/" + std::to_string(L); }

template <class Impl> void hopping(benchmark::State &state, const char *term, const char *prec) {
  const int L = static_cast<int>(state.range(0));
  const Kernel kernel = static_cast<Kernel>(state.range(1));
  const bool oe = std::string(term) == "DhopOE";
  typedef typename Impl::SiteSpinor::scalar_type::value_type Real;
  const std::string row =
      std::string(term) + "/" + prec + "/" + kKernelNames[kernel] + "/" + std::to_string(L);
  if (!fits(state, row, missingBytes<Impl>(L))) return;
  Problem<Impl> &P = problem<Impl>(L);
  Switches sw(kernel);
  const double flops = P.flops(oe);
  P.call(oe); // untimed: the first call after a switch or a new problem
  Row run;
  for (auto _ : state) {
    const double t = P.call(oe);
    const double peak = probeRate<Real>();
    state.SetIterationTime(t);
    run.fraction.push_back(flops / t / peak);
    run.mflops.push_back(flops / t / 1e6);
    run.probe.push_back(peak / 1e6);
  }
  const Spread f = spread(run.fraction);
  setCounters(state, {{"fastest%", 100 * fastestCall(run)},
                      {"median%", 100 * f.median},
                      {"p10%", 100 * f.p10},
                      {"p90%", 100 * f.p90},
                      {"Mflop/s", median(run.mflops)},
                      {"probeMflop/s", median(run.probe)}});
  measured = true;
  Row &all = rows[rowKey(term, prec, L, kernel)];
  append(all.fraction, run.fraction);
  append(all.mflops, run.mflops);
  append(all.probe, run.probe);
}

// Seconds of one call of each kernel form on one problem, starting with form
// `first` and going round. An untimed call of the optimised entry goes first,
// so that every timed call follows a call on the same fields and finds the
// same part of them in cache, whichever its position.
template <class Impl> void timeForms(Problem<Impl> &P, bool oe, int first, double t[3]) {
  {
    Switches sw(Optimised);
    P.call(oe);
  }
  for (int i = 0; i < 3; i++) {
    const Kernel k = static_cast<Kernel>((first + i) % 3);
    Switches sw(k);
    t[k] = P.call(oe);
  }
}

void paired(benchmark::State &state, const char *term) {
  const int L = static_cast<int>(state.range(0));
  const bool oe = std::string(term) == "DhopOE";
  if (!fits(state, "Paired/" + pairKey(term, L), missingBytes<ImplD>(L) + missingBytes<ImplF>(L)))
    return;
  Problem<ImplD> &D = problem<ImplD>(L);
  Problem<ImplF> &S = problem<ImplF>(L);
  double td[3], ts[3];
  Pair run;
  int round = 0;
  for (auto _ : state) {
    // The forms take every position in turn, and the precisions alternate
    // which goes first, so that a clock ramp within a round favours none.
    const int first = round % 3;
    if (round++ % 2) {
      timeForms(S, oe, first, ts);
      timeForms(D, oe, first, td);
    } else {
      timeForms(D, oe, first, td);
      timeForms(S, oe, first, ts);
    }
    state.SetIterationTime(td[0] + td[1] + td[2] + ts[0] + ts[1] + ts[2]);
    run.optGen[0].push_back(td[Generic] / td[Optimised]);
    run.optHand[0].push_back(td[Hand] / td[Optimised]);
    run.optGen[1].push_back(ts[Generic] / ts[Optimised]);
    run.optHand[1].push_back(ts[Hand] / ts[Optimised]);
    run.singleDouble.push_back((S.flops(oe) / ts[Optimised]) / (D.flops(oe) / td[Optimised]));
  }
  setCounters(state, {{"dbl opt/gen", median(run.optGen[0])},
                      {"dbl opt/hand", median(run.optHand[0])},
                      {"sgl opt/gen", median(run.optGen[1])},
                      {"sgl opt/hand", median(run.optHand[1])},
                      {"sgl/dbl", median(run.singleDouble)}});
  measured = true;
  Pair &all = pairs[pairKey(term, L)];
  for (int p = 0; p < 2; p++) {
    append(all.optGen[p], run.optGen[p]);
    append(all.optHand[p], run.optHand[p]);
  }
  append(all.singleDouble, run.singleDouble);
}

// The probe against a loop 64 times as long, alternated: the probe's rate
// and the median of its ratio to the long loop's (near 1 when the probe is
// long enough to read the peak and short enough to follow the clock).
template <class R> void fmaProbe(benchmark::State &state) {
  std::vector<double> probe, ratio;
  for (auto _ : state) {
    const long steps = 64 * kProbeSteps;
    const double longRate = steps * flopsPerStep<R>() / fmaChains<R>(steps);
    const double rate = probeRate<R>();
    probe.push_back(rate / 1e6);
    ratio.push_back(rate / longRate);
  }
  setCounters(state, {{"Mflop/s", median(probe)}, {"probe/long", median(ratio)}});
  measured = true;
}

// Largest relative squared-norm difference of the optimised entry's Dhop from
// the generic kernel's taken as rounding: the programs' bound in double
// precision (hop_rate, kernel_sweep); in single precision the kernel tests'
// bound for two summation orders, since rounding alone gives about 1e-14 there.
template <class Impl> double agreementBound() {
  return sizeof(typename Impl::SiteSpinor::scalar_type::value_type) == 8 ? 1e-20 : 1e-10;
}

// Relative squared-norm difference of the optimised entry's result from the
// generic kernel's, on the full lattice.
template <class Impl> double optimisedAgainstGeneric(int L) {
  Problem<Impl> &P = problem<Impl>(L);
  typename Impl::FermionField ref(P.g5.get());
  {
    Switches sw(Generic);
    P.op->Dhop(*P.src, ref, DaggerNo);
  }
  {
    Switches sw(Optimised);
    P.op->Dhop(*P.src, *P.res, DaggerNo);
  }
  typedef typename Impl::SiteSpinor::scalar_type::value_type R;
  const R *a = reinterpret_cast<const R *>(P.res->_odata.data());
  const R *b = reinterpret_cast<const R *>(ref._odata.data());
  const size_t n = ref._odata.size() * sizeof(typename Impl::SiteSpinor) / sizeof(R);
  double d = 0, nn = 0;
  for (size_t i = 0; i < n; i++) {
    d += (double(a[i]) - double(b[i])) * (double(a[i]) - double(b[i]));
    nn += double(b[i]) * double(b[i]);
  }
  return d / nn;
}

// printf-formatted text on std::cout, so that the standard-output watch
// (StandardStreams.h) keeps the reason of a write to it that fails: the C
// library's stdout drops the text of a failed write, after which its flushes
// succeed and the reason is lost.
__attribute__((format(printf, 1, 2))) void print(const char *format, ...) {
  va_list args, again;
  va_start(args, format);
  va_copy(again, args);
  const int n = std::vsnprintf(nullptr, 0, format, args);
  va_end(args);
  if (n > 0) {
    std::vector<char> text(std::size_t(n) + 1);
    std::vsnprintf(text.data(), text.size(), format, again);
    std::cout.write(text.data(), n);
  }
  va_end(again);
}

// A paired median as "  2.31x", or "-" when there is no sample.
void printRatio(const std::vector<double> *v) {
  if (v && !v->empty())
    print(" %8.2fx", median(*v));
  else
    print(" %9s", "-");
}

// Prints the difference of one problem and judges it; false, with one Error
// line, when it is beyond rounding or not a number.
template <class Impl> bool agrees(const char *prec, int L) {
  const double d = optimisedAgainstGeneric<Impl>(L);
  print("  %s %d^4 x %d: %g\n", prec, L, kLs, d);
  if (d <= agreementBound<Impl>()) return true;
  std::cout.flush();
  std::ostringstream line;
  line << "hopping_kernels: " << prec << " " << L << "^4 x " << kLs
       << ": the optimised entry disagrees with the generic kernel: relative squared difference "
       << d << " (bound " << agreementBound<Impl>() << ")";
  TesselLogExitReason(TesselLogError, line.str());
  return false;
}

// The table and the comparison of the optimised entry with the generic
// kernel on every problem built; false when they disagree on one.
bool printTable() {
  if (rows.empty() && pairs.empty()) return true;
  print("\nper call: fraction of the FMA-peak probe of its precision taken right after it "
        "(fastest, median, "
        "p10-p90), median Mflop/s and probe Mflop/s;\npaired: median over rounds of the "
        "speed ratio, kernels alternated call by call on the same fields\n");
  print("%-6s %-6s %-14s %-13s %9s %9s %8s %7s %13s %8s %9s %9s\n", "term", "prec", "lattice",
        "kernel", "Mflop/s", "probe", "fastest", "median", "p10-p90", "opt/gen", "opt/hand",
        "sgl/dbl");
  for (const char *term : {"Dhop", "DhopOE"})
    for (int L : {8, 16})
      for (int p = 0; p < 2; p++)
        for (int k : {Generic, Hand, Optimised}) {
          const char *prec = p ? "single" : "double";
          auto r = rows.find(rowKey(term, prec, L, k));
          auto q = pairs.find(pairKey(term, L));
          const Pair *pair = q == pairs.end() ? nullptr : &q->second;
          const bool hasRow = r != rows.end() && !r->second.fraction.empty();
          if (!hasRow && !(pair && k == Optimised)) continue;
          char lattice[32];
          std::snprintf(lattice, sizeof lattice, "%d.%d.%d.%dx%d", L, L, L, L, kLs);
          print("%-6s %-6s %-14s %-13s", term, prec, lattice, kKernelNames[k]);
          if (hasRow) {
            const Spread f = spread(r->second.fraction);
            char range[32];
            std::snprintf(range, sizeof range, "%.1f-%.1f%%", 100 * f.p10, 100 * f.p90);
            print(" %9.0f %9.0f %7.1f%% %6.1f%% %13s", median(r->second.mflops),
                  median(r->second.probe), 100 * fastestCall(r->second), 100 * f.median, range);
          } else {
            print(" %9s %9s %8s %7s %13s", "-", "-", "-", "-", "-");
          }
          if (k == Optimised && pair) {
            printRatio(&pair->optGen[p]);
            printRatio(&pair->optHand[p]);
            if (p) printRatio(&pair->singleDouble);
          }
          print("\n");
        }
  print("\nrelative squared-norm difference, optimised vs generic Dhop:\n");
  bool agree = true;
  for (int L : {8, 16}) {
    if (problems<ImplD>().count(L) && !agrees<ImplD>("double", L)) agree = false;
    if (problems<ImplF>().count(L) && !agrees<ImplF>("single", L)) agree = false;
  }
  std::cout.flush();
  return agree;
}

template <class Impl> void registerHopping(const char *term, const char *prec, int L, int k) {
  const std::string name = std::string(term) + "/" + prec + "/" + kKernelNames[k];
  benchmark::RegisterBenchmark(
      name.c_str(), [term, prec](benchmark::State &st) { hopping<Impl>(st, term, prec); })
      ->Args({L, k})
      ->Iterations(rowCalls(L))
      ->UseManualTime()
      ->Unit(benchmark::kMillisecond);
}

void registerAll() {
  benchmark::RegisterBenchmark("FmaProbe/double", fmaProbe<double>)
      ->Iterations(201)
      ->Unit(benchmark::kMicrosecond);
  benchmark::RegisterBenchmark("FmaProbe/single", fmaProbe<float>)
      ->Iterations(201)
      ->Unit(benchmark::kMicrosecond);
  for (const char *term : {"Dhop", "DhopOE"})
    for (int L : {8, 16}) {
      for (int k : {Generic, Hand, Optimised}) {
        registerHopping<ImplD>(term, "double", L, k);
        registerHopping<ImplF>(term, "single", L, k);
      }
      benchmark::RegisterBenchmark((std::string("Paired/") + term).c_str(),
                                   [term](benchmark::State &st) { paired(st, term); })
          ->Args({L})
          ->Iterations(pairedRounds(L))
          ->UseManualTime()
          ->Unit(benchmark::kMillisecond);
    }
}

// The benchmark library's flags that decide whether the run can start, read
// as the library reads them: the value after "--NAME=", the last one
// standing, with the environment variable NAME in capitals as default (an
// integer that does not parse is left for the library to report as
// unrecognised, or, from the environment, ignored). Each value keeps where it
// came from: the flag, or the variable. Read before benchmark::Initialize,
// which takes its flags out of the argument vector, answers a format, time
// unit or colour it cannot use with its usage text and status 0, and answers
// --help, anywhere, with that text.
struct FlagValue {
  std::string value, source;
};
struct BenchmarkFlags {
  FlagValue out, format, outFormat, timeUnit, color;
  long repetitions;
  std::string repetitionsSource;
  bool help = false;
};

bool parseInt32(const char *text, long &value) {
  char *end = nullptr;
  errno = 0;
  const long v = std::strtol(text, &end, 10);
  if (*end != '\0' || errno == ERANGE || v < INT32_MIN || v > INT32_MAX) return false;
  value = v;
  return true;
}

// The flag --NAME's default: its environment variable, or fallback.
FlagValue envFlag(const std::string &name, const char *fallback) {
  std::string env = name;
  for (char &c : env) c = char(std::toupper(static_cast<unsigned char>(c)));
  const char *v = std::getenv(env.c_str());
  return v ? FlagValue{v, env} : FlagValue{fallback, "--" + name};
}

BenchmarkFlags readBenchmarkFlags(int argc, char **argv) {
  BenchmarkFlags f;
  f.out = envFlag("benchmark_out", "");
  f.format = envFlag("benchmark_format", "console");
  f.outFormat = envFlag("benchmark_out_format", "json");
  f.timeUnit = envFlag("benchmark_time_unit", "");
  f.color = envFlag("benchmark_color", "auto");
  const FlagValue reps = envFlag("benchmark_repetitions", "1");
  f.repetitions = 1;
  f.repetitionsSource = "--benchmark_repetitions";
  if (parseInt32(reps.value.c_str(), f.repetitions)) f.repetitionsSource = reps.source;
  struct Named {
    const char *name;
    FlagValue *value;
  };
  const Named strings[] = {{"benchmark_out", &f.out},
                           {"benchmark_format", &f.format},
                           {"benchmark_out_format", &f.outFormat},
                           {"benchmark_time_unit", &f.timeUnit},
                           {"benchmark_color", &f.color}};
  const std::string repetitions = "--benchmark_repetitions=";
  for (int i = 1; i < argc; i++) {
    const std::string a = argv[i];
    if (a == "--help" || a.compare(0, 7, "--help=") == 0) f.help = true;
    for (const Named &n : strings) {
      const std::string flag = std::string("--") + n.name + "=";
      if (a.compare(0, flag.size(), flag) == 0)
        *n.value = {a.substr(flag.size()), "--" + std::string(n.name)};
    }
    if (a.compare(0, repetitions.size(), repetitions) == 0 &&
        parseInt32(argv[i] + repetitions.size(), f.repetitions))
      f.repetitionsSource = "--benchmark_repetitions";
  }
  return f;
}

// The most repetitions a run takes. The benchmark library sets aside 8 bytes
// per repetition of each row before the first runs (2^31 repetitions are 16
// GB a row) and holds the results of every row and repetition until the end,
// about 2 kB each, besides the calls' samples kept here (at most 2.4 kB a row
// and repetition): 1000 repetitions of the default set hold about 100 MB, and
// take ten hours or more.
constexpr long kMaxRepetitions = 1000;

// True when every value the benchmark library checks at start-up is one it
// takes, and the repetitions lie between 1 and kMaxRepetitions; otherwise one
// line on standard error for the first that does not.
bool flagsUsable(const BenchmarkFlags &f) {
  const auto refuse = [](const std::string &what, const std::string &rule) {
    TesselStandardErrorLine("hopping_kernels: " + what + "; it must " + rule);
    return false;
  };
  for (const FlagValue *v : {&f.format, &f.outFormat})
    if (v->value != "console" && v->value != "json" && v->value != "csv")
      return refuse(v->source + " is " + TesselQuotedText(v->value), "be console, json or csv");
  const std::string &unit = f.timeUnit.value;
  if (!unit.empty() && unit != "ns" && unit != "us" && unit != "ms" && unit != "s")
    return refuse(f.timeUnit.source + " is " + TesselQuotedText(unit), "be ns, us, ms or s");
  if (f.color.value.empty())
    return refuse(f.color.source + " is \"\"", "not be empty (auto, true or false)");
  const std::string reps = f.repetitionsSource + " is " + std::to_string(f.repetitions);
  if (f.repetitions < 1) return refuse(reps, "be at least 1");
  if (f.repetitions > kMaxRepetitions)
    return refuse(reps, "be at most " + std::to_string(kMaxRepetitions));
  return true;
}

// The library's start-up options (Init.h): those whose payload is the next
// argument, and the switches.
const char *const kTesselPayloadOptions[] = {"--log",     "--mpi",   "--tessel",
                                             "--threads", "--cores", "--cacheblocking"};
const char *const kTesselSwitches[] = {"--help",          "--debug-signals", "--debug-stdout",
                                       "--decomposition", "--dslash-opt",    "--lebesgue"};

bool isOneOf(const char *arg, const char *const *names, std::size_t n) {
  for (std::size_t i = 0; i < n; i++)
    if (std::strcmp(arg, names[i]) == 0) return true;
  return false;
}

// What benchmark::Initialize left: true when each argument is one of the
// library's options or its payload; otherwise one line per stranger.
bool argumentsKnown(int argc, char **argv) {
  bool known = true;
  for (int i = 1; i < argc; i++) {
    if (isOneOf(argv[i], kTesselPayloadOptions, std::size(kTesselPayloadOptions))) {
      i++;
    } else if (!isOneOf(argv[i], kTesselSwitches, std::size(kTesselSwitches))) {
      TesselStandardErrorLine(
          std::string("hopping_kernels: unrecognised argument \"") + argv[i] +
          "\": neither a benchmark flag with a readable value nor a Tessel option");
      known = false;
    }
  }
  return known;
}

// The --benchmark_out file, opened for writing before the run without
// waiting for a reader, so that a FIFO that nobody reads fails at once
// (ENXIO) instead of hanging the benchmark library's own open. The
// descriptor stays open through the run: a FIFO's reader would otherwise see
// its end before the library opens it, and leave.
class ResultsFile {
public:
  ~ResultsFile() {
    if (fd_ >= 0) close(fd_);
  }
  // True when the file opened; otherwise one line on standard error.
  bool open(const std::string &path) {
    fd_ = ::open(path.c_str(), O_WRONLY | O_CREAT | O_NONBLOCK | O_CLOEXEC, 0666);
    if (fd_ >= 0) return true;
    std::string reason = std::strerror(errno);
    struct stat st;
    if (errno == ENXIO && stat(path.c_str(), &st) == 0 && S_ISFIFO(st.st_mode))
      reason += ": nobody reads the FIFO";
    TesselStandardErrorLine("hopping_kernels: cannot open " + path + " for the report (" + reason +
                            "); nothing was run");
    return false;
  }

private:
  int fd_ = -1;
};

// Passes every byte on to the buffer it stands in front of and keeps the
// errno of the first write that fails there.
class WriteWatch : public std::streambuf {
public:
  void watch(std::streambuf *inner) { inner_ = inner; }
  bool failed() const { return failed_; }
  int error() const { return error_; }

protected:
  int_type overflow(int_type c) override {
    if (traits_type::eq_int_type(c, traits_type::eof()))
      return sync() == 0 ? traits_type::not_eof(c) : traits_type::eof();
    errno = 0;
    const int_type r = inner_->sputc(traits_type::to_char_type(c));
    note(traits_type::eq_int_type(r, traits_type::eof()));
    return r;
  }
  std::streamsize xsputn(const char *s, std::streamsize n) override {
    errno = 0;
    const std::streamsize r = inner_->sputn(s, n);
    note(r < n);
    return r;
  }
  int sync() override {
    errno = 0;
    const int r = inner_->pubsync();
    note(r != 0);
    return r;
  }

private:
  void note(bool failed) {
    if (failed && !failed_) {
      failed_ = true;
      error_ = errno;
    }
  }
  std::streambuf *inner_ = nullptr;
  bool failed_ = false;
  int error_ = 0;
};

// The reporter of the --benchmark_out file, of the library's own kind for the
// format, writing through a WriteWatch in front of the file the library
// opened: the library closes that file itself and never looks whether it
// took the report. failed() and error() are read after the run.
class FileCheck {
public:
  virtual ~FileCheck() = default;
  virtual bool failed() const = 0;
  virtual int error() const = 0;
};
template <class Format> class CheckedFileReporter : public Format, public FileCheck {
public:
  template <class... Args> explicit CheckedFileReporter(Args... args) : Format(args...) {}
  bool ReportContext(const benchmark::BenchmarkReporter::Context &context) override {
    watch_.watch(this->GetOutputStream().rdbuf());
    this->SetOutputStream(&out_);
    this->SetErrorStream(&out_);
    return Format::ReportContext(context);
  }
  void Finalize() override {
    Format::Finalize();
    out_.flush();
  }
  bool failed() const override { return watch_.failed() || !out_; }
  int error() const override { return watch_.error(); }

private:
  WriteWatch watch_;
  std::ostream out_{&watch_};
};

// The library's JSON reporter, except that each row leaves out the counters
// whose value is not finite (those it does not measure): JSON has no token
// for nan, and strict readers refuse the library's bare NaN.
class StrictJsonReporter : public benchmark::JSONReporter {
public:
  void ReportRuns(const std::vector<Run> &runs) override {
    std::vector<Run> finite(runs);
    for (Run &run : finite)
      for (auto c = run.counters.begin(); c != run.counters.end();)
        c = std::isfinite(c->second.value) ? std::next(c) : run.counters.erase(c);
    JSONReporter::ReportRuns(finite);
  }
};

// The reporter of standard output: the library's own (nullptr) except for
// JSON.
std::unique_ptr<benchmark::BenchmarkReporter> displayReporter(const std::string &format) {
  if (format == "json") return std::make_unique<StrictJsonReporter>();
  return nullptr;
}

// The file's reporter for the format, as the library makes it for the file
// (benchmark::Initialize admits no other format names), JSON strict.
template <class Format, class... Args> std::unique_ptr<FileCheck> checked(Args... args) {
  return std::make_unique<CheckedFileReporter<Format>>(args...);
}
std::unique_ptr<FileCheck> fileReporter(const std::string &format) {
  if (format == "console")
    return checked<benchmark::ConsoleReporter>(benchmark::ConsoleReporter::OO_None);
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wdeprecated-declarations"
  if (format == "csv") return checked<benchmark::CSVReporter>();
#pragma GCC diagnostic pop
  return checked<StrictJsonReporter>();
}

// True, with the programs' line on standard error, when standard output no
// longer takes the report.
bool reportLost() {
  std::string reason;
  if (!TesselStandardOutputFailed(reason)) return false;
  ProgramOutput::lostOutput("hopping_kernels", reason);
  return true;
}

} // namespace

int main(int argc, char **argv) {
  const BenchmarkFlags flags = readBenchmarkFlags(argc, argv);
  // Before benchmark::Initialize, which would answer with its usage text and
  // status 0; the benchmark library aborts on a negative count, runs nothing
  // on 0 and runs out of memory or time on a huge one.
  if (!flags.help && !flagsUsable(flags)) return 1;
  benchmark::Initialize(&argc, argv);
  // The library's start-up (stop-watch, log streams, its own options).
  Tessel_init(&argc, &argv);
  // Before the results file is opened: it would take a closed output's place.
  if (reportLost()) return 1;
  if (!argumentsKnown(argc, argv)) return 1;
  const std::string &out = flags.out.value;
  ResultsFile results;
  if (!out.empty() && !results.open(out)) return 1;

  registerAll();
  const std::unique_ptr<benchmark::BenchmarkReporter> display = displayReporter(flags.format.value);
  std::unique_ptr<FileCheck> file;
  if (!out.empty()) file = fileReporter(flags.outFormat.value);
  const std::size_t matched = benchmark::RunSpecifiedBenchmarks(
      display.get(), dynamic_cast<benchmark::BenchmarkReporter *>(file.get()));
  int status = 0;
  if (matched == 0) {
    TesselStandardErrorLine("hopping_kernels: no benchmark matches the filter \"" +
                            benchmark::GetBenchmarkFilter() + "\"");
    status = 1;
  } else if (!skippedRows.empty()) {
    status = measured ? 2 : 1;
  }
  if (!printTable()) status = 1;
  if (file && file->failed()) {
    TesselStandardErrorLine("hopping_kernels: cannot write the report to " + out + " (" +
                            (file->error() ? std::strerror(file->error()) : "a write failed") +
                            ")");
    status = 1;
  }
  benchmark::Shutdown();
  Tessel_finalize();
  if (reportLost()) return 1;
  return status;
}
