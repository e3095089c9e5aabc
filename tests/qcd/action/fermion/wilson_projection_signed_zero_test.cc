// Signed zeros through the spin projection, the reconstruction and the
// hopping kernels. The exact forms fix the sign a zero comes out with: i x is
// (0 - im, 0 + re), -i x is (0 + im, 0 - re), -x is 0 - x, a projected or
// accumulated +-i x is the sum or difference with i x, and a kernel's first
// leg is assigned, not added to zero. So a zero component gives +0, never -0,
// in every spin that takes -u, i u or -i u on its own, while a sign flip, a
// multiplication by -1, adding -i x in place of subtracting i x or an
// accumulator started from zero shows as a zero of the other sign. Every
// result is compared bit for bit, lane by lane, with a scalar model of those
// forms, on inputs of +0, -0 and small exact numbers (sums cancel to zeros)
// and, for the site kernels, on zero chains whose legs all give -0 + 0i.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "WilsonKernelsTesting.h"
#include "qcd/QCD.h"
#include "qcd/action/fermion/WilsonCompressor.h"
#include "qcd/action/fermion/WilsonProjection.h"
#include "qcd/utils/SpaceTimeTessel.h"
#include "support/DomainWallLayouts.h"
#include "support/SimdTesting.h"

using namespace Tessel;
using namespace Tessel::QCD;
using TesselTest::setWordLane;
using TesselTest::wordLane;

namespace {

// ---- the scalar model of the exact forms -----------------------------------

template <class R> struct Cx { R re, im; };
template <class R> Cx<R> add(Cx<R> a, Cx<R> b) { return {a.re + b.re, a.im + b.im}; }
template <class R> Cx<R> sub(Cx<R> a, Cx<R> b) { return {a.re - b.re, a.im - b.im}; }
template <class R> Cx<R> timesI(Cx<R> x) { return {R(0) - x.im, R(0) + x.re}; }
template <class R> Cx<R> timesMinusI(Cx<R> x) { return {R(0) + x.im, R(0) - x.re}; }
template <class R> Cx<R> negate(Cx<R> x) { return {R(0) - x.re, R(0) - x.im}; }
// w x c with w the left operand: the imaginary part's products rounded
// first, the real part's taken in one fused multiply-subtract or -add.
template <class R> Cx<R> times(Cx<R> w, Cx<R> c) {
  const R tre = w.im * c.im, tim = w.im * c.re;
  return {std::fma(w.re, c.re, -tre), std::fma(w.re, c.im, tim)};
}

// One term of a projection or reconstruction row: sign and factor i of the
// partner component.
struct Term {
  int partner, sign, im;
};
// Projection: h0 = s0 (term) s_partner, h1 = s1 (term) s_partner.
const Term kProj[8][2] = {{{3, +1, 1}, {2, +1, 1}}, {{3, -1, 0}, {2, +1, 0}},
                          {{2, +1, 1}, {3, -1, 1}}, {{2, +1, 0}, {3, +1, 0}},
                          {{3, -1, 1}, {2, -1, 1}}, {{3, +1, 0}, {2, -1, 0}},
                          {{2, -1, 1}, {3, +1, 1}}, {{2, -1, 0}, {3, -1, 0}}};
// Reconstruction: A2 and A3 receive the terms of u_partner.
const Term kRecon[8][2] = {{{1, -1, 1}, {0, -1, 1}}, {{1, +1, 0}, {0, -1, 0}},
                           {{0, -1, 1}, {1, +1, 1}}, {{0, +1, 0}, {1, +1, 0}},
                           {{1, +1, 1}, {0, +1, 1}}, {{1, -1, 0}, {0, +1, 0}},
                           {{0, +1, 1}, {1, -1, 1}}, {{0, -1, 0}, {1, -1, 0}}};

template <class R> Cx<R> accumulate(Cx<R> a, Term t, Cx<R> x) {
  const Cx<R> y = t.im ? timesI(x) : x;
  return t.sign > 0 ? add(a, y) : sub(a, y);
}
template <class R> Cx<R> assign(Term t, Cx<R> x) {
  if (t.im) return t.sign > 0 ? timesI(x) : timesMinusI(x);
  return t.sign > 0 ? x : negate(x);
}

// ---- lanes of site objects as scalar complex numbers -----------------------

template <class T> using RealOfT = typename TesselTest::ScalarOf<T>::value_type;

template <class T> Cx<RealOfT<T>> get(const T &obj, int word, int l) {
  const auto z = wordLane(obj, word, l);
  return {z.real(), z.imag()};
}
template <class T> void put(T &obj, int word, int l, Cx<RealOfT<T>> z) {
  setWordLane(obj, word, l, TesselTest::ScalarOf<T>(z.re, z.im));
}

template <class R> bool sameBits(R a, R b) { return std::memcmp(&a, &b, sizeof(R)) == 0; }

template <class R> std::string show(Cx<R> z) {
  auto one = [](R x) {
    return (x == 0 && std::signbit(x)) ? std::string("-0") : std::to_string(x);
  };
  return "(" + one(z.re) + ", " + one(z.im) + ")";
}

template <class R> void expectSame(Cx<R> got, Cx<R> want, const std::string &what) {
  EXPECT_TRUE(sameBits(got.re, want.re) && sameBits(got.im, want.im))
      << what << ": " << show(got) << ", wanted " << show(want);
}

// Every part from {+0, -0, 1, -1}: digit d of a counter in base 4.
template <class R> R digitValue(unsigned n, int d) {
  const R v[4] = {R(0), -R(0), R(1), R(-1)};
  return v[(n >> (2 * d)) & 3];
}

template <class V> class SignedZeros : public ::testing::Test {};
typedef ::testing::Types<vComplexD, vComplexF> VectorTypes;
TYPED_TEST_SUITE(SignedZeros, VectorTypes);

} // namespace

