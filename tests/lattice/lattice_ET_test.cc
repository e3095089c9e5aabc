// Field expressions: values against a scalar reference with the library's
// rounding, aliasing, the checks and their order (layouts, then checkerboards),
// field conformance, and the field-wide functions.
#include <gtest/gtest.h>

#include "field_test_util.h"
#include "lattice/Lattice_conformable.h"
#include "qcd/spin/Dirac.h"

using namespace Tessel;
using namespace fieldtest;
using Tessel::QCD::Gamma;

namespace {

template <class V> class FieldExpression : public ::testing::Test {
protected:
  typedef V vector;
  typedef typename VectorTraits<V>::real real;
  typedef std::complex<real> cplx;
  typedef Lattice<SpinorSite<V>> Field;
  typedef Lattice<ColourMatrixSite<V>> Links;
  static constexpr int lanes = VectorTraits<V>::lanes;

  TesselCartesian full{extents4(), simdLayout<V>(), procs4()};

  // Checks every word of every lane of out against ref(o, w, l).
  template <class vobj, class F> void expectWords(const Lattice<vobj> &out, F ref) {
    Words<V, vobj> w(out);
    int bad = 0;
    for (int o = 0; o < (int)out._odata.size(); o++)
      for (int k = 0; k < w.perSite; k++)
        for (int l = 0; l < lanes; l++)
          if (!sameBits(w.get(o, k, l), ref(o, k, l)) && bad++ < 3)
            ADD_FAILURE() << "site " << o << " word " << k << " lane " << l << ": "
                          << w.get(o, k, l) << " != " << ref(o, k, l);
    EXPECT_EQ(bad, 0);
  }
};

typedef ::testing::Types<vComplexD, vComplexF> VectorTypes;
TYPED_TEST_SUITE(FieldExpression, VectorTypes);

TYPED_TEST(FieldExpression, ValuesFollowTheSiteAlgebra) {
  typedef typename TestFixture::Field Field;
  typedef typename TestFixture::Links Links;
  typedef typename TestFixture::cplx cplx;
  typedef typename TestFixture::real real;
  typedef TypeParam V;
  Field a(&this->full), b(&this->full), c(&this->full), d(&this->full);
  Links m(&this->full);
  fillSpread<V>(a, 11);
  fillSpread<V>(b, 12);
  fillSpread<V>(c, 13);
  fillSpread<V>(m, 14);
  Words<V, SpinorSite<V>> A(a), B(b), C(c);
  Words<V, ColourMatrixSite<V>> M(m);
  const cplx two(2.5, 0), z(0.75, -1.25);

  d = a + b;
  this->expectWords(d, [&](int o, int w, int l) { return cadd(A.get(o, w, l), B.get(o, w, l)); });
  d = a - b;
  this->expectWords(d, [&](int o, int w, int l) { return cadd(A.get(o, w, l), -B.get(o, w, l)); });
  d = -a;
  this->expectWords(d, [&](int o, int w, int l) {
    return cplx(real(0) - A.get(o, w, l).real(), real(0) - A.get(o, w, l).imag());
  });
  d = 2.5 * a; // the number is the left factor
  this->expectWords(d, [&](int o, int w, int l) { return cmul(two, A.get(o, w, l)); });
  d = a * 2.5; // the field element is the left factor
  this->expectWords(d, [&](int o, int w, int l) { return cmul(A.get(o, w, l), two); });
  d = z * a;
  this->expectWords(d, [&](int o, int w, int l) { return cmul(z, A.get(o, w, l)); });
  // Nested: ((a + b) - 2.5 c), one pass.
  d = a + b - 2.5 * c;
  this->expectWords(d, [&](int o, int w, int l) {
    return cadd(cadd(A.get(o, w, l), B.get(o, w, l)), -cmul(two, C.get(o, w, l)));
  });
  // Colour matrix field times spinor field: row i is
  // ((M(i,0) v(0) + M(i,1) v(1)) + M(i,2) v(2)) for every spin.
  d = m * a;
  this->expectWords(d, [&](int o, int w, int l) {
    int s = w / 3, i = w % 3;
    cplx r = cmul(M.get(o, 3 * i, l), A.get(o, 3 * s, l));
    r = cadd(r, cmul(M.get(o, 3 * i + 1, l), A.get(o, 3 * s + 1, l)));
    return cadd(r, cmul(M.get(o, 3 * i + 2, l), A.get(o, 3 * s + 2, l)));
  });
}

TYPED_TEST(FieldExpression, DestinationMayBeALeaf) {
  typedef typename TestFixture::Field Field;
  typedef typename TestFixture::Links Links;
  typedef typename TestFixture::cplx cplx;
  typedef TypeParam V;
  Field a(&this->full), b(&this->full), old(&this->full);
  Links m(&this->full);
  fillSpread<V>(a, 21);
  fillSpread<V>(b, 22);
  fillSpread<V>(m, 23);
  old = a;
  Words<V, SpinorSite<V>> A(old), B(b);
  Words<V, ColourMatrixSite<V>> M(m);

  a = a + b;
  this->expectWords(a, [&](int o, int w, int l) { return cadd(A.get(o, w, l), B.get(o, w, l)); });
  old = a;
  a = b - a * 2.5 + a; // the old a twice, at its own site
  this->expectWords(a, [&](int o, int w, int l) {
    return cadd(cadd(B.get(o, w, l), -cmul(A.get(o, w, l), cplx(2.5, 0))), A.get(o, w, l));
  });
  old = a;
  a = m * a; // every colour of a site is read before any is written
  this->expectWords(a, [&](int o, int w, int l) {
    int s = w / 3, i = w % 3;
    cplx r = cmul(M.get(o, 3 * i, l), A.get(o, 3 * s, l));
    r = cadd(r, cmul(M.get(o, 3 * i + 1, l), A.get(o, 3 * s + 1, l)));
    return cadd(r, cmul(M.get(o, 3 * i + 2, l), A.get(o, 3 * s + 2, l)));
  });
}

TEST(FieldExpressionGamma, GammaLeafActsSiteBySite) {
  // The shape of a reference hopping leg: r = r + s - G s, r a leaf.
  typedef SpinorSite<vComplexD> Site;
  TesselCartesian full(extents4(), simdLayout<vComplexD>(), procs4());
  Lattice<Site> r(&full), s(&full), r0(&full);
  fillSpread<vComplexD>(r, 51);
  fillSpread<vComplexD>(s, 52);
  r0 = r;
  const Gamma g(Gamma::GammaDirY);
  r = r + s - g * s;
  int bad = 0;
  for (int o = 0; o < full.oSites(); o++) {
    const Site want = (r0._odata[o] + s._odata[o]) - g * s._odata[o];
    bad += std::memcmp(&want, &r._odata[o], sizeof(Site)) != 0;
  }
  EXPECT_EQ(bad, 0);
}

// Ignores the mask: stands for a lane select where only the checks matter.
struct TakeFirstChoice {
  template <class M, class T1, class T2> T1 func(const M &, const T1 &a, const T2 &) const {
    return a;
  }
};
template <class T1, class T2, class T3>
LatticeTrinaryExpression<TakeFirstChoice, T1, T2, T3> select(const T1 &m, const T2 &a,
                                                             const T3 &b) {
  return LatticeTrinaryExpression<TakeFirstChoice, T1, T2, T3>(TakeFirstChoice(), m, a, b);
}

class FieldChecks : public ::testing::Test {
protected:
  typedef Lattice<SpinorSite<vComplexD>> Field;
  TesselCartesian full{extents4(), simdLayout<vComplexD>(), procs4()};
  TesselCartesian other{extents4(), simdLayout<vComplexD>(), procs4()};
  TesselRedBlackCartesian half{extents4(), simdLayout<vComplexD>(), procs4()};
  Field make(TesselBase *layout, int cb, unsigned seed) {
    Field f(layout);
    fillSpread<vComplexD>(f, seed);
    f.checkerboard = cb;
    return f;
  }
};

TEST_F(FieldChecks, ResultTakesTheLeavesCheckerboard) {
  Field a = make(&half, Odd, 1), b = make(&half, Odd, 2), d = make(&half, Even, 3);
  d = a - b;
  EXPECT_EQ(d.checkerboard, Odd);
  d.checkerboard = Even;
  d = 2.0 * a;
  EXPECT_EQ(d.checkerboard, Odd);
  d = -b;
  EXPECT_EQ(d.checkerboard, Odd);
  d.checkerboard = Even;
  d = Gamma(Gamma::GammaFive) * a;
  EXPECT_EQ(d.checkerboard, Odd);
  Field e = make(&half, Even, 4);
  d = e + e;
  EXPECT_EQ(d.checkerboard, Even);
  // The mask is the first leaf: it fixes the parity the choices must have.
  Lattice<vUInt32> mask(&half);
  mask = Zero();
  d = select(mask, -e, e);
  EXPECT_EQ(d.checkerboard, Even);
}

TEST_F(FieldChecks, ChecksAndTheirOrderDeathTest) {
  const char *layout = "\\./lattice/Lattice_base:90: .*conformable.*Assertion `lhs == rhs' failed";
  const char *parity =
      "\\./lattice/Lattice_ET:161: .*CBFromExpression.*Assertion `cb==lat.checkerboard' failed";
  Field he = make(&half, Even, 1), ho = make(&half, Odd, 2), ho2 = make(&half, Odd, 3);
  Field fe = make(&full, Even, 4), oe = make(&other, Even, 5);
  Lattice<vUInt32> mask(&half);
  mask = Zero();

  // Even and Odd mixed, in any position; a leaf is compared with the one before.
  EXPECT_DEATH(he = he - ho, parity);
  EXPECT_DEATH(he = ho + ho2 + he, parity);
  EXPECT_DEATH(he = ho + 2.0 * he, parity);
  EXPECT_DEATH(he = select(mask, -ho, ho), parity);
  EXPECT_DEATH(he = select(mask, he, ho), parity);
  // Leaves on two layouts, and a destination on another layout: refused on the
  // layout before any checkerboard is looked at.
  EXPECT_DEATH(fe = fe + oe, layout);
  EXPECT_DEATH(he = fe + he, layout);
  EXPECT_DEATH(fe = he - ho, layout);
  EXPECT_DEATH(oe = fe * 2.0, layout);
  // No field leaf: site values only.
  typedef SpinorSite<vComplexD> Site;
  Site one = fe._odata[0];
  EXPECT_DEATH((fe = LatticeBinaryExpression<BinaryAdd, Site, Site>(BinaryAdd(), one, one)),
               "\\./lattice/Lattice_base:140: .*Assertion `etessel!=nullptr' failed");
  EXPECT_DEATH((fe = LatticeTrinaryExpression<TakeFirstChoice, Site, Site, Site>(TakeFirstChoice(),
                                                                                 one, one, one)),
               "\\./lattice/Lattice_base:163: .*Assertion `etessel!=nullptr' failed");
  EXPECT_DEATH((fe = LatticeUnaryExpression<UnarySub, Site>(UnarySub(), one)),
               "\\./lattice/Lattice_base:117: .*Assertion `etessel!=nullptr' failed");
  // A leaf whose checkerboard is no parity: the first leaf is never compared,
  // the final test catches it.
  Field bad = make(&half, 7, 6);
  const char *noparity = "Assertion `\\(cb==Odd\\) \\|\\| \\(cb==Even\\)' failed";
  EXPECT_DEATH(he = 2.0 * bad, std::string("\\./lattice/Lattice_base:145: .*") + noparity);
  EXPECT_DEATH(he = select(bad, bad, bad),
               std::string("\\./lattice/Lattice_base:168: .*") + noparity);
  EXPECT_DEATH(he = -bad, std::string("\\./lattice/Lattice_base:122: .*") + noparity);
}

TEST_F(FieldChecks, ConformableFieldsDeathTest) {
  Field he = make(&half, Even, 1), ho = make(&half, Odd, 2), fe = make(&full, Even, 3);
  Lattice<ColourMatrixSite<vComplexD>> m(&half);
  conformable(he, m); // other site type, same layout and parity
  conformable(&full, &full);
  EXPECT_DEATH(conformable(he, ho), "\\./lattice/Lattice_conformable:36: .*conformable.*Assertion "
                                    "`lhs.checkerboard == rhs.checkerboard' failed");
  EXPECT_DEATH(conformable(fe, ho), "\\./lattice/Lattice_conformable:35: .*Assertion "
                                    "`lhs._tessel == rhs._tessel' failed");
  EXPECT_DEATH(conformable(&full, &other), "\\./lattice/Lattice_base:90: .*`lhs == rhs' failed");
}

TEST_F(FieldChecks, PeekIndexAdjointConjugateKeepLayoutAndParity) {
  Lattice<GaugeSite<vComplexD>> U(&half);
  fillSpread<vComplexD>(U, 7);
  U.checkerboard = Odd;
  Words<vComplexD, GaugeSite<vComplexD>> W(U);

  Lattice<ColourMatrixSite<vComplexD>> m = PeekIndex<0>(U, 2);
  EXPECT_EQ(m._tessel, &half);
  EXPECT_EQ(m.checkerboard, Odd);
  Words<vComplexD, ColourMatrixSite<vComplexD>> M(m);
  int bad = 0;
  for (int o = 0; o < half.oSites(); o++)
    for (int k = 0; k < 9; k++)
      for (int l = 0; l < 2; l++) bad += !sameBits(M.get(o, k, l), W.get(o, 18 + k, l));
  EXPECT_EQ(bad, 0);

  Lattice<ColourMatrixSite<vComplexD>> adj = adjoint(m), cj = conjugate(m);
  EXPECT_EQ(adj._tessel, &half);
  EXPECT_EQ(adj.checkerboard, Odd);
  EXPECT_EQ(cj.checkerboard, Odd);
  Words<vComplexD, ColourMatrixSite<vComplexD>> Adj(adj), Cj(cj);
  for (int o = 0; o < half.oSites(); o++)
    for (int i = 0; i < 3; i++)
      for (int j = 0; j < 3; j++)
        for (int l = 0; l < 2; l++) {
          bad += Adj.get(o, 3 * i + j, l) != std::conj(M.get(o, 3 * j + i, l));
          bad += Cj.get(o, 3 * i + j, l) != std::conj(M.get(o, 3 * i + j, l));
        }
  EXPECT_EQ(bad, 0);
}

} // namespace
