// The two-flavour policy: the doubled links against the boundary table built
// from coordinates, the link multiply against a scalar reference that decides
// every flavour exchange from the global coordinates of the neighbour, and
// the force insertion against the single-flavour one, in both precisions.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <complex>
#include <cstdlib>
#include <new>
#include <random>

#include "lattice/Lattice_reduction.h"
#include "qcd/action/fermion/FermionOperatorImpl.h"
#include "qcd/action/fermion/GparityWilsonImpl.h"
#include "support/StencilTesting.h"

using namespace Tessel;
using namespace Tessel::QCD;
using namespace TesselTest;

// Every allocation through operator new in this test binary is counted, so
// that a test can show that a call allocates nothing: the plain form and the
// over-aligned one, which containers of SIMD site objects use (the array
// forms call these).
namespace {
long newCalls = 0;
}
void *operator new(std::size_t n) {
  newCalls++;
  if (void *p = std::malloc(n ? n : 1)) return p;
  throw std::bad_alloc();
}
void *operator new(std::size_t n, std::align_val_t align) {
  newCalls++;
  void *p = nullptr;
  if (posix_memalign(&p, std::max(sizeof(void *), std::size_t(align)), n ? n : 1) == 0) return p;
  throw std::bad_alloc();
}
// Not inlined: the compiler would otherwise pair the free with a new it sees.
__attribute__((noinline)) void operator delete(void *p) noexcept { std::free(p); }
__attribute__((noinline)) void operator delete(void *p, std::size_t) noexcept { std::free(p); }
__attribute__((noinline)) void operator delete(void *p, std::align_val_t) noexcept { std::free(p); }
__attribute__((noinline)) void operator delete(void *p, std::size_t, std::align_val_t) noexcept {
  std::free(p);
}

namespace {

template <class V> class GparityImplTest : public ::testing::Test {};
typedef ::testing::Types<vComplexD, vComplexF> VectorTypes;
TYPED_TEST_SUITE(GparityImplTest, VectorTypes);

// Layouts with the lanes of the vector type: the default split, and one with
// odd extents and an extent of 1.
template <class V> std::vector<LayoutCase> gaugeLayouts() {
  if (V::Nsimd() == 2)
    return {{"4.4.4.4 / 1.1.1.2", {4, 4, 4, 4}, {1, 1, 1, 2}, false, {}, 0},
            {"3.1.2.4 / 1.1.1.2", {3, 1, 2, 4}, {1, 1, 1, 2}, false, {}, 0}};
  return {{"4.4.4.4 / 1.1.2.2", {4, 4, 4, 4}, {1, 1, 2, 2}, false, {}, 0},
          {"3.1.4.4 / 1.1.2.2", {3, 1, 4, 4}, {1, 1, 2, 2}, false, {}, 0}};
}

// Layouts whose neighbour tables can mark every boundary crossing: at least
// two outer sites along every dimension.
template <class V> std::vector<LayoutCase> stencilLayouts() {
  if (V::Nsimd() == 2)
    return {{"4.4.4.4 / 1.1.1.2", {4, 4, 4, 4}, {1, 1, 1, 2}, false, {}, 0},
            {"2.4.2.4 / 1.1.1.2", {2, 4, 2, 4}, {1, 1, 1, 2}, false, {}, 0}};
  return {{"4.4.4.4 / 1.1.2.2", {4, 4, 4, 4}, {1, 1, 2, 2}, false, {}, 0},
          {"2.2.4.4 / 1.1.2.2", {2, 2, 4, 4}, {1, 1, 2, 2}, false, {}, 0}};
}

// Twist lists: none, one direction, two, all, and a list shorter than four.
const std::vector<std::vector<int>> twistLists = {
    {0, 0, 0, 0}, {0, 0, 0, 1}, {1, 0, 1, 0}, {1, 1, 1, 1}, {0, 1}};

bool twisted(const std::vector<int> &list, int mu) {
  return mu < (int)list.size() && list[mu] != 0;
}

GparityWilsonImplParams params(const std::vector<int> &list) {
  GparityWilsonImplParams p;
  p.twisted_dirs = list;
  return p;
}

} // namespace