// Every sign pattern of the four spin components (4^8 of them, one per lane
// and colour), every index, through spProj and through the compressor.
TYPED_TEST(SignedZeros, ProjectionFollowsTheExactForms) {
  typedef iSiteSpinor<TypeParam> Spinor;
  typedef iSiteHalfSpinor<TypeParam> Half;
  typedef RealOfT<TypeParam> R;
  constexpr int Nsimd = TypeParam::Nsimd();
  const unsigned patterns = 1u << 16;
  for (int k = 0; k < 8; k++) {
    WilsonCompressor<Half, Spinor> comp(1); // dag 1: point k projects with index k
    comp.SelectPoint(k);
    for (unsigned first = 0; first < patterns; first += 3 * Nsimd) {
      Spinor s;
      for (int c = 0; c < 3; c++)
        for (int l = 0; l < Nsimd; l++) {
          const unsigned n = (first + c * Nsimd + l) % patterns;
          for (int sp = 0; sp < 4; sp++)
            put(s, 3 * sp + c, l, Cx<R>{digitValue<R>(n, 2 * sp), digitValue<R>(n, 2 * sp + 1)});
        }
      Half h;
      ASSERT_TRUE(spProjSelect(k, h, s));
      const Half hc = comp(s);
      for (int c = 0; c < 3; c++)
        for (int l = 0; l < Nsimd; l++)
          for (int j = 0; j < 2; j++) {
            const Term t = kProj[k][j];
            const Cx<R> want = accumulate(get(s, 3 * j + c, l), t, get(s, 3 * t.partner + c, l));
            const std::string what = "k " + std::to_string(k) + " h" + std::to_string(j) +
                                     " of pattern " + std::to_string(first + c * Nsimd + l);
            expectSame(get(h, 3 * j + c, l), want, "spProj " + what);
            expectSame(get(hc, 3 * j + c, l), want, "compressor " + what);
          }
      if (this->HasFailure()) return;
    }
  }
}

