// wilson_fermion5d_testing.h - the fixture shared by the tests of the
// five-dimensional Wilson operator's hopping term.
//
// Provides (namespace TesselTest):
//   Precision<Impl>        squaredTolerance: bound of |a-b|^2/|b|^2 for results
//                          equal up to rounding; linearTolerance: bound of the
//                          relative difference of two numbers.
//   WilsonFermion5DFixture<Impl>  typed fixture: lanes() of the policy's
//       vector; Setup(latt, simd, Ls, M5 = 1.8, gaugeSeed = 11) owns the four
//       layouts, a random gauge field U and an operator on them, and makes
//       random fermion fields on them (Full(seed), Half(seed, cb): see
//       DomainWallFields). Resets the kernel switches after each test.
#pragma once

#include <gtest/gtest.h>

#include <vector>

#include "qcd/action/fermion/WilsonFermion5D.h"
#include "qcd/action/fermion/WilsonKernelsStatic.h"
#include "support/DomainWallLayouts.h"

namespace TesselTest {

using Tessel::vComplexD;
using Tessel::vComplexF;
using Tessel::QCD::WilsonFermion5D;
using Tessel::QCD::WilsonImpl;
using Tessel::QCD::WilsonKernelsStatic;

template <class Impl> struct Precision;
template <> struct Precision<WilsonImpl<vComplexD, 3>> {
  static constexpr double squaredTolerance = 1e-29; // relative |a-b|^2 / |b|^2 (rounding: ~5e-32)
  static constexpr double linearTolerance = 1e-13;  // relative difference of numbers
};
template <> struct Precision<WilsonImpl<vComplexF, 3>> {
  static constexpr double squaredTolerance = 1e-12; // (rounding: ~1.5e-14)
  static constexpr double linearTolerance = 1e-5;
};

template <class Impl> class WilsonFermion5DFixture : public ::testing::Test {
protected:
  typedef WilsonFermion5D<Impl> Operator;
  typedef typename Impl::FermionField FermionField;
  typedef typename Impl::GaugeField GaugeField;
  typedef typename FermionField::vector_object::vector_type vector_type;
  typedef Precision<Impl> P;

  static int lanes() { return vector_type::Nsimd(); }

  void TearDown() override {
    WilsonKernelsStatic::AsmOpt = 0;
    WilsonKernelsStatic::HandOpt = 0;
  }

  // Layouts, a random gauge field and an operator on them.
  struct Setup : DomainWallFields<FermionField> {
    using DomainWallFields<FermionField>::L;
    GaugeField U;
    Operator op;
    Setup(const std::vector<int> &latt, const std::vector<int> &simd, int Ls, double M5 = 1.8,
          unsigned gaugeSeed = 11)
        : DomainWallFields<FermionField>(latt, simd, Ls), U(L.grid4.get()),
          op(RandomFill(U, gaugeSeed), *L.grid5, *L.rb5, *L.grid4, *L.rb4, M5,
             typename Impl::ImplParams()) {}
  };
};

} // namespace TesselTest
