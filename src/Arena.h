// Memory for the library's objects. They are made in long runs that mostly
// die together (the commands of a recording, the objects of a load), so
// each thread carves them one after the other out of a chunk of its own,
// with no per-object header and no lock. A chunk counts the objects still
// alive in it and goes back to the system, or to the few kept for reuse,
// when the last of them is freed, on whatever thread, and no thread carves
// from it any more. Freed room
// inside a chunk is not reused before that.
//
// A chunk's pages are faulted in as the thread reaches them, a growing
// step at a time. When a thread ends, the room left in its chunk goes to a
// small shared pool, from which the next thread that needs a chunk takes
// it, so that short-lived threads share chunks instead of each keeping one.
// A few chunks whose objects have all gone are kept, their pages left to
// the system to reclaim when short of memory, so that the next run of
// objects does not fault its pages in again; they go back at unload.
//
// Under the address sanitizer the chunks come from the ordinary heap, so
// that the leak checker sees and scans them, and the room not handed out
// and the room freed are poisoned, so that a use after free is found.
#pragma once
#include <cstddef>
#include <cstdint>

#include "LargeBlock.h"

#if defined(__SANITIZE_ADDRESS__)
#define VQ_ADDRESS_SANITIZER 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define VQ_ADDRESS_SANITIZER 1
#endif
#endif

#ifdef VQ_ADDRESS_SANITIZER
#include <sanitizer/asan_interface.h>
#define VQ_POISON(block, bytes) ASAN_POISON_MEMORY_REGION(block, bytes)
#define VQ_UNPOISON(block, bytes) ASAN_UNPOISON_MEMORY_REGION(block, bytes)
#else
#define VQ_POISON(block, bytes) ((void)(block), (void)(bytes))
#define VQ_UNPOISON(block, bytes) ((void)(block), (void)(bytes))
#endif

namespace VQ {

// A chunk being carved: the calling thread's, or one in the pool.
struct CArenaCursor {
  char* m_pNext;
  // The end of the room faulted in so far.
  char* m_pEnd;
  void* m_pkChunk;
  int64_t m_iHandedOut;
  // The thread asked to be told of its end; the end has come.
  bool m_bWatched;
  bool m_bThreadEnded;
};
extern __thread CArenaCursor t_kArenaCursor __attribute__((tls_model("initial-exec")));

// Chunks are aligned to their size, so a block finds its chunk's header by
// masking its address.
constexpr size_t kArenaChunkBytes = size_t{256} << 10;
constexpr size_t kArenaAlignment = 8;
constexpr size_t kArenaLargest = 1024;  // larger blocks come from the ordinary heap
constexpr size_t ArenaRounded(size_t bytes) { return (bytes + kArenaAlignment - 1) & ~(kArenaAlignment - 1); }

// What ArenaAllocate does when the current chunk cannot hold the block.
void* ArenaAllocateSlow(size_t bytes);

// A block of bytes for one object (8-byte aligned); blocks above the
// arena's largest size come from the ordinary heap. Throws std::bad_alloc
// when no memory can be had.
inline void* ArenaAllocate(size_t bytes) {
  const size_t rounded = ArenaRounded(bytes);
  CArenaCursor& cursor = t_kArenaCursor;
  char* const block = cursor.m_pNext;
  if (__builtin_expect(rounded > kArenaLargest || !block || static_cast<size_t>(cursor.m_pEnd - block) < rounded, 0))
    return ArenaAllocateSlow(bytes);
  cursor.m_pNext = block + rounded;
  ++cursor.m_iHandedOut;
  VQ_UNPOISON(block, bytes);
  return block;
}
// Frees a block; bytes is the size it was asked for.
void ArenaFree(void* block, size_t bytes) noexcept;
// Bytes of the chunks and long lists held from the system now for objects,
// the pooled chunks among them; the emptied chunks kept for reuse hold none
// and are not counted (for the benchmarks and tests).
size_t ArenaBytesHeld();
// Bytes of the emptied chunks kept for reuse (for the tests).
size_t ArenaBytesKept();
// Lets go of the pooled chunks, each of which goes back once its objects
// are gone, and gives back the emptied chunks kept for reuse.
void ArenaReleasePooled();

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

}  // namespace VQ
