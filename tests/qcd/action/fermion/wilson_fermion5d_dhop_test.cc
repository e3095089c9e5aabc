// Tests of the five-dimensional hopping term: Dhop against the reference
// built from shifts, links and gamma matrices (both precisions, both dagger
// flags, several lattices, fifth-dimension lengths, SIMD layouts and kernel
// switches); its even/odd parts against the full term; the eight one-leg
// terms against the reference legs and against Dhop; adjointness; DW; a
// second gauge import.
#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <cstring>
#include <vector>

#include "lattice/Lattice_reduction.h"
#include "lattice/Lattice_transfer.h"
#include "qcd/action/fermion/WilsonFermion5D.h"
#include "qcd/action/fermion/WilsonKernelsStatic.h"
#include "support/DomainWallLayouts.h"
#include "support/ReferenceHopping.h"

using namespace Tessel;
using namespace Tessel::QCD;
using TesselTest::DomainWallLayouts;

namespace {

template <class Impl> struct Precision;
template <> struct Precision<WilsonImpl<vComplexD, 3>> {
  static constexpr double squaredTolerance = 1e-29;  // relative |a-b|^2 / |b|^2 (rounding: ~5e-32)
  static constexpr double linearTolerance = 1e-13;   // relative difference of numbers
};
template <> struct Precision<WilsonImpl<vComplexF, 3>> {
  static constexpr double squaredTolerance = 1e-12;  // (rounding: ~1.5e-14)
  static constexpr double linearTolerance = 1e-5;
};

template <class Field> bool BitIdentical(const Field &a, const Field &b) {
  return a._odata.size() == b._odata.size() &&
         std::memcmp(a._odata.data(), b._odata.data(),
                     a._odata.size() * sizeof(typename Field::vector_object)) == 0;
}

template <class Impl> class WilsonFermion5DHopping : public ::testing::Test {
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
        : L(latt, simd, Ls), U(L.grid4.get()), op(Fill(U), *L.grid5, *L.rb5, *L.grid4, *L.rb4, M5,
                                                  typename Impl::ImplParams()) {}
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

typedef ::testing::Types<WilsonImpl<vComplexD, 3>, WilsonImpl<vComplexF, 3>> Policies;
TYPED_TEST_SUITE(WilsonFermion5DHopping, Policies);

struct ReferenceCase {
  std::vector<int> latt;
  int Ls;
  bool defaultSimd;  // false: the lanes on the lowest dimensions instead
  int asmOpt, handOpt;
};

TYPED_TEST(WilsonFermion5DHopping, DhopMatchesReference) {
  typedef typename TestFixture::FermionField FermionField;
  typedef typename TestFixture::Setup Setup;
  const std::vector<ReferenceCase> cases = {
      {{4, 4, 4, 8}, 1, true, 0, 0},  {{4, 4, 4, 8}, 3, true, 0, 0},
      {{4, 4, 4, 8}, 16, true, 0, 0}, {{8, 8, 8, 8}, 1, true, 0, 0},
      {{8, 8, 8, 8}, 3, true, 0, 0},  {{8, 8, 8, 8}, 16, true, 0, 0},
      {{4, 4, 4, 8}, 3, false, 0, 0}, {{4, 4, 4, 8}, 3, true, 0, 1},
      {{4, 4, 4, 8}, 3, false, 0, 1}, {{4, 4, 4, 8}, 3, true, 1, 0},
  };
  for (const ReferenceCase &c : cases) {
    std::vector<int> simd = TesselTest::DefaultSimd(this->lanes());
    if (!c.defaultSimd) simd = std::vector<int>(simd.rbegin(), simd.rend());
    SCOPED_TRACE(::testing::Message() << "L " << c.latt[0] << "." << c.latt[1] << "."
                                      << c.latt[2] << "." << c.latt[3] << " Ls " << c.Ls
                                      << " simd " << simd[0] << simd[1] << simd[2] << simd[3]
                                      << " asm " << c.asmOpt << " hand " << c.handOpt);
    Setup S(c.latt, simd, c.Ls);
    EXPECT_EQ(S.op.Ls, c.Ls);
    const FermionField src = S.Random5d(5);
    WilsonKernelsStatic::AsmOpt = c.asmOpt;
    WilsonKernelsStatic::HandOpt = c.handOpt;
    for (int dag = 0; dag < 2; dag++) {
      SCOPED_TRACE(dag);
      FermionField result = S.Random5d(99), reference(S.L.grid5.get());
      S.op.Dhop(src, result, dag);
      TesselTest::ReferenceDhop(S.U, src, reference, dag);
      EXPECT_EQ(result.checkerboard, src.checkerboard);
      EXPECT_LT(TesselTest::RelativeDifference(result, reference), TestFixture::P::squaredTolerance);
    }
  }
}

// The odd sites of Dhop are DhopOE of the even half, the even sites DhopEO of
// the odd half: the same kernels on the same neighbours give the same bits.
TYPED_TEST(WilsonFermion5DHopping, EvenOddPartsAreTheFullHoppingTerm) {
  typedef typename TestFixture::FermionField FermionField;
  typename TestFixture::Setup S({4, 4, 4, 8}, TesselTest::DefaultSimd(this->lanes()), 3);
  TesselBase *rb5 = S.L.rb5.get();
  const FermionField src = S.Random5d(7);
  FermionField srcEven(rb5), srcOdd(rb5);
  pickCheckerboard(Even, srcEven, src);
  pickCheckerboard(Odd, srcOdd, src);

  for (int dag = 0; dag < 2; dag++) {
    SCOPED_TRACE(dag);
    FermionField full(S.L.grid5.get());
    S.op.Dhop(src, full, dag);
    FermionField fullEven(rb5), fullOdd(rb5);
    pickCheckerboard(Even, fullEven, full);
    pickCheckerboard(Odd, fullOdd, full);

    FermionField oe(rb5), eo(rb5);
    TesselTest::RandomFill(oe, 3);
    TesselTest::RandomFill(eo, 4);
    S.op.DhopOE(srcEven, oe, dag);
    S.op.DhopEO(srcOdd, eo, dag);
    EXPECT_EQ(oe.checkerboard, Odd);
    EXPECT_EQ(eo.checkerboard, Even);
    EXPECT_TRUE(BitIdentical(oe, fullOdd));
    EXPECT_TRUE(BitIdentical(eo, fullEven));
  }
}

// Each one-leg term is the reference leg; the eight add up to Dhop.
TYPED_TEST(WilsonFermion5DHopping, DhopDirLegsAreTheLegsOfDhop) {
  typedef typename TestFixture::FermionField FermionField;
  typename TestFixture::Setup S({4, 4, 4, 8}, TesselTest::DefaultSimd(this->lanes()), 3);
  TesselBase *grid5 = S.L.grid5.get();
  const FermionField src = S.Random5d(8);
  FermionField sum(grid5), leg(grid5), reference(grid5);
  sum = Zero();
  for (int dir = 1; dir <= 4; dir++) {
    for (int disp : {1, -1}) {
      SCOPED_TRACE(::testing::Message() << "dir " << dir << " disp " << disp);
      TesselTest::RandomFill(leg, 100 + dir);  // every site must be overwritten
      S.op.DhopDir(src, leg, dir, disp);
      TesselTest::ReferenceLeg(S.U, src, reference, dir - 1, disp, DaggerNo);
      EXPECT_LT(TesselTest::RelativeDifference(leg, reference), TestFixture::P::squaredTolerance);
      sum = sum + leg;
    }
  }
  FermionField hopped(grid5);
  S.op.Dhop(src, hopped, DaggerNo);
  EXPECT_LT(TesselTest::RelativeDifference(sum, hopped), TestFixture::P::squaredTolerance);
}

// <chi, D psi> = <D^dagger chi, psi> on the full layout and between the
// checkerboards (DhopOE^dagger is DhopEO with dag 1).
TYPED_TEST(WilsonFermion5DHopping, DaggerIsTheAdjoint) {
  typedef typename TestFixture::FermionField FermionField;
  typename TestFixture::Setup S({4, 4, 4, 8}, TesselTest::DefaultSimd(this->lanes()), 3);
  TesselBase *grid5 = S.L.grid5.get(), *rb5 = S.L.rb5.get();
  auto expectClose = [](ComplexD a, ComplexD b) {
    EXPECT_LT(std::abs(a - b), TestFixture::P::linearTolerance * std::abs(b)) << a << " " << b;
  };

  const FermionField psi = S.Random5d(21), chi = S.Random5d(22);
  FermionField Dpsi(grid5), Ddchi(grid5);
  S.op.Dhop(psi, Dpsi, DaggerNo);
  S.op.Dhop(chi, Ddchi, DaggerYes);
  expectClose(innerProduct(chi, Dpsi), innerProduct(Ddchi, psi));

  FermionField psiE(rb5), chiO(rb5), DoePsi(rb5), DeoChi(rb5);
  pickCheckerboard(Even, psiE, psi);
  pickCheckerboard(Odd, chiO, chi);
  S.op.DhopOE(psiE, DoePsi, DaggerNo);
  S.op.DhopEO(chiO, DeoChi, DaggerYes);
  expectClose(innerProduct(chiO, DoePsi), innerProduct(DeoChi, psiE));
}

// DW is the hopping term plus (4 - M5) times the source, combined after it.
TYPED_TEST(WilsonFermion5DHopping, DWAddsTheDiagonalTerm) {
  typedef typename TestFixture::FermionField FermionField;
  typedef typename FermionField::vector_object::scalar_type Scalar;
  typedef typename Scalar::value_type Real;
  for (double M5 : {1.8, 4.0}) {
    SCOPED_TRACE(M5);
    typename TestFixture::Setup S({4, 4, 4, 4}, TesselTest::DefaultSimd(this->lanes()), 2, M5);
    TesselBase *grid5 = S.L.grid5.get();
    const FermionField src = S.Random5d(31);
    for (int dag = 0; dag < 2; dag++) {
      SCOPED_TRACE(dag);
      FermionField dw = S.Random5d(32), hop(grid5), expected(grid5);
      S.op.DW(src, dw, dag);
      S.op.Dhop(src, hop, dag);
      expected = Scalar(Real(4.0 - M5), Real(0)) * src + hop;
      EXPECT_EQ(dw.checkerboard, src.checkerboard);
      EXPECT_TRUE(BitIdentical(dw, expected));
      if (M5 == 4.0) {
        EXPECT_TRUE(BitIdentical(dw, hop));
      }
    }
  }
}

// A second import replaces the links: the hopping term follows the new field.
TYPED_TEST(WilsonFermion5DHopping, ImportGaugeReplacesTheLinks) {
  typedef typename TestFixture::FermionField FermionField;
  typedef typename TestFixture::GaugeField GaugeField;
  typename TestFixture::Setup S({4, 4, 4, 4}, TesselTest::DefaultSimd(this->lanes()), 2);
  GaugeField U2(S.L.grid4.get());
  TesselTest::RandomFill(U2, 12);
  S.op.ImportGauge(U2);
  const FermionField src = S.Random5d(41);
  FermionField result(S.L.grid5.get()), reference(S.L.grid5.get());
  S.op.Dhop(src, result, DaggerNo);
  TesselTest::ReferenceDhop(U2, src, reference, DaggerNo);
  EXPECT_LT(TesselTest::RelativeDifference(result, reference), TestFixture::P::squaredTolerance);
}

} // namespace
