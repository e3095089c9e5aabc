// The fifth-dimension-vectorised policy: its plain complex doubled links
// against the SIMD doubled links of the plain policy and against shifted
// adjoints found by coordinates, its spread link multiply against the plain
// policy's with the link in every lane, and its refusals.
#include <gtest/gtest.h>

#include <complex>
#include <memory>
#include <random>

#include "lattice/Lattice_peekpoke.h"
#include "qcd/action/fermion/DomainWallRedBlack5dImpl.h"
#include "qcd/utils/SpaceTimeTessel.h"
#include "support/DomainWallLayouts.h"
#include "support/StencilTesting.h"

using namespace Tessel;
using namespace Tessel::QCD;
using namespace TesselTest;

namespace {

// Compares the links and the link multiply of the two policies for exact equality, in double and
// single precision, so no tolerance hides a difference. The first test doubles one gauge field
// onto two layouts that arrange their sites differently, which is why it reads both results back
// by coordinates. The second draws one site's links and half spinor at random and needs no gauge
// field. The death tests pass mismatched layouts or call the unavailable force, and match the text
// printed on the abort.
template <class V> class DomainWallImplTest : public ::testing::Test {};
typedef ::testing::Types<vComplexD, vComplexF> VectorTypes;
TYPED_TEST_SUITE(DomainWallImplTest, VectorTypes);

const std::vector<int> kOnes4 = {1, 1, 1, 1};

// Local coordinate j of a layout, dimension 0 fastest.
std::vector<int> localCoordinate(const TesselBase &g, int j) {
  std::vector<int> x(g._ndimension);
  // Peels j digit by digit: the remainder is the coordinate and the quotient goes on to the next
  // dimension. With extents {2, 1, 4, 4}, j = 13 gives 1 (leaving 6), 0 (leaving 6), 2 (leaving 1)
  // and 1, so x = {1, 0, 2, 1}.
  for (int d = 0; d < (int)g._ndimension; d++) {
    x[d] = j % g._pdimensions[d];
    j /= g._pdimensions[d];
  }
  return x;
}

} // namespace

TYPED_TEST(DomainWallImplTest, DoubleStoreHoldsThePlainPolicyLinksAsScalars) {
  typedef TypeParam V;
  typedef DomainWallRedBlack5dImpl<V, Nc> Impl;
  typedef WilsonImpl<V, Nc> Plain;
  std::mt19937_64 rng(41);
  // Extent 1 in one direction: the backward link is the site's own.
  for (const std::vector<int> &e : {std::vector<int>{4, 4, 4, 4}, std::vector<int>{2, 1, 4, 4}}) {
    std::unique_ptr<TesselCartesian> simd(
        SpaceTimeTessel::makeFourDimTessel(e, DefaultSimd(V::Nsimd()), kOnes4));
    std::unique_ptr<TesselCartesian> plain(SpaceTimeTessel::makeFourDimDWFTessel(e, kOnes4));
    typename Impl::GaugeField U(simd.get());
    fillField(U, rng);

    typename Impl::DoubledGaugeField Uds(plain.get());
    Impl impl;
    impl.DoubleStore(plain.get(), Uds, U);
    typename Plain::DoubledGaugeField Vds(simd.get());
    Plain().DoubleStore(simd.get(), Vds, U);

    for (int j = 0; j < plain->oSites(); j++) {
      std::vector<int> x = localCoordinate(*plain, j);
      typename Impl::SiteDoubledGaugeField got, want;
      peekLocalSite(got, Uds, x);
      peekLocalSite(want, Vds, x);
      ASSERT_TRUE(sameBits(got, want)) << "site " << j;

      // By coordinates: links 0..3 are U_mu(x), links 4..7 the adjoint of
      // U_mu(x - mu), periodic.
      typename Impl::GaugeField::vector_object::scalar_object here;
      peekLocalSite(here, U, x);
      for (int mu = 0; mu < 4; mu++) {
        std::vector<int> y = x;
        // Adding e[mu] before the remainder keeps the operand from going negative: x = 0 in extent
        // 4 gives 3, and in extent 1 gives (0 - 1 + 1) % 1 = 0.
        y[mu] = (x[mu] - 1 + e[mu]) % e[mu];
        typename Impl::GaugeField::vector_object::scalar_object there;
        peekLocalSite(there, U, y);
        for (int i = 0; i < 3; i++)
          for (int k = 0; k < 3; k++) {
            ASSERT_EQ(wordLane(got, 9 * mu + 3 * i + k, 0), wordLane(here, 9 * mu + 3 * i + k, 0));
            // Each link takes nine words, row by row, so the adjoint swaps i and k as well as
            // conjugating. For mu = 1, i = 0, k = 2, word 47 of got is compared with the conjugate
            // of word 15 of there.
            ASSERT_EQ(wordLane(got, 9 * (mu + 4) + 3 * i + k, 0),
                      std::conj(wordLane(there, 9 * mu + 3 * k + i, 0)))
                << "mu " << mu;
          }
      }
    }
  }
}

