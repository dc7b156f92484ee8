/*
 * Maps object addresses to values with two structures: an array of entries in insertion order, and
 * a table of slots holding indices into it. A slot counts as used only while its generation equals
 * the map's, so zeroed memory is an empty table. Room is made before an insert probes, which keeps
 * at least three quarters of the slots free and lets the probe loops end. Growing and scattering
 * both go through Rebuild, which derives the table anew from the entries.
 */
#include "LinkMap.h"

#include <sys/mman.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <new>

#include "LargeBlock.h"

namespace VQ {

uint64_t NewSeed(const void* self) {
  static std::atomic<uint64_t> counter{0};
  uint64_t ticks = static_cast<uint64_t>(std::chrono::steady_clock::now().time_since_epoch().count());
  uint64_t seed = ticks ^ (reinterpret_cast<uintptr_t>(self) << 16) ^ (counter.fetch_add(1) * 0x9E3779B97F4A7C15ull);
  seed = (seed ^ (seed >> 31)) * 0xbf58476d1ce4e5b9ull;
  return (seed ^ (seed >> 29)) | 1;  // odd: a multiplier that loses no bit
}

namespace {

constexpr size_t kMinSlots = 64;

// Zeroed memory: a block of huge pages and more is mapped fresh, so nothing
// is cleared that is never touched; a smaller one comes from the heap.
constexpr size_t kMappedBytes = size_t{2} << 20;

// Zeroed slots carry generation 0, under which no lookup runs, so a new table needs no further
// setup.
void* AllocateZeroed(size_t bytes) {
  void* block = nullptr;
  if (bytes >= kMappedBytes) {
    block = mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (block == MAP_FAILED)
      block = nullptr;
    else
      AdviseHugePages(block, bytes);
  } else {
    block = std::calloc(bytes, 1);
  }
  if (!block) throw std::bad_alloc();
  return block;
}

void FreeZeroed(void* block, size_t bytes) {
  if (!block) return;
  if (bytes >= kMappedBytes)
    munmap(block, bytes);
  else
    std::free(block);
}

// The result is a power of two because probes wrap with the size less one as a mask; 100 gives
// 128, and anything up to 64 gives 64.
size_t RoundUpToPowerOfTwo(size_t n) {
  size_t size = kMinSlots;
  while (size < n) size <<= 1;
  return size;
}

}  // namespace

CLinkMap::CLinkMap() : m_uHashSeed(NewSeed(this)) {}

CLinkMap::~CLinkMap() { FreeTable(); }

CLinkMap::CEntryList::~CEntryList() { std::free(m_pData); }

// A large list asks for huge pages, as the table does.
void CLinkMap::CEntryList::reserve(size_t count) {
  if (count <= m_uCapacity) return;
  void* grown = std::realloc(m_pData, count * sizeof(CEntry));
  if (!grown) throw std::bad_alloc();
  m_pData = static_cast<CEntry*>(grown);
  m_uCapacity = count;
  AdviseHugePages(m_pData, count * sizeof(CEntry));
}

void CLinkMap::CEntryList::Release() {
  std::free(m_pData);
  m_pData = nullptr;
  m_uSize = 0;
  m_uCapacity = 0;
}

CLinkMap::CEntry* CLinkMap::Find(const CObject* key) {
  if (!m_uSlotCount) return nullptr;
  const size_t mask = m_uSlotCount - 1;
  const size_t home = SlotOf(key);
  CEntry* entries = m_kEntries.data();
  size_t i = home;
  while (m_pSlots[i].m_uGeneration == m_uGeneration && entries[m_pSlots[i].m_uIndex].m_pkKey != key) i = (i + 1) & mask;
  // Resolved before NoteProbe, which may scatter the table and replace m_pSlots; the entries
  // themselves stay where they are.
  CEntry* entry = m_pSlots[i].m_uGeneration == m_uGeneration ? &entries[m_pSlots[i].m_uIndex] : nullptr;
  if (i != home) NoteProbe((i - home) & mask);
  return entry;
}

void CLinkMap::Reserve(size_t count) {
  ReserveTable(count);
  m_kEntries.reserve(count);
}

void CLinkMap::ReserveTable(size_t entries) {
  size_t wanted = RoundUpToPowerOfTwo(entries * kSlotsPerEntry);
  if (wanted <= m_uSlotCount) return;
  if (!m_uSlotCount) m_bScattered = false;
  Rebuild(wanted);
}

void CLinkMap::Rebuild(size_t count) {
  // Allocated first, so when this throws the old table is still in place.
  CSlot* slots = static_cast<CSlot*>(AllocateZeroed(count * sizeof(CSlot)));
  const size_t mask = count - 1;
  // The shift leaves as many top bits of the product as a slot number has: 1024 slots give shift
  // 54, mask 0x3FF, and unscattered group bits 0x300 with granule bits 0xFF.
  const int shift = 64 - __builtin_ctzll(count);
  const size_t groupBits = m_bScattered ? mask : mask & ~size_t{0xFF};
  const size_t granuleBits = m_bScattered ? 0 : mask & 0xFF;
  m_iPageShift = m_bScattered ? 0 : 12;
  for (size_t index = 0; index < m_kEntries.size(); ++index) {
    // SlotOf reads m_iPageShift from the map, so that is set before this loop. The keys are
    // distinct, so the first free slot will do.
    size_t i = SlotOf(m_kEntries.data()[index].m_pkKey, shift, groupBits, granuleBits);
    while (slots[i].m_uGeneration == m_uGeneration) i = (i + 1) & mask;
    slots[i] = {static_cast<uint32_t>(index), m_uGeneration};
  }
  FreeTable();
  m_pSlots = slots;
  m_uSlotCount = count;
  m_iSlotShift = shift;
  m_uGroupBits = groupBits;
  m_uGranuleBits = granuleBits;
}

void CLinkMap::FreeTable() {
  FreeZeroed(m_pSlots, m_uSlotCount * sizeof(CSlot));
  m_pSlots = nullptr;
  m_uSlotCount = 0;
}

void CLinkMap::Scatter() {
  // A table of 256 slots allows 8 * 64 + 4096 = 4608 extra probes; once it is scattered, further
  // calls return here.
  if (m_bScattered) return;
  m_bScattered = true;
  Rebuild(m_uSlotCount);
}

void CLinkMap::MakeRoom() {
  // The slot count is passed as an entry count, so the table grows fourfold: the 65th entry needs
  // 260 slots, more than 256, and gets 1024.
  if ((m_kEntries.size() + 1) * kSlotsPerEntry > m_uSlotCount) ReserveTable(std::max(kMinSlots, m_uSlotCount));
  if (m_kEntries.Full()) m_kEntries.reserve(std::max<size_t>(64, 2 * m_kEntries.capacity()));
}

void CLinkMap::Clear(size_t expected) {
  size_t used = m_kEntries.size();
  if (m_kEntries.capacity() > kKeptEntries)
    m_kEntries.Release();
  else
    m_kEntries.clear();
  // A table sized for the last fill is kept for the next one, which mostly
  // enters as many identities and then needs no zeroed table of its own.
  if (m_uSlotCount > kSlotsPerEntry * kKeptEntries ||
      m_uSlotCount > 4 * kSlotsPerEntry * std::max({used, expected, kMinSlots})) {
    // With 100 entries used and fewer expected the limit is 16 * 100 = 1600 slots, so a table of
    // 2048 is freed and one of 1024 kept.
    FreeTable();
  } else if (used && ++m_uGeneration == 0) {
    // Once in 2^32 emptyings the generations start again from clean slots.
    std::memset(static_cast<void*>(m_pSlots), 0, m_uSlotCount * sizeof(CSlot));
    m_uGeneration = 1;
  }
  m_uProbes = 0;
}

// A stable radix sort over the bits in which the keys differ, so the cost
// stays linear in their number.
void CLinkMap::SortedOrder(std::vector<uint32_t>& order) const {
  const size_t count = m_kEntries.size();
  const CEntry* entries = m_kEntries.data();
  order.resize(count);
  bool ascending = true;
  uint64_t differ = 0;
  const uint64_t first = count ? reinterpret_cast<uintptr_t>(entries[0].m_pkKey) : 0;
  for (size_t i = 0; i < count; ++i) {
    order[i] = static_cast<uint32_t>(i);
    uint64_t key = reinterpret_cast<uintptr_t>(entries[i].m_pkKey);
    differ |= key ^ first;
    if (i && key <= reinterpret_cast<uintptr_t>(entries[i - 1].m_pkKey)) ascending = false;
  }
  // Insert refuses duplicates, so keys out of order differ in some bit and the bit scans below
  // never see 0.
  if (ascending) return;

  constexpr int kDigitBits = 11;
  constexpr size_t kDigits = size_t{1} << kDigitBits;
  const int low = __builtin_ctzll(differ);
  const int high = 64 - __builtin_clzll(differ);
  std::vector<uint32_t> other(count);
  std::vector<size_t> starts(kDigits);
  auto digitOf = [entries](uint32_t index, int shift) {
    return static_cast<size_t>((reinterpret_cast<uintptr_t>(entries[index].m_pkKey) >> shift) & (kDigits - 1));
  };
  // Lowest digit first; each pass keeps the order of equal digits, so the work of earlier passes
  // survives. Keys 0x1000, 0x1030, 0x1010 differ only in bits 4 and 5 and take one pass.
  for (int shift = low; shift < high; shift += kDigitBits) {
    std::fill(starts.begin(), starts.end(), 0);
    for (uint32_t index : order) ++starts[digitOf(index, shift)];
    size_t position = 0;
    for (size_t& start : starts) {
      size_t n = start;
      start = position;
      position += n;
    }
    for (uint32_t index : order) other[starts[digitOf(index, shift)]++] = index;
    order.swap(other);
  }
}

}  // namespace VQ
