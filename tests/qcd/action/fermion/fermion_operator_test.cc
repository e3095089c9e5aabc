// The default operations of the fermion operator interface, reached through
// the interfaces, on an operator that records what the defaults ask of it.
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <type_traits>
#include <vector>

#include "qcd/action/fermion/FermionOperator.h"
#include "support/StencilTesting.h"

using namespace Tessel;
using namespace Tessel::QCD;
using namespace TesselTest;

namespace {

typedef WilsonImpl<vComplexD, Nc> Impl;
typedef Impl::FermionField FermionField;
typedef Impl::GaugeField GaugeField;

// One recorded call. The pointers are argument addresses kept for identity checks only, and may
// outlive the field they named, as with a temporary inside a default, so they must not be
// dereferenced. Slots an operation does not use stay null, and flag stays 0 for operations without
// a dagger argument.
struct Call {
  std::string name;
  const void *a, *b, *c;
  int flag;
};

// Implements every pure operation by recording its call; M and Mdag scale
// their input (by 2 and 3) and return fixed values.
class RecordingOperator : public FermionOperator<Impl> {
public:
  TesselBase *five, *fiveRB;
  std::vector<Call> calls;
  // Counter owned by the caller and raised once in the destructor, so it must outlive the
  // operator. The tests declare the fixture holding it before the operator.
  int *destroyed;
  // Layout and parity of the output field as M received it. They are copied during the call
  // because that field may be a temporary that is gone once the caller returns.
  TesselBase *mLayout = nullptr;
  int mCheckerboard = -1;

  RecordingOperator(TesselBase *f, TesselBase *frb, int *d, const ImplParams &p = ImplParams())
      : FermionOperator<Impl>(p), five(f), fiveRB(frb), destroyed(d) {}
  ~RecordingOperator() override { ++*destroyed; }

  void record(const char *n, const void *a, const void *b = nullptr, const void *c = nullptr,
              int f = 0) {
    calls.push_back({n, a, b, c, f});
  }
  // Scales site by site over the sites of in, so out needs at least as many. Only the site data is
  // written; the checkerboard of out stays as it was.
  static void scale(const FermionField &in, FermionField &out, double s) {
    for (size_t o = 0; o < in._odata.size(); o++) out._odata[o] = s * in._odata[o];
  }