// Assigned reconstruction for every sign pattern of u (4^4), and accumulated
// reconstruction for every pattern of one accumulator value a (in all four
// spins) against u (4^6), every index.
TYPED_TEST(SignedZeros, ReconstructionFollowsTheExactForms) {
  typedef iSiteSpinor<TypeParam> Spinor;
  typedef iSiteHalfSpinor<TypeParam> Half;
  typedef RealOfT<TypeParam> R;
  constexpr int Nsimd = TypeParam::Nsimd();
  for (bool accumulated : {false, true}) {
    const unsigned patterns = accumulated ? 1u << 12 : 1u << 8;
    for (int k = 0; k < 8; k++)
      for (unsigned first = 0; first < patterns; first += 3 * Nsimd) {
        Half u;
        Spinor A, before;
        for (int c = 0; c < 3; c++)
          for (int l = 0; l < Nsimd; l++) {
            const unsigned n = (first + c * Nsimd + l) % patterns;
            for (int h = 0; h < 2; h++)
              put(u, 3 * h + c, l, Cx<R>{digitValue<R>(n, 2 * h), digitValue<R>(n, 2 * h + 1)});
            for (int s = 0; s < 4; s++)
              put(before, 3 * s + c, l, Cx<R>{digitValue<R>(n, 4), digitValue<R>(n, 5)});
          }
        A = before;
        ASSERT_TRUE(accumulated ? spReconAccumSelect(k, A, u) : spReconAssignSelect(k, A, u));
        for (int c = 0; c < 3; c++)
          for (int l = 0; l < Nsimd; l++)
            for (int s = 0; s < 4; s++) {
              const Term t = s < 2 ? Term{s, +1, 0} : kRecon[k][s - 2];
              const Cx<R> x = get(u, 3 * t.partner + c, l);
              const Cx<R> want =
                  accumulated ? accumulate(get(before, 3 * s + c, l), t, x) : assign(t, x);
              const Cx<R> got = get(A, 3 * s + c, l);
              const std::string what = std::string(accumulated ? "accumulated" : "assigned") +
                                       " k " + std::to_string(k) + " spin " + std::to_string(s);
              expectSame(got, want, what);
              // The rule itself: a term other than +u gives no -0 on its own.
              if (!accumulated && s >= 2 && (t.im || t.sign < 0)) {
                EXPECT_FALSE(got.re == 0 && std::signbit(got.re)) << what;
                EXPECT_FALSE(got.im == 0 && std::signbit(got.im)) << what;
              }
            }
        if (this->HasFailure()) return;
      }
  }
}

// ---- the kernels ------------------------------------------------------------