TYPED_TEST(GparityImplTest, DoubleStoreBuildsTheBoundaryTable) {
  typedef GparityWilsonImpl<TypeParam, Nc> Impl;
  std::mt19937_64 rng(41);
  for (const LayoutCase &c : gaugeLayouts<TypeParam>()) {
    std::unique_ptr<TesselBase> g = makeLayout(c);
    typename Impl::GaugeField U(g.get());
    fillField(U, rng);
    for (const std::vector<int> &list : twistLists) {
      Impl impl(params(list));
      typename Impl::DoubledGaugeField Uds(g.get());
      impl.DoubleStore(g.get(), Uds, U);
      for (int o = 0; o < g->oSites(); o++)
        for (int l = 0; l < g->Nsimd(); l++) {
          const std::vector<int> x = fullCoordinate(*g, o, l, 0);
          for (int mu = 0; mu < 4; mu++) {
            const int L = g->_fdimensions[mu];
            const bool tw = twisted(list, mu);
            const bool last = tw && x[mu] == L - 1, first = tw && x[mu] == 0;
            std::vector<int> y = x;
            y[mu] = (x[mu] - 1 + L) % L;
            int rank, yo, yl;
            g->GlobalCoorToRankIndex(rank, yo, yl, y);
            for (int i = 0; i < 3; i++)
              for (int j = 0; j < 3; j++) {
                const auto u = gaugeLink(U._odata[o], mu, i, j, l);
                const auto vji = gaugeLink(U._odata[yo], mu, j, i, yl);
                SCOPED_TRACE(::testing::Message() << c.name << " mu " << mu << " x_mu " << x[mu]);
                ASSERT_EQ(doubledLink(Uds._odata[o], 0, mu, i, j, l), u);
                ASSERT_EQ(doubledLink(Uds._odata[o], 1, mu, i, j, l),
                          last ? -std::conj(u) : std::conj(u));
                ASSERT_EQ(doubledLink(Uds._odata[o], 0, mu + 4, i, j, l),
                          first ? -vji : std::conj(vji));
                ASSERT_EQ(doubledLink(Uds._odata[o], 1, mu + 4, i, j, l),
                          first ? std::conj(vji) : vji);
              }
          }
        }
    }
  }
}

TYPED_TEST(GparityImplTest, UntwistedFlavourZeroIsTheSingleFlavourDoubledField) {
  typedef GparityWilsonImpl<TypeParam, Nc> Impl;
  typedef WilsonImpl<TypeParam, Nc> One;
  std::mt19937_64 rng(42);
  std::unique_ptr<TesselBase> g = makeLayout(gaugeLayouts<TypeParam>()[0]);
  typename Impl::GaugeField U(g.get());
  fillField(U, rng);
  typename Impl::DoubledGaugeField Uds(g.get());
  typename One::DoubledGaugeField Uone(g.get());
  Impl().DoubleStore(g.get(), Uds, U);
  One().DoubleStore(g.get(), Uone, U);
  for (int o = 0; o < g->oSites(); o++)
    ASSERT_TRUE(sameBits(Uds._odata[o]._internal[0], Uone._odata[o]));
}

