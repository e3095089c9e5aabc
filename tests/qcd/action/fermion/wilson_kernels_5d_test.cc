// Kernels of the fifth-dimension-vectorised policy against the plain-Wilson
// kernels of the same precision, on one synthetic stencil: the table of a
// real 4^4 layout rewritten so that the sites mix local, lane-permuted and
// halo legs (halo entries with a permute flag too), with permute types that
// include lane rotations. The plain kernels get links whose every lane holds
// the vectorised policy's plain complex link element; every kernel form must
// then give the same bits. Outputs start as NaN.
#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "WilsonKernelsTesting.h"
#include "qcd/action/fermion/WilsonKernels5D.h"
#include "qcd/utils/SpaceTimeTessel.h"
#include "support/DomainWallLayouts.h"
#include "support/StencilTesting.h"

namespace Tessel {
namespace QCD {
namespace {

using namespace Testing;

template <class S> class VectorisedKernels : public ::testing::Test {
protected:
  typedef DomainWallRedBlack5dImpl<S, Nc> Impl;
  typedef WilsonImpl<S, Nc> Plain;
  typedef WilsonKernels<Impl> Kernels;
  typedef WilsonKernels<Plain> PlainKernels;
  typedef typename Impl::FermionField FermionField;
  typedef typename Impl::StencilImpl StencilImpl;
  typedef typename Kernels::HaloBuffer HaloBuffer;

  VectorisedKernels()
      : grid(SpaceTimeTessel::makeFourDimTessel({4, 4, 4, 4}, TesselTest::DefaultSimd(S::Nsimd()),
                                                {1, 1, 1, 1})),
        linkGrid(SpaceTimeTessel::makeFourDimDWFTessel({4, 4, 4, 4}, {1, 1, 1, 1})),
        st(grid.get(), 8, Even, {0, 1, 2, 3, 0, 1, 2, 3}, {1, 1, 1, 1, -1, -1, -1, -1}),
        U(linkGrid.get()), Uplain(grid.get()), in(grid.get()) {
    // Block exchanges and lane rotations (by the entry's slice, 1).
    const int types[8] = {RotateBit, 2, 1, 0, 3, RotateBit, 0, 1};
    for (int p = 0; p < 8; p++) st._point_permute_type[p] = types[p];
    fillRandomHalo(buf, cycleLegKinds(st, osites()), 17);
    fillRandom(U, 19);
    fillRandom(in, 23);
    // The same links in every lane.
    for (int sU = 0; sU < osites(); sU++)
      TesselTest::spreadOverLanes(Uplain._odata[sU], U._odata[sU]);
  }

  int osites() const { return grid->oSites(); }
  int linkSite(int sF) const { return (sF + 1) % osites(); }

  FermionField nanField() {
    FermionField f(grid.get());
    fillNaN(f);
    return f;
  }

  typedef void (Kernels::*SiteKernel)(StencilImpl &, typename Impl::DoubledGaugeField &,
                                      HaloBuffer &, int, int, const FermionField &, FermionField &);
  typedef void (PlainKernels::*PlainSiteKernel)(StencilImpl &, typename Plain::DoubledGaugeField &,
                                                HaloBuffer &, int, int, const FermionField &,
                                                FermionField &);

  void expectSameAtEverySite(SiteKernel kernel, PlainSiteKernel plainKernel) {
    FermionField out = nanField(), ref = nanField();
    for (int sF = 0; sF < osites(); sF++) {
      (kernels.*kernel)(st, U, buf, sF, linkSite(sF), in, out);
      (plain.*plainKernel)(st, Uplain, buf, sF, linkSite(sF), in, ref);
    }
    for (int sF = 0; sF < osites(); sF++)
      ASSERT_TRUE(sameBits(out._odata[sF], ref._odata[sF])) << "site " << sF;
  }

  std::unique_ptr<TesselCartesian> grid, linkGrid;
  StencilImpl st;
  typename Impl::DoubledGaugeField U;
  typename Plain::DoubledGaugeField Uplain;
  FermionField in;
  HaloBuffer buf;
  KernelHarness<Impl> kernels;
  KernelHarness<Plain> plain;
};

typedef ::testing::Types<vComplexF, vComplexD> Precisions;
TYPED_TEST_SUITE(VectorisedKernels, Precisions);

TYPED_TEST(VectorisedKernels, SiteKernelsArePlainKernelsWithLinksInEveryLane) {
  typedef typename TestFixture::Kernels K;
  typedef typename TestFixture::PlainKernels P;
  {
    SCOPED_TRACE("generic forward");
    this->expectSameAtEverySite(&K::DiracOptGenericDhopSite, &P::DiracOptGenericDhopSite);
  }
  {
    SCOPED_TRACE("generic adjoint");
    this->expectSameAtEverySite(&K::DiracOptGenericDhopSiteDag, &P::DiracOptGenericDhopSiteDag);
  }
  {
    SCOPED_TRACE("hand-unrolled forward");
    this->expectSameAtEverySite(&K::DiracOptHandDhopSite, &P::DiracOptHandDhopSite);
  }
  {
    SCOPED_TRACE("hand-unrolled adjoint");
    this->expectSameAtEverySite(&K::DiracOptHandDhopSiteDag, &P::DiracOptHandDhopSiteDag);
  }
}

// Every pair of point and projection index, at every site.
TYPED_TEST(VectorisedKernels, OneLegIsThePlainOneLegWithLinksInEveryLane) {
  for (int p = 0; p < 8; p++)
    for (int k = 0; k < 8; k++) {
      auto out = this->nanField(), ref = this->nanField();
      for (int sF = 0; sF < this->osites(); sF++) {
        const int sU = this->linkSite(sF);
        this->kernels.DiracOptDhopDir(this->st, this->U, this->buf, sF, sU, this->in, out, p, k);
        this->plain.DiracOptDhopDir(this->st, this->Uplain, this->buf, sF, sU, this->in, ref, p, k);
      }
      for (int sF = 0; sF < this->osites(); sF++)
        ASSERT_TRUE(sameBits(out._odata[sF], ref._odata[sF]))
            << "point " << p << " index " << k << " site " << sF;
    }
}

// The site loops pick the kernel by the switches; the optimised entry of this
// policy is the generic forward kernel. Other output sites stay NaN. (The
// loops take the hand-unrolled kernels only where the stencil's permute types
// are the fixed ones those kernels assume.)
TYPED_TEST(VectorisedKernels, SiteLoopsAndOptimisedEntry) {
  typedef typename TestFixture::Kernels K;
  for (int p = 0; p < 8; p++) this->st._point_permute_type[p] = WilsonHandPermuteType[p % 4];
  struct Case {
    const char *name;
    int asmOpt, handOpt, dag;
    typename TestFixture::SiteKernel kernel;
  };
  const Case cases[] = {
      {"forward generic", 0, 0, 0, &K::DiracOptGenericDhopSite},
      {"forward hand", 0, 1, 0, &K::DiracOptHandDhopSite},
      {"forward optimised over hand", 1, 1, 0, &K::DiracOptGenericDhopSite},
      {"adjoint hand, AsmOpt set", 1, 1, 1, &K::DiracOptHandDhopSiteDag},
      {"adjoint generic, AsmOpt set", 1, 0, 1, &K::DiracOptGenericDhopSiteDag},
  };
  const int sF = 10, sU = 4, Ls = 3, Nsite = 2;
  for (const Case &c : cases) {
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
    auto ref = this->nanField();
    for (int n = 0; n < Nsite; n++)
      for (int s = 0; s < Ls; s++)
        (this->kernels.*c.kernel)(this->st, this->U, this->buf, sF + n * Ls + s, sU + n, this->in,
                                  ref);
    for (int o = 0; o < this->osites(); o++) {
      if (o >= sF && o < sF + Nsite * Ls) {
        ASSERT_TRUE(sameBits(out._odata[o], ref._odata[o])) << "site " << o;
      } else {
        ASSERT_TRUE(isAllNaN(out._odata[o])) << "site " << o;
      }
    }
  }

  // Non-positive counts: nothing, through the loops and the entry alike.
  const int counts[][2] = {{0, 3}, {2, 0}, {-1, 3}, {2, -1}};
  for (int asmOpt = 0; asmOpt < 2; asmOpt++)
    for (auto &n : counts) {
      auto out = this->nanField();
      KernelSwitches sw(asmOpt, 1);
      this->kernels.DiracOptDhopSite(this->st, this->U, this->buf, 4, 2, n[1], n[0], this->in, out);
      this->kernels.DiracOptDhopSiteDag(this->st, this->U, this->buf, 4, 2, n[1], n[0], this->in,
                                        out);
      this->kernels.DiracOptAsmDhopSite(this->st, this->U, this->buf, 4, 2, n[1], n[0], this->in,
                                        out);
      for (int o = 0; o < this->osites(); o++)
        ASSERT_TRUE(isAllNaN(out._odata[o])) << "AsmOpt " << asmOpt << " site " << o;
    }
}

TYPED_TEST(VectorisedKernels, ConstructorCopiesTheParameterRecord) {
  WilsonImplParams p;
  p.reserved_flag = true;
  KernelHarness<typename TestFixture::Impl> kernels(p);
  EXPECT_TRUE(kernels.Params.reserved_flag);
  EXPECT_FALSE(this->kernels.Params.reserved_flag);
}

} // namespace
} // namespace QCD
} // namespace Tessel
