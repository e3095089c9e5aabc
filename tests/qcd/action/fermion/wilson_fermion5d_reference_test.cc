// Dhop against the reference built from shifts, link products and gamma
// matrices: both precisions, both dagger flags, lattices 4.4.4.8 and 8.8.8.8,
// fifth-dimension lengths 1, 3 and 16, the default SIMD layout and the lanes
// on the lowest dimensions, and the three kernel choices (generic,
// hand-unrolled, optimised entry).
#include <gtest/gtest.h>

#include <vector>

#include "support/ReferenceHopping.h"
#include "wilson_fermion5d_testing.h"

using namespace Tessel;
using namespace Tessel::QCD;

namespace {

template <class Impl> using WilsonFermion5DReference = TesselTest::WilsonFermion5DFixture<Impl>;
typedef ::testing::Types<WilsonImpl<vComplexD, 3>, WilsonImpl<vComplexF, 3>> Policies;
TYPED_TEST_SUITE(WilsonFermion5DReference, Policies);

struct ReferenceCase {
  std::vector<int> latt;
  int Ls;
  bool defaultSimd; // false: the lanes on the lowest dimensions instead
  int asmOpt, handOpt;
  int dagCount = 2; // 1: dag 0 only
};

TYPED_TEST(WilsonFermion5DReference, DhopMatchesReference) {
  typedef typename TestFixture::FermionField FermionField;
  typedef typename TestFixture::Setup Setup;
  std::vector<ReferenceCase> cases = {
      {{4, 4, 4, 8}, 1, true, 0, 0}, {{4, 4, 4, 8}, 3, true, 0, 0},  {{4, 4, 4, 8}, 16, true, 0, 0},
      {{8, 8, 8, 8}, 1, true, 0, 0}, {{8, 8, 8, 8}, 3, true, 0, 0},  {{4, 4, 4, 8}, 3, false, 0, 0},
      {{4, 4, 4, 8}, 3, true, 0, 1}, {{4, 4, 4, 8}, 3, false, 0, 1}, {{4, 4, 4, 8}, 3, true, 1, 0},
  };
  // The programs' lattice and flag, in the precision they run (the big case, once).
  if (this->lanes() == 2) cases.push_back({{8, 8, 8, 8}, 16, true, 0, 0, 1});
  for (const ReferenceCase &c : cases) {
    std::vector<int> simd = TesselTest::DefaultSimd(this->lanes());
    if (!c.defaultSimd) simd = std::vector<int>(simd.rbegin(), simd.rend());
    SCOPED_TRACE(::testing::Message()
                 << "L " << c.latt[0] << "." << c.latt[1] << "." << c.latt[2] << "." << c.latt[3]
                 << " Ls " << c.Ls << " simd " << simd[0] << simd[1] << simd[2] << simd[3]
                 << " asm " << c.asmOpt << " hand " << c.handOpt);
    Setup S(c.latt, simd, c.Ls);
    EXPECT_EQ(S.op.Ls, c.Ls);
    const FermionField src = S.Full(5);
    WilsonKernelsStatic::AsmOpt = c.asmOpt;
    WilsonKernelsStatic::HandOpt = c.handOpt;
    for (int dag = 0; dag < c.dagCount; dag++) {
      SCOPED_TRACE(dag);
      FermionField result = S.Full(99), reference(S.L.grid5.get());
      S.op.Dhop(src, result, dag);
      TesselTest::ReferenceDhop(S.U, src, reference, dag);
      EXPECT_EQ(result.checkerboard, src.checkerboard);
      EXPECT_LT(TesselTest::RelativeDifference(result, reference),
                TestFixture::P::squaredTolerance);
    }
  }
}

} // namespace
