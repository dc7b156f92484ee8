#include "CommandArena.h"

#include <sys/mman.h>

#include <atomic>
#include <cstdint>
#include <new>

namespace VQ {

#ifdef VQ_ARENA_OFF

void* ArenaAllocateSlow(size_t bytes) { return ::operator new(bytes); }
void ArenaFree(void* block, size_t) noexcept { ::operator delete(block); }
size_t ArenaBytesHeld() { return 0; }
void* AllocateList(size_t bytes) { return ::operator new(bytes); }
void FreeList(void* block, size_t) noexcept { ::operator delete(block); }

#else

__thread CArenaCursor t_kArenaCursor;

namespace {

// Chunks are aligned to their size, so a block finds its chunk's header by
// masking its address.
constexpr size_t kChunkBytes = size_t{256} << 10;
constexpr size_t kHeaderBytes = 64;

// The header's balance starts at kBias. Each free subtracts 1; when its
// thread moves on, it subtracts kBias less the blocks it handed out. So the
// balance reaches 0 exactly when the thread has moved on and every block
// handed out is free again, whichever of the two comes last.
constexpr int64_t kBias = int64_t{1} << 40;

struct CChunk {
  std::atomic<int64_t> m_iBalance;
};

std::atomic<size_t> gs_uBytesHeld{0};

using CCursor = CArenaCursor;

// Faults in a new mapping's pages with one call, where the system offers
// that, instead of one fault per page as it fills; only advice.
void Populate(void* block, size_t bytes) {
#ifdef MADV_POPULATE_WRITE
  madvise(block, bytes, MADV_POPULATE_WRITE);
#else
  (void)block;
  (void)bytes;
#endif
}

CChunk* MapChunk() {
  // Twice the size, then the unaligned ends are given back.
  void* raw = mmap(nullptr, 2 * kChunkBytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (raw == MAP_FAILED) throw std::bad_alloc();
  const uintptr_t start = reinterpret_cast<uintptr_t>(raw);
  const uintptr_t aligned = (start + kChunkBytes - 1) & ~(kChunkBytes - 1);
  if (aligned > start) munmap(raw, aligned - start);
  const uintptr_t tail = aligned + kChunkBytes;
  const uintptr_t end = start + 2 * kChunkBytes;
  if (end > tail) munmap(reinterpret_cast<void*>(tail), end - tail);
  Populate(reinterpret_cast<void*>(aligned), kChunkBytes);
  CChunk* chunk = new (reinterpret_cast<void*>(aligned)) CChunk{};
  chunk->m_iBalance.store(kBias, std::memory_order_relaxed);
  gs_uBytesHeld.fetch_add(kChunkBytes, std::memory_order_relaxed);
  return chunk;
}

void Settle(CChunk* chunk, int64_t amount) {
  if (chunk->m_iBalance.fetch_sub(amount, std::memory_order_acq_rel) != amount) return;
  chunk->~CChunk();
  munmap(chunk, kChunkBytes);
  gs_uBytesHeld.fetch_sub(kChunkBytes, std::memory_order_relaxed);
}

// The thread moves on from its current chunk.
void Retire(CCursor& cursor) {
  CChunk* chunk = static_cast<CChunk*>(cursor.m_pkChunk);
  const int64_t handedOut = cursor.m_iHandedOut;
  cursor.m_pNext = cursor.m_pEnd = nullptr;
  cursor.m_pkChunk = nullptr;
  cursor.m_iHandedOut = 0;
  if (chunk) Settle(chunk, kBias - handedOut);
}

// Retires the thread's chunk when the thread ends; made on the thread's
// first chunk.
struct CThreadEnd {
  ~CThreadEnd() {
    t_kArenaCursor.m_bThreadEnded = true;
    Retire(t_kArenaCursor);
  }
};

__attribute__((noinline)) void* AllocateInNewChunk(size_t bytes) {
  CCursor& cursor = t_kArenaCursor;
  if (!cursor.m_bThreadEnded) {
    static thread_local CThreadEnd gs_kThreadEnd;
    (void)gs_kThreadEnd;
  }
  CChunk* chunk = MapChunk();
  Retire(cursor);
  char* base = reinterpret_cast<char*>(chunk);
  cursor.m_pkChunk = chunk;
  cursor.m_pNext = base + kHeaderBytes + bytes;
  cursor.m_pEnd = base + kChunkBytes;
  cursor.m_iHandedOut = 1;
  void* block = base + kHeaderBytes;
  // A thread past its end keeps no chunk: nothing would retire it.
  if (cursor.m_bThreadEnded) Retire(cursor);
  return block;
}

}  // namespace

void* ArenaAllocateSlow(size_t bytes) {
  if (bytes > kArenaLargest) return ::operator new(bytes);
  return AllocateInNewChunk(bytes);
}

void ArenaFree(void* block, size_t bytes) noexcept {
  if (!block) return;
  if (ArenaRounded(bytes) > kArenaLargest) return ::operator delete(block);
  CChunk* chunk = reinterpret_cast<CChunk*>(reinterpret_cast<uintptr_t>(block) & ~(kChunkBytes - 1));
  Settle(chunk, 1);
}

size_t ArenaBytesHeld() { return gs_uBytesHeld.load(std::memory_order_relaxed); }

namespace {

constexpr size_t kMappedList = size_t{16} << 10;  // lists from this size on are mapped
constexpr size_t kPage = 4096;

size_t PageRounded(size_t bytes) { return (bytes + kPage - 1) & ~(kPage - 1); }

}  // namespace

void* AllocateList(size_t bytes) {
  if (bytes < kMappedList) return ::operator new(bytes);
  const size_t mapped = PageRounded(bytes);
  if (mapped < bytes) throw std::bad_alloc();
  void* block = mmap(nullptr, mapped, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (block == MAP_FAILED) throw std::bad_alloc();
  Populate(block, mapped);
  gs_uBytesHeld.fetch_add(mapped, std::memory_order_relaxed);
  return block;
}

void FreeList(void* block, size_t bytes) noexcept {
  if (!block) return;
  if (bytes < kMappedList) return ::operator delete(block);
  const size_t mapped = PageRounded(bytes);
  munmap(block, mapped);
  gs_uBytesHeld.fetch_sub(mapped, std::memory_order_relaxed);
}

#endif

}  // namespace VQ
