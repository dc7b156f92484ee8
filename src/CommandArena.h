// Memory for small objects that are made in long runs and mostly die
// together, such as the commands of a recording: each thread carves them
// one after the other out of a chunk of its own, with no per-object header
// and no lock. A chunk counts the objects still alive in it and goes back
// to the system when the last of them is freed, on whatever thread, and
// its thread has moved on to a newer chunk (or ended). Freed room inside a
// chunk is not reused before that.
//
// Under the address sanitizer every object comes from the ordinary heap,
// so that the sanitizer sees each one.
#pragma once
#include <cstddef>
#include <cstdint>

#include "LargeBlock.h"
#include "ObjectArena.h"

namespace VQ {

// The calling thread's current chunk.
struct CArenaCursor {
  char* m_pNext;
  char* m_pEnd;
  void* m_pkChunk;
  int64_t m_iHandedOut;
  bool m_bThreadEnded;
};
extern __thread CArenaCursor t_kArenaCursor __attribute__((tls_model("initial-exec")));

constexpr size_t kArenaAlignment = 8;
constexpr size_t kArenaLargest = 1024;  // larger blocks come from the ordinary heap
constexpr size_t ArenaRounded(size_t bytes) { return (bytes + kArenaAlignment - 1) & ~(kArenaAlignment - 1); }

// What ArenaAllocate does when the current chunk cannot hold the block.
void* ArenaAllocateSlow(size_t bytes);

// A block of bytes for one object (8-byte aligned); blocks above the
// arena's largest size come from the ordinary heap. Throws std::bad_alloc
// when no memory can be had.
inline void* ArenaAllocate(size_t bytes) {
#ifdef VQ_ARENA_OFF
  return ::operator new(bytes);
#else
  bytes = ArenaRounded(bytes);
  CArenaCursor& cursor = t_kArenaCursor;
  char* const block = cursor.m_pNext;
  if (__builtin_expect(bytes > kArenaLargest || !block || static_cast<size_t>(cursor.m_pEnd - block) < bytes, 0))
    return ArenaAllocateSlow(bytes);
  cursor.m_pNext = block + bytes;
  ++cursor.m_iHandedOut;
  return block;
#endif
}
// Frees a block; bytes is the size it was asked for.
void ArenaFree(void* block, size_t bytes) noexcept;
// Bytes of the chunks and large lists held from the system now (for the
// benchmarks).
size_t ArenaBytesHeld();

// Storage for a long list (a program's command slots): from the system's
// pages of its own once it is large, so that the list's growth neither
// lands in nor sweeps the ordinary heap that other code churns.
void* AllocateList(size_t bytes);
void FreeList(void* block, size_t bytes) noexcept;

struct CListBlocks {
  static void* Allocate(size_t bytes) { return AllocateList(bytes); }
  static void Free(void* block, size_t bytes) { FreeList(block, bytes); }
};

template <class T>
using CListAllocator = CBlockAllocator<T, CListBlocks>;

// Class-scope allocation functions that put a class and its derived classes
// into the arena (the sized delete receives the size of the deleted
// object's own class through the virtual destructor).
// A load's factories ask for their objects from the load's arena; these
// take them from the calling thread's chunk all the same.
#define VQ_ARENA_ALLOCATED()                                                                      \
  static void* operator new(size_t bytes) { return VQ::ArenaAllocate(bytes); }                    \
  static void* operator new(size_t bytes, VQ::CObjectArena&) { return VQ::ArenaAllocate(bytes); } \
  static void operator delete(void* block, size_t bytes) { VQ::ArenaFree(block, bytes); }

}  // namespace VQ
