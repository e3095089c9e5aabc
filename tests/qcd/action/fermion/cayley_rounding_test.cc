// The Cayley coefficients and LDU factors bit for bit against a scalar
// reference written out from their formulas, in the order of multiplication
// and division that fixes their rounding: every quotient of a running product
// is formed before it multiplies (x * (a / b), never x * a / b). A tolerance
// cannot see that difference; the bits can. Cases at Ls >= 3 for Zolotarev
// weights with a scale and b, c, for Higham weights, and for the domain-wall
// operator's own construction, in both precisions of the operator.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "algorithms/approx/Zolotarev.h"
#include "qcd/action/fermion/CayleyFermion5D.h"
#include "qcd/action/fermion/DomainWallFermion.h"
#include "support/DomainWallLayouts.h"

using namespace Tessel;
using namespace Tessel::QCD;

namespace {

template <class Impl> struct ConcreteCayley : CayleyFermion5D<Impl> {
  using CayleyFermion5D<Impl>::CayleyFermion5D;
  void Instantiatable(void) override {}
};

// The fifteen arrays, in declaration order.
struct Coefficients {
  std::vector<double> sliceWeight, bCoef, cCoef, aCoef, diagB, diagC, diagA, hopB, hopC, hopA,
      luLower, luLowerLast, luUpper, luUpperLast, luDiag;
};

Coefficients Reference(int Ls, double scale, const double *weights, double b, double c, double mass,
                       double M5) {
  const int L = Ls - 1;
  Coefficients r;
  for (int i = 0; i < Ls; i++) {
    r.aCoef.push_back(1.0);
    r.sliceWeight.push_back(scale * weights[i]);
    r.bCoef.push_back(((b - c) + (b + c) / r.sliceWeight[i]) * 0.5);
    r.cCoef.push_back(((b + c) / r.sliceWeight[i] - (b - c)) * 0.5);
  }
  const double d = 4.0 - M5;
  for (int i = 0; i < Ls; i++) {
    r.diagB.push_back((d * r.bCoef[i] + 1.0) * r.aCoef[i]);
    r.diagC.push_back((1.0 - d * r.cCoef[i]) * r.aCoef[i]);
    r.hopB.push_back(r.aCoef[i] * r.bCoef[i]);
    r.hopC.push_back(-(r.aCoef[i] * r.cCoef[i]));
  }
  r.diagA = r.diagC;
  r.hopA = r.hopC;
  const auto &B = r.diagB, &C = r.diagC, &A = r.diagA;
  for (int k = 0; k <= L; k++) {
    r.luDiag.push_back(B[k]);
    if (k == L) {
      for (auto *v : {&r.luLower, &r.luLowerLast, &r.luUpper, &r.luUpperLast}) v->push_back(0.0);
      continue;
    }
    r.luLower.push_back(-C[k + 1] / B[k]);
    double lower = (mass * C[L]) / B[0];
    for (int j = 0; j < k; j++) {
      const double q = A[j] / B[j + 1];
      lower *= q;
    }
    r.luLowerLast.push_back(lower);
    r.luUpper.push_back(-A[k] / B[k]);
    double upper = mass;
    for (int j = 1; j <= k; j++) {
      const double q = C[j] / B[j];
      upper *= q;
    }
    const double q0 = A[0] / B[0];
    upper *= q0;
    r.luUpperLast.push_back(upper);
  }
  double g = mass * C[L];
  for (int j = 0; j < L; j++) {
    const double q = C[j] / B[j];
    g *= q;
  }
  r.luDiag[L] = g + r.luDiag[L];
  return r;
}

uint64_t bitsOf(double x) {
  uint64_t u;
  std::memcpy(&u, &x, sizeof u);
  return u;
}

// Every entry of every array, bit for bit (signed zeros included); returns
// the number of entries that differ, each reported.
template <class Op> int CountDifferences(const Coefficients &want, const Op &op) {
  int differ = 0;
  auto check = [&](const char *name, const std::vector<double> &got,
                   const std::vector<double> &ref) {
    if (got.size() != ref.size()) {
      ADD_FAILURE() << name << " holds " << got.size() << " entries, wanted " << ref.size();
      differ++;
      return;
    }
    for (std::size_t i = 0; i < ref.size(); i++) {
      if (bitsOf(got[i]) == bitsOf(ref[i])) continue;
      differ++;
      ADD_FAILURE() << name << "[" << i << "] = " << got[i] << ", wanted " << ref[i]
                    << " (bits differ by " << (int64_t)(bitsOf(got[i]) - bitsOf(ref[i])) << ")";
    }
  };
  check("sliceWeight", op.sliceWeight, want.sliceWeight);
  check("bCoef", op.bCoef, want.bCoef);
  check("cCoef", op.cCoef, want.cCoef);
  check("aCoef", op.aCoef, want.aCoef);
  check("diagB", op.diagB, want.diagB);
  check("diagC", op.diagC, want.diagC);
  check("diagA", op.diagA, want.diagA);
  check("hopB", op.hopB, want.hopB);
  check("hopC", op.hopC, want.hopC);
  check("hopA", op.hopA, want.hopA);
  check("luLower", op.luLower, want.luLower);
  check("luLowerLast", op.luLowerLast, want.luLowerLast);
  check("luUpper", op.luUpper, want.luUpper);
  check("luUpperLast", op.luUpperLast, want.luUpperLast);
  check("luDiag", op.luDiag, want.luDiag);
  return differ;
}

struct Case {
  const char *name;
  int Ls;
  bool higham; // Higham weights of order Ls, else Zolotarev(epsilon, Ls)
  double epsilon, scale, b, c, mass, M5;
};

const Case kCases[] = {
    {"zolotarev(0.1, 8)", 8, false, 0.1, 1.9, 1.4, 0.6, 0.13, 1.7},
    {"zolotarev(0.1, 3)", 3, false, 0.1, 1.0, 1.5, 0.5, 0.2, 1.4},
    // M5 above 4: |diagC / diagB| above 1, so the mass corner of luDiag[L] is
    // large enough for the rounding of its product to show in the sum.
    {"zolotarev(0.1, 8) M5 4.3", 8, false, 0.1, 1.0, 1.4, 0.6, 0.5, 4.3},
    {"zolotarev(0.3, 5) M5 3.9", 5, false, 0.3, 1.0, 1.4, 0.6, 0.9, 3.9},
    {"zolotarev(0.02, 12)", 12, false, 0.02, 0.8, 1.1, 0.3, 0.05, 1.2},
    {"higham(1, 8) b 1.3 c 0.4", 8, true, 1.0, 1.0, 1.3, 0.4, 0.07, 1.6},
    {"higham(1, 3) b 1 c 0", 3, true, 1.0, 1.0, 1.0, 0.0, 0.1, 1.8},
};

template <class Impl> struct Operator {
  TesselTest::DomainWallLayouts L;
  typename Impl::GaugeField U;
  explicit Operator(int Ls)
      : L({4, 4, 4, 4}, TesselTest::DefaultSimd(Impl::Simd::Nsimd()), Ls), U(L.grid4.get()) {
    TesselTest::RandomFill(U, 3);
  }
};

template <class Impl>
int CaseDifferences(const Case &c, const Coefficients &want, Approx::zolotarev_data *z) {
  Operator<Impl> o(c.Ls);
  ConcreteCayley<Impl> op(o.U, *o.L.grid5, *o.L.rb5, *o.L.grid4, *o.L.rb4, c.mass, c.M5,
                          typename Impl::ImplParams());
  op.SetCoefficientsZolotarev(c.scale, z, c.b, c.c);
  return CountDifferences(want, op);
}

} // namespace

