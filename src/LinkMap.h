// The record stream's link map: object identities and the value noted for
// each (nothing while saving, the member link while loading), kept in
// insertion order and found through an open-addressing table over them.
#pragma once
#include <cstddef>
#include <cstdint>
#include <vector>

namespace VQ {

// A fresh odd 64-bit value, different on every call (from the clock, the
// address given and a counter).
uint64_t NewSeed(const void* self);

class CObject;

class CLinkMap {
 public:
  struct CEntry {
    CObject* m_pkKey;
    void* m_pValue;
  };

  // Entries whose storage outlives an emptying; larger lists are freed.
  static constexpr size_t kKeptEntries = size_t{1} << 15;

  CLinkMap();
  ~CLinkMap();
  CLinkMap(const CLinkMap&) = delete;
  CLinkMap& operator=(const CLinkMap&) = delete;

  // Enters key under value; false when key is entered already.
  bool Insert(CObject* key, void* value) {
    size_t count = m_kEntries.size();
    if (__builtin_expect((count + 1) * kSlotsPerEntry > m_uSlotCount || m_kEntries.Full(), 0)) MakeRoom();
    CSlot* slots = m_pSlots;
    const CEntry* entries = m_kEntries.data();
    const uint32_t generation = m_uGeneration;
    const size_t mask = m_uSlotCount - 1;
    const size_t home = SlotOf(key);
    size_t i = home;
    for (; slots[i].m_uGeneration == generation; i = (i + 1) & mask)
      if (entries[slots[i].m_uIndex].m_pkKey == key) return false;
    slots[i] = {static_cast<uint32_t>(count), generation};
    m_kEntries.PushUnchecked({key, value});
    if (i != home) NoteProbe((i - home) & mask);
    return true;
  }
  // The entry of key, or null.
  CEntry* Find(const CObject* key);

  // The entries in insertion order.
  size_t Size() const { return m_kEntries.size(); }
  CEntry* Entries() { return m_kEntries.data(); }
  const CEntry* Entries() const { return m_kEntries.data(); }
  CEntry& operator[](size_t index) { return m_kEntries.data()[index]; }
  const CEntry& operator[](size_t index) const { return m_kEntries.data()[index]; }

  // Room for count entries. A large table is mapped lazily, so room for more
  // entries than arrive costs only the pages the entries land on.
  void Reserve(size_t count);
  // Empties the map. The table stays while it is not far larger than the
  // entries it held or the next fill is expected to need.
  void Clear(size_t expected);
  // The indices of the entries in ascending order of key.
  void SortedOrder(std::vector<uint32_t>& order) const;

 private:
  // A slot of the table: the index of an entry. A slot is in use only while
  // it carries the table's current generation, so emptying the table is a
  // new generation, not a clearing of its memory.
  struct CSlot {
    uint32_t m_uIndex;
    uint32_t m_uGeneration;
  };
  // A growing array whose insert uses the room made before it, so that the
  // insert itself calls nothing.
  class CEntryList {
   public:
    CEntryList() = default;
    CEntryList(const CEntryList&) = delete;
    CEntryList& operator=(const CEntryList&) = delete;
    ~CEntryList();
    size_t size() const { return m_uSize; }
    size_t capacity() const { return m_uCapacity; }
    bool Full() const { return m_uSize == m_uCapacity; }
    CEntry* data() { return m_pData; }
    const CEntry* data() const { return m_pData; }
    void PushUnchecked(const CEntry& entry) { m_pData[m_uSize++] = entry; }
    void clear() { m_uSize = 0; }
    void reserve(size_t count);
    void Release();

   private:
    CEntry* m_pData = nullptr;
    size_t m_uSize = 0;
    size_t m_uCapacity = 0;
  };

  // Slots the table has at least for each entry: few groups overlap.
  static constexpr size_t kSlotsPerEntry = 4;
  // The slot an identity starts its probe at. Identities are addresses, and
  // objects made one after the other mostly lie side by side: the 4 KiB page
  // of an identity picks a group of 256 slots (multiply-shift hashing with
  // the map's odd multiplier) and its 16-byte granule the slot in that
  // group, so a run over neighbouring objects walks its group in ascending
  // order, which the processor's prefetch follows. Once the probes pass
  // their allowance (crafted identities crowding a few groups), the table is
  // scattered: the whole identity picks the slot.
  size_t SlotOf(const void* key) const { return SlotOf(key, m_iSlotShift, m_uGroupBits, m_uGranuleBits); }
  size_t SlotOf(const void* key, int shift, size_t groupBits, size_t granuleBits) const {
    const uintptr_t bits = reinterpret_cast<uintptr_t>(key);
    const size_t group = static_cast<size_t>(((bits >> m_iPageShift) * m_uHashSeed) >> shift) & groupBits;
    return group | ((bits >> 4) & granuleBits);
  }
  // Slots probed past the first, on average per entry the table can take,
  // before it is scattered; and the few extra allowed to any table.
  static constexpr size_t kProbesPerEntry = 8;
  static constexpr size_t kSpareProbes = 4096;
  // Counts the slots a search went past its first.
  void NoteProbe(size_t distance) {
    m_uProbes += distance;
    if (__builtin_expect(m_uProbes > kProbesPerEntry * (m_uSlotCount / kSlotsPerEntry) + kSpareProbes, 0)) Scatter();
  }
  // Room for one more entry: a larger table or entry list.
  void MakeRoom();
  // Places every entry again, picking slots by the whole identity.
  void Scatter();
  // A table of at least the slots for entries.
  void ReserveTable(size_t entries);
  // A fresh zeroed table of count slots holding the entries.
  void Rebuild(size_t count);
  void FreeTable();

  CEntryList m_kEntries;
  CSlot* m_pSlots = nullptr;
  size_t m_uSlotCount = 0;
  int m_iSlotShift = 64;
  uint32_t m_uGeneration = 1;
  // Whether the whole identity picks the slot; and, set from it and the
  // table's size whenever the table is made, the slot choice's page shift
  // and the bits of the slot that the group and the granule give.
  bool m_bScattered = false;
  int m_iPageShift = 12;
  size_t m_uGroupBits = 0;
  size_t m_uGranuleBits = 0;
  size_t m_uProbes = 0;
  // A per-map multiplier keeps crafted identities from piling into one chain.
  uint64_t m_uHashSeed;
};

}  // namespace VQ
