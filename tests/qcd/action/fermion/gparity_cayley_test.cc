// The Cayley-form operator over the two-flavour policy, both precisions, with
// twisted boundaries: MooeeInv and MooeeInvDag undo Mooee and MooeeDag,
// M and Meooe satisfy the adjoint identity with Mdag and MeooeDag, and the
// even/odd parts of M are Mooee plus Meooe.
#include <gtest/gtest.h>

#include <complex>
#include <vector>

#include "CayleyTesting.h"
#include "GparityTesting.h"
#include "lattice/Lattice_reduction.h"
#include "lattice/Lattice_transfer.h"
#include "qcd/action/fermion/WilsonKernelsGparity.h"

using namespace Tessel;
using namespace Tessel::QCD;
using TesselTest::RelativeDifference;
using TesselTest::RelativeGap;

namespace {

// Layouts, random links, twists in x and t, Zolotarev coefficients.
template <class Impl> struct Setup : TesselTest::CayleySetup<Impl> {
  explicit Setup(int Ls)
      : TesselTest::CayleySetup<Impl>(Ls, 71, TesselTest::TwistParams({1, 0, 0, 1})) {}
};

template <class Impl> class GparityCayley : public ::testing::Test {};
typedef ::testing::Types<TesselTest::GparityD, TesselTest::GparityF> Policies;
TYPED_TEST_SUITE(GparityCayley, Policies);

TYPED_TEST(GparityCayley, MooeeInvUndoesMooee) {
  typedef typename TypeParam::FermionField FermionField;
  const double tol = TesselTest::GparityPrecision<TypeParam>::squared;
  for (int Ls : {2, 5}) {
    Setup<TypeParam> S(Ls);
    auto &op = *S.op;
    for (int cb : {Even, Odd}) {
      const FermionField psi = S.Half(72 + cb, cb);
      FermionField inv(S.L.rb5.get()), back(S.L.rb5.get());
      op.MooeeInv(psi, inv);
      op.Mooee(inv, back);
      EXPECT_LT(RelativeDifference(back, psi), tol) << "Ls " << Ls << " parity " << cb;
      op.MooeeInvDag(psi, inv);
      op.MooeeDag(inv, back);
      EXPECT_LT(RelativeDifference(back, psi), tol) << "dag, Ls " << Ls << " parity " << cb;
    }
  }
}

TYPED_TEST(GparityCayley, AdjointsSatisfyTheInnerProductIdentity) {
  typedef typename TypeParam::FermionField FermionField;
  const double tol = TesselTest::GparityPrecision<TypeParam>::linear;
  Setup<TypeParam> S(4);
  auto &op = *S.op;
  const FermionField psi = S.Full(74), phi = S.Full(75);
  FermionField Mpsi(S.L.grid5.get()), Mdphi(S.L.grid5.get());
  op.M(psi, Mpsi);
  op.Mdag(phi, Mdphi);
  EXPECT_LT(RelativeGap(innerProduct(phi, Mpsi), std::conj(innerProduct(psi, Mdphi))), tol);

  const FermionField pe = S.Half(76, Even), qo = S.Half(77, Odd);
  FermionField Mpe(S.L.rb5.get()), Mdqo(S.L.rb5.get());
  op.Meooe(pe, Mpe);
  op.MeooeDag(qo, Mdqo);
  EXPECT_LT(RelativeGap(innerProduct(qo, Mpe), std::conj(innerProduct(pe, Mdqo))), tol);
}

TYPED_TEST(GparityCayley, EvenOddPartsOfMAreMooeePlusMeooe) {
  Setup<TypeParam> S(5);
  S.ExpectEvenOddPartsOfM(S.Full(78), TesselTest::GparityPrecision<TypeParam>::squared);
}

} // namespace