TEST(CayleyCoefficients, EveryArrayBitForBitAgainstTheOrderedFormulas) {
  for (const Case &c : kCases) {
    SCOPED_TRACE(c.name);
    Approx::zolotarev_data *z =
        c.higham ? Approx::higham(c.epsilon, c.Ls) : Approx::zolotarev(c.epsilon, c.Ls, 0);
    const Coefficients want = Reference(c.Ls, c.scale, z->weights, c.b, c.c, c.mass, c.M5);
    EXPECT_EQ((CaseDifferences<WilsonImpl<vComplexD, 3>>(c, want, z)), 0);
    EXPECT_EQ((CaseDifferences<WilsonImpl<vComplexF, 3>>(c, want, z)), 0);
    Approx::zolotarev_free(z);
  }
}

// The operator both programs build: Higham weights of order Ls, b 1, c 0,
// mass 0.1, M5 1.8, set by its own constructor.
TEST(CayleyCoefficients, DomainWallConstructionBitForBit) {
  for (int Ls : {3, 8, 16}) {
    SCOPED_TRACE(Ls);
    Operator<WilsonImpl<vComplexD, 3>> o(Ls);
    testing::internal::CaptureStdout();
    DomainWallFermion<WilsonImpl<vComplexD, 3>> Dw(o.U, *o.L.grid5, *o.L.rb5, *o.L.grid4, *o.L.rb4,
                                                   0.1, 1.8, WilsonImplParams());
    testing::internal::GetCapturedStdout();
    Approx::zolotarev_data *z = Approx::higham(1.0, Ls);
    const Coefficients want = Reference(Ls, 1.0, z->weights, 1.0, 0.0, 0.1, 1.8);
    Approx::zolotarev_free(z);
    EXPECT_EQ(CountDifferences(want, Dw), 0);
  }
}
