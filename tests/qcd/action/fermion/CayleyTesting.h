// CayleyTesting.h - the operator set-up shared by the tests of the Cayley-form
// operator.
//
// Provides (namespace TesselTest):
//   TestCayley<Impl>     the Cayley layer made concrete, for setting
//                        coefficients by hand.
//   CayleySetup<Impl>(Ls, gaugeSeed, params)
//       4^4 layouts with the default lanes and fifth dimension Ls, random
//       links U (RandomFill with gaugeSeed) and a TestCayley operator op on
//       them: mass 0.13, M5 1.7, the given parameter record, and the
//       Zolotarev coefficients of (0.1, Ls) with scale 1.9, b 1.4 and c 0.6.
//       Random fermion fields Full(seed) and Half(seed, cb) as in
//       DomainWallFields.
//     ExpectEvenOddPartsOfM(psi, squaredTolerance)
//       M = Mooee + Meooe: for each parity cb, the cb part of M psi is Mooee
//       of psi's cb part plus Meooe of its other part, to |a-b|^2/|b|^2 below
//       squaredTolerance.
#pragma once

#include <gtest/gtest.h>

#include <memory>

#include "algorithms/approx/Zolotarev.h"
#include "lattice/Lattice_transfer.h"
#include "qcd/action/fermion/CayleyFermion5D.h"
#include "support/DomainWallLayouts.h"

namespace TesselTest {

template <class Impl> struct TestCayley : Tessel::QCD::CayleyFermion5D<Impl> {
  using Tessel::QCD::CayleyFermion5D<Impl>::CayleyFermion5D;
  void Instantiatable(void) override {}
};

template <class Impl> struct CayleySetup : DomainWallFields<typename Impl::FermionField> {
  typedef typename Impl::FermionField FermionField;
  typedef typename Impl::GaugeField GaugeField;
  using DomainWallFields<FermionField>::L;
  GaugeField U;
  std::unique_ptr<TestCayley<Impl>> op;

  CayleySetup(int Ls, unsigned gaugeSeed, const typename Impl::ImplParams &params)
      : DomainWallFields<FermionField>({4, 4, 4, 4}, DefaultSimd(Impl::Simd::Nsimd()), Ls),
        U(L.grid4.get()) {
    RandomFill(U, gaugeSeed);
    op.reset(new TestCayley<Impl>(U, *L.grid5, *L.rb5, *L.grid4, *L.rb4, 0.13, 1.7, params));
    Tessel::Approx::zolotarev_data *z = Tessel::Approx::zolotarev(0.1, Ls, 0);
    op->SetCoefficientsZolotarev(1.9, z, 1.4, 0.6);
    Tessel::Approx::zolotarev_free(z);
  }

  void ExpectEvenOddPartsOfM(const FermionField &psi, double squaredTolerance) {
    FermionField Mpsi(L.grid5.get());
    op->M(psi, Mpsi);
    for (int cb : {Tessel::Even, Tessel::Odd}) {
      FermionField same(L.rb5.get()), other(L.rb5.get()), part(L.rb5.get());
      FermionField diag(L.rb5.get()), off(L.rb5.get()), sum(L.rb5.get());
      pickCheckerboard(cb, same, psi);
      pickCheckerboard(1 - cb, other, psi);
      pickCheckerboard(cb, part, Mpsi);
      op->Mooee(same, diag);
      op->Meooe(other, off);
      sum = diag + off;
      EXPECT_LT(RelativeDifference(sum, part), squaredTolerance) << "parity " << cb;
    }
  }
};

} // namespace TesselTest
