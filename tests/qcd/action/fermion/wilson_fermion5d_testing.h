// wilson_fermion5d_testing.h - the fixture shared by the tests of the
// five-dimensional Wilson operator's hopping term.
//
// Provides (namespace TesselTest):
//   Precision<Impl>        squaredTolerance: bound of |a-b|^2/|b|^2 for results
//                          equal up to rounding; linearTolerance: bound of the
//                          relative difference of two numbers.
//   BitIdentical(a, b)     the two fields hold the same bytes.
//   WilsonFermion5DFixture<Impl>  typed fixture: lanes() of the policy's
//       vector; Setup(latt, simd, Ls, M5 = 1.8) owns the four layouts, a random
//       gauge field U and an operator on them, and makes random fermion fields
//       on the full five-dimensional layout (Random5d(seed)). Resets the kernel
//       switches after each test.
#pragma once

#include <gtest/gtest.h>

#include <cstring>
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

template <class Field> bool BitIdentical(const Field &a, const Field &b) {
  return a._odata.size() == b._odata.size() &&
         std::memcmp(a._odata.data(), b._odata.data(),
                     a._odata.size() * sizeof(typename Field::vector_object)) == 0;
}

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
  struct Setup {
    DomainWallLayouts L;
    GaugeField U;
    Operator op;
    Setup(const std::vector<int> &latt, const std::vector<int> &simd, int Ls, double M5 = 1.8)
        : L(latt, simd, Ls), U(L.grid4.get()),
          op(Fill(U), *L.grid5, *L.rb5, *L.grid4, *L.rb4, M5, typename Impl::ImplParams()) {}
    static GaugeField &Fill(GaugeField &U) {
      TesselTest::RandomFill(U, 11);
      return U;
    }
    FermionField Random5d(unsigned seed) {
      FermionField f(L.grid5.get());
      TesselTest::RandomFill(f, seed);
      return f;
    }
  };
};

} // namespace TesselTest
