#include "ObjectArena.h"

#include <sys/mman.h>

#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <mutex>
#include <new>

namespace VQ {

namespace {

#ifdef VQ_ARENA_OFF
constexpr bool kArenaOn = false;
#else
constexpr bool kArenaOn = true;
#endif

constexpr int kBlockBits = 21;
constexpr size_t kBlockBytes = size_t{1} << kBlockBits;
constexpr int kAddressBits = 48;  // user addresses on x86-64 and AArch64 Linux
constexpr size_t kBitmapWords = (size_t{1} << (kAddressBits - kBlockBits)) / 64;
// The block's count: while the arena fills it, as many as the block could
// ever hold, less those released; once it is left, the live objects.
struct CBlockHeader {
  std::atomic<int64_t> m_iLive;
};
constexpr size_t kHeaderBytes = 64;
constexpr int64_t kMostObjects = static_cast<int64_t>(kBlockBytes / 16);
// Objects larger than this come from the heap.
constexpr size_t kLargestObject = 4096;

// The bitmap, mapped once without reserving memory: only the words of the
// blocks ever made are touched.
std::atomic<uint64_t>* Bitmap() {
  static std::atomic<uint64_t>* const bitmap = [] {
    void* map = mmap(nullptr, kBitmapWords * sizeof(uint64_t), PROT_READ | PROT_WRITE,
                     MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
    return map == MAP_FAILED ? nullptr : static_cast<std::atomic<uint64_t>*>(map);
  }();
  return bitmap;
}
std::atomic<std::atomic<uint64_t>*> gs_pkBitmap{nullptr};

size_t BitOf(const void* memory) { return reinterpret_cast<uintptr_t>(memory) >> kBlockBits; }

CBlockHeader* HeaderOf(const void* memory) {
  return reinterpret_cast<CBlockHeader*>(reinterpret_cast<uintptr_t>(memory) & ~(kBlockBytes - 1));
}

// A few emptied blocks are kept for the next loads, which then take pages
// already mapped instead of faulting fresh ones in.
class CSpareBlocks {
 public:
  void* Take() {
    std::lock_guard<std::mutex> lock(m_kMutex);
    return m_uCount ? m_apBlocks[--m_uCount] : nullptr;
  }
  void Give(void* block) {
    {
      std::lock_guard<std::mutex> lock(m_kMutex);
      if (m_uCount < kKept) {
        m_apBlocks[m_uCount++] = block;
        return;
      }
    }
    std::free(block);
  }

 private:
  static constexpr size_t kKept = 8;
  std::mutex m_kMutex;
  void* m_apBlocks[kKept] = {};
  size_t m_uCount = 0;
};

// Never destroyed: objects may die while the process exits.
CSpareBlocks& Spares() {
  static CSpareBlocks* const spares = new CSpareBlocks();
  return *spares;
}

void* NewBlock() {
  if (void* block = Spares().Take()) return block;
  void* block = std::aligned_alloc(kBlockBytes, kBlockBytes);
  if (block && reinterpret_cast<uintptr_t>(block) >> kAddressBits) {
    std::free(block);
    return nullptr;
  }
  return block;
}

void FreeBlock(CBlockHeader* header) {
  size_t bit = BitOf(header);
  gs_pkBitmap.load(std::memory_order_acquire)[bit / 64].fetch_and(~(uint64_t{1} << (bit % 64)),
                                                                  std::memory_order_release);
  header->~CBlockHeader();
  Spares().Give(header);
}

void Drop(CBlockHeader* header, int64_t count) {
  if (header->m_iLive.fetch_sub(count, std::memory_order_acq_rel) == count) FreeBlock(header);
}

}  // namespace

bool CObjectArena::NextBlock(size_t bytes) {
  if (!kArenaOn || bytes > kLargestObject) return false;
  std::atomic<uint64_t>* bitmap = Bitmap();
  if (!bitmap) return false;
  gs_pkBitmap.store(bitmap, std::memory_order_release);
  void* block = NewBlock();
  if (!block) return false;
  Leave();
  new (block) CBlockHeader{{kMostObjects}};
  size_t bit = BitOf(block);
  bitmap[bit / 64].fetch_or(uint64_t{1} << (bit % 64), std::memory_order_release);
  m_pBlock = static_cast<char*>(block);
  m_pNext = m_pBlock + kHeaderBytes;
  m_pEnd = m_pBlock + kBlockBytes;
  return true;
}

void CObjectArena::Leave() {
  if (!m_pBlock) return;
  // What remains counts the objects made and not yet released.
  Drop(HeaderOf(m_pBlock), kMostObjects - static_cast<int64_t>(m_uMade));
  m_pBlock = m_pNext = m_pEnd = nullptr;
  m_uMade = 0;
}

bool CObjectArena::Owns(const void* memory) {
  std::atomic<uint64_t>* bitmap = gs_pkBitmap.load(std::memory_order_acquire);
  if (!bitmap || reinterpret_cast<uintptr_t>(memory) >> kAddressBits) return false;
  size_t bit = BitOf(memory);
  return (bitmap[bit / 64].load(std::memory_order_acquire) >> (bit % 64)) & 1;
}

void CObjectArena::Release(void* memory) { Drop(HeaderOf(memory), 1); }

}  // namespace VQ
