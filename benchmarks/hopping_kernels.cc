// hopping_kernels - the hopping term of the domain-wall operator's
// five-dimensional Wilson layer through each kernel form, on one core
// (DomainWallFermion in double precision, WilsonFermion5D in single, where
// the domain-wall operator has no instance).
//
// For double and single precision and for 8.8.8.8 x 16 and 16.16.16.16 x 16
// (fifth dimension 16, default SIMD layout of the precision, random links
// and source), one operator and one set of fields per shape time:
//   Dhop    the full-lattice hopping term, DhopOE the even-to-odd one,
// each through the generic kernel, the hand-unrolled kernel (HandOpt) and
// the optimised entry (AsmOpt), and a short loop of 12 independent chains of
// 256-bit fused multiply-adds that gives the core's double-precision peak.
// Every kernel benchmark counts 1344 flops per five-dimensional site and
// reports Mflop/s and its fraction of the peak measured just before it (the
// clock moves, so only figures of one run compare). After the runs a table
// gives the fastest run of each kernel (over --benchmark_repetitions) as a
// fraction of the highest peak of the run, with the optimised entry's ratios
// to the portable kernels and of single to double precision, and the relative
// squared-norm difference of the optimised entry's result from the generic
// kernel's.
//
// Run: build/benchmarks/hopping_kernels [--benchmark_filter=REGEX] [other
// Google Benchmark options]; the table goes to standard output.
#include <benchmark/benchmark.h>
#include <immintrin.h>

#include <chrono>
#include <cstdio>
#include <map>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "Init.h"
#include "qcd/action/fermion/DomainWallFermion.h"
#include "qcd/action/fermion/WilsonFermion5D.h"
#include "qcd/utils/SpaceTimeTessel.h"

using namespace Tessel;
using namespace Tessel::QCD;

