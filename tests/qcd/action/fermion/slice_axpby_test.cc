// Tests of the fifth-dimension slice helpers: bit-exact agreement with a
// scalar std::fma reference for every site object (one and two flavours,
// both precisions), only slice s written, in-place use, and the conformance
// refusals.
#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <vector>

#include "qcd/QCD.h"
#include "qcd/action/fermion/SliceAxpby.h"
#include "support/DomainWallLayouts.h"

using namespace Tessel;
using namespace Tessel::QCD;
using TesselTest::BitIdentical;
using TesselTest::DomainWallLayouts;

namespace {

enum class Helper { Plain, Plus, Minus };

template <class vobj>
void Apply(Helper h, Lattice<vobj> &z, double a, const Lattice<vobj> &x, double b,
           const Lattice<vobj> &y, int s, int sp) {
  switch (h) {
  case Helper::Plain:
    axpby_ssp(z, a, x, b, y, s, sp);
    break;
  case Helper::Plus:
    axpby_ssp_pplus(z, a, x, b, y, s, sp);
    break;
  case Helper::Minus:
    axpby_ssp_pminus(z, a, x, b, y, s, sp);
    break;
  }
}

// Spin component k of a word index: 12 words (4 spins x 3 colours) per flavour.
bool Kept(Helper h, int word) {
  const int spin = (word % 12) / 3;
  return h == Helper::Plain || (h == Helper::Plus ? spin < 2 : spin >= 2);
}

// (c, 0) times (re, im) as the library's complex product: the imaginary part
// of the left factor (0) times the right factor rounded first, then one fused
// multiply-subtract / multiply-add.
template <class R> std::complex<R> ScaleByReal(R c, std::complex<R> v) {
  const R zero = 0;
  return {std::fma(c, v.real(), -(zero * v.imag())), std::fma(c, v.imag(), zero * v.real())};
}

// z with slice s of every four-dimensional site replaced by a x[s] + b P y[sp].
template <class vobj>
Lattice<vobj> Reference(Helper h, const Lattice<vobj> &z, double a, const Lattice<vobj> &x,
                        double b, const Lattice<vobj> &y, int s, int sp) {
  typedef typename vobj::scalar_type Complex;
  typedef typename Complex::value_type Real;
  constexpr int lanes = vobj::Nsimd();
  constexpr int words = sizeof(vobj) / sizeof(typename vobj::vector_type);
  const Real ra = Real(a), rb = Real(b);
  Lattice<vobj> r(z);
  const int Ls = x._tessel->_rdimensions[0];
  for (int ss = 0; ss < x._tessel->oSites(); ss += Ls) {
    const Complex *xs = reinterpret_cast<const Complex *>(&x._odata[ss + s]);
    const Complex *ys = reinterpret_cast<const Complex *>(&y._odata[ss + sp]);
    Complex *rs = reinterpret_cast<Complex *>(&r._odata[ss + s]);
    for (int w = 0; w < words; w++)
      for (int l = 0; l < lanes; l++) {
        const int i = w * lanes + l;
        const Complex py = Kept(h, w) ? ys[i] : Complex(0, 0);
        const Complex ax = ScaleByReal(ra, xs[i]), by = ScaleByReal(rb, py);
        rs[i] = Complex(ax.real() + by.real(), ax.imag() + by.imag());
      }
  }
  return r;
}

const Helper kHelpers[] = {Helper::Plain, Helper::Plus, Helper::Minus};
// Coefficients with full mantissas, a negative one, and zero (the zero words
// of a projection and a zero coefficient fix the signs of zero results).
const double kA[] = {0.7316402758150341, -1.2345678901234567, 0.0};
const double kB[] = {-0.4121913582741163, 2.718281828459045, 1.0};

template <class vobj> class SliceAxpby : public ::testing::Test {
protected:
  typedef Lattice<vobj> Field;
  static constexpr int Ls = 4;
  SliceAxpby()
      : L({4, 4, 4, 4}, TesselTest::DefaultSimd(vobj::Nsimd()), Ls), x(L.grid5.get()),
        y(L.grid5.get()), z(L.grid5.get()) {
    TesselTest::RandomFill(x, 1);
    TesselTest::RandomFill(y, 2);
    TesselTest::RandomFill(z, 3);
  }
  DomainWallLayouts L;
  Field x, y, z;
};

typedef ::testing::Types<iSiteSpinor<vComplexD>, iSiteSpinor<vComplexF>,
                         iGparitySiteSpinor<vComplexD>, iGparitySiteSpinor<vComplexF>>
    SiteObjects;
TYPED_TEST_SUITE(SliceAxpby, SiteObjects);

TYPED_TEST(SliceAxpby, WritesSliceSExactlyAsTheScalarReference) {
  const int pairs[][2] = {{1, 3}, {0, 0}, {3, 0}, {2, 1}};
  for (Helper h : kHelpers)
    for (const auto &p : pairs)
      for (int c = 0; c < 3; c++) {
        typename TestFixture::Field z(this->z);
        this->x.checkerboard = Odd;
        this->y.checkerboard = Odd;
        const auto expected = Reference(h, z, kA[c], this->x, kB[c], this->y, p[0], p[1]);
        Apply(h, z, kA[c], this->x, kB[c], this->y, p[0], p[1]);
        EXPECT_TRUE(BitIdentical(z, expected))
            << "helper " << int(h) << " s " << p[0] << " sp " << p[1] << " coefficients " << c;
        EXPECT_EQ(z.checkerboard, Odd);
      }
}

// a = 0, b = 1 leaves the projected-away components at zero and copies the
// kept ones.
TYPED_TEST(SliceAxpby, ProjectorsKeepTheirSpinComponents) {
  typedef typename TypeParam::scalar_type Complex;
  constexpr int lanes = TypeParam::Nsimd();
  constexpr int words = sizeof(TypeParam) / sizeof(typename TypeParam::vector_type);
  for (Helper h : {Helper::Plus, Helper::Minus}) {
    typename TestFixture::Field z(this->z);
    Apply(h, z, 0.0, this->x, 1.0, this->y, 2, 1);
    for (int ss = 0; ss < this->L.grid5->oSites(); ss += this->Ls) {
      const Complex *zs = reinterpret_cast<const Complex *>(&z._odata[ss + 2]);
      const Complex *ys = reinterpret_cast<const Complex *>(&this->y._odata[ss + 1]);
      for (int w = 0; w < words; w++)
        for (int l = 0; l < lanes; l++) {
          const Complex expected = Kept(h, w) ? ys[w * lanes + l] : Complex(0, 0);
          ASSERT_EQ(zs[w * lanes + l], expected) << "word " << w;
        }
    }
  }
}

// z may be x, y or both: the result is that of a separate output.
TYPED_TEST(SliceAxpby, InPlaceEqualsSeparateOutput) {
  typedef typename TestFixture::Field Field;
  const double a = kA[0], b = kB[0];
  for (Helper h : kHelpers) {
    {
      Field separate(this->x), inplace(this->x);
      Apply(h, separate, a, this->x, b, this->y, 1, 3);
      Apply(h, inplace, a, inplace, b, this->y, 1, 3);
      EXPECT_TRUE(BitIdentical(inplace, separate)) << "z = x";
    }
    {
      Field separate(this->y), inplace(this->y);
      Apply(h, separate, a, this->x, b, this->y, 2, 0);
      Apply(h, inplace, a, this->x, b, inplace, 2, 0);
      EXPECT_TRUE(BitIdentical(inplace, separate)) << "z = y";
    }
    {
      Field separate(this->x), inplace(this->x);
      Apply(h, separate, a, this->x, b, this->x, 0, 3);
      Apply(h, inplace, a, inplace, b, inplace, 0, 3);
      EXPECT_TRUE(BitIdentical(inplace, separate)) << "z = x = y";
    }
  }
}

TYPED_TEST(SliceAxpby, RefusesFieldsThatDoNotConform) {
  typedef typename TestFixture::Field Field;
  DomainWallLayouts other({4, 4, 4, 4}, TesselTest::DefaultSimd(TypeParam::Nsimd()), this->Ls);
  Field elsewhere(other.grid5.get());
  TesselTest::RandomFill(elsewhere, 4);
  for (Helper h : kHelpers) {
    EXPECT_DEATH(Apply(h, this->z, 1.0, this->x, 1.0, elsewhere, 0, 0),
                 "Lattice_conformable:35: .*Assertion `lhs._tessel == rhs._tessel' failed");
    EXPECT_DEATH(Apply(h, elsewhere, 1.0, this->x, 1.0, this->y, 0, 0),
                 "Lattice_conformable:35: .*Assertion `lhs._tessel == rhs._tessel' failed");
    Field odd(this->y);
    odd.checkerboard = Odd;
    EXPECT_DEATH(
        Apply(h, this->z, 1.0, this->x, 1.0, odd, 0, 0),
        "Lattice_conformable:36: .*Assertion `lhs.checkerboard == rhs.checkerboard' failed");
  }
}

} // namespace