  // The factor and return value differ from those of Mdag, so a test can tell which of the two
  // produced a given norm.
  RealD M(const FermionField &in, FermionField &out) override {
    mLayout = out._tessel;
    mCheckerboard = out.checkerboard;
    scale(in, out, 2.0);
    record("M", &in, &out);
    return 5.0;
  }
  RealD Mdag(const FermionField &in, FermionField &out) override {
    scale(in, out, 3.0);
    record("Mdag", &in, &out);
    return 7.0;
  }
  // The direction and displacement are dropped, so a recorded Mdir or DhopDir shows only its two
  // fields.
  void Mdir(const FermionField &in, FermionField &out, int, int) override {
    record("Mdir", &in, &out);
  }
  void Meooe(const FermionField &in, FermionField &out) override { record("Meooe", &in, &out); }
  void Mooee(const FermionField &in, FermionField &out) override { record("Mooee", &in, &out); }
  void MooeeInv(const FermionField &in, FermionField &out) override {
    record("MooeeInv", &in, &out);
  }
  void MeooeDag(const FermionField &in, FermionField &out) override {
    record("MeooeDag", &in, &out);
  }
  void MooeeDag(const FermionField &in, FermionField &out) override {
    record("MooeeDag", &in, &out);
  }
  void MooeeInvDag(const FermionField &in, FermionField &out) override {
    record("MooeeInvDag", &in, &out);
  }
  TesselBase *FermionTessel() override { return five; }
  TesselBase *FermionRedBlackTessel() override { return fiveRB; }
  TesselBase *GaugeTessel() override { return nullptr; }
  TesselBase *GaugeRedBlackTessel() override { return nullptr; }
  void Dhop(const FermionField &in, FermionField &out, int dag) override {
    record("Dhop", &in, &out, nullptr, dag);
  }
  void DhopOE(const FermionField &in, FermionField &out, int dag) override {
    record("DhopOE", &in, &out, nullptr, dag);
  }
  void DhopEO(const FermionField &in, FermionField &out, int dag) override {
    record("DhopEO", &in, &out, nullptr, dag);
  }
  void DhopDir(const FermionField &in, FermionField &out, int, int) override {
    record("DhopDir", &in, &out);
  }
  void DhopDeriv(GaugeField &m, const FermionField &u, const FermionField &v, int dag) override {
    record("DhopDeriv", &m, &u, &v, dag);
  }
  void DhopDerivEO(GaugeField &m, const FermionField &u, const FermionField &v, int dag) override {
    record("DhopDerivEO", &m, &u, &v, dag);
  }
  void DhopDerivOE(GaugeField &m, const FermionField &u, const FermionField &v, int dag) override {
    record("DhopDerivOE", &m, &u, &v, dag);
  }
  void ImportGauge(const GaugeField &) override { record("ImportGauge", nullptr); }
};

// Two SIMD lanes on the last dimension, as the double-precision vectors hold. In the
// five-dimensional layouts dimension 0 is the fifth dimension of extent 2. The red-black one
// leaves it out of the parity mask and halves dimension 1, from 4 sites to 2.
struct Fixture {
  TesselCartesian g4{{4, 4, 4, 4}, {1, 1, 1, 2}, {1, 1, 1, 1}};
  TesselCartesian g5{{2, 4, 4, 4, 4}, {1, 1, 1, 1, 2}, {1, 1, 1, 1, 1}};
  TesselRedBlackCartesian r5{{2, 4, 4, 4, 4}, {1, 1, 1, 1, 2}, {1, 1, 1, 1, 1}, {0, 1, 1, 1, 1}, 1};
  int destroyed = 0;
};

} // namespace

static_assert(std::has_virtual_destructor<SparseMatrixBase<FermionField>>::value,
              "operators may be destroyed through the interface");

TEST(FermionOperatorDefaults, LayoutsDiagonalAndConstant) {
  Fixture fx;
  RecordingOperator op(&fx.g5, &fx.r5, &fx.destroyed);
  SparseMatrixBase<FermionField> &sm = op;
  CheckerBoardedSparseMatrixBase<FermionField> &cb = op;
  EXPECT_EQ(sm.Tessel(), &fx.g5);
  EXPECT_EQ(cb.RedBlackTessel(), &fx.r5);
  FermionOperator<Impl> &fo = op;
  EXPECT_EQ(fo.ConstEE(), 1);

  FermionField in(&fx.g5), out(&fx.g5);
  sm.Mdiag(in, out);
  // Fatal on a mismatch, since the lines below index into calls.
  ASSERT_EQ(op.calls.size(), 1u);
  EXPECT_EQ(op.calls[0].name, "Mooee");
  EXPECT_EQ(op.calls[0].a, &in);
  EXPECT_EQ(op.calls[0].b, &out);
}

