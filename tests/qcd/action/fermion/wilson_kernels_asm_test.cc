// The optimised entry of the forward site loop against the generic kernel, on
// five-dimensional layouts (the fifth dimension first) whose SIMD lanes split
// the four-dimensional directions in several ways: along t, z, y or x,
// along two directions, and a rotation over four lanes in single precision;
// full and red-black. The stencil is the real one of the layout; a second
// form of each stencil has a share of its entries rewritten into halo
// entries (some with a permute flag, which must be ignored) and a share of
// its local entries given a permute flag with the point's own permute type,
// so that every kind of leg meets every direction; a third form differs
// from the real stencil in one entry of one middle slice only (each edited
// table re-summarised, as its contract asks). The stencil's own construction
// steps, applied to a built stencil, must leave a table the entry reads
// right without a re-summary. Every output site the entry writes is
// compared with the generic kernel's value; sites outside a call stay
// untouched, and the inputs keep their bits; calls may start inside a
// four-dimensional site. Refused permute types are reported, and the
// entry's count of sites handed to the generic kernel shows that its own
// body takes every site of a real stencil. Every test runs with both
// prefetch policies of the entry (next links only, and far sites),
// whichever the field size would pick; at Ls 16 the neighbours along z and t
// lie far enough away for the far-site prefetch to take them.
#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <cstdint>
#include <cstring>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "WilsonKernelsTesting.h"
#include "qcd/utils/SpaceTimeTessel.h"