// Every entry of the stencil, for every point: the flavours a lane reads are
// exchanged exactly when its neighbour lies across the global boundary of a
// twisted direction, whatever the number of lanes along it.
TYPED_TEST(GparityImplTest, LinkMultiplyExchangesFlavoursAcrossTwistedBoundaries) {
  typedef TypeParam V;
  typedef GparityWilsonImpl<V, Nc> Impl;
  std::mt19937_64 rng(43);
  const std::vector<int> dirs = {1, 2, 3, 4, 1, 2, 3, 4}, disps = {1, 1, 1, 1, -1, -1, -1, -1};
  for (const LayoutCase &c4 : stencilLayouts<V>()) {
    LayoutCase c5{c4.name, {2}, {1}, false, {}, 0};
    c5.dims.insert(c5.dims.end(), c4.dims.begin(), c4.dims.end());
    c5.simd.insert(c5.simd.end(), c4.simd.begin(), c4.simd.end());
    std::unique_ptr<TesselBase> g = makeLayout(c5);
    typename Impl::StencilImpl st(g.get(), 8, Even, dirs, disps);
    typename Impl::SiteDoubledGaugeField Ux;
    typename Impl::SiteHalfSpinor chi, phi;
    fillRandom(Ux, rng);
    fillRandom(chi, rng);
    for (const std::vector<int> &list : twistLists) {
      const Impl impl(params(list));
      for (int o = 0; o < g->oSites(); o++)
        for (int p = 0; p < 8; p++) {
          impl.multLink(phi, Ux, chi, p, &st._neighbours[p + 8 * o], st);
          for (int l = 0; l < g->Nsimd(); l++) {
            const std::vector<int> x = fullCoordinate(*g, o, l, 0);
            const int d = p % 4 + 1;
            const bool crosses = p < 4 ? x[d] == g->_fdimensions[d] - 1 : x[d] == 0;
            const bool exchange = crosses && twisted(list, p % 4);
            for (int f = 0; f < 2; f++)
              for (int h = 0; h < 2; h++)
                for (int i = 0; i < 3; i++) {
                  const int from = exchange ? 1 - f : f;
                  auto sum =
                      mul(doubledLink(Ux, f, p, i, 0, l), wordLane(chi, 6 * from + 3 * h, l));
                  sum = sum +
                        mul(doubledLink(Ux, f, p, i, 1, l), wordLane(chi, 6 * from + 3 * h + 1, l));
                  sum = sum +
                        mul(doubledLink(Ux, f, p, i, 2, l), wordLane(chi, 6 * from + 3 * h + 2, l));
                  ASSERT_EQ(wordLane(phi, 6 * f + 3 * h + i, l), sum)
                      << c4.name << " point " << p << " site " << o << " lane " << l;
                }
          }
        }
    }
  }
}

// The link multiply runs inside the kernels, which must not allocate: also
// not on the lane-by-lane exchange of a twisted crossing along a dimension
// with two lanes.
TYPED_TEST(GparityImplTest, LinkMultiplyAllocatesNothing) {
  typedef TypeParam V;
  typedef GparityWilsonImpl<V, Nc> Impl;
  std::mt19937_64 rng(44);
  const LayoutCase c4 = stencilLayouts<V>()[0];
  LayoutCase c5{c4.name, {2}, {1}, false, {}, 0};
  c5.dims.insert(c5.dims.end(), c4.dims.begin(), c4.dims.end());
  c5.simd.insert(c5.simd.end(), c4.simd.begin(), c4.simd.end());
  std::unique_ptr<TesselBase> g = makeLayout(c5);
  typename Impl::StencilImpl st(g.get(), 8, Even, {1, 2, 3, 4, 1, 2, 3, 4},
                                {1, 1, 1, 1, -1, -1, -1, -1});
  typename Impl::SiteDoubledGaugeField Ux;
  typename Impl::SiteHalfSpinor chi, phi;
  fillRandom(Ux, rng);
  fillRandom(chi, rng);
  const Impl impl(params({1, 1, 1, 1}));
  int laneExchanges = 0;
  for (int o = 0; o < g->oSites(); o++)
    for (int p = 0; p < 8; p++) {
      StencilEntry *SE = &st._neighbours[p + 8 * o];
      laneExchanges += SE->_nbr_wraps && g->_simd_layout[p % 4 + 1] == 2;
      const long before = newCalls;
      impl.multLink(phi, Ux, chi, p, SE, st);
      ASSERT_EQ(newCalls, before) << "point " << p << " site " << o;
    }
  EXPECT_GT(laneExchanges, 0);
}

