// AlignedAllocator.cc - the untyped aligned allocation (see AlignedAllocator.h).
//
// A failed allocation stops the process here rather than handing a null block
// to a field or table that records a non-zero length: every later access
// would read or write through it.
#include "AlignedAllocator.h"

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
                  "alignedAllocator: %zu elements of %zu bytes exceed the addressable size",
                  count, size);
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
  if (posix_memalign(&p, alignedAllocatorAlignment, bytes) != 0 || p == nullptr)
    allocationFailed(count, size, __PRETTY_FUNCTION__);
  return p;
}

} // namespace Tessel