namespace Tessel {
namespace QCD {
namespace {

using namespace Testing;

struct LayoutCase {
  const char *name;
  std::vector<int> latt, simd;
  bool redBlack;
};

// A precision and the prefetch policy of the optimised entry.
template <class vComplex_, bool farSites_> struct Body {
  typedef vComplex_ vComplex;
  static constexpr bool farSites = farSites_;
};

template <class B> class OptimisedEntry : public ::testing::Test {
protected:
  typedef typename B::vComplex vComplex;
  typedef WilsonImpl<vComplex, 3> Impl;
  typedef typename Impl::FermionField FermionField;
  typedef typename Impl::DoubledGaugeField DoubledGaugeField;
  typedef typename Impl::StencilImpl StencilImpl;
  typedef typename WilsonKernels<Impl>::HaloBuffer HaloBuffer;

  static constexpr int Nsimd = vComplex::Nsimd();
  // Relative squared-norm difference allowed between the two kernels.
  static constexpr double tolerance = reorderTolerance<typename Impl::SiteSpinor>();

  static std::vector<LayoutCase> layouts() {
    if (Nsimd == 2)
      return {{"lanes along t", {4, 4, 4, 4}, {1, 1, 1, 2}, false},
              {"lanes along z", {4, 4, 4, 4}, {1, 1, 2, 1}, false},
              {"lanes along y", {4, 4, 2, 4}, {1, 2, 1, 1}, false},
              {"lanes along x", {4, 2, 2, 4}, {2, 1, 1, 1}, false},
              {"lanes along t, red-black", {4, 4, 4, 4}, {1, 1, 1, 2}, true}};
    return {{"lanes along z and t", {4, 4, 4, 4}, {1, 1, 2, 2}, false},
            {"lanes along x and y", {4, 4, 2, 2}, {2, 2, 1, 1}, false},
            {"four lanes along t (rotation)", {2, 4, 2, 8}, {1, 1, 1, 4}, false},
            {"four lanes along z (rotation), red-black", {4, 2, 8, 2}, {1, 1, 4, 1}, true}};
  }

  // One five-dimensional problem: layouts, stencil, links, halo, source.
  struct Problem {
    std::unique_ptr<TesselCartesian> grid4;
    std::unique_ptr<TesselBase> links4, grid5;
    std::unique_ptr<StencilImpl> st;
    std::unique_ptr<DoubledGaugeField> U;
    std::unique_ptr<FermionField> in;
    HaloBuffer buf;
    int Ls, sites4;

    Problem(const LayoutCase &c, int Ls_, bool mixLegs) : Ls(Ls_) {
      grid4.reset(SpaceTimeTessel::makeFourDimTessel(c.latt, c.simd, {1, 1, 1, 1}));
      if (c.redBlack) {
        links4.reset(SpaceTimeTessel::makeFourDimRedBlackTessel(grid4.get()));
        grid5.reset(SpaceTimeTessel::makeFiveDimRedBlackTessel(Ls, grid4.get()));
      } else {
        grid5.reset(SpaceTimeTessel::makeFiveDimTessel(Ls, grid4.get()));
      }
      TesselBase *g4 = c.redBlack ? links4.get() : grid4.get();
      st.reset(new StencilImpl(grid5.get(), 8, c.redBlack ? Odd : Even, {1, 2, 3, 4, 1, 2, 3, 4},
                               {1, 1, 1, 1, -1, -1, -1, -1}));
      U.reset(new DoubledGaugeField(g4));
      in.reset(new FermionField(grid5.get()));
      in->checkerboard = st->_checkerboard;
      sites4 = g4->oSites();
      fillRandom(*U, 21);
      fillRandom(*in, 22);
      if (mixLegs) mix();
    }

    // Rewrites a share of the entries: halo entries (a third of them with a
    // permute flag), and local entries that gain a permute flag (slice 1 to
    // 3 for a rotation).
    void mix() {
      std::mt19937_64 rng(5);
      std::uniform_int_distribution<int> kind(0, 5), slice(1, 3);
      int halo = 0;
      for (StencilEntry &E : st->_neighbours) {
        switch (kind(rng)) {
        case 0:
        case 1:
          E._nbr_is_local = 0;
          E._nbr_permute = halo % 3 == 0;
          E._nbr_offset = halo++;
          break;
        case 2:
          E._nbr_permute = slice(rng);
          break;
        default:
          break;
        }
      }
      st->SummariseSlices();
      fillRandomHalo(buf, halo, 23);
    }

    FermionField nanField() const {
      FermionField f(grid5.get());
      fillNaN(f);
      return f;
    }
  };

  KernelHarness<Impl> kernels;

  // Every field takes the prefetch policy of B, whatever its size.
  std::size_t savedCrossover = WilsonKernelsStatic::OptimisedStreamingFieldBytes;
  void SetUp() override {
    WilsonKernelsStatic::OptimisedStreamingFieldBytes = B::farSites ? 0 : SIZE_MAX;
  }
  void TearDown() override { WilsonKernelsStatic::OptimisedStreamingFieldBytes = savedCrossover; }

  // The generic kernel at every output site.
  FermionField generic(Problem &P) {
    FermionField out = P.nanField();
    for (int ss = 0; ss < P.sites4; ss++)
      for (int s = 0; s < P.Ls; s++)
        kernels.DiracOptGenericDhopSite(*P.st, *P.U, P.buf, ss * P.Ls + s, ss, *P.in, out);
    return out;
  }

  // The optimised entry over all four-dimensional sites, Nsite at a time.
  FermionField optimised(Problem &P, int Nsite) {
    FermionField out = P.nanField();
    for (int ss = 0; ss < P.sites4; ss += Nsite) {
      const int n = std::min(Nsite, P.sites4 - ss);
      kernels.DiracOptAsmDhopSite(*P.st, *P.U, P.buf, ss * P.Ls, ss, P.Ls, n, *P.in, out);
    }
    return out;
  }

  static double relativeDifference(const FermionField &a, const FermionField &b) {
    double diff = 0, norm = 0;
    for (size_t o = 0; o < a._odata.size(); o++) addSquares(a._odata[o], b._odata[o], diff, norm);
    return diff / norm;
  }

  template <class T>
  static std::vector<char> bytesOf(const std::vector<T, alignedAllocator<T>> &v) {
    std::vector<char> b(v.size() * sizeof(T));
    if (!v.empty()) std::memcpy(b.data(), v.data(), b.size());
    return b;
  }
};

typedef ::testing::Types<Body<vComplexD, false>, Body<vComplexF, false>, Body<vComplexD, true>,
                         Body<vComplexF, true>>
    Bodies;
struct BodyName {
  template <class B> static std::string GetName(int) {
    return std::string(sizeof(typename B::vComplex) / B::vComplex::Nsimd() == 16 ? "double"
                                                                                 : "single") +
           (B::farSites ? "FarSites" : "NextLinks");
  }
};
TYPED_TEST_SUITE(OptimisedEntry, Bodies, BodyName);

// Every layout, plain and mixed legs, Ls 1, 2, 3 and 16, runs of one and two
// four-dimensional sites: the optimised entry writes what the generic kernel
// writes, up to rounding, and leaves the inputs as they were.
TYPED_TEST(OptimisedEntry, AgreesWithGenericKernel) {
  typedef typename TestFixture::Problem Problem;
  for (const LayoutCase &c : TestFixture::layouts())
    for (bool mixLegs : {false, true})
      for (int Ls : {1, 2, 3, 16}) {
        SCOPED_TRACE(::testing::Message()
                     << c.name << (mixLegs ? ", mixed legs" : "") << ", Ls " << Ls);
        Problem P(c, Ls, mixLegs);
        const auto ref = this->generic(P);
        const auto inBytes = this->bytesOf(P.in->_odata), uBytes = this->bytesOf(P.U->_odata),
                   bufBytes = this->bytesOf(P.buf), stBytes = this->bytesOf(P.st->_neighbours);
        const std::vector<int> types = P.st->_point_permute_type;
        for (int Nsite : {1, 2}) {
          SCOPED_TRACE(::testing::Message() << "Nsite " << Nsite);
          const auto out = this->optimised(P, Nsite);
          EXPECT_LT(this->relativeDifference(out, ref), TestFixture::tolerance);
        }
        EXPECT_EQ(inBytes, this->bytesOf(P.in->_odata));
        EXPECT_EQ(uBytes, this->bytesOf(P.U->_odata));
        EXPECT_EQ(bufBytes, this->bytesOf(P.buf));
        EXPECT_EQ(stBytes, this->bytesOf(P.st->_neighbours));
        EXPECT_EQ(types, P.st->_point_permute_type);
      }
}

// The slices of a four-dimensional site normally share their legs (slice s
// reads slice 0's neighbours plus s). A single middle slice whose entry
// differs (a halo leg, a local leg with its permute flag flipped, or another
// local offset) must be read as it stands, not as slice 0's entry stepped by
// the slice.
TYPED_TEST(OptimisedEntry, MiddleSliceWithItsOwnLeg) {
  typedef typename TestFixture::Problem Problem;
  const LayoutCase c = TestFixture::layouts()[0];
  enum Change { Halo, Permute, Offset };
  const char *const names[] = {"halo", "permute", "offset"};
  for (Change change : {Halo, Permute, Offset})
    for (int Ls : {3, 16}) {
      SCOPED_TRACE(::testing::Message() << names[change] << ", Ls " << Ls);
      Problem P(c, Ls, false);
      const int ss = 3, s = Ls / 2;
      // A point whose permute type really moves lanes (type 0 or 1).
      int p = 0;
      while (p < 8 && P.st->_point_permute_type[p] != 0 && P.st->_point_permute_type[p] != 1) p++;
      ASSERT_LT(p, 8);
      StencilEntry &E = P.st->_neighbours[8 * (ss * Ls + s) + p];
      ASSERT_TRUE(E._nbr_is_local);
      if (change == Halo) {
        E._nbr_is_local = 0;
        E._nbr_offset = 0;
        fillRandomHalo(P.buf, 1, 24);
      } else if (change == Permute) {
        E._nbr_permute = !E._nbr_permute;
      } else {
        E._nbr_offset = E._nbr_offset == 0 ? 1 : 0;
      }
      P.st->SummariseSlices();
      const auto ref = this->generic(P);
      const auto out = this->optimised(P, 1);
      EXPECT_LT(this->relativeDifference(out, ref), TestFixture::tolerance);
    }
}

// One call writes exactly its run of Nsite x Ls output sites, whole, whatever
// they held (NaN here); counts of zero or below write nothing.
TYPED_TEST(OptimisedEntry, WritesOnlyItsRun) {
  typedef typename TestFixture::Problem Problem;
  const LayoutCase c = TestFixture::layouts()[0];
  for (int Ls : {1, 3}) {
    Problem P(c, Ls, true);
    const auto ref = this->generic(P);
    const int ss0 = 5;
    for (int Nsite : {0, 1, 2}) {
      SCOPED_TRACE(::testing::Message() << "Ls " << Ls << ", Nsite " << Nsite);
      auto out = P.nanField();
      this->kernels.DiracOptAsmDhopSite(*P.st, *P.U, P.buf, ss0 * Ls, ss0, Ls, Nsite, *P.in, out);
      for (size_t o = 0; o < out._odata.size(); o++) {
        const bool inRun = o >= size_t(ss0 * Ls) && o < size_t((ss0 + Nsite) * Ls);
        if (!inRun) {
          EXPECT_TRUE(isAllNaN(out._odata[o])) << "site " << o;
          continue;
        }
        // A NaN left anywhere in the site would spoil the comparison.
        double d = 0, n = 0;
        addSquares(out._odata[o], ref._odata[o], d, n);
        EXPECT_LT(d / n, TestFixture::tolerance) << "site " << o;
      }
    }
    for (auto counts : {std::make_pair(0, Ls), std::make_pair(1, 0), std::make_pair(-1, Ls),
                        std::make_pair(1, -2)}) {
      auto out = P.nanField();
      this->kernels.DiracOptAsmDhopSite(*P.st, *P.U, P.buf, 0, 0, counts.second, counts.first,
                                        *P.in, out);
      for (const auto &site : out._odata) EXPECT_TRUE(isAllNaN(site));
    }
  }
}

// The stencil's construction steps are public: taken on a built stencil
// (here on the fifth dimension, whose planes are the slices), each rewrites
// entries, and the entry must read the table as it now stands, with no
// re-summary. Comms is not among them: it refuses a dimension held whole,
// and with one process every dimension is.
TYPED_TEST(OptimisedEntry, ConstructionStepsOnABuiltStencil) {
  typedef typename TestFixture::Problem Problem;
  typedef typename TestFixture::StencilImpl StencilImpl;
  const int Ls = 8;
  struct Step {
    const char *name;
    void (*take)(StencilImpl &, int Ls);
  };
  const Step steps[] = {
      {"CopyPlane: slice 5 of point 0 reads slice 6",
       [](StencilImpl &st, int) { st.CopyPlane(0, 0, 5, 6, 0x3, 0, 0); }},
      {"CopyPlane: slice 0 of point 0 reads the last slice",
       [](StencilImpl &st, int Ls) { st.CopyPlane(0, 0, 0, Ls - 1, 0x3, 0, 0); }},
      {"ScatterPlane: slice 5 of point 3 from the halo",
       [](StencilImpl &st, int) { st.ScatterPlane(3, 0, 5, 0x3, 0, 0); }},
      {"Local: point 4 steps back along the fifth dimension",
       [](StencilImpl &st, int) { st.Local(4, 0, -1, 0x3); }},
  };
  for (const Step &step : steps) {
    SCOPED_TRACE(step.name);
    Problem P(TestFixture::layouts()[0], Ls, false);
    step.take(*P.st, Ls);
    fillRandomHalo(P.buf, P.sites4, 25); // one plane of the fifth dimension
    const auto ref = this->generic(P);
    for (int Nsite : {1, 2}) {
      SCOPED_TRACE(::testing::Message() << "Nsite " << Nsite);
      EXPECT_LT(this->relativeDifference(this->optimised(P, Nsite), ref), TestFixture::tolerance);
    }
  }
}

// A call may start anywhere: inside a four-dimensional site its slices are
// no run of the summary (the last ones belong to the next site), and each
// output site is the generic kernel's with the call's links.
TYPED_TEST(OptimisedEntry, CallStartingInsideAFourDimensionalSite) {
  typedef typename TestFixture::Problem Problem;
  struct Call {
    int Ls, ss, shift, Nsite;
  };
  for (const Call c : {Call{3, 4, 1, 1}, Call{3, 6, 2, 2}, Call{16, 2, 5, 2}}) {
    SCOPED_TRACE(::testing::Message() << "Ls " << c.Ls << ", sF " << c.ss << " x Ls + " << c.shift
                                      << ", Nsite " << c.Nsite);
    Problem P(TestFixture::layouts()[0], c.Ls, false);
    const int sF = c.ss * c.Ls + c.shift;
    auto ref = P.nanField(), out = P.nanField();
    this->kernels.DiracOptAsmDhopSite(*P.st, *P.U, P.buf, sF, c.ss, c.Ls, c.Nsite, *P.in, out);
    for (int n = 0; n < c.Nsite; n++)
      for (int s = 0; s < c.Ls; s++) {
        const int k = sF + n * c.Ls + s;
        this->kernels.DiracOptGenericDhopSite(*P.st, *P.U, P.buf, k, c.ss + n, *P.in, ref);
        double d = 0, norm = 0;
        addSquares(out._odata[k], ref._odata[k], d, norm);
        EXPECT_LT(d / norm, TestFixture::tolerance) << "site " << k;
      }
  }
}

// A permute type that the lane permute refuses is reported as the generic
// kernel reports it, not applied as something else: at Ls 1, at a middle
// slice (the generic kernel takes over from that slice, not later), and a
// rotation whose entry slice carries the type past the rotation bit (the
// sum is what the generic kernel tests).
TYPED_TEST(OptimisedEntry, RefusedPermuteTypeIsReported) {
  typedef typename TestFixture::Problem Problem;
  struct Refusal {
    int Ls, slice, type, permute;
  };
  for (const Refusal r :
       {Refusal{1, 0, 5, 1}, Refusal{3, 1, 5, 1}, Refusal{3, 1, RotateBit, RotateBit}}) {
    SCOPED_TRACE(::testing::Message() << "Ls " << r.Ls << ", slice " << r.slice << ", type "
                                      << r.type << ", permute " << r.permute);
    Problem P(TestFixture::layouts()[0], r.Ls, false);
    P.st->_point_permute_type[2] = r.type;
    StencilEntry &E = P.st->_neighbours[8 * r.slice + 2];
    ASSERT_TRUE(E._nbr_is_local);
    E._nbr_permute = r.permute;
    P.st->SummariseSlices();
    auto out = P.nanField();
    EXPECT_DEATH(this->kernels.DiracOptAsmDhopSite(*P.st, *P.U, P.buf, 0, 0, r.Ls, 1, *P.in, out),
                 "Assertion `0' failed");
  }
}

// The entry's own body takes every site of the real stencil and of one with
// halo and permuted legs: it hands none to the generic kernel. A refused
// permute type at a middle slice hands over that slice: the count is 1 when
// the generic kernel reports it (the report ends the process, so the count
// is its exit status).
TYPED_TEST(OptimisedEntry, CountsSitesHandedToTheGenericKernel) {
  typedef typename TestFixture::Problem Problem;
  for (bool mixLegs : {false, true})
    for (int Ls : {1, 8}) {
      SCOPED_TRACE(::testing::Message()
                   << (mixLegs ? "mixed legs" : "real stencil") << ", Ls " << Ls);
      Problem P(TestFixture::layouts()[0], Ls, mixLegs);
      const std::size_t before = WilsonKernelsStatic::OptimisedFallbackSites;
      this->optimised(P, 1);
      this->optimised(P, 2);
      EXPECT_EQ(WilsonKernelsStatic::OptimisedFallbackSites, before);
    }
  Problem P(TestFixture::layouts()[0], 3, false);
  P.st->_point_permute_type[2] = 5;
  P.st->_neighbours[8 * 1 + 2]._nbr_permute = 1;
  P.st->SummariseSlices();
  auto out = P.nanField();
  EXPECT_EXIT(
      {
        WilsonKernelsStatic::OptimisedFallbackSites = 0;
        std::signal(SIGABRT, [](int) {
          _exit(40 + static_cast<int>(
                         std::min<std::size_t>(WilsonKernelsStatic::OptimisedFallbackSites, 50)));
        });
        this->kernels.DiracOptAsmDhopSite(*P.st, *P.U, P.buf, 0, 0, 3, 2, *P.in, out);
      },
      ::testing::ExitedWithCode(41), "Assertion `0' failed");
}

} // namespace
} // namespace QCD
} // namespace Tessel