// Link mu of the force is flavour 0's single-flavour force plus the conjugate
// of flavour 1's; the other directions keep their values.
TYPED_TEST(GparityImplTest, InsertForceAddsFlavourZeroAndConjugateFlavourOne) {
  typedef TypeParam V;
  typedef GparityWilsonImpl<V, Nc> Impl;
  typedef WilsonImpl<V, Nc> One;
  std::mt19937_64 rng(44);
  const std::vector<int> simd = gaugeLayouts<V>()[0].simd;
  const int Ls = 3;
  TesselCartesian g4({4, 2, 4, 4}, simd, {1, 1, 1, 1});
  TesselCartesian g5({Ls, 4, 2, 4, 4}, {1, simd[0], simd[1], simd[2], simd[3]}, {1, 1, 1, 1, 1});
  typename Impl::FermionField B(&g5), A(&g5);
  fillField(B, rng);
  fillField(A, rng);
  typename One::FermionField B0(&g5), B1(&g5), A0(&g5), A1(&g5);
  for (int o = 0; o < g5.oSites(); o++) {
    B0._odata[o]._internal = B._odata[o]._internal[0];
    B1._odata[o]._internal = B._odata[o]._internal[1];
    A0._odata[o]._internal = A._odata[o]._internal[0];
    A1._odata[o]._internal = A._odata[o]._internal[1];
  }
  typename Impl::GaugeField F(&g4), F0(&g4), F1(&g4);
  fillField(F, rng);
  Impl impl;
  One one;
  const double tol = V::Nsimd() == 2 ? 1e-28 : 1e-11;
  for (int mu = 0; mu < 4; mu++) {
    const typename Impl::GaugeField before = F;
    impl.InsertForce5D(F, B, A, mu);
    one.InsertForce5D(F0, B0, A0, mu);
    one.InsertForce5D(F1, B1, A1, mu);
    typename Impl::GaugeLinkField expected(&g4), got(&g4), diff(&g4);
    expected = PeekIndex<0>(F0, mu) + conjugate(PeekIndex<0>(F1, mu));
    got = PeekIndex<0>(F, mu);
    diff = got - expected;
    EXPECT_LT(std::real(innerProduct(diff, diff)) / std::real(innerProduct(expected, expected)),
              tol)
        << "mu " << mu;
    for (int sU = 0; sU < g4.oSites(); sU++)
      for (int nu = 0; nu < 4; nu++) {
        if (nu != mu) {
          ASSERT_TRUE(sameBits(F._odata[sU]._internal[nu], before._odata[sU]._internal[nu]));
        }
      }
  }
}

// With one slice the sum is a single pair: flavour 1 the conjugate of flavour
// 0 in both fields gives exactly twice the flavour-0 term.
TEST(GparityImplForce, ConjugateFlavoursGiveTwiceFlavourZero) {
  typedef GparityWilsonImpl<vComplexD, Nc> Impl;
  std::mt19937_64 rng(45);
  TesselCartesian g4({2, 2, 2, 4}, {1, 1, 1, 2}, {1, 1, 1, 1});
  TesselCartesian g5({1, 2, 2, 2, 4}, {1, 1, 1, 1, 2}, {1, 1, 1, 1, 1});
  Impl::FermionField B(&g5), A(&g5);
  fillField(B, rng);
  fillField(A, rng);
  for (int o = 0; o < g5.oSites(); o++) {
    B._odata[o]._internal[1] = conjugate(B._odata[o]._internal[0]);
    A._odata[o]._internal[1] = conjugate(A._odata[o]._internal[0]);
  }
  Impl::GaugeField F(&g4), F0(&g4);
  WilsonImpl<vComplexD, Nc>::FermionField B0(&g5), A0(&g5);
  for (int o = 0; o < g5.oSites(); o++) {
    B0._odata[o]._internal = B._odata[o]._internal[0];
    A0._odata[o]._internal = A._odata[o]._internal[0];
  }
  Impl().InsertForce5D(F, B, A, 2);
  WilsonImpl<vComplexD, Nc>().InsertForce5D(F0, B0, A0, 2);
  for (int o = 0; o < g4.oSites(); o++)
    for (int i = 0; i < 3; i++)
      for (int j = 0; j < 3; j++)
        for (int l = 0; l < 2; l++)
          ASSERT_EQ(gaugeLink(F._odata[o], 2, i, j, l), 2.0 * gaugeLink(F0._odata[o], 2, i, j, l));
}

