// The plain Wilson policy: doubled links against shifts, adjoints and brute
// force over coordinates, the link multiply and the force insertion against
// scalar references with the library's rounding.
#include <gtest/gtest.h>

#include <complex>
#include <random>

#include "cshift/Cshift_none.h"
#include "qcd/action/fermion/FermionOperatorImpl.h"
#include "support/StencilTesting.h"

using namespace Tessel;
using namespace Tessel::QCD;
using namespace TesselTest;

namespace {

// Empty on purpose: each test builds its own layouts and fields, and the fixture only carries the
// vector type.
template <class V> class WilsonImplTest : public ::testing::Test {};
typedef ::testing::Types<vComplexD, vComplexF> VectorTypes;
TYPED_TEST_SUITE(WilsonImplTest, VectorTypes);

// Layouts whose lanes suit the vector type: default-like, with extents of 1
// and 3, and (four lanes) rotated lanes.
template <class V> std::vector<LayoutCase> gaugeLayouts() {
  // Two lanes can split just one direction, here the last, leaving 4 / 2 = 2 outer sites along it.
  // The extents 1 and 3 stay in unsplit directions.
  if (V::Nsimd() == 2)
    return {{"4.4.4.4 / 1.1.1.2", {4, 4, 4, 4}, {1, 1, 1, 2}, false, {}, 0},
            {"3.1.2.4 / 1.1.1.2", {3, 1, 2, 4}, {1, 1, 1, 2}, false, {}, 0}};
  // Four lanes split either two directions in halves or one direction in quarters. In the second
  // layout 8 / 4 = 2 outer sites remain along the last direction.
  return {{"4.4.4.4 / 1.1.2.2", {4, 4, 4, 4}, {1, 1, 2, 2}, false, {}, 0},
          {"2.3.1.8 / 1.1.1.4", {2, 3, 1, 8}, {1, 1, 1, 4}, false, {}, 0}};
}

} // namespace

// The doubled field is checked twice, so an error shared by DoubleStore and the library's shift
// would still show up in the coordinate comparison.
TYPED_TEST(WilsonImplTest, DoubleStoreIsForwardLinksAndShiftedAdjoints) {
  typedef TypeParam V;
  typedef WilsonImpl<V, Nc> Impl;
  std::mt19937_64 rng(31);
  for (const LayoutCase &c : gaugeLayouts<V>()) {
    std::unique_ptr<TesselBase> g = makeLayout(c);
    typename Impl::GaugeField U(g.get());
    fillField(U, rng);
    typename Impl::DoubledGaugeField Uds(g.get());
    Impl impl;
    impl.DoubleStore(g.get(), Uds, U);

    // Through the library's shift and adjoint.
    for (int mu = 0; mu < 4; mu++) {
      const typename Impl::GaugeLinkField link = PeekIndex<0>(U, mu);
      // The shift by -1 brings the link of the site behind to this site, and the adjoint is then
      // taken in place.
      const typename Impl::GaugeLinkField back = adjoint(Cshift(link, mu, -1));
      for (int o = 0; o < g->oSites(); o++) {
        ASSERT_TRUE(sameBits(Uds._odata[o]._internal[mu], link._odata[o]._internal)) << c.name;
        ASSERT_TRUE(sameBits(Uds._odata[o]._internal[mu + 4], back._odata[o]._internal)) << c.name;
      }
    }

    // Through coordinates: link mu + 4 at x is the conjugate transpose of
    // U_mu at x - mu, periodic.
    for (int o = 0; o < g->oSites(); o++)
      for (int l = 0; l < g->Nsimd(); l++) {
        // Outer site and lane together name one lattice site, so lane crossings are tested as
        // well.
        std::vector<int> x = fullCoordinate(*g, o, l, 0);
        for (int mu = 0; mu < 4; mu++) {
          std::vector<int> y = x;
          // The extent is added before the remainder because % keeps a negative sign in C++. With
          // extent 4, x = 0 gives (0 - 1 + 4) % 4 = 3; with extent 1 the site is its own
          // neighbour.
          y[mu] = (x[mu] - 1 + g->_fdimensions[mu]) % g->_fdimensions[mu];
          int rank, yo, yl;
          g->GlobalCoorToRankIndex(rank, yo, yl, y);
          for (int i = 0; i < 3; i++)
            for (int j = 0; j < 3; j++) {
              ASSERT_EQ(gaugeLink(Uds._odata[o], mu, i, j, l), gaugeLink(U._odata[o], mu, i, j, l));
              // The neighbour may sit in another lane, hence yl and not l on the right. Swapping i
              // and j gives the transpose.
              ASSERT_EQ(gaugeLink(Uds._odata[o], mu + 4, i, j, l),
                        std::conj(gaugeLink(U._odata[yo], mu, j, i, yl)))
                  << c.name << " mu " << mu;
            }
        }
      }
  }
}