namespace {

template <class Impl> class SignedZeroKernels : public ::testing::Test {
protected:
  typedef typename Impl::FermionField FermionField;
  typedef typename Impl::DoubledGaugeField DoubledGaugeField;
  typedef typename Impl::StencilImpl StencilImpl;
  typedef typename WilsonKernels<Impl>::HaloBuffer HaloBuffer;
  typedef typename Impl::SiteSpinor Spinor;
  typedef RealOfT<Spinor> R;
  static constexpr int Nsimd = Spinor::Nsimd();

  // A 4^4 table whose entries alternate between local neighbours (unpermuted:
  // lane l reads lane l) and halo elements; sources, halo and links of +0,
  // -0 and small exact numbers.
  SignedZeroKernels()
      : grid(SpaceTimeTessel::makeFourDimTessel({4, 4, 4, 4}, TesselTest::DefaultSimd(Nsimd),
                                                {1, 1, 1, 1})),
        st(grid.get(), 8, Even, {0, 1, 2, 3, 0, 1, 2, 3}, {1, 1, 1, 1, -1, -1, -1, -1}),
        U(grid.get()), in(grid.get()) {
    for (int p = 0; p < 8; p++) st._point_permute_type[p] = WilsonHandPermuteType[p % 4];
    int halo = 0;
    for (int s = 0; s < grid->oSites(); s++)
      for (int p = 0; p < 8; p++) {
        StencilEntry &e = st._neighbours[p + 8 * s];
        e._nbr_permute = 0;
        if ((s + p) % 3 == 0) {
          e._nbr_is_local = 0;
          e._nbr_offset = halo++;
        }
      }
    st.SummariseSlices();
    buf.resize(halo);
  }

  // Mixed: sources and halo of +0, -0 and small exact numbers (half of the
  // sites zeros throughout), links of +0, -0, 1 and -1. Zero chains: zero
  // sources and halo, every link element -1 + 0i, so that every product of
  // a leg is -0 + 0i and the sign of each step of the legs' sum reaches the
  // result.
  void refill(bool zeroChains) {
    std::mt19937_64 rng(5);
    const R source[] = {R(0), -R(0), R(1), R(-1), R(0.5)};
    const R links[] = {R(0), -R(0), R(1), R(-1)};
    for (auto &site : in._odata) fill(site, rng, source, zeroChains ? 1 : rng() % 2 ? 2 : 5);
    for (auto &site : buf) fill(site, rng, source, zeroChains ? 1 : rng() % 2 ? 2 : 5);
    for (auto &site : U._odata) {
      fill(site, rng, links, 4);
      if (!zeroChains) continue;
      R *w = reinterpret_cast<R *>(&site);
      for (std::size_t i = 0; i < sizeof(site) / sizeof(R); i += 2) w[i] = R(-1), w[i + 1] = R(0);
    }
  }

  template <class obj> static void fill(obj &o, std::mt19937_64 &rng, const R *values, int n) {
    R *w = reinterpret_cast<R *>(&o);
    for (std::size_t i = 0; i < sizeof(obj) / sizeof(R); i++) w[i] = values[rng() % n];
  }

  // Lane l, colour c of the half spinor chi of point p at site sF, projected
  // with index k, multiplied by link p of site sU.
  void leg(int sF, int sU, int p, int k, int l, Cx<R> u[2][3]) const {
    const StencilEntry &e = st._neighbours[p + 8 * sF];
    Cx<R> chi[2][3];
    for (int h = 0; h < 2; h++)
      for (int c = 0; c < 3; c++) {
        if (e._nbr_is_local) {
          const Spinor &s = in._odata[e._nbr_offset];
          const Term t = kProj[k][h];
          chi[h][c] = accumulate(get(s, 3 * h + c, l), t, get(s, 3 * t.partner + c, l));
        } else {
          chi[h][c] = get(buf[e._nbr_offset], 3 * h + c, l);
        }
      }
    const auto &W = U._odata[sU];
    for (int h = 0; h < 2; h++)
      for (int r = 0; r < 3; r++) {
        auto w = [&](int j) { return get(W, 9 * p + 3 * r + j, l); };
        u[h][r] = add(add(times(w(0), chi[h][0]), times(w(1), chi[h][1])), times(w(2), chi[h][2]));
      }
  }

  // The site as the legs (point, index) give it, the first assigned and the
  // others added in turn.
  Spinor model(int sF, int sU, const std::vector<std::pair<int, int>> &legs) const {
    Spinor A;
    for (int l = 0; l < Nsimd; l++) {
      Cx<R> acc[4][3];
      for (std::size_t i = 0; i < legs.size(); i++) {
        Cx<R> u[2][3];
        leg(sF, sU, legs[i].first, legs[i].second, l, u);
        for (int s = 0; s < 4; s++) {
          const Term t = s < 2 ? Term{s, +1, 0} : kRecon[legs[i].second][s - 2];
          for (int c = 0; c < 3; c++)
            acc[s][c] =
                i == 0 ? assign(t, u[t.partner][c]) : accumulate(acc[s][c], t, u[t.partner][c]);
        }
      }
      for (int s = 0; s < 4; s++)
        for (int c = 0; c < 3; c++) put(A, 3 * s + c, l, acc[s][c]);
    }
    return A;
  }

  void expectSite(const Spinor &got, const Spinor &want, const std::string &what) const {
    for (int w = 0; w < 12; w++)
      for (int l = 0; l < Nsimd; l++)
        expectSame(get(got, w, l), get(want, w, l),
                   what + " word " + std::to_string(w) + " lane " + std::to_string(l));
  }

  int linkSite(int sF) const { return (sF + 5) % grid->oSites(); }

  std::unique_ptr<TesselCartesian> grid;
  StencilImpl st;
  DoubledGaugeField U;
  FermionField in;
  HaloBuffer buf;
  Testing::KernelHarness<Impl> kernels;
};

typedef ::testing::Types<WilsonImpl<vComplexF, Nc>, WilsonImpl<vComplexD, Nc>> Policies;
TYPED_TEST_SUITE(SignedZeroKernels, Policies);

std::vector<std::pair<int, int>> legOrder(bool pointOrder, bool dag) {
  std::vector<std::pair<int, int>> legs;
  for (int i = 0; i < 8; i++) {
    // The generic forward kernel runs the indices in order, so the points
    // 4..7 first; the hand-unrolled ones run the points in order.
    const int p = (pointOrder || dag) ? i : (i + 4) % 8;
    legs.push_back({p, dag ? p : (p + 4) % 8});
  }
  return legs;
}

} // namespace

