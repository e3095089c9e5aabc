// AlignedAllocator.cc - the untyped aligned allocation (see AlignedAllocator.h).
//
// A failed allocation stops the process here rather than handing a null block
// to a field or table that records a non-zero length: every later access
// would read or write through it.
//
// Blocks of hugeBlockMinimum bytes and more start on a 2 MiB boundary and are
// advised to the kernel as candidates for transparent huge pages. The hopping
// term reads a field in several sequential streams that lie megabytes apart;
// on 4 KiB pages each stream crosses a page every few sites, each time a TLB
// miss and a hardware prefetcher that stops at the page end. The advice is a
// hint: where the kernel has no huge pages the block is an ordinary one.
#include "AlignedAllocator.h"

#include <sys/mman.h>

#include <cstdint>
#include <cstdio>
#include <limits>

#include "Assert.h"

namespace Tessel {

namespace {

[[noreturn]] void allocationFailed(std::size_t count, std::size_t size, const char *function) {
  char text[192];
  if (size != 0 && count > std::numeric_limits<std::size_t>::max() / size) {
    std::snprintf(text, sizeof text,
                  "alignedAllocator: %zu elements of %zu bytes exceed the addressable size", count,
                  size);
  } else {
    std::snprintf(text, sizeof text,
                  "alignedAllocator: cannot allocate %zu bytes on a %zu-byte boundary",
                  count * size, alignedAllocatorAlignment);
  }
  assert_fail(text, __FILE__, __LINE__, function);
}

} // namespace

void *alignedAllocateBytes(std::size_t count, std::size_t size) {
  if (size != 0 && count > std::numeric_limits<std::size_t>::max() / size)
    allocationFailed(count, size, __PRETTY_FUNCTION__);
  std::size_t bytes = count * size;
  if (bytes == 0) return nullptr;
  void *p = nullptr;
  if (bytes >= hugeBlockMinimum && posix_memalign(&p, hugePageBytes, bytes) == 0 && p != nullptr) {
    madvise(p, bytes, MADV_HUGEPAGE); // advisory: a refusal leaves ordinary pages
    return p;
  }
  p = nullptr;
  if (posix_memalign(&p, alignedAllocatorAlignment, bytes) != 0 || p == nullptr)
    allocationFailed(count, size, __PRETTY_FUNCTION__);
  return p;
}

} // namespace Tessel