TYPED_TEST(WilsonImplTest, LinkMultiplyRoundsAsTheScalarReference) {
  typedef TypeParam V;
  typedef WilsonImpl<V, Nc> Impl;
  std::mt19937_64 rng(32);
  TesselCartesian g({4, 4, 4, 4}, gaugeLayouts<V>()[0].simd, {1, 1, 1, 1});
  // A stencil without points is enough here: the test supplies the half spinor itself and needs
  // the object only as an argument.
  typename Impl::StencilImpl st(&g, 0, 0, {}, {});
  typename Impl::SiteDoubledGaugeField U;
  typename Impl::SiteHalfSpinor chi, phi;
  fillRandom(U, rng);
  fillRandom(chi, rng);
  Impl impl;
  // Links 0 to 3 are the forward ones and 4 to 7 the shifted adjoints, as DoubleStore lays them
  // out.
  for (int mu = 0; mu < 8; mu++) {
    impl.multLink(phi, U, chi, mu, nullptr, st);
    for (int h = 0; h < 2; h++)
      for (int i = 0; i < 3; i++)
        for (int l = 0; l < V::Nsimd(); l++) {
          // Words run colour fastest, so h = 1 reads words 3, 4 and 5. The products are added in
          // column order 0, 1, 2; since the comparison is exact, another order could round
          // differently and fail.
          auto sum = mul(gaugeLink(U, mu, i, 0, l), wordLane(chi, 3 * h + 0, l));
          sum = sum + mul(gaugeLink(U, mu, i, 1, l), wordLane(chi, 3 * h + 1, l));
          sum = sum + mul(gaugeLink(U, mu, i, 2, l), wordLane(chi, 3 * h + 2, l));
          ASSERT_EQ(wordLane(phi, 3 * h + i, l), sum) << "link " << mu;
        }
  }
}