TEST(GparityImplDeathTest, DoubleStoreChecksLayouts) {
  typedef GparityWilsonImpl<vComplexD, Nc> Impl;
  TesselCartesian g({4, 4, 4, 4}, {1, 1, 1, 2}, {1, 1, 1, 1});
  TesselCartesian h({4, 4, 4, 4}, {1, 1, 1, 2}, {1, 1, 1, 1});
  Impl::GaugeField U(&g), Uh(&h);
  Impl::DoubledGaugeField Uds(&g), Udsh(&h);
  Impl impl;
  const std::string msg = deathMessage("./lattice/Lattice_base", 90, "lhs == rhs");
  EXPECT_DEATH(impl.DoubleStore(&g, Udsh, U), msg);
  EXPECT_DEATH(impl.DoubleStore(&g, Uds, Uh), msg);
}

TEST(GparityImplDeathTest, LinkMultiplyRefusesOtherStencilsAndLaneCounts) {
  typedef GparityWilsonImpl<vComplexF, Nc> Impl;
  Impl::SiteDoubledGaugeField Ux;
  Impl::SiteHalfSpinor chi, phi;
  std::mt19937_64 rng(46);
  fillRandom(Ux, rng);
  fillRandom(chi, rng);
  const Impl impl;
  const std::string path = "./qcd/action/fermion/FermionOperatorImpl";

  // A displacement of 2 along x.
  TesselCartesian g({2, 4, 4, 4, 4}, {1, 1, 1, 2, 2}, {1, 1, 1, 1, 1});
  Impl::StencilImpl far(&g, 1, Even, {1}, {2});
  EXPECT_DEATH(impl.multLink(phi, Ux, chi, 0, &far._neighbours[0], far),
               deathMessage(path, 338, "(distance==1)||(distance==-1)"));

  // Four lanes along t.
  TesselCartesian r({2, 2, 2, 2, 8}, {1, 1, 1, 1, 4}, {1, 1, 1, 1, 1});
  Impl::StencilImpl rot(&r, 8, Even, {1, 2, 3, 4, 1, 2, 3, 4}, {1, 1, 1, 1, -1, -1, -1, -1});
  EXPECT_DEATH(impl.multLink(phi, Ux, chi, 3, &rot._neighbours[3], rot),
               deathMessage(path, 339, "(sl==1)||(sl==2)"));
}

TEST(GparityImplDeathTest, InsertForceRefusesFieldsThatDoNotBelongTogether) {
  typedef GparityWilsonImpl<vComplexD, Nc> Impl;
  TesselCartesian g4({4, 4, 4, 4}, {1, 1, 1, 2}, {1, 1, 1, 1});
  TesselCartesian g5({2, 4, 4, 4, 4}, {1, 1, 1, 1, 2}, {1, 1, 1, 1, 1});
  TesselCartesian h5({2, 4, 4, 4, 4}, {1, 1, 1, 1, 2}, {1, 1, 1, 1, 1});
  Impl::GaugeField F(&g4);
  Impl::FermionField X(&g5), Xh(&h5);
  Impl impl;
  EXPECT_DEATH(impl.InsertForce5D(F, X, Xh, 0), "Btilde._tessel == A._tessel");
  TesselCartesian v5({2, 4, 4, 2, 4}, {1, 1, 1, 1, 2}, {1, 1, 1, 1, 1});
  Impl::FermionField Xv(&v5);
  EXPECT_DEATH(impl.InsertForce5D(F, Xv, Xv, 1), "oSites\\(\\)");
}