TYPED_TEST(DomainWallImplTest, LinkMultiplyIsThePlainOneWithTheLinkInEveryLane) {
  typedef TypeParam V;
  typedef DomainWallRedBlack5dImpl<V, Nc> Impl;
  typedef WilsonImpl<V, Nc> Plain;
  std::mt19937_64 rng(42);
  TesselCartesian g({4, 4, 4, 4}, DefaultSimd(V::Nsimd()), kOnes4);
  typename Impl::StencilImpl st(&g, 0, 0, {}, {});
  typename Impl::SiteDoubledGaugeField U;
  typename Plain::SiteDoubledGaugeField Uv;
  typename Impl::SiteHalfSpinor chi, got, want;
  Impl impl;
  Plain plain;
  for (int trial = 0; trial < 4; trial++) {
    fillRandom(U, rng);
    fillRandom(chi, rng);
    spreadOverLanes(Uv, U);
    for (int mu = 0; mu < 8; mu++) {
      // The stencil has no legs and the entry pointer is null, so the multiply has to work from
      // the link, the half spinor and mu alone.
      impl.multLink(got, U, chi, mu, nullptr, st);
      plain.multLink(want, Uv, chi, mu, nullptr, st);
      ASSERT_TRUE(sameBits(got, want)) << "link " << mu;
    }
  }
}

TEST(DomainWallImplDeathTest, DoubleStoreChecksItsLayouts) {
  typedef DomainWallRedBlack5dImpl<vComplexD, Nc> Impl;
  std::unique_ptr<TesselCartesian> simd(
      SpaceTimeTessel::makeFourDimTessel({4, 4, 4, 4}, {1, 1, 1, 2}, kOnes4));
  std::unique_ptr<TesselCartesian> plain(
      SpaceTimeTessel::makeFourDimDWFTessel({4, 4, 4, 4}, kOnes4));
  // Has the extents of plain but is a separate object, and is refused all the same: the layout
  // check goes by identity, not by shape.
  std::unique_ptr<TesselCartesian> other(
      SpaceTimeTessel::makeFourDimDWFTessel({4, 4, 4, 4}, kOnes4));
  std::unique_ptr<TesselCartesian> wider(
      SpaceTimeTessel::makeFourDimTessel({4, 4, 4, 8}, {1, 1, 1, 2}, kOnes4));
  Impl::GaugeField U(simd.get()), Uw(wider.get());
  Impl::DoubledGaugeField Uds(plain.get());
  Impl impl;
  EXPECT_DEATH(impl.DoubleStore(other.get(), Uds, U),
               deathMessage("./lattice/Lattice_base", 90, "lhs == rhs"));
  // Here the layout matches Uds, so the call gets past the first check and stops at the extents, 8
  // against 4 in the last direction.
  EXPECT_DEATH(impl.DoubleStore(plain.get(), Uds, Uw), "_pdimensions == GaugeTessel->_pdimensions");
}

TEST(DomainWallImplDeathTest, InsertForceRefusesNamingTheOperation) {
  typedef DomainWallRedBlack5dImpl<vComplexF, Nc> Impl;
  std::unique_ptr<TesselCartesian> g4(
      SpaceTimeTessel::makeFourDimTessel({4, 4, 4, 4}, {1, 1, 2, 2}, kOnes4));
  std::unique_ptr<TesselCartesian> g5(SpaceTimeTessel::makeFiveDimDWFTessel(8, g4.get()));
  Impl::GaugeField F(g4.get());
  Impl::FermionField X(g5.get()), Y(g5.get());
  Impl impl;
  // The (.|\n)* lets the refusal message and the assertion text stand on different lines of the
  // error output.
  EXPECT_DEATH(impl.InsertForce5D(F, X, Y, 0),
               "InsertForce5D is not available for DomainWallRedBlack5dImpl(.|\n)*" +
                   deathMessage("./qcd/action/fermion/FermionOperatorImpl", 276, "0"));
}
