// The field container and its allocator: shape and alignment of new fields,
// empty fields, copies, zero assignment, refused allocations.
#include <gtest/gtest.h>

#include <cstdint>
#include <limits>

#include "AlignedAllocator.h"
#include "field_test_util.h"

#if defined(__SANITIZE_ADDRESS__)
// Let the sanitizer's allocator report an impossible request as a null block,
// as the C library does, so the library's own refusal is what is tested.
extern "C" const char *__asan_default_options() { return "allocator_may_return_null=1"; }
#endif

using namespace Tessel;
using namespace fieldtest;

namespace {

bool aligned128(const void *p) { return (reinterpret_cast<uintptr_t>(p) & 127) == 0; }

template <class vobj> bool sameSites(const Lattice<vobj> &a, const Lattice<vobj> &b) {
  return a._odata.size() == b._odata.size() &&
         std::memcmp(a._odata.data(), b._odata.data(), a._odata.size() * sizeof(vobj)) == 0;
}

} // namespace

TEST(AlignedAllocator, BlocksAre128ByteAlignedAndElementsUntouched) {
  alignedAllocator<char> bytes;
  alignedAllocator<vComplexD> vectors;
  for (std::size_t n : {1, 3, 31, 1000}) {
    char *c = bytes.allocate(n);
    vComplexD *v = vectors.allocate(n);
    EXPECT_TRUE(aligned128(c)) << n;
    EXPECT_TRUE(aligned128(v)) << n;
    bytes.deallocate(c, n);
    vectors.deallocate(v, n);
  }
  EXPECT_EQ(bytes.allocate(0), nullptr);

  // Large site arrays start on a huge-page boundary; just below the
  // threshold only the 128-byte rule holds.
  for (std::size_t n : {hugeBlockMinimum, 3 * hugeBlockMinimum + 96}) {
    char *c = bytes.allocate(n);
    EXPECT_EQ(reinterpret_cast<std::uintptr_t>(c) % hugePageBytes, 0u) << n;
    c[0] = 1;
    c[n - 1] = 2;
    bytes.deallocate(c, n);
  }

  // construct neither constructs nor copies: the element keeps its value.
  struct Marked {
    int v = 42;
  };
  alignedAllocator<Marked> marked;
  Marked m;
  m.v = 1;
  marked.construct(&m, Marked{});
  EXPECT_EQ(m.v, 1);
}

TEST(AlignedAllocatorDeathTest, RefusedRequestNamesTheBytes) {
  // Representable, but more than any machine has.
  EXPECT_DEATH(alignedAllocateBytes(std::size_t(1) << 57, 8),
               "Assertion `alignedAllocator: cannot allocate 1152921504606846976 bytes on a "
               "128-byte boundary' failed");
  // Through a site array, as a field sizes it.
  typedef std::vector<vComplexD, alignedAllocator<vComplexD>> SiteArray;
  EXPECT_DEATH(SiteArray().resize(std::size_t(1) << 55),
               "cannot allocate 1152921504606846976 bytes");
  // The byte count itself overflows.
  EXPECT_DEATH(alignedAllocator<vComplexD>().allocate(std::numeric_limits<std::size_t>::max() / 16),
               "alignedAllocator: 1152921504606846975 elements of 32 bytes exceed the addressable "
               "size");
}

TEST(LatticeContainer, NewFieldShape) {
  TesselCartesian full(extents4(), simdLayout<vComplexD>(), procs4());
  TesselRedBlackCartesian half(extents4(), simdLayout<vComplexD>(), procs4());
  for (TesselBase *layout : {static_cast<TesselBase *>(&full), static_cast<TesselBase *>(&half)}) {
    Lattice<SpinorSite<vComplexD>> psi(layout);
    Lattice<GaugeSite<vComplexD>> U(layout);
    EXPECT_EQ(psi._tessel, layout);
    EXPECT_EQ(psi.checkerboard, Even);
    EXPECT_EQ(psi._odata.size(), std::size_t(layout->oSites()));
    EXPECT_EQ(U._odata.size(), std::size_t(layout->oSites()));
    EXPECT_TRUE(aligned128(psi._odata.data()));
    EXPECT_TRUE(aligned128(U._odata.data()));
  }
  EXPECT_EQ(Lattice<SpinorSite<vComplexD>>(&half)._odata.size(), 64u);
}

