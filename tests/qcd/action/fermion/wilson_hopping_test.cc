// The hopping term on real fields: a 4^4 lattice, random links doubled by
// DoubleStore after the operator's factor -1/2, a stencil built in the test,
// the site loops driven once per outer site as the five-dimensional operator
// drives them. Every kernel form is checked against a reference built from
// Cshift, link products and the gamma product, on the default SIMD layout and
// on one whose permute types differ from the hand-unrolled kernels' fixed ones.
#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <memory>
#include <random>
#include <vector>

#include "WilsonKernelsTesting.h"
#include "cshift/Cshift_none.h"
#include "lattice/Lattice_peekpoke.h"
#include "lattice/Lattice_reduction.h"
#include "lattice/Lattice_transfer.h"
#include "qcd/spin/Dirac.h"
#include "qcd/utils/SpaceTimeTessel.h"

namespace Tessel {
namespace QCD {
namespace {

using namespace Testing;

const std::vector<int> latt = {4, 4, 4, 4};
const std::vector<int> mpi = {1, 1, 1, 1};
const std::vector<int> wilsonDirections = {0, 1, 2, 3, 0, 1, 2, 3};
const std::vector<int> wilsonDisplacements = {1, 1, 1, 1, -1, -1, -1, -1};
const Gamma::GammaId gammaDir[4] = {Gamma::GammaDirX, Gamma::GammaDirY, Gamma::GammaDirZ,
                                    Gamma::GammaDirT};

// Ways of applying the hopping term: the switches set during the site loops.
struct Mode {
  const char *name;
  int asmOpt, handOpt;
};
const Mode modes[] = {{"generic", 0, 0}, {"hand-unrolled", 0, 1}, {"optimised entry", 1, 0}};

template <class Impl> class WilsonHopping : public ::testing::Test {
protected:
  typedef typename Impl::FermionField FermionField;
  typedef typename Impl::GaugeField GaugeField;
  typedef typename Impl::GaugeLinkField GaugeLinkField;
  typedef typename Impl::DoubledGaugeField DoubledGaugeField;
  typedef typename Impl::StencilImpl StencilImpl;
  typedef typename Impl::Compressor Compressor;
  typedef typename Impl::SiteSpinor::scalar_object ScalarSpinor;
  typedef typename GaugeLinkField::vector_object::scalar_object ScalarLink;
  typedef typename Impl::SiteSpinor::scalar_type Complex;
  typedef typename Complex::value_type Real;

  static constexpr int Nsimd = Impl::SiteSpinor::Nsimd();
  static constexpr double tolerance = sizeof(Real) == 8 ? 1e-13 : 1e-5;

  // The default SIMD layout and one whose permute types the hand-unrolled
  // kernels do not assume (double: z split instead of t; single: t split
  // over four lanes, a lane rotation).
  static std::vector<std::vector<int>> simdLayouts() {
    if (Nsimd == 2) return {{1, 1, 1, 2}, {1, 1, 2, 1}};
    return {{1, 1, 2, 2}, {1, 1, 1, 4}};
  }

  struct Lattice4 {
    std::unique_ptr<TesselCartesian> grid;
    StencilImpl st;
    DoubledGaugeField Udbl;
    KernelHarness<Impl> kernels;
    explicit Lattice4(const std::vector<int> &simd)
        : grid(SpaceTimeTessel::makeFourDimTessel(latt, simd, mpi)),
          st(grid.get(), 8, Even, wilsonDirections, wilsonDisplacements), Udbl(grid.get()) {}

    // The operator's gauge import: -1/2 times the links, doubled.
    void importGauge(const GaugeField &U) {
      GaugeField scaled(grid.get());
      scaled = (-0.5) * U;
      kernels.DoubleStore(grid.get(), Udbl, scaled);
    }

    // The hopping term as the operator applies it: halo exchange, then one
    // site-loop call per outer site.
    FermionField dhop(const FermionField &in, int dag, const Mode &mode) {
      FermionField out(grid.get());
      fillNaN(out);
      Compressor compressor(dag);
      st.HaloExchange(in, compressor);
      KernelSwitches sw(mode.asmOpt, mode.handOpt);
      for (int ss = 0; ss < grid->oSites(); ss++) {
        if (dag)
          kernels.DiracOptDhopSiteDag(st, Udbl, st.comm_buf, ss, ss, 1, 1, in, out);
        else
          kernels.DiracOptDhopSite(st, Udbl, st.comm_buf, ss, ss, 1, 1, in, out);
      }
      return out;
    }
  };

  static GaugeField randomGauge(TesselBase *grid, uint64_t seed) {
    GaugeField U(grid);
    fillRandom(U, seed);
    return U;
  }
  static FermionField randomFermion(TesselBase *grid, uint64_t seed) {
    FermionField f(grid);
    fillRandom(f, seed);
    return f;
  }

  // W_p psi(x + p) for stencil point p (links with the factor -1/2).
  static FermionField linkTimesNeighbour(const GaugeField &U, const FermionField &psi, int p) {
    const int mu = p % 4;
    GaugeLinkField Um(U._tessel);
    Um = PeekIndex<0>(U, mu);
    FermionField t(psi._tessel);
    if (p < 4) {
      t = (-0.5) * (Um * Cshift(psi, mu, 1));
    } else {
      FermionField back(psi._tessel);
      back = adjoint(Um) * psi;
      t = (-0.5) * Cshift(back, mu, -1);
    }
    return t;
  }

  // (1 + sign Gamma_mu) t
  static FermionField spinMatrix(const FermionField &t, int mu, int sign) {
    FermionField r(t._tessel);
    if (sign > 0)
      r = t + Gamma(gammaDir[mu]) * t;
    else
      r = t - Gamma(gammaDir[mu]) * t;
    return r;
  }

  // -1/2 sum_mu (1 -+ G_mu) U_mu(x) psi(x+mu) + (1 +- G_mu) U_mu(x-mu)^dag psi(x-mu)
  static FermionField referenceDhop(const GaugeField &U, const FermionField &psi, int dag) {
    FermionField ref(psi._tessel);
    ref = Zero();
    for (int p = 0; p < 8; p++) {
      const int forwardSign = p < 4 ? -1 : +1;
      FermionField leg =
          spinMatrix(linkTimesNeighbour(U, psi, p), p % 4, dag ? -forwardSign : forwardSign);
      ref = ref + leg;
    }
    return ref;
  }

  static void expectClose(const FermionField &got, const FermionField &want, double tol) {
    FermionField diff(want._tessel);
    diff = got - want;
    const double d = std::sqrt(normSquared(diff)), w = std::sqrt(normSquared(want));
    EXPECT_GT(w, 0.0);
    EXPECT_LE(d, tol * w) << "relative difference " << d / w;
  }

  static void forEachSite(const std::function<void(std::vector<int> &)> &f) {
    std::vector<int> x(4);
    for (x[3] = 0; x[3] < latt[3]; x[3]++)
      for (x[2] = 0; x[2] < latt[2]; x[2]++)
        for (x[1] = 0; x[1] < latt[1]; x[1]++)
          for (x[0] = 0; x[0] < latt[0]; x[0]++) f(x);
  }
};

typedef ::testing::Types<WilsonImpl<vComplexF, Nc>, WilsonImpl<vComplexD, Nc>> Policies;
TYPED_TEST_SUITE(WilsonHopping, Policies);

TYPED_TEST(WilsonHopping, EveryKernelFormIsTheReferenceHoppingTerm) {
  for (const auto &simd : this->simdLayouts()) {
    typename TestFixture::Lattice4 L(simd);
    auto U = this->randomGauge(L.grid.get(), 1);
    auto psi = this->randomFermion(L.grid.get(), 2);
    L.importGauge(U);
    for (int dag = 0; dag < 2; dag++) {
      auto ref = this->referenceDhop(U, psi, dag);
      for (const Mode &m : modes) {
        SCOPED_TRACE(testing::Message()
                     << "simd " << simd[2] << simd[3] << ", dag " << dag << ", " << m.name);
        this->expectClose(L.dhop(psi, dag, m), ref, this->tolerance);
      }
    }
  }
}

TYPED_TEST(WilsonHopping, OneLegIsItsSpinMatrixTimesLinkTimesNeighbour) {
  for (const auto &simd : this->simdLayouts()) {
    typename TestFixture::Lattice4 L(simd);
    auto U = this->randomGauge(L.grid.get(), 3);
    auto psi = this->randomFermion(L.grid.get(), 4);
    L.importGauge(U);
    typename TestFixture::FermionField out(L.grid.get());
    for (int p = 0; p < 8; p++) {
      auto t = this->linkTimesNeighbour(U, psi, p);
      for (int k = 0; k < 8; k++) {
        SCOPED_TRACE(testing::Message()
                     << "simd " << simd[2] << simd[3] << ", point " << p << ", index " << k);
        fillNaN(out);
        for (int ss = 0; ss < L.grid->oSites(); ss++)
          L.kernels.DiracOptDhopDir(L.st, L.Udbl, L.st.comm_buf, ss, ss, psi, out, p, k);
        this->expectClose(out, this->spinMatrix(t, k % 4, k < 4 ? +1 : -1), this->tolerance);
      }
    }
  }
}

// The hand-unrolled kernels assume fixed permute types: under HandOpt the
// site loops run them on the default layout, and the generic kernels where
// the stencil's types differ.
TYPED_TEST(WilsonHopping, HandSwitchRunsHandKernelsOnlyWhereTheirPermutesHold) {
  typedef WilsonKernels<TypeParam> K;
  for (int layout = 0; layout < 2; layout++) {
    typename TestFixture::Lattice4 L(this->simdLayouts()[layout]);
    auto U = this->randomGauge(L.grid.get(), 5);
    auto psi = this->randomFermion(L.grid.get(), 6);
    L.importGauge(U);
    for (int dag = 0; dag < 2; dag++) {
      SCOPED_TRACE(testing::Message() << "layout " << layout << ", dag " << dag);
      auto underHand = L.dhop(psi, dag, modes[1]);
      auto generic = L.dhop(psi, dag, modes[0]);
      auto hand = underHand;
      for (int o = 0; o < L.grid->oSites(); o++)
        (L.kernels.*(dag ? &K::DiracOptHandDhopSiteDag : &K::DiracOptHandDhopSite))(
            L.st, L.Udbl, L.st.comm_buf, o, o, psi, hand);
      const auto &expected = layout == 0 ? hand : generic;
      for (int o = 0; o < L.grid->oSites(); o++)
        ASSERT_TRUE(sameBits(underHand._odata[o], expected._odata[o])) << "site " << o;
      if (layout == 1) {
        // The hand-unrolled kernel itself is wrong on this layout.
        typename TestFixture::FermionField diff(L.grid.get());
        diff = hand - generic;
        EXPECT_GT(normSquared(diff), 1e-3 * normSquared(generic));
      }
    }
  }
}

TYPED_TEST(WilsonHopping, AdjointKernelIsTheAdjoint) {
  for (const auto &simd : this->simdLayouts()) {
    typename TestFixture::Lattice4 L(simd);
    auto U = this->randomGauge(L.grid.get(), 7);
    auto psi = this->randomFermion(L.grid.get(), 8);
    auto chi = this->randomFermion(L.grid.get(), 9);
    L.importGauge(U);
    const std::complex<double> lhs = innerProduct(chi, L.dhop(psi, 0, modes[0]));
    const std::complex<double> rhs = std::conj(innerProduct(psi, L.dhop(chi, 1, modes[0])));
    EXPECT_LE(std::abs(lhs - rhs), 100 * this->tolerance * std::abs(lhs)) << lhs << " " << rhs;
  }
}

// A random unitary matrix: Gram-Schmidt on three random complex rows.
template <class ScalarLink> ScalarLink randomUnitary(std::mt19937_64 &rng) {
  typedef typename ScalarLink::scalar_type C;
  std::normal_distribution<double> g(0.0, 1.0);
  C m[3][3];
  for (int i = 0; i < 3; i++) {
    for (int j = 0; j < 3; j++) m[i][j] = C(g(rng), g(rng));
    for (int k = 0; k < i; k++) {
      C dot = 0;
      for (int j = 0; j < 3; j++) dot += std::conj(m[k][j]) * m[i][j];
      for (int j = 0; j < 3; j++) m[i][j] -= dot * m[k][j];
    }
    double n = 0;
    for (int j = 0; j < 3; j++) n += std::norm(m[i][j]);
    for (int j = 0; j < 3; j++) m[i][j] /= static_cast<typename C::value_type>(std::sqrt(n));
  }
  ScalarLink s;
  for (int i = 0; i < 3; i++)
    for (int j = 0; j < 3; j++) s._internal._internal._internal[i][j] = m[i][j];
  return s;
}

TYPED_TEST(WilsonHopping, GaugeCovariance) {
  typedef typename TestFixture::ScalarLink ScalarLink;
  typedef typename TestFixture::GaugeField GaugeField;
  typedef typename GaugeField::vector_object::scalar_object ScalarGauge;
  typename TestFixture::Lattice4 L(this->simdLayouts()[0]);
  TesselBase *grid = L.grid.get();
  auto U = this->randomGauge(grid, 10);
  auto psi = this->randomFermion(grid, 11);

  typename TestFixture::GaugeLinkField g(grid);
  std::mt19937_64 rng(12);
  this->forEachSite(
      [&](std::vector<int> &x) { pokeLocalSite(randomUnitary<ScalarLink>(rng), g, x); });

  // U^g_mu(x) = g(x) U_mu(x) g(x + mu)^dagger
  GaugeField Ug(grid);
  this->forEachSite([&](std::vector<int> &x) {
    ScalarGauge u;
    ScalarLink gx;
    peekLocalSite(u, U, x);
    peekLocalSite(gx, g, x);
    for (int mu = 0; mu < 4; mu++) {
      std::vector<int> y = x;
      y[mu] = (y[mu] + 1) % latt[mu];
      ScalarLink gy;
      peekLocalSite(gy, g, y);
      auto &G = gx._internal._internal._internal;
      auto &H = gy._internal._internal._internal;
      auto &M = u._internal[mu]._internal._internal;
      typename TestFixture::Complex r[3][3];
      for (int i = 0; i < 3; i++)
        for (int j = 0; j < 3; j++) {
          r[i][j] = 0;
          for (int a = 0; a < 3; a++)
            for (int b = 0; b < 3; b++) r[i][j] += G[i][a] * M[a][b] * std::conj(H[j][b]);
        }
      for (int i = 0; i < 3; i++)
        for (int j = 0; j < 3; j++) M[i][j] = r[i][j];
    }
    pokeLocalSite(u, Ug, x);
  });

  typename TestFixture::FermionField gpsi(grid), gDpsi(grid);
  gpsi = g * psi;
  for (int dag = 0; dag < 2; dag++) {
    L.importGauge(U);
    auto Dpsi = L.dhop(psi, dag, modes[0]);
    gDpsi = g * Dpsi;
    L.importGauge(Ug);
    this->expectClose(L.dhop(gpsi, dag, modes[0]), gDpsi, 100 * this->tolerance);
  }
}

// Chiral-basis gamma matrices written out: result spin r of Gamma_mu p is
// coefficient[mu][r] times p[source[mu][r]].
const int gammaSource[4][4] = {{3, 2, 1, 0}, {3, 2, 1, 0}, {2, 3, 0, 1}, {2, 3, 0, 1}};
const std::complex<double> I(0, 1);
const std::complex<double> gammaCoefficient[4][4] = {
    {I, I, -I, -I}, {-1.0, 1.0, 1.0, -1.0}, {I, -I, -I, I}, {1.0, 1.0, 1.0, 1.0}};

TYPED_TEST(WilsonHopping, UnitLinksCarryAPointSourceToItsNeighbours) {
  typedef typename TestFixture::ScalarSpinor ScalarSpinor;
  typedef typename TestFixture::Complex Complex;
  typename TestFixture::Lattice4 L(this->simdLayouts()[0]);
  TesselBase *grid = L.grid.get();

  typename TestFixture::GaugeField U(grid);
  U = Zero();
  for (auto &site : U._odata)
    for (int mu = 0; mu < 4; mu++)
      for (int i = 0; i < 3; i++)
        broadcastScalar(site._internal[mu]._internal._internal[i][i], Complex(1));
  L.importGauge(U);

  // A source of small dyadic numbers at x0: every result below is exact.
  const std::vector<int> x0 = {1, 2, 3, 1};
  ScalarSpinor v;
  std::mt19937_64 rng(13);
  std::uniform_int_distribution<int> small(-8, 8);
  for (int s = 0; s < 4; s++)
    for (int c = 0; c < 3; c++)
      v._internal._internal[s]._internal[c] = Complex(small(rng) / 4.0, small(rng) / 4.0);
  typename TestFixture::FermionField psi(grid);
  psi = Zero();
  std::vector<int> x = x0;
  pokeLocalSite(v, psi, x);

  for (int dag = 0; dag < 2; dag++) {
    auto out = L.dhop(psi, dag, modes[0]);
    this->forEachSite([&](std::vector<int> &y) {
      // Expected: the source at y + mu gives -1/2 (1 - G_mu) v at y, the
      // source at y - mu gives -1/2 (1 + G_mu) v (signs exchanged for dag).
      std::complex<double> want[4][3] = {};
      for (int mu = 0; mu < 4; mu++)
        for (int dir = -1; dir <= 1; dir += 2) {
          std::vector<int> n = y;
          n[mu] = (n[mu] + dir + latt[mu]) % latt[mu];
          if (n != x0) continue;
          const double sign = (dir > 0 ? -1.0 : 1.0) * (dag ? -1.0 : 1.0);
          for (int r = 0; r < 4; r++)
            for (int c = 0; c < 3; c++) {
              const std::complex<double> vr(v._internal._internal[r]._internal[c]);
              const std::complex<double> vg(v._internal._internal[gammaSource[mu][r]]._internal[c]);
              want[r][c] += -0.5 * (vr + sign * gammaCoefficient[mu][r] * vg);
            }
        }
      ScalarSpinor got;
      peekLocalSite(got, out, y);
      for (int r = 0; r < 4; r++)
        for (int c = 0; c < 3; c++)
          ASSERT_EQ(std::complex<double>(got._internal._internal[r]._internal[c]), want[r][c])
              << "dag " << dag << " site " << y[0] << y[1] << y[2] << y[3] << " spin " << r
              << " colour " << c;
    });
  }
}

// Five-dimensional indexing: Ls slices per four-dimensional site, one
// site-loop call per four-dimensional site covering all of them.
TYPED_TEST(WilsonHopping, FiveDimensionalSlicesAreFourDimensionalHoppingTerms) {
  typedef typename TestFixture::FermionField FermionField;
  const int Ls = 3;
  typename TestFixture::Lattice4 L(this->simdLayouts()[0]);
  std::unique_ptr<TesselCartesian> grid5(SpaceTimeTessel::makeFiveDimTessel(Ls, L.grid.get()));
  typename TestFixture::StencilImpl st5(grid5.get(), 8, Even, {1, 2, 3, 4, 1, 2, 3, 4},
                                        wilsonDisplacements);
  L.importGauge(this->randomGauge(L.grid.get(), 14));

  const int osites = L.grid->oSites();
  std::vector<FermionField> slices;
  FermionField in5(grid5.get());
  for (int s = 0; s < Ls; s++) {
    slices.push_back(this->randomFermion(L.grid.get(), 20 + s));
    for (int o = 0; o < osites; o++) in5._odata[s + Ls * o] = slices[s]._odata[o];
  }
  for (int dag = 0; dag < 2; dag++)
    for (const Mode &m : modes) {
      SCOPED_TRACE(testing::Message() << "dag " << dag << ", " << m.name);
      FermionField out5(grid5.get());
      fillNaN(out5);
      {
        KernelSwitches sw(m.asmOpt, m.handOpt);
        for (int ss = 0; ss < osites; ss++) {
          if (dag)
            L.kernels.DiracOptDhopSiteDag(st5, L.Udbl, st5.comm_buf, ss * Ls, ss, Ls, 1, in5, out5);
          else
            L.kernels.DiracOptDhopSite(st5, L.Udbl, st5.comm_buf, ss * Ls, ss, Ls, 1, in5, out5);
        }
      }
      for (int s = 0; s < Ls; s++) {
        auto out4 = L.dhop(slices[s], dag, m);
        for (int o = 0; o < osites; o++)
          ASSERT_TRUE(sameBits(out5._odata[s + Ls * o], out4._odata[o]))
              << "slice " << s << " site " << o;
      }
    }
}

// On a red-black layout the stencil for even sources writes the odd sites:
// the even-to-odd term is the odd half of the full hopping term.
TYPED_TEST(WilsonHopping, EvenToOddIsTheOddHalfOfTheFullTerm) {
  typedef typename TestFixture::FermionField FermionField;
  typename TestFixture::Lattice4 L(this->simdLayouts()[0]);
  std::unique_ptr<TesselRedBlackCartesian> rb(
      SpaceTimeTessel::makeFourDimRedBlackTessel(L.grid.get()));
  typename TestFixture::StencilImpl stEven(rb.get(), 8, Even, wilsonDirections,
                                           wilsonDisplacements);
  L.importGauge(this->randomGauge(L.grid.get(), 30));
  typename TestFixture::DoubledGaugeField Uodd(rb.get());
  pickCheckerboard(Odd, Uodd, L.Udbl);

  // The neighbours of odd sites are even: the odd half of the full term
  // depends on the even half of the source only.
  auto full = this->randomFermion(L.grid.get(), 31);
  FermionField psiEven(rb.get()), refOdd(rb.get());
  pickCheckerboard(Even, psiEven, full);
  for (int dag = 0; dag < 2; dag++)
    for (const Mode &m : modes) {
      SCOPED_TRACE(testing::Message() << "dag " << dag << ", " << m.name);
      pickCheckerboard(Odd, refOdd, L.dhop(full, dag, m));
      FermionField out(rb.get());
      fillNaN(out);
      typename TestFixture::Compressor compressor(dag);
      stEven.HaloExchange(psiEven, compressor);
      KernelSwitches sw(m.asmOpt, m.handOpt);
      for (int ss = 0; ss < rb->oSites(); ss++) {
        if (dag)
          L.kernels.DiracOptDhopSiteDag(stEven, Uodd, stEven.comm_buf, ss, ss, 1, 1, psiEven, out);
        else
          L.kernels.DiracOptDhopSite(stEven, Uodd, stEven.comm_buf, ss, ss, 1, 1, psiEven, out);
      }
      for (int o = 0; o < rb->oSites(); o++)
        ASSERT_TRUE(sameBits(out._odata[o], refOdd._odata[o])) << "site " << o;
    }
}

} // namespace
} // namespace QCD
} // namespace Tessel
