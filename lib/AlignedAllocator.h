// AlignedAllocator.h - the allocator behind every site array, stencil table
// and SIMD buffer of the library.
//
// Provides:
//   Tessel::alignedAllocator<T>  a standard allocator for std::vector:
//     allocate(n)      one block of n * sizeof(T) bytes on a 128-byte boundary
//                      (posix_memalign). n = 0 gives a null pointer and no
//                      block. A request that cannot be met (no memory, or a
//                      byte count beyond size_t) is not returned: the process
//                      stops with the library's assertion convention and a
//                      message naming the bytes requested.
//     deallocate(p, n) free(p).
//     construct(p, ...) and destroy(p) do nothing: elements are neither
//                      constructed, copied into place nor destroyed, so sizing
//                      a vector writes no element. Only for element types that
//                      hold no resources (site objects, integers, plain records).
//     All instances compare equal.
//   Tessel::alignedAllocateBytes(count, size)
//     The untyped allocation behind allocate: count elements of size bytes,
//     128-byte aligned; the same failure rule. A block of hugeBlockMinimum
//     bytes or more starts on a hugePageBytes boundary (when the system can
//     place it so) and is advised for transparent huge pages.
//   Tessel::alignedAllocatorAlignment  the alignment, 128.
//   Tessel::hugePageBytes, hugeBlockMinimum  2 MiB and 4 MiB.
#pragma once

#include <cstddef>
#include <cstdlib>

namespace Tessel {

constexpr std::size_t alignedAllocatorAlignment = 128;
constexpr std::size_t hugePageBytes = std::size_t(2) << 20;
constexpr std::size_t hugeBlockMinimum = 2 * hugePageBytes;

// Never returns null for count * size > 0; stops the process instead.
void *alignedAllocateBytes(std::size_t count, std::size_t size);

template <class T> class alignedAllocator {
public:
  typedef T value_type;
  typedef T *pointer;
  typedef const T *const_pointer;
  typedef T &reference;
  typedef const T &const_reference;
  typedef std::size_t size_type;
  typedef std::ptrdiff_t difference_type;

  template <class U> struct rebind { typedef alignedAllocator<U> other; };

  alignedAllocator() noexcept {}
  template <class U> alignedAllocator(const alignedAllocator<U> &) noexcept {}

  T *allocate(size_type n) {
    if (n == 0) return nullptr;
    return static_cast<T *>(alignedAllocateBytes(n, sizeof(T)));
  }
  void deallocate(T *p, size_type) noexcept { std::free(p); }

  // Elements are never initialised or copied into place: a new array's
  // content is unset until the owner assigns it.
  template <class U, class... Args> void construct(U *, Args &&...) {}
  template <class U> void destroy(U *) {}
};

template <class T, class U>
bool operator==(const alignedAllocator<T> &, const alignedAllocator<U> &) noexcept {
  return true;
}
template <class T, class U>
bool operator!=(const alignedAllocator<T> &, const alignedAllocator<U> &) noexcept {
  return false;
}

} // namespace Tessel