TEST(LatticeContainer, EmptyLayoutGivesEmptyField) {
  EmptyLayout empty;
  Lattice<SpinorSite<vComplexD>> a(&empty);
  EXPECT_TRUE(a._odata.empty());
  EXPECT_EQ(a.checkerboard, Even);
  a = Zero();
  Lattice<SpinorSite<vComplexD>> b(a);
  EXPECT_TRUE(b._odata.empty());
  b = a + a;
  a = b;
  EXPECT_TRUE(a._odata.empty());
  EXPECT_EQ(a._tessel, &empty);
}

TEST(LatticeContainer, CopiesTakeLayoutCheckerboardAndEverySite) {
  TesselCartesian small(extents4(), simdLayout<vComplexD>(), procs4());
  TesselCartesian large({4, 4, 4, 8}, simdLayout<vComplexD>(), procs4());
  TesselRedBlackCartesian half(extents4(), simdLayout<vComplexD>(), procs4());
  typedef Lattice<SpinorSite<vComplexD>> Field;
  typedef Lattice<ColourMatrixSite<vComplexD>> Links; // assigned with streaming stores

  Field src(&half);
  fillSpread<vComplexD>(src, 1);
  src.checkerboard = Odd;
  Field copy(src);
  EXPECT_EQ(copy._tessel, &half);
  EXPECT_EQ(copy.checkerboard, Odd);
  EXPECT_NE(copy._odata.data(), src._odata.data());
  EXPECT_TRUE(aligned128(copy._odata.data()));
  EXPECT_TRUE(sameSites(copy, src));

  // (destination layout, source layout): equal, larger and smaller sources.
  struct Case {
    TesselBase *dst, *src;
  } cases[] = {{&small, &small}, {&small, &large}, {&large, &small}, {&half, &small}};
  for (const Case &c : cases) {
    Field a(c.dst), b(c.src);
    Links la(c.dst), lb(c.src);
    fillSpread<vComplexD>(a, 2);
    fillSpread<vComplexD>(b, 3);
    fillSpread<vComplexD>(la, 4);
    fillSpread<vComplexD>(lb, 5);
    a.checkerboard = Odd;
    const auto *block = a._odata.data();
    const bool roomy = a._odata.size() >= b._odata.size();
    a = b;
    la = lb;
    EXPECT_EQ(a._tessel, c.src);
    EXPECT_EQ(a.checkerboard, Even);
    EXPECT_TRUE(sameSites(a, b));
    EXPECT_TRUE(sameSites(la, lb));
    EXPECT_TRUE(aligned128(a._odata.data()));
    if (roomy) {
      EXPECT_EQ(a._odata.data(), block); // kept its block
    }
  }

  // Self-assignment keeps everything.
  Field keep(src);
  keep = keep;
  EXPECT_TRUE(sameSites(keep, src));
  EXPECT_EQ(keep.checkerboard, Odd);
}

TEST(LatticeContainer, ZeroAssignmentClearsEveryWordOnly) {
  TesselRedBlackCartesian half(extents4(), simdLayout<vComplexF>(), procs4());
  Lattice<GaugeSite<vComplexF>> U(&half);
  std::memset(static_cast<void *>(U._odata.data()), 0xff,
              U._odata.size() * sizeof(U._odata[0])); // NaN words
  U.checkerboard = Odd;
  U = Zero();
  EXPECT_EQ(U.checkerboard, Odd);
  EXPECT_EQ(U._tessel, &half);
  const unsigned char *p = reinterpret_cast<const unsigned char *>(U._odata.data());
  std::size_t nonzero = 0;
  for (std::size_t i = 0; i < U._odata.size() * sizeof(U._odata[0]); i++) nonzero += p[i] != 0;
  EXPECT_EQ(nonzero, 0u);
}