namespace {

constexpr int kLs = 16;
constexpr double kFlopsPerSite = 1344;

// Double-precision FMA peak in Mflop/s: 12 independent chains of 256-bit
// fused multiply-adds (enough to cover the latency of both FMA pipes), best
// of a few short runs.
double measurePeak() {
  const long N = 200000;
  double best = 0;
  for (int rep = 0; rep < 10; rep++) {
    __m256d a[12];
    for (int i = 0; i < 12; i++)
      a[i] = _mm256_set1_pd(1.0 + 1e-3 * i);
    const __m256d m = _mm256_set1_pd(0.999999), c = _mm256_set1_pd(1e-7);
    const auto t0 = std::chrono::steady_clock::now();
    for (long n = 0; n < N; n++) {
      for (int i = 0; i < 12; i++)
        a[i] = _mm256_fmadd_pd(a[i], m, c);
      // Keeps the chains in registers and the loop from being folded.
      __asm__ volatile(""
                       : "+x"(a[0]), "+x"(a[1]), "+x"(a[2]), "+x"(a[3]), "+x"(a[4]), "+x"(a[5]),
                         "+x"(a[6]), "+x"(a[7]), "+x"(a[8]), "+x"(a[9]), "+x"(a[10]), "+x"(a[11]));
    }
    const double dt = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    const double rate = N * 12.0 * 8.0 / dt / 1e6; // 4 lanes x (multiply + add)
    if (rate > best)
      best = rate;
  }
  return best;
}

template <class R> void fillUniform(R *w, size_t n, uint64_t seed) {
  std::mt19937_64 rng(seed);
  std::uniform_real_distribution<double> dist(-1.0, 1.0);
  for (size_t i = 0; i < n; i++)
    w[i] = static_cast<R>(dist(rng));
}

template <class vobj> void fillField(Lattice<vobj> &f, uint64_t seed) {
  typedef typename vobj::scalar_type::value_type R;
  if (f._odata.empty())
    return;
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
template <> struct Hopping<WilsonImpl<vComplexD, 3>> {
  typedef WilsonImpl<vComplexD, 3> Impl;
  typedef DomainWallFermion<Impl> Operator;
  static Operator *make(const Impl::GaugeField &U, TesselCartesian &g5,
                        TesselRedBlackCartesian &rb5, TesselCartesian &g4,
                        TesselRedBlackCartesian &rb4) {
    return new Operator(U, g5, rb5, g4, rb4, 0.1, 1.8, Impl::ImplParams());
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
};

template <class Impl> Problem<Impl> &problem(int L) {
  static std::map<int, std::unique_ptr<Problem<Impl>>> made;
  auto &p = made[L];
  if (!p)
    p.reset(new Problem<Impl>(L));
  return *p;
}

enum Kernel { Generic, Hand, Optimised };
const char *const kKernelNames[] = {"generic", "hand-unrolled", "optimised"};

struct Figure {
  double mflops = 0, fraction = 0, peak = 0;
};
// Last figures per (term, precision, size, kernel).
std::map<std::string, Figure> figures;
// Highest peak measured in this run.
double bestPeak = 0;
std::string key(const char *term, const char *prec, int L, int kernel) {
  return std::string(term) + "/" + prec + "/" + std::to_string(L) + "/" + kKernelNames[kernel];
}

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

template <class Impl> void hopping(benchmark::State &state, const char *term, const char *prec) {
  const int L = static_cast<int>(state.range(0));
  const Kernel kernel = static_cast<Kernel>(state.range(1));
  const bool oe = std::string(term) == "DhopOE";
  Problem<Impl> &P = problem<Impl>(L);
  const double peak = measurePeak();
  Switches sw(kernel);
  const auto t0 = std::chrono::steady_clock::now();
  for (auto _ : state) {
    if (oe)
      P.op->DhopOE(*P.srcEven, *P.resOdd, DaggerNo);
    else
      P.op->Dhop(*P.src, *P.res, DaggerNo);
    benchmark::ClobberMemory();
  }
  const double dt = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
  const double flops = kFlopsPerSite * P.sites5 * (oe ? 0.5 : 1.0) * double(state.iterations());
  Figure f;
  f.mflops = flops / dt / 1e6;
  f.peak = peak;
  f.fraction = f.mflops / peak;
  // The table keeps the fastest final run (Google Benchmark's short runs that
  // size the iteration count are not final: they take far less than the
  // minimum time).
  Figure &best = figures[key(term, prec, L, kernel)];
  if (dt >= 0.25 && f.mflops > best.mflops)
    best = f;
  if (peak > bestPeak)
    bestPeak = peak;
  state.counters["Mflop/s"] = f.mflops;
  state.counters["peak"] = f.fraction;
  state.counters["peakMflop/s"] = peak;
}

void fmaPeak(benchmark::State &state) {
  double rate = 0;
  for (auto _ : state)
    rate = measurePeak();
  state.counters["Mflop/s"] = rate;
  if (rate > bestPeak)
    bestPeak = rate;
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

// The figure of a kernel, or null when it did not run to the minimum time.
const Figure *figure(const char *term, const char *prec, int L, int kernel) {
  auto it = figures.find(key(term, prec, L, kernel));
  return it == figures.end() || it->second.mflops == 0 ? nullptr : &it->second;
}

void printTable() {
  if (figures.empty())
    return;
  std::printf("\ndouble-precision FMA peak of this run: %.0f Mflop/s; fastest run of each kernel "
              "as a fraction of it\n",
              bestPeak);
  std::printf("%-7s %-7s %-14s %-14s %10s %7s %9s %9s %9s\n", "term", "prec", "lattice", "kernel",
              "Mflop/s", "peak", "opt/gen", "opt/hand", "sgl/dbl");
  for (const char *term : {"Dhop", "DhopOE"})
    for (const char *prec : {"double", "single"})
      for (int L : {8, 16})
        for (int k : {Generic, Hand, Optimised}) {
          const Figure *f = figure(term, prec, L, k);
          if (!f)
            continue;
          char lattice[32];
          std::snprintf(lattice, sizeof lattice, "%d.%d.%d.%dx%d", L, L, L, L, kLs);
          std::printf("%-7s %-7s %-14s %-14s %10.0f %6.1f%%", term, prec, lattice, kKernelNames[k],
                      f->mflops, 100 * f->mflops / bestPeak);
          if (k == Optimised) {
            for (int other : {Generic, Hand}) {
              const Figure *g = figure(term, prec, L, other);
              if (g)
                std::printf(" %8.2fx", f->mflops / g->mflops);
              else
                std::printf(" %9s", "-");
            }
            const Figure *d = figure(term, "double", L, Optimised);
            if (std::string(prec) == "single" && d)
              std::printf(" %8.2fx", f->mflops / d->mflops);
          }
          std::printf("\n");
        }
  std::printf("\nrelative squared-norm difference, optimised vs generic Dhop:\n");
  for (int L : {8, 16}) {
    if (figure("Dhop", "double", L, Optimised))
      std::printf("  double %d^4 x %d: %g\n", L, kLs,
                  optimisedAgainstGeneric<WilsonImpl<vComplexD, 3>>(L));
    if (figure("Dhop", "single", L, Optimised))
      std::printf("  single %d^4 x %d: %g\n", L, kLs,
                  optimisedAgainstGeneric<WilsonImpl<vComplexF, 3>>(L));
  }
  std::fflush(stdout);
}

template <class Impl> void registerHopping(const char *term, const char *prec, int L, int k) {
  const std::string name = std::string(term) + "/" + prec + "/" + kKernelNames[k];
  benchmark::RegisterBenchmark(
      name.c_str(), [term, prec](benchmark::State &st) { hopping<Impl>(st, term, prec); })
      ->Args({L, k})
      ->Unit(benchmark::kMillisecond)
      ->MinTime(0.5);
}

void registerAll() {
  benchmark::RegisterBenchmark("FmaPeak", fmaPeak)->Iterations(5)->Unit(benchmark::kMillisecond);
  for (const char *term : {"Dhop", "DhopOE"})
    for (int L : {8, 16})
      for (int k : {Generic, Hand, Optimised}) {
        registerHopping<WilsonImpl<vComplexD, 3>>(term, "double", L, k);
        registerHopping<WilsonImpl<vComplexF, 3>>(term, "single", L, k);
      }
}

} // namespace

int main(int argc, char **argv) {
  benchmark::Initialize(&argc, argv);
  // The library's start-up (stop-watch, log streams, its own options).
  Tessel_init(&argc, &argv);
  registerAll();
  benchmark::RunSpecifiedBenchmarks();
  printTable();
  benchmark::Shutdown();
  Tessel_finalize();
  return 0;
}
