// Site kernels on a synthetic stencil: the table of a real 4^4 layout with its
// entries rewritten so that one site mixes local, lane-permuted and halo legs
// (some halo entries carry a permute flag, which must be ignored), a
// hand-filled halo buffer, random links and source, and outputs pre-filled
// with NaN. The permute types are the fixed ones of the hand-unrolled
// kernels, so all kernel forms must agree where their leg order does.
#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "WilsonKernelsTesting.h"
#include "qcd/utils/SpaceTimeTessel.h"
#include "support/DomainWallLayouts.h"

namespace Tessel {
namespace QCD {
namespace {

using namespace Testing;

template <class Impl> class SyntheticKernels : public ::testing::Test {
protected:
  typedef typename Impl::FermionField FermionField;
  typedef typename Impl::DoubledGaugeField DoubledGaugeField;
  typedef typename Impl::StencilImpl StencilImpl;
  typedef typename WilsonKernels<Impl>::HaloBuffer HaloBuffer;
  typedef WilsonKernels<Impl> Kernels;

  static constexpr int Nsimd = Impl::SiteSpinor::Nsimd();

  SyntheticKernels()
      : grid(SpaceTimeTessel::makeFourDimTessel({4, 4, 4, 4}, TesselTest::DefaultSimd(Nsimd),
                                                {1, 1, 1, 1})),
        st(grid.get(), 8, Even, {0, 1, 2, 3, 0, 1, 2, 3}, {1, 1, 1, 1, -1, -1, -1, -1}),
        U(grid.get()), in(grid.get()) {
    for (int p = 0; p < 8; p++) st._point_permute_type[p] = WilsonHandPermuteType[p % 4];
    fillRandomHalo(buf, cycleLegKinds(st, osites()), 7);
    fillRandom(U, 11);
    fillRandom(in, 13);
  }

  int osites() const { return grid->oSites(); }
  // Link site of output site sF: deliberately not sF itself.
  int linkSite(int sF) const { return (sF + 1) % osites(); }

  FermionField nanField() {
    FermionField f(grid.get());
    fillNaN(f);
    return f;
  }

  // legs[p] = the one-leg kernel of point p with index k(p) at every site.
  std::vector<FermionField> oneLegs(bool dag) {
    std::vector<FermionField> legs;
    for (int p = 0; p < 8; p++) {
      legs.push_back(nanField());
      const int k = dag ? p : (p + 4) % 8;
      for (int sF = 0; sF < osites(); sF++)
        kernels.DiracOptDhopDir(st, U, buf, sF, linkSite(sF), in, legs[p], p, k);
    }
    return legs;
  }

  typedef void (Kernels::*SiteKernel)(StencilImpl &, DoubledGaugeField &, HaloBuffer &, int, int,
                                      const FermionField &, FermionField &);
  FermionField everySite(SiteKernel kernel) {
    FermionField out = nanField();
    for (int sF = 0; sF < osites(); sF++) (kernels.*kernel)(st, U, buf, sF, linkSite(sF), in, out);
    return out;
  }

  // The one-leg results at every site summed in the given point order, the
  // first one taken as it is, compared bit for bit with out.
  void expectSumOfLegs(const FermionField &out, const std::vector<FermionField> &legs,
                       const std::vector<int> &order) {
    for (int sF = 0; sF < osites(); sF++) {
      auto sum = legs[order[0]]._odata[sF];
      for (int i = 1; i < 8; i++) sum = sum + legs[order[i]]._odata[sF];
      ASSERT_TRUE(sameBits(sum, out._odata[sF])) << "site " << sF;
    }
  }

  std::unique_ptr<TesselCartesian> grid;
  StencilImpl st;
  DoubledGaugeField U;
  FermionField in;
  HaloBuffer buf;
  KernelHarness<Impl> kernels;
};

typedef ::testing::Types<WilsonImpl<vComplexF, Nc>, WilsonImpl<vComplexD, Nc>> Policies;
TYPED_TEST_SUITE(SyntheticKernels, Policies);

TYPED_TEST(SyntheticKernels, GenericKernelsAreTheirLegsInLegOrder) {
  typedef WilsonKernels<TypeParam> K;
  this->expectSumOfLegs(this->everySite(&K::DiracOptGenericDhopSite), this->oneLegs(false),
                        {4, 5, 6, 7, 0, 1, 2, 3});
  this->expectSumOfLegs(this->everySite(&K::DiracOptGenericDhopSiteDag), this->oneLegs(true),
                        {0, 1, 2, 3, 4, 5, 6, 7});
}

TYPED_TEST(SyntheticKernels, HandForwardIsItsLegsInPointOrder) {
  typedef WilsonKernels<TypeParam> K;
  this->expectSumOfLegs(this->everySite(&K::DiracOptHandDhopSite), this->oneLegs(false),
                        {0, 1, 2, 3, 4, 5, 6, 7});
}

TYPED_TEST(SyntheticKernels, HandAdjointIsGenericAdjointBitForBit) {
  typedef WilsonKernels<TypeParam> K;
  auto hand = this->everySite(&K::DiracOptHandDhopSiteDag);
  auto generic = this->everySite(&K::DiracOptGenericDhopSiteDag);
  for (int sF = 0; sF < this->osites(); sF++)
    ASSERT_TRUE(sameBits(hand._odata[sF], generic._odata[sF])) << "site " << sF;
}

TYPED_TEST(SyntheticKernels, OneLegReplacesTheWholeSite) {
  auto out = this->nanField();
  // Point 2 with index 3 first, then point 5 with index 0 over it.
  this->kernels.DiracOptDhopDir(this->st, this->U, this->buf, 6, 1, this->in, out, 2, 3);
  this->kernels.DiracOptDhopDir(this->st, this->U, this->buf, 6, 1, this->in, out, 5, 0);
  auto once = this->nanField();
  this->kernels.DiracOptDhopDir(this->st, this->U, this->buf, 6, 1, this->in, once, 5, 0);
  EXPECT_TRUE(sameBits(out._odata[6], once._odata[6]));
  for (int s = 0; s < this->osites(); s++) {
    if (s != 6) {
      EXPECT_TRUE(isAllNaN(out._odata[s])) << "site " << s;
    }
  }
}

// Which kernel a site-loop call must have run, by switches and direction.
struct LoopCase {
  const char *name;
  int asmOpt, handOpt, dag;
  bool hand; // expected kernel: hand-unrolled (else generic) of the direction
};

// Two sites equal up to rounding: relative squared difference within
// reorderTolerance, and no NaN left in the first.
template <class obj> bool closeSites(const obj &a, const obj &b) {
  double d = 0, n = 0;
  addSquares(a, b, d, n);
  return d <= reorderTolerance<obj>() * n;
}

const LoopCase loopCases[] = {
    {"forward generic", 0, 0, 0, false},        {"forward hand", 0, 1, 0, true},
    {"forward optimised", 1, 0, 0, false},      {"forward optimised over hand", 1, 1, 0, false},
    {"adjoint generic", 0, 0, 1, false},        {"adjoint hand", 0, 1, 1, true},
    {"adjoint ignores AsmOpt", 1, 0, 1, false}, {"adjoint hand, AsmOpt set", 1, 1, 1, true},
};

TYPED_TEST(SyntheticKernels, SiteLoopsWriteTheirSitesWithTheChosenKernel) {
  typedef WilsonKernels<TypeParam> K;
  const int sF = 10, sU = 4, Ls = 3, Nsite = 2;
  for (const LoopCase &c : loopCases) {
    SCOPED_TRACE(c.name);
    auto out = this->nanField();
    {
      KernelSwitches sw(c.asmOpt, c.handOpt);
      if (c.dag)
        this->kernels.DiracOptDhopSiteDag(this->st, this->U, this->buf, sF, sU, Ls, Nsite, this->in,
                                          out);
      else
        this->kernels.DiracOptDhopSite(this->st, this->U, this->buf, sF, sU, Ls, Nsite, this->in,
                                       out);
    }
    typename TestFixture::SiteKernel kernel =
        c.dag ? (c.hand ? &K::DiracOptHandDhopSiteDag : &K::DiracOptGenericDhopSiteDag)
              : (c.hand ? &K::DiracOptHandDhopSite : &K::DiracOptGenericDhopSite);
    auto ref = this->nanField();
    for (int n = 0; n < Nsite; n++)
      for (int s = 0; s < Ls; s++)
        (this->kernels.*kernel)(this->st, this->U, this->buf, sF + n * Ls + s, sU + n, this->in,
                                ref);
    for (int o = 0; o < this->osites(); o++) {
      if (o >= sF && o < sF + Nsite * Ls) {
        // The optimised entry sums in its own order: equal up to rounding.
        if (c.asmOpt && !c.dag)
          EXPECT_TRUE(closeSites(out._odata[o], ref._odata[o])) << "site " << o;
        else
          EXPECT_TRUE(sameBits(out._odata[o], ref._odata[o])) << "site " << o;
      } else {
        EXPECT_TRUE(isAllNaN(out._odata[o])) << "site " << o;
      }
    }
  }
}

TYPED_TEST(SyntheticKernels, NonPositiveCountsWriteNothing) {
  const int counts[][2] = {{0, 3}, {2, 0}, {-1, 3}, {2, -1}};
  for (int asmOpt = 0; asmOpt < 2; asmOpt++)
    for (auto &c : counts) {
      SCOPED_TRACE(testing::Message()
                   << "AsmOpt " << asmOpt << " Nsite " << c[0] << " Ls " << c[1]);
      auto out = this->nanField();
      KernelSwitches sw(asmOpt, 1);
      this->kernels.DiracOptDhopSite(this->st, this->U, this->buf, 4, 2, c[1], c[0], this->in, out);
      this->kernels.DiracOptDhopSiteDag(this->st, this->U, this->buf, 4, 2, c[1], c[0], this->in,
                                        out);
      this->kernels.DiracOptAsmDhopSite(this->st, this->U, this->buf, 4, 2, c[1], c[0], this->in,
                                        out);
      for (int o = 0; o < this->osites(); o++) ASSERT_TRUE(isAllNaN(out._odata[o])) << "site " << o;
    }
}

TYPED_TEST(SyntheticKernels, OptimisedEntryAgreesWithTheGenericKernel) {
  // The whole field in one call: Nsite = osites / Ls four-dimensional sites.
  const int Ls = 4, Nsite = this->osites() / Ls;
  auto out = this->nanField();
  {
    KernelSwitches sw(1, 0);
    this->kernels.DiracOptAsmDhopSite(this->st, this->U, this->buf, 0, 0, Ls, Nsite, this->in, out);
  }
  auto ref = this->nanField();
  for (int sF = 0; sF < this->osites(); sF++)
    this->kernels.DiracOptGenericDhopSite(this->st, this->U, this->buf, sF, sF / Ls, this->in, ref);
  for (int sF = 0; sF < this->osites(); sF++)
    ASSERT_TRUE(closeSites(out._odata[sF], ref._odata[sF])) << "site " << sF;
}

TYPED_TEST(SyntheticKernels, ConstructorCopiesTheParameterRecord) {
  WilsonImplParams p;
  p.reserved_flag = true;
  KernelHarness<TypeParam> kernels(p);
  EXPECT_TRUE(kernels.Params.reserved_flag);
  EXPECT_FALSE(this->kernels.Params.reserved_flag);
}

typedef SyntheticKernels<WilsonImpl<vComplexD, Nc>> SyntheticKernelsDeathTest;

TEST_F(SyntheticKernelsDeathTest, OneLegRefusesIndicesWithoutTables) {
  auto out = nanField();
  const int bad[][2] = {{0, 8}, {0, -1}, {8, 0}, {-1, 4}}; // {dirdisp, projIndex}
  for (auto &b : bad)
    EXPECT_DEATH(kernels.DiracOptDhopDir(st, U, buf, 0, 0, in, out, b[0], b[1]), "Assertion")
        << "dirdisp " << b[0] << " projIndex " << b[1];
}

} // namespace
} // namespace QCD
} // namespace Tessel
