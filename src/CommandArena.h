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

#include "LargeBlock.h"

namespace VQ {

// A block of bytes for one object (8-byte aligned); blocks above the
// arena's largest size come from the ordinary heap. Throws std::bad_alloc
// when no memory can be had.
void* ArenaAllocate(size_t bytes);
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
#define VQ_ARENA_ALLOCATED()                                                   \
  static void* operator new(size_t bytes) { return VQ::ArenaAllocate(bytes); } \
  static void operator delete(void* block, size_t bytes) { VQ::ArenaFree(block, bytes); }

}  // namespace VQ
