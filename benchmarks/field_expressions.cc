// field_expressions - memory throughput of whole-field expressions and inner
// products on double-precision spinor fields of a 16^4 lattice (bytes counted
// as the fields read plus the field written).
#include <benchmark/benchmark.h>

#include <cstring>

#include "cartesian/Cartesian_full.h"
#include "lattice/Lattice_base.h"
#include "lattice/Lattice_reduction.h"

using namespace Tessel;

namespace {

typedef iScalar<iVector<iVector<vComplexD, 3>, 4>> Spinor;
typedef iScalar<iScalar<iMatrix<vComplexD, 3>>> ColourMatrix;

// Every field takes the address of this one grid, so a function-local static, built on first call,
// keeps it alive for all benchmarks and gives every operand the same layout.
TesselCartesian &layout() {
  static TesselCartesian l({16, 16, 16, 16}, {1, 1, 1, 2}, {1, 1, 1, 1});
  return l;
}

// Views the site objects as a flat run of doubles, so vobj must consist of doubles only. Values
// repeat every 97 entries: with v = 1, entry 100 gets 1 + 0.003.
template <class vobj> void fill(Lattice<vobj> &f, double v) {
  double *p = reinterpret_cast<double *>(f._odata.data());
  const std::size_t n = f._odata.size() * sizeof(vobj) / sizeof(double);
  for (std::size_t i = 0; i < n; i++) p[i] = v + 1e-3 * double(i % 97);
}

void SumOfThree(benchmark::State &state) {
  Lattice<Spinor> a(&layout()), b(&layout()), c(&layout()), d(&layout());
  fill(a, 1);
  fill(b, 2);
  fill(c, 3);
  for (auto _ : state) {
    d = a + b - 2.0 * c;
    // Makes the compiler treat the stores to d as observed, so repeated identical assignments
    // cannot be dropped.
    benchmark::ClobberMemory();
  }
  // Three fields read plus one written give the factor 4.
  state.SetBytesProcessed(state.iterations() * 4 * a._odata.size() * sizeof(Spinor));
}
BENCHMARK(SumOfThree);

void MatrixTimesSpinor(benchmark::State &state) {
  Lattice<ColourMatrix> m(&layout());
  Lattice<Spinor> a(&layout()), d(&layout());
  fill(m, 0.5);
  fill(a, 1);
  for (auto _ : state) {
    d = m * a;
    benchmark::ClobberMemory();
  }
  // Per site object this is 9 + 2 * 12 = 33 vComplexD: the matrix, the spinor read and the spinor
  // written.
  state.SetBytesProcessed(state.iterations() * a._odata.size() *
                          (sizeof(ColourMatrix) + 2 * sizeof(Spinor)));
}
BENCHMARK(MatrixTimesSpinor);

void InnerProduct(benchmark::State &state) {
  Lattice<Spinor> a(&layout()), b(&layout());
  fill(a, 1);
  fill(b, 2);
  // The result is otherwise unused, and the reduction could be optimised away.
  for (auto _ : state) benchmark::DoNotOptimize(innerProduct(a, b));
  state.SetBytesProcessed(state.iterations() * 2 * a._odata.size() * sizeof(Spinor));
}
BENCHMARK(InnerProduct);

// The bound: copying one field's bytes.
void CopyBytes(benchmark::State &state) {
  Lattice<Spinor> a(&layout()), d(&layout());
  fill(a, 1);
  for (auto _ : state) {
    std::memcpy(static_cast<void *>(d._odata.data()), a._odata.data(),
                a._odata.size() * sizeof(Spinor));
    benchmark::ClobberMemory();
  }
  // One read plus one write, counted as in the expressions above so the rates compare directly.
  state.SetBytesProcessed(state.iterations() * 2 * a._odata.size() * sizeof(Spinor));
}
BENCHMARK(CopyBytes);

} // namespace

BENCHMARK_MAIN();