TYPED_TEST(WilsonImplTest, InsertForceOverwritesOneDirection) {
  typedef TypeParam V;
  typedef WilsonImpl<V, Nc> Impl;
  typedef typename ScalarOf<V>::value_type R;
  std::mt19937_64 rng(33);
  const std::vector<int> simd = gaugeLayouts<V>()[0].simd;
  const int Ls = 3;
  TesselCartesian g4({4, 2, 4, 4}, simd, {1, 1, 1, 1});
  // The fifth dimension comes first and is not split over lanes. Lane l therefore means the same
  // four-dimensional site in both layouts, and slice s of site sU is outer site s + Ls * sU.
  TesselCartesian g5({Ls, 4, 2, 4, 4}, {1, simd[0], simd[1], simd[2], simd[3]}, {1, 1, 1, 1, 1});
  typename Impl::FermionField X(&g5), Y(&g5);
  fillField(X, rng);
  fillField(Y, rng);
  typename Impl::GaugeField F(&g4);
  // Random starting contents make leftovers visible: a force added to the old value would not
  // match the reference.
  fillField(F, rng);
  Impl impl;
  for (int mu = 0; mu < 4; mu++) {
    // A fresh copy for each mu, because F already holds the directions written in earlier passes.
    const typename Impl::GaugeField before = F;
    impl.InsertForce5D(F, X, Y, mu);
    for (int sU = 0; sU < g4.oSites(); sU++) {
      for (int nu = 0; nu < 4; nu++) {
        if (nu == mu) continue;
        ASSERT_TRUE(sameBits(F._odata[sU]._internal[nu], before._odata[sU]._internal[nu]));
      }
      for (int l = 0; l < V::Nsimd(); l++)
        for (int i = 0; i < 3; i++)
          for (int j = 0; j < 3; j++) {
            std::complex<R> t(0, 0);
            for (int s = 0; s < Ls; s++) {
              // The spin trace of one slice is summed in c before it joins t. Adding all 4 * Ls
              // products straight into t could round differently and break the exact comparison.
              std::complex<R> c(0, 0);
              for (int a = 0; a < 4; a++)
                c = c + mul(wordLane(X._odata[s + Ls * sU], 3 * a + i, l),
                            std::conj(wordLane(Y._odata[s + Ls * sU], 3 * a + j, l)));
              t = t + c;
            }
            ASSERT_EQ(gaugeLink(F._odata[sU], mu, i, j, l), t) << "mu " << mu << " site " << sU;
          }
    }
  }
}

// The two layouts have identical extents and lanes but are separate objects, so equal shape is not
// enough for fields to be combined.
TEST(WilsonImplDeathTest, DoubleStoreChecksLayouts) {
  typedef WilsonImpl<vComplexD, Nc> Impl;
  TesselCartesian g({4, 4, 4, 4}, {1, 1, 1, 2}, {1, 1, 1, 1});
  TesselCartesian h({4, 4, 4, 4}, {1, 1, 1, 2}, {1, 1, 1, 1});
  Impl::GaugeField U(&g), Uh(&h);
  Impl::DoubledGaugeField Uds(&g), Udsh(&h);
  Impl impl;
  const std::string msg = deathMessage("./lattice/Lattice_base", 90, "lhs == rhs");
  EXPECT_DEATH(impl.DoubleStore(&g, Udsh, U), msg);
  EXPECT_DEATH(impl.DoubleStore(&g, Uds, Uh), msg);
}

TEST(WilsonImplDeathTest, InsertForceRefusesFieldsThatDoNotBelongTogether) {
  typedef WilsonImpl<vComplexD, Nc> Impl;
  TesselCartesian g4({4, 4, 4, 4}, {1, 1, 1, 2}, {1, 1, 1, 1});
  TesselCartesian g5({2, 4, 4, 4, 4}, {1, 1, 1, 1, 2}, {1, 1, 1, 1, 1});
  TesselCartesian h5({2, 4, 4, 4, 4}, {1, 1, 1, 1, 2}, {1, 1, 1, 1, 1});
  TesselRedBlackCartesian r5({2, 4, 4, 4, 4}, {1, 1, 1, 1, 2}, {1, 1, 1, 1, 1}, {0, 1, 1, 1, 1}, 1);
  Impl::GaugeField F(&g4);
  Impl::FermionField X(&g5), Xh(&h5), Xr(&r5), X4(&g4);
  Impl impl;
  EXPECT_DEATH(impl.InsertForce5D(F, X, Xh, 0), "Btilde._tessel == A._tessel");
  // Both arguments share a layout, so the first check passes and the site count must stop the
  // call. Two slices over g4's 128 outer sites need 256, while the red-black layout holds 128. The
  // parentheses are escaped because the expected text is a regular expression.
  EXPECT_DEATH(impl.InsertForce5D(F, Xr, Xr, 0), "oSites\\(\\)");
  // A four-dimensional field passes the pairing check too, and is refused by the site count.
  EXPECT_DEATH(impl.InsertForce5D(F, X4, X4, 1), "oSites\\(\\)");
}