TEST(FermionOperatorDefaults, DerivativesForwardOrClear) {
  Fixture fx;
  RecordingOperator op(&fx.g5, &fx.r5, &fx.destroyed);
  FermionOperator<Impl> &fo = op;
  GaugeField force(&fx.g4);
  FermionField u(&fx.g5), v(&fx.g5);
  std::mt19937_64 rng(41);
  fillField(u, rng);
  // Copy for the bitwise check at the end that no derivative call altered its input.
  const FermionField uBefore = u;

  // The dagger flags alternate, so a default that passed on a constant flag would fail at least
  // one of the three comparisons.
  fo.MDeriv(force, u, v, DaggerYes);
  fo.MoeDeriv(force, u, v, DaggerNo);
  fo.MeoDeriv(force, u, v, DaggerYes);
  const char *names[3] = {"DhopDeriv", "DhopDerivOE", "DhopDerivEO"};
  const int flags[3] = {DaggerYes, DaggerNo, DaggerYes};
  ASSERT_EQ(op.calls.size(), 3u);
  for (int i = 0; i < 3; i++) {
    EXPECT_EQ(op.calls[i].name, names[i]);
    EXPECT_EQ(op.calls[i].a, &force);
    EXPECT_EQ(op.calls[i].b, &u);
    EXPECT_EQ(op.calls[i].c, &v);
    EXPECT_EQ(op.calls[i].flag, flags[i]);
  }

  // The force is refilled with random numbers before each call, because the first pass leaves it
  // cleared. Zeros found afterwards must therefore come from the call under test.
  for (int which = 0; which < 2; which++) {
    fillField(force, rng);
    if (which == 0)
      fo.MooDeriv(force, u, v, DaggerNo);
    else
      fo.MeeDeriv(force, u, v, DaggerYes);
    for (const auto &site : force._odata)
      for (int w = 0; w < wordCount<GaugeField::vector_object>(); w++)
        for (int l = 0; l < 2; l++) ASSERT_EQ(wordLane(site, w, l), ComplexD(0, 0));
  }
  // Still the three calls from above: the two diagonal derivatives clear the force without asking
  // the operator for anything.
  EXPECT_EQ(op.calls.size(), 3u);
  for (size_t o = 0; o < u._odata.size(); o++)
    ASSERT_TRUE(sameBits(u._odata[o], uBefore._odata[o]));
}

TEST(FermionOperatorDefaults, MdagMAppliesMThenMdagThroughAnEvenTemporary) {
  Fixture fx;
  RecordingOperator op(&fx.g5, &fx.r5, &fx.destroyed);
  SparseMatrixBase<FermionField> &sm = op;
  FermionField in(&fx.r5), out(&fx.r5);
  // Odd on purpose: the temporary is expected to be Even, so this shows that its parity is not
  // taken over from the input.
  in.checkerboard = Odd;
  std::mt19937_64 rng(42);
  fillField(in, rng);
  RealD first = 0, second = 0;
  sm.MdagM(in, out, first, second);
  EXPECT_EQ(first, 5.0);
  EXPECT_EQ(second, 7.0);
  EXPECT_EQ(op.mLayout, &fx.r5);
  EXPECT_EQ(op.mCheckerboard, Even);
  ASSERT_EQ(op.calls.size(), 2u);
  EXPECT_EQ(op.calls[0].name, "M");
  EXPECT_EQ(op.calls[0].a, &in);
  EXPECT_EQ(op.calls[1].name, "Mdag");
  // The field Mdag reads is the very one M wrote, which ties the two steps to a single temporary.
  // Only the addresses are compared.
  EXPECT_EQ(op.calls[1].a, op.calls[0].b);
  EXPECT_EQ(op.calls[1].b, &out);
  for (size_t o = 0; o < in._odata.size(); o++) {
    // Both scalings must have reached the output: an input of 0.5 becomes 1 after M and 3 after
    // Mdag.
    const auto want = 3.0 * (2.0 * in._odata[o]);
    ASSERT_TRUE(sameBits(out._odata[o], want));
  }
}

TEST(FermionOperatorDefaults, ParametersAndDestructionThroughTheInterface) {
  Fixture fx;
  WilsonImplParams p;
  p.reserved_flag = true;
  // Held by the base pointer so that the delete below goes through the virtual destructor; the
  // count of 1 shows that the derived destructor ran.
  SparseMatrixBase<FermionField> *sm = new RecordingOperator(&fx.g5, &fx.r5, &fx.destroyed, p);
  EXPECT_TRUE(static_cast<RecordingOperator *>(sm)->Params.reserved_flag);
  delete sm;
  EXPECT_EQ(fx.destroyed, 1);
  // Built without parameters, so the flag set in p must not show up here. Its own destructor
  // raises the counter again, but only after the check above.
  RecordingOperator plain(&fx.g5, &fx.r5, &fx.destroyed);
  EXPECT_FALSE(plain.Params.reserved_flag);
}
