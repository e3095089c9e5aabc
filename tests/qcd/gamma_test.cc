// The gamma product against explicit 4x4 matrices of the chiral basis, the
// Clifford algebra, gamma5 = Gx Gy Gz Gt, hermiticity through site inner
// products, and the refusal of an unknown selector.
#include <gtest/gtest.h>

#include <cmath>
#include <complex>

#include "qcd/spin/Dirac.h"
#include "support/SimdTesting.h"

using namespace Tessel;
using namespace Tessel::QCD;
using TesselTest::fillRandom;
using TesselTest::wordLane;

namespace {

typedef std::complex<double> Z;
// Entries are stored as m[row][column], so spin s of a product is the sum over t of m[s][t] times
// spin t.
struct Matrix4 {
  Z m[4][4];
};

// Rows are written as they are read on paper. Nothing checks their length: a short list leaves
// zeros, since std::complex starts at zero, while a fifth row or entry would write past the array.
Matrix4 fromRows(std::initializer_list<std::initializer_list<Z>> rows) {
  Matrix4 r;
  int i = 0;
  for (auto &row : rows) {
    int j = 0;
    for (const Z &z : row) r.m[i][j++] = z;
    i++;
  }
  return r;
}

Matrix4 times(const Matrix4 &a, const Matrix4 &b) {
  Matrix4 r;
  for (int i = 0; i < 4; i++)
    for (int j = 0; j < 4; j++) {
      r.m[i][j] = 0;
      for (int k = 0; k < 4; k++) r.m[i][j] += a.m[i][k] * b.m[k][j];
    }
  return r;
}

Matrix4 scaled(const Matrix4 &a, double s) {
  Matrix4 r;
  for (int i = 0; i < 4; i++)
    for (int j = 0; j < 4; j++) r.m[i][j] = s * a.m[i][j];
  return r;
}

// These constants must stay above the matrices, because namespace-scope objects in one source file
// are initialised in the order they are defined.
const Z I(0, 1), O(0, 0), L(1, 0);
const Matrix4 One = fromRows({{L, O, O, O}, {O, L, O, O}, {O, O, L, O}, {O, O, O, L}});
const Matrix4 Gx = fromRows({{O, O, O, I}, {O, O, I, O}, {O, -I, O, O}, {-I, O, O, O}});
const Matrix4 Gy = fromRows({{O, O, O, -L}, {O, O, L, O}, {O, L, O, O}, {-L, O, O, O}});
const Matrix4 Gz = fromRows({{O, O, I, O}, {O, O, O, -I}, {-I, O, O, O}, {O, I, O, O}});
const Matrix4 Gt = fromRows({{O, O, L, O}, {O, O, O, L}, {L, O, O, O}, {O, L, O, O}});

// The matrix of every selector, built from the four direction matrices.
Matrix4 matrixOf(int selector) {
  // Multiplying out gives diag(1, 1, -1, -1). In the first row, Gz Gt has i at (0,0), Gy moves it
  // to (3,0) as -i, and the i of Gx at (0,3) turns that into 1.
  const Matrix4 g5 = times(Gx, times(Gy, times(Gz, Gt)));
  const Matrix4 base[6] = {One, Gx, Gy, Gz, Gt, g5};
  // Selectors 0 to 5 index the table and 6 to 11 are the same matrices negated, so 9 gives -Gz.
  // The table's order has to follow the numbering of GammaId.
  return selector < 6 ? base[selector] : scaled(base[selector - 6], -1);
}

TEST(GammaMatrices, FiveIsDiagonalInTheChiralBasis) {
  const Matrix4 g5 = matrixOf(Gamma::GammaFive);
  const double diag[4] = {1, 1, -1, -1};
  for (int i = 0; i < 4; i++)
    for (int j = 0; j < 4; j++) EXPECT_EQ(g5.m[i][j], i == j ? Z(diag[i]) : O);
  const Gamma g(Gamma::GammaDirZ);
  EXPECT_EQ(sizeof(Gamma), 2 * sizeof(int));
  EXPECT_EQ(g.spinCount, 4);
  // Ties the enumerator to position 3 of the table in matrixOf, where Gz stands.
  EXPECT_EQ(g.selector, 3);
}

template <class V> class GammaTest : public ::testing::Test {
protected:
  typedef iSiteSpinor<V> Spinor;
  typedef typename V::scalar_type C;
  static constexpr int N = V::Nsimd();
  // The fixture is built anew for each test, so every test draws the same sequence whatever ran
  // before it.
  std::mt19937_64 rng{11};

  Spinor random() {
    Spinor s;
    fillRandom(s, rng);
    return s;
  }
  // Words run with colour fastest: spin 2, colour 1 is word 7, and k picks the SIMD lane.
  static C at(const Spinor &p, int s, int c, int k) { return wordLane(p, 3 * s + c, k); }
  // Compares by value, so +0 and -0 count as equal. The algebra tests need this, because negating
  // or cancelling components may leave zeros of either sign.
  static bool sameValues(const Spinor &a, const Spinor &b) {
    for (int w = 0; w < 12; w++)
      for (int k = 0; k < N; k++)
        if (wordLane(a, w, k) != wordLane(b, w, k)) return false;
    return true;
  }
};

typedef ::testing::Types<vComplexD, vComplexF> Precisions;
TYPED_TEST_SUITE(GammaTest, Precisions);

TYPED_TEST(GammaTest, EverySelectorMatchesItsMatrix) {
  typedef typename TestFixture::C C;
  const auto p = this->random();
  for (int sel = 0; sel < 12; sel++) {
    const Matrix4 G = matrixOf(sel);
    const typename TestFixture::Spinor r = Gamma(Gamma::GammaId(sel)) * p;
    for (int k = 0; k < TestFixture::N; k++)
      for (int c = 0; c < 3; c++)
        for (int s = 0; s < 4; s++) {
          // Each matrix row holds a single entry of modulus one, so the sum in double is exact and
          // narrowing it to float loses nothing. That is why the comparison below can demand
          // equality without a tolerance.
          Z expect = 0;
          for (int t = 0; t < 4; t++) expect += G.m[s][t] * Z(TestFixture::at(p, t, c, k));
          EXPECT_EQ(TestFixture::at(r, s, c, k), C(expect)) << "selector " << sel << " spin " << s;
        }
  }
}

TYPED_TEST(GammaTest, CliffordAlgebraAndGammaFive) {
  typedef typename TestFixture::Spinor Spinor;
  const Spinor p = this->random();
  const Gamma::GammaId dirs[4] = {Gamma::GammaDirX, Gamma::GammaDirY, Gamma::GammaDirZ,
                                  Gamma::GammaDirT};
  const Spinor twice = p + p;
  for (int mu = 0; mu < 4; mu++)
    for (int nu = 0; nu < 4; nu++) {
      const Gamma gm(dirs[mu]), gn(dirs[nu]);
      // The anticommutator is 2p for equal directions and zero otherwise. Each gamma only moves
      // components, swaps real with imaginary parts and flips signs, so both cases come out exact.
      const Spinor anti = gm * (gn * p) + gn * (gm * p);
      Spinor expect;
      setZero(expect);
      if (mu == nu) expect = twice;
      EXPECT_TRUE(TestFixture::sameValues(anti, expect)) << mu << " " << nu;
      if (mu == nu) {
        EXPECT_TRUE(TestFixture::sameValues(gm * (gm * p), p));
      }
    }
  // The innermost product acts first, so Gt is applied to p before Gz, Gy and Gx, as in the matrix
  // product Gx Gy Gz Gt.
  const Spinor five =
      Gamma(Gamma::GammaDirX) *
      (Gamma(Gamma::GammaDirY) * (Gamma(Gamma::GammaDirZ) * (Gamma(Gamma::GammaDirT) * p)));
  EXPECT_TRUE(TestFixture::sameValues(five, Gamma(Gamma::GammaFive) * p));
  EXPECT_TRUE(
      TestFixture::sameValues(-(Gamma(Gamma::GammaFive) * p), Gamma(Gamma::GammaMinusFive) * p));
}

TYPED_TEST(GammaTest, HermitianThroughInnerProducts) {
  typedef typename TestFixture::C C;
  typedef typename C::value_type R;
  const auto a = this->random();
  const auto b = this->random();
  // A gamma on the other argument reorders the terms of the sum, so the two sides may round
  // differently. The bound is absolute and applies to each lane.
  const double tol = std::is_same<R, float>::value ? 1e-5 : 1e-13;
  for (int sel = 0; sel < 12; sel++) {
    const Gamma g{Gamma::GammaId(sel)};
    const TypeParam left = innerProduct(a, g * b), right = innerProduct(g * a, b);
    for (int k = 0; k < TestFixture::N; k++)
      EXPECT_LE(std::abs(TesselTest::lane(left, k) - TesselTest::lane(right, k)), tol)
          << "selector " << sel;
  }
}

TYPED_TEST(GammaTest, SpinZeroOnlyMovesToSpinThree) {
  typedef typename TestFixture::Spinor Spinor;
  typedef typename TestFixture::C C;
  const Spinor full = this->random();
  Spinor p;
  setZero(p);
  // Fills spin 0 in all colours and lanes and leaves the other spins zero, so the result shows
  // column 0 of each matrix by itself.
  p._internal._internal[0] = full._internal._internal[0];
  const Spinor x = Gamma(Gamma::GammaDirX) * p, y = Gamma(Gamma::GammaDirY) * p;
  for (int s = 0; s < 4; s++)
    for (int c = 0; c < 3; c++)
      for (int k = 0; k < TestFixture::N; k++) {
        const C in = TestFixture::at(p, 0, c, k);
        // Row 3 of Gx has -i in column 0, and -i(a + ib) = b - ia: an input of 2 + 3i must arrive
        // as 3 - 2i. Gy has -1 there and gives -2 - 3i.
        EXPECT_EQ(TestFixture::at(x, s, c, k), s == 3 ? C(in.imag(), -in.real()) : C(0));
        EXPECT_EQ(TestFixture::at(y, s, c, k), s == 3 ? -in : C(0));
      }
}

TEST(GammaTwoFlavour, ActsOnEachFlavour) {
  std::mt19937_64 rng(5);
  iGparitySiteSpinor<vComplexD> p;
  fillRandom(p, rng);
  const Gamma g(Gamma::GammaDirZ);
  const iGparitySiteSpinor<vComplexD> r = g * p;
  for (int f = 0; f < 2; f++) {
    // The single-flavour product serves as the reference here, already checked against the
    // matrices above, so this test covers only how the operator reaches through the flavour index.
    // Bits are compared, which also fixes the signs of zeros.
    const iVector<iVector<vComplexD, 3>, 4> expect = g * p._internal[f];
    EXPECT_TRUE(TesselTest::sameBits(r._internal[f], expect));
  }
}

TEST(GammaDeathTest, UnknownSelector) {
  std::mt19937_64 rng(5);
  iSiteSpinor<vComplexD> p;
  fillRandom(p, rng);
  // This is a regular expression, hence the escaped dots, stars and brackets; the template
  // arguments are matched loosely by .* inside the brackets. It pins the file label, the number
  // 516 and the operator's signature, so a change to any of them in the assertion text fails this
  // test.
  const char *message = "\\.\\./lib/qcd/spin/Dirac:516: typename "
                        "std::enable_if<matchTesselTensorIndex<iVector<vtype, Ns>, "
                        "SpinorIndex>::value, iVector<vtype, Ns> >::type "
                        "Tessel::QCD::operator\\*\\(const Tessel::QCD::Gamma &, "
                        "const iVector<vtype, Ns> &\\) \\[.*\\]: Assertion `0' failed\\.";
  // 12 and -1 lie just outside the valid range 0 to 11, one on each side.
  EXPECT_DEATH(Gamma(Gamma::GammaId(12)) * p, message);
  EXPECT_DEATH(Gamma(Gamma::GammaId(-1)) * p, message);
}

} // namespace
