#include "Arena.h"

#include <pthread.h>
#include <sys/mman.h>

#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <new>

#include "InitOrder.h"

namespace VQ {

__thread CArenaCursor t_kArenaCursor;

namespace {

constexpr size_t kChunkBytes = kArenaChunkBytes;
constexpr size_t kHeaderBytes = 64;
constexpr size_t kPage = 4096;

// The header's balance starts at kBias. Each free subtracts 1; when the
// chunk is let go (no cursor carves from it any more), kBias less the
// blocks handed out is subtracted. So the balance reaches 0 exactly when
// the chunk is let go and every block handed out is free again, whichever
// of the two comes last.
constexpr int64_t kBias = int64_t{1} << 40;

struct CChunk {
  std::atomic<int64_t> m_iBalance;
};

using CCursor = CArenaCursor;

// What the chunks and lists hold from the system.
std::atomic<size_t> gs_uBytesHeld{0};

size_t PageRounded(size_t bytes) { return (bytes + kPage - 1) & ~(kPage - 1); }

// Pages of their own, aligned to alignment (a power of two, at least a
// page). Under the address sanitizer they come from the heap, whose blocks
// the leak checker knows and scans for pointers. Throws std::bad_alloc.
void* MapPages(size_t bytes, size_t alignment) {
#ifdef VQ_ADDRESS_SANITIZER
  void* block = std::aligned_alloc(alignment, bytes);
  if (!block) throw std::bad_alloc();
#else
  const size_t mapped = bytes + (alignment > kPage ? alignment : 0);
  void* raw = mmap(nullptr, mapped, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (raw == MAP_FAILED) throw std::bad_alloc();
  // The unaligned ends of a larger mapping are given back.
  const uintptr_t start = reinterpret_cast<uintptr_t>(raw);
  const uintptr_t aligned = (start + alignment - 1) & ~(alignment - 1);
  if (aligned > start) munmap(raw, aligned - start);
  const uintptr_t tail = aligned + bytes;
  if (start + mapped > tail) munmap(reinterpret_cast<void*>(tail), start + mapped - tail);
  void* block = reinterpret_cast<void*>(aligned);
#endif
  gs_uBytesHeld.fetch_add(bytes, std::memory_order_relaxed);
  return block;
}

// Gives pages back to the system, uncounted.
void ReturnPages(void* block, size_t bytes) {
#ifdef VQ_ADDRESS_SANITIZER
  (void)bytes;
  std::free(block);
#else
  munmap(block, bytes);
#endif
}

void UnmapPages(void* block, size_t bytes) {
  ReturnPages(block, bytes);
  gs_uBytesHeld.fetch_sub(bytes, std::memory_order_relaxed);
}

// Faults in pages with one call, where the system offers that, instead of
// one fault per page as they fill; only advice.
void Populate(void* block, size_t bytes) {
#ifdef MADV_POPULATE_WRITE
  madvise(block, bytes, MADV_POPULATE_WRITE);
#else
  (void)block;
  (void)bytes;
#endif
}

char* ChunkEnd(const CCursor& cursor) { return static_cast<char*>(cursor.m_pkChunk) + kChunkBytes; }

// The cursor's chunk has room for the block, faulted in or not.
bool HasRoom(const CCursor& cursor, size_t rounded) {
  return cursor.m_pkChunk && static_cast<size_t>(ChunkEnd(cursor) - cursor.m_pNext) >= rounded;
}

// A chunk emptied earlier, kept for reuse (its pages are in already), or
// null; and the keeping of an emptied chunk, false when it is not kept.
void* TakeEmptied();
bool KeepEmptied(void* chunk);

void NewChunk(CCursor& cursor) {
  void* reused = TakeEmptied();
  if (reused) gs_uBytesHeld.fetch_add(kChunkBytes, std::memory_order_relaxed);
  char* base = static_cast<char*>(reused ? reused : MapPages(kChunkBytes, kChunkBytes));
  CChunk* chunk = new (base) CChunk{};
  chunk->m_iBalance.store(kBias, std::memory_order_relaxed);
  VQ_POISON(base + kHeaderBytes, kChunkBytes - kHeaderBytes);
  cursor.m_pkChunk = chunk;
  cursor.m_pNext = cursor.m_pEnd = base + kHeaderBytes;
  cursor.m_iHandedOut = 0;
}

void Settle(CChunk* chunk, int64_t amount) {
  if (chunk->m_iBalance.fetch_sub(amount, std::memory_order_acq_rel) != amount) return;
  chunk->~CChunk();
  if (!KeepEmptied(chunk)) UnmapPages(chunk, kChunkBytes);
}

// No cursor carves from the chunk any more.
void Retire(CCursor& cursor) {
  CChunk* chunk = static_cast<CChunk*>(cursor.m_pkChunk);
  const int64_t handedOut = cursor.m_iHandedOut;
  cursor.m_pNext = cursor.m_pEnd = nullptr;
  cursor.m_pkChunk = nullptr;
  cursor.m_iHandedOut = 0;
  if (chunk) Settle(chunk, kBias - handedOut);
}

// Carves a block from a chunk that has room for it, faulting in more of
// the chunk first when the block runs past what is in: four times as much
// as is in so far (a page, then 16 KiB, 64 KiB and the whole chunk), or up
// to the block's end.
constexpr size_t kGrowth = 4;
void* Carve(CCursor& cursor, size_t bytes) {
  const size_t rounded = ArenaRounded(bytes);
  char* const block = cursor.m_pNext;
  if (static_cast<size_t>(cursor.m_pEnd - block) < rounded) {
    char* const base = static_cast<char*>(cursor.m_pkChunk);
    const size_t in = static_cast<size_t>(cursor.m_pEnd - base);
    size_t wanted = PageRounded(static_cast<size_t>(block + rounded - base));
    if (wanted < kGrowth * in) wanted = kGrowth * in;
    if (wanted > kChunkBytes) wanted = kChunkBytes;
    char* const from = base + PageRounded(in);
    if (base + wanted > from) Populate(from, static_cast<size_t>(base + wanted - from));
    cursor.m_pEnd = base + wanted;
  }
  cursor.m_pNext = block + rounded;
  ++cursor.m_iHandedOut;
  VQ_UNPOISON(block, bytes);
  return block;
}

// Chunks with room left that no thread carves from, for the next thread
// that needs a chunk. Trivially destructible, so that it serves to the end
// of the process.
//
// Beside them, a few chunks whose objects have all gone, kept with their
// pages so that the next run of objects (the next load, the next
// recording) does not fault them in again. Their pages may be reclaimed by
// the system meanwhile, when it needs them: a chunk's bytes promise nothing.
constexpr size_t kPooled = 16;
constexpr size_t kPoolLeast = kChunkBytes / 16;  // less room left is not worth pooling
constexpr size_t kEmptiedKept = 128;             // 32 MiB
struct CPool {
  pthread_mutex_t m_kMutex;
  CCursor m_akChunks[kPooled];
  size_t m_uCount;
  void* m_apEmptied[kEmptiedKept];
  size_t m_uEmptied;
  // Set when the library is unloaded: chunks let go are no longer kept.
  bool m_bClosed;
};
CPool gs_kPool = {PTHREAD_MUTEX_INITIALIZER, {}, 0, {}, 0, false};

struct CPoolLock {
  CPoolLock() { pthread_mutex_lock(&gs_kPool.m_kMutex); }
  ~CPoolLock() { pthread_mutex_unlock(&gs_kPool.m_kMutex); }
  CPoolLock(const CPoolLock&) = delete;
  CPoolLock& operator=(const CPoolLock&) = delete;
};

void* TakeEmptied() {
  CPoolLock lock;
  return gs_kPool.m_uEmptied ? gs_kPool.m_apEmptied[--gs_kPool.m_uEmptied] : nullptr;
}

bool KeepEmptied(void* chunk) {
  {
    CPoolLock lock;
    if (gs_kPool.m_bClosed || gs_kPool.m_uEmptied == kEmptiedKept) return false;
    gs_kPool.m_apEmptied[gs_kPool.m_uEmptied++] = chunk;
  }
  // Kept, but holding nothing: not counted as held.
  gs_uBytesHeld.fetch_sub(kChunkBytes, std::memory_order_relaxed);
#if defined(MADV_FREE) && !defined(VQ_ADDRESS_SANITIZER)
  // The system may take the pages back when it is short of memory; written
  // again before that, they stay without a fault.
  madvise(chunk, kChunkBytes, MADV_FREE);
#endif
  return true;
}

// With the pool locked: the cursor takes a pooled chunk; false when none.
bool TakePooled(CCursor& cursor) {
  if (!gs_kPool.m_uCount) return false;
  const bool watched = cursor.m_bWatched;
  const bool ended = cursor.m_bThreadEnded;
  CCursor& pooled = gs_kPool.m_akChunks[--gs_kPool.m_uCount];
  cursor = pooled;
  pooled = CCursor{};
  cursor.m_bWatched = watched;
  cursor.m_bThreadEnded = ended;
  return true;
}

// With the pool locked: the cursor lets go of its chunk, into the pool
// when the chunk has room enough left and the pool has a place.
void PoolOrRetire(CCursor& cursor) {
  if (cursor.m_pkChunk && !gs_kPool.m_bClosed && gs_kPool.m_uCount < kPooled && HasRoom(cursor, kPoolLeast)) {
    gs_kPool.m_akChunks[gs_kPool.m_uCount++] = cursor;
    cursor.m_pNext = cursor.m_pEnd = nullptr;
    cursor.m_pkChunk = nullptr;
    cursor.m_iHandedOut = 0;
    return;
  }
  Retire(cursor);
}

// A thread's end is told through a key of its own, whose destructor runs
// when the thread ends (no such destructor keeps the library loaded, as a
// thread_local one would). Deleted when the library is unloaded.
pthread_key_t gs_kThreadEnd;
pthread_once_t gs_kThreadEndOnce = PTHREAD_ONCE_INIT;
std::atomic<bool> gs_bKeyMade{false};
std::atomic<bool> gs_bKeyDeleted{false};

void ThreadEnded(void*) {
  CCursor& cursor = t_kArenaCursor;
  cursor.m_bThreadEnded = true;
  CPoolLock lock;
  PoolOrRetire(cursor);
}

void CreateThreadEndKey() {
  if (pthread_key_create(&gs_kThreadEnd, &ThreadEnded) == 0) gs_bKeyMade.store(true, std::memory_order_release);
}

void WatchThreadEnd(CCursor& cursor) {
  cursor.m_bWatched = true;
  if (gs_bKeyDeleted.load(std::memory_order_acquire)) return;
  pthread_once(&gs_kThreadEndOnce, CreateThreadEndKey);
  if (gs_bKeyMade.load(std::memory_order_acquire)) pthread_setspecific(gs_kThreadEnd, &cursor);
}

// A thread past its end keeps no chunk of its own, since nothing would let
// go of it: it carves from a pooled chunk and puts it back.
void* AllocateAfterEnd(size_t bytes) {
  CCursor cursor{};
  CPoolLock lock;
  if (!TakePooled(cursor)) NewChunk(cursor);
  void* block = Carve(cursor, bytes);
  PoolOrRetire(cursor);
  return block;
}

// At unload the pooled chunks and the unloading thread's own are let go;
// each goes back now, or later with its last object. Built first among
// the library's static objects, so torn down last.
struct CArenaTerm {
  CArenaTerm() = default;
  CArenaTerm(const CArenaTerm&) = delete;
  CArenaTerm& operator=(const CArenaTerm&) = delete;
  ~CArenaTerm() {
    {
      CPoolLock lock;
      gs_kPool.m_bClosed = true;
    }
    ArenaReleasePooled();
    CCursor& cursor = t_kArenaCursor;
    cursor.m_bThreadEnded = true;
    Retire(cursor);
    gs_bKeyDeleted.store(true, std::memory_order_release);
    if (gs_bKeyMade.load(std::memory_order_acquire)) pthread_key_delete(gs_kThreadEnd);
  }
};
CArenaTerm gs_kArenaTerm VQ_INIT_ORDER(VQ_INIT_ARENA);

}  // namespace

void* ArenaAllocateSlow(size_t bytes) {
  const size_t rounded = ArenaRounded(bytes);
  if (rounded > kArenaLargest) return ::operator new(bytes);
  CCursor& cursor = t_kArenaCursor;
  if (cursor.m_bThreadEnded) return AllocateAfterEnd(bytes);
  if (!HasRoom(cursor, rounded)) {
    if (!cursor.m_bWatched) WatchThreadEnd(cursor);
    Retire(cursor);
    bool pooled = false;
    {
      CPoolLock lock;
      pooled = TakePooled(cursor);
    }
    if (!pooled) NewChunk(cursor);
  }
  return Carve(cursor, bytes);
}

void ArenaFree(void* block, size_t bytes) noexcept {
  if (!block) return;
  const size_t rounded = ArenaRounded(bytes);
  if (rounded > kArenaLargest) return ::operator delete(block);
  VQ_POISON(block, rounded);
  CChunk* chunk = reinterpret_cast<CChunk*>(reinterpret_cast<uintptr_t>(block) & ~(kChunkBytes - 1));
  Settle(chunk, 1);
}

size_t ArenaBytesHeld() { return gs_uBytesHeld.load(std::memory_order_relaxed); }

size_t ArenaBytesKept() {
  CPoolLock lock;
  return gs_kPool.m_uEmptied * kChunkBytes;
}

void ArenaReleasePooled() {
  CCursor pooled[kPooled];
  size_t count = 0;
  {
    CPoolLock lock;
    count = gs_kPool.m_uCount;
    for (size_t i = 0; i < count; ++i) {
      pooled[i] = gs_kPool.m_akChunks[i];
      gs_kPool.m_akChunks[i] = CCursor{};
    }
    gs_kPool.m_uCount = 0;
  }
  for (size_t i = 0; i < count; ++i) Retire(pooled[i]);
  // Then the emptied chunks kept, those just retired among them.
  while (void* chunk = TakeEmptied()) ReturnPages(chunk, kChunkBytes);
}

namespace {

constexpr size_t kMappedList = size_t{16} << 10;  // lists from this size on are mapped

}  // namespace

void* AllocateList(size_t bytes) {
  if (bytes < kMappedList) return ::operator new(bytes);
  const size_t mapped = PageRounded(bytes);
  if (mapped < bytes) throw std::bad_alloc();
  void* block = MapPages(mapped, kPage);
  Populate(block, mapped);
  VQ_POISON(static_cast<char*>(block) + bytes, mapped - bytes);
  return block;
}

void FreeList(void* block, size_t bytes) noexcept {
  if (!block) return;
  if (bytes < kMappedList) return ::operator delete(block);
  UnmapPages(block, PageRounded(bytes));
}

}  // namespace VQ
