// An allocator for large byte blocks (static data, loaded files): blocks of
// 2 MiB and more are aligned to 2 MiB and marked for huge pages, so filling
// one costs a few page faults instead of one per 4 KiB. Smaller blocks come
// from the ordinary heap.
#pragma once
#include <sys/mman.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <new>

namespace VQ {

constexpr size_t kLargeBlockAlignment = size_t{2} << 20;

inline void* AllocateLargeBlock(size_t bytes) {
  if (bytes < kLargeBlockAlignment) return ::operator new(bytes);
  size_t rounded = (bytes + kLargeBlockAlignment - 1) & ~(kLargeBlockAlignment - 1);
  if (rounded < bytes) throw std::bad_alloc();
  void* block = std::aligned_alloc(kLargeBlockAlignment, rounded);
  if (!block) throw std::bad_alloc();
  // Only advice: where huge pages are unavailable the block works as it is.
  madvise(block, rounded, MADV_HUGEPAGE);
  return block;
}

// Asks for huge pages over the 2 MiB-aligned inside of a block from any
// allocator; only advice, and nothing for a block too small to hold one.
inline void AdviseHugePages(void* block, size_t bytes) {
  uintptr_t start = reinterpret_cast<uintptr_t>(block);
  uintptr_t first = (start + kLargeBlockAlignment - 1) & ~(kLargeBlockAlignment - 1);
  uintptr_t end = (start + bytes) & ~(kLargeBlockAlignment - 1);
  if (first < end) madvise(reinterpret_cast<void*>(first), end - first, MADV_HUGEPAGE);
}

inline void FreeLargeBlock(void* block, size_t bytes) {
  if (bytes < kLargeBlockAlignment)
    ::operator delete(block);
  else
    std::free(block);
}

// A standard allocator over a pair of block functions, Blocks::Allocate(bytes)
// and Blocks::Free(block, bytes).
template <class T, class Blocks>
struct CBlockAllocator {
  using value_type = T;
  CBlockAllocator() = default;
  template <class U>
  CBlockAllocator(const CBlockAllocator<U, Blocks>&) {}  // NOLINT: rebinding
  T* allocate(size_t n) {
    if (n > static_cast<size_t>(-1) / sizeof(T)) throw std::bad_alloc();
    return static_cast<T*>(Blocks::Allocate(n * sizeof(T)));
  }
  void deallocate(T* p, size_t n) { Blocks::Free(p, n * sizeof(T)); }
  // An element made without a value is left uninitialised: a block grown
  // to be read into is not cleared first.
  template <class U>
  void construct(U* p) noexcept {
    ::new (static_cast<void*>(p)) U;
  }
  template <class U>
  bool operator==(const CBlockAllocator<U, Blocks>&) const {
    return true;
  }
  template <class U>
  bool operator!=(const CBlockAllocator<U, Blocks>&) const {
    return false;
  }
};

struct CLargeBlocks {
  static void* Allocate(size_t bytes) { return AllocateLargeBlock(bytes); }
  static void Free(void* block, size_t bytes) { FreeLargeBlock(block, bytes); }
};

template <class T>
using CLargeBlockAllocator = CBlockAllocator<T, CLargeBlocks>;

}  // namespace VQ
