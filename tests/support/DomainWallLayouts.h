// DomainWallLayouts.h - the four layouts of a five-dimensional fermion
// operator, and random and unit test fields on them.
//
// Provides (namespace TesselTest):
//   DomainWallLayouts(latt, simd, Ls)
//       Owns, made by the space-time layout factory on one process:
//       grid4 (full 4D, extents latt, SIMD layout simd), rb4 (its red-black
//       form), grid5 and rb5 (the full and red-black 5D layouts with fifth
//       dimension Ls first). Releases them when destroyed. Calls
//       EnsureStopWatch (operators log while they are built; start-up
//       normally starts the stop-watch).
//   EnsureStopWatch()
//       Starts the log stop-watch if it is not running.
//   DomainWallFields<FermionField>(latt, simd, Ls)
//       The layouts L, and random fermion fields on them: Full(seed) on grid5,
//       Half(seed, cb) on rb5 with checkerboard cb (both by RandomFill).
//   DefaultSimd(lanes)
//       The SIMD layout that puts the lanes on the topmost dimensions
//       ({1,1,1,2} for 2 lanes, {1,1,2,2} for 4).
//   RandomFill(field, seed)
//       Every real word of every site uniform in [-1, 1), from a generator
//       seeded with seed; independent of the library's generators. Leaves
//       the checkerboard. Returns field, so that a member initialiser can
//       pass a filled field on.
//   UnitLinks(gauge)
//       Every link of every site the unit matrix.
//   RelativeDifference(a, b)
//       |a - b|^2 / |b|^2 (fields on one layout and checkerboard).
//   RelativeGap(a, b)
//       |a - b| / |b| of two complex numbers.
//   BitIdentical(a, b)
//       The two fields hold the same bytes; a failure names the first outer
//       site that differs.
#pragma once

#include <gtest/gtest.h>

#include <complex>
#include <cstring>
#include <memory>
#include <random>
#include <vector>

#include "Log.h"
#include "cartesian/Cartesian_full.h"
#include "cartesian/Cartesian_red_black.h"
#include "lattice/Lattice_base.h"
#include "lattice/Lattice_reduction.h"
#include "qcd/utils/SpaceTimeTessel.h"

namespace TesselTest {

inline void EnsureStopWatch() {
  if (!Tessel::Logger::StopWatch.running) Tessel::Logger::StopWatch.Start();
}

struct DomainWallLayouts {
  std::unique_ptr<Tessel::TesselCartesian> grid4;
  std::unique_ptr<Tessel::TesselRedBlackCartesian> rb4;
  std::unique_ptr<Tessel::TesselCartesian> grid5;
  std::unique_ptr<Tessel::TesselRedBlackCartesian> rb5;
  int Ls;

  DomainWallLayouts(const std::vector<int> &latt, const std::vector<int> &simd, int ls) : Ls(ls) {
    EnsureStopWatch();
    using namespace Tessel::QCD::SpaceTimeTessel;
    grid4.reset(makeFourDimTessel(latt, simd, std::vector<int>{1, 1, 1, 1}));
    rb4.reset(makeFourDimRedBlackTessel(grid4.get()));
    grid5.reset(makeFiveDimTessel(Ls, grid4.get()));
    rb5.reset(makeFiveDimRedBlackTessel(Ls, grid4.get()));
  }
};

inline std::vector<int> DefaultSimd(int lanes) {
  std::vector<int> simd(4, 1);
  for (int d = 3; d >= 0 && lanes > 1; d--, lanes /= 2) simd[d] = 2;
  return simd;
}

template <class vobj>
Tessel::Lattice<vobj> &RandomFill(Tessel::Lattice<vobj> &field, unsigned seed) {
  typedef typename vobj::scalar_type::value_type Real;
  std::mt19937 gen(seed);
  std::uniform_real_distribution<double> dist(-1.0, 1.0);
  Real *words = reinterpret_cast<Real *>(field._odata.data());
  const std::size_t n = field._odata.size() * sizeof(vobj) / sizeof(Real);
  for (std::size_t i = 0; i < n; i++) words[i] = Real(dist(gen));
  return field;
}

template <class FermionField> struct DomainWallFields {
  DomainWallLayouts L;

  DomainWallFields(const std::vector<int> &latt, const std::vector<int> &simd, int Ls)
      : L(latt, simd, Ls) {}

  FermionField Full(unsigned seed) const {
    FermionField f(L.grid5.get());
    RandomFill(f, seed);
    return f;
  }
  FermionField Half(unsigned seed, int cb) const {
    FermionField f(L.rb5.get());
    RandomFill(f, seed);
    f.checkerboard = cb;
    return f;
  }
};

template <class GaugeField> void UnitLinks(GaugeField &gauge) {
  typedef typename GaugeField::vector_object::scalar_type::value_type Real;
  typedef typename GaugeField::vector_object::vector_type vector_type;
  gauge = Tessel::Zero();
  const int lanes = vector_type::Nsimd();
  for (auto &site : gauge._odata)
    for (int mu = 0; mu < 4; mu++)
      for (int i = 0; i < 3; i++) {
        Real *w = reinterpret_cast<Real *>(&site._internal[mu]._internal._internal[i][i]);
        for (int l = 0; l < lanes; l++) w[2 * l] = Real(1);
      }
}

template <class Field> double RelativeDifference(const Field &a, const Field &b) {
  Field diff(b._tessel);
  diff = a - b;
  return Tessel::normSquared(diff) / Tessel::normSquared(b);
}

inline double RelativeGap(Tessel::ComplexD a, Tessel::ComplexD b) {
  return std::abs(a - b) / std::abs(b);
}

template <class Field>::testing::AssertionResult BitIdentical(const Field &a, const Field &b) {
  if (a._odata.size() != b._odata.size()) return ::testing::AssertionFailure() << "sizes differ";
  for (std::size_t o = 0; o < a._odata.size(); o++)
    if (std::memcmp(&a._odata[o], &b._odata[o], sizeof(typename Field::vector_object)) != 0)
      return ::testing::AssertionFailure() << "differs at outer site " << o;
  return ::testing::AssertionSuccess();
}

} // namespace TesselTest