TYPED_TEST(SignedZeroKernels, SiteKernelsFollowTheExactForms) {
  typedef WilsonKernels<TypeParam> K;
  typedef void (K::*Site)(
      typename TestFixture::StencilImpl &, typename TestFixture::DoubledGaugeField &,
      typename TestFixture::HaloBuffer &, int, int, const typename TestFixture::FermionField &,
      typename TestFixture::FermionField &);
  struct Case {
    const char *name;
    Site kernel;
    bool pointOrder, dag;
  } cases[] = {
      {"generic forward", &K::DiracOptGenericDhopSite, false, false},
      {"generic adjoint", &K::DiracOptGenericDhopSiteDag, false, true},
      {"hand forward", &K::DiracOptHandDhopSite, true, false},
      {"hand adjoint", &K::DiracOptHandDhopSiteDag, true, true},
  };
  for (bool zeroChains : {false, true})
    for (const Case &c : cases) {
      SCOPED_TRACE(zeroChains ? "zero chains" : "mixed data");
      this->refill(zeroChains);
      typename TestFixture::FermionField out(this->grid.get());
      const auto legs = legOrder(c.pointOrder, c.dag);
      for (int sF = 0; sF < this->grid->oSites(); sF++) {
        (this->kernels.*c.kernel)(this->st, this->U, this->buf, sF, this->linkSite(sF), this->in,
                                  out);
        this->expectSite(out._odata[sF], this->model(sF, this->linkSite(sF), legs),
                         std::string(c.name) + " site " + std::to_string(sF));
        if (this->HasFailure()) return;
      }
    }
}

// The one-leg kernel assigns its leg, for every pairing of point and index.
TYPED_TEST(SignedZeroKernels, OneLegKernelFollowsTheExactForms) {
  this->refill(false);
  for (int p = 0; p < 8; p++)
    for (int k = 0; k < 8; k++) {
      typename TestFixture::FermionField out(this->grid.get());
      for (int sF = 0; sF < this->grid->oSites(); sF++) {
        const int sU = this->linkSite(sF);
        this->kernels.DiracOptDhopDir(this->st, this->U, this->buf, sF, sU, this->in, out, p, k);
        this->expectSite(out._odata[sF], this->model(sF, sU, {{p, k}}),
                         "point " + std::to_string(p) + " index " + std::to_string(k) + " site " +
                             std::to_string(sF));
        if (this->HasFailure()) return;
      }
    }
}
