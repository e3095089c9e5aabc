// wilson_fermion5d_testing.h - the fixture shared by the tests of the
// five-dimensional Wilson operator's hopping term.
//
// Provides (namespace TesselTest):
//   Precision<Impl>        squaredTolerance: bound of |a-b|^2/|b|^2 for results
//                          equal up to rounding; linearTolerance: bound of the
//                          relative difference of two numbers.
//   KernelSwitchesReset    fixture that resets the kernel switches after each
//                          test.
//   ExpectEvenOddPartsAreTheFullTerm(op, src, rb5)
//       for both dagger flags: the odd sites of op.Dhop(src) are op.DhopOE of
//       src's even half, the even sites op.DhopEO of its odd half, bit for bit
//       (the same kernels on the same neighbours), on rb5 with the parities
//       set; the two outputs start random.
//   WilsonFermion5DFixture<Impl>  typed fixture: lanes() of the policy's
//       vector; Setup(latt, simd, Ls, M5 = 1.8, gaugeSeed = 11) owns the four
//       layouts, a random gauge field U and an operator on them, and makes
//       random fermion fields on them (Full(seed), Half(seed, cb): see
//       DomainWallFields). A KernelSwitchesReset.
#pragma once

#include <gtest/gtest.h>

#include <vector>

#include "lattice/Lattice_transfer.h"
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

class KernelSwitchesReset : public ::testing::Test {
protected:
  void TearDown() override {
    WilsonKernelsStatic::AsmOpt = 0;
    WilsonKernelsStatic::HandOpt = 0;
  }
};

template <class Op, class FermionField>
void ExpectEvenOddPartsAreTheFullTerm(Op &op, const FermionField &src, Tessel::TesselBase *rb5) {
  using Tessel::Even;
  using Tessel::Odd;
  FermionField srcEven(rb5), srcOdd(rb5);
  pickCheckerboard(Even, srcEven, src);
  pickCheckerboard(Odd, srcOdd, src);
  for (int dag = 0; dag < 2; dag++) {
    SCOPED_TRACE(dag);
    FermionField full(src._tessel), fullEven(rb5), fullOdd(rb5);
    op.Dhop(src, full, dag);
    pickCheckerboard(Even, fullEven, full);
    pickCheckerboard(Odd, fullOdd, full);
    FermionField oe(rb5), eo(rb5);
    RandomFill(oe, 3);
    RandomFill(eo, 4);
    op.DhopOE(srcEven, oe, dag);
    op.DhopEO(srcOdd, eo, dag);
    EXPECT_EQ(oe.checkerboard, Odd);
    EXPECT_EQ(eo.checkerboard, Even);
    EXPECT_TRUE(BitIdentical(oe, fullOdd));
    EXPECT_TRUE(BitIdentical(eo, fullEven));
  }
}

template <class Impl> class WilsonFermion5DFixture : public KernelSwitchesReset {
protected:
  typedef WilsonFermion5D<Impl> Operator;
  typedef typename Impl::FermionField FermionField;
  typedef typename Impl::GaugeField GaugeField;
  typedef typename FermionField::vector_object::vector_type vector_type;
  typedef Precision<Impl> P;

  static int lanes() { return vector_type::Nsimd(); }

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
