// The address map of a replay: recorded host or SVM address ranges to live
// ones. Any address inside a range maps to the same offset from the range's
// live address.
#pragma once
#include <cstddef>
#include <cstdint>
#include <map>

namespace VQ {

class CBufferMap {
 public:
  struct _Buffer {
    int64_t m_lLive = 0;
    uint64_t m_ulSize = 0;
    uint32_t m_uiUseCount = 0;
  };

  // Addresses are compared and offset as unsigned 64-bit values, so a range
  // near the top of the address space ends there instead of wrapping.
  using Address = uint64_t;

  // Whether an entry covers an address: start <= address < start + size.
  class CFinder {
   public:
    explicit CFinder(Address address) : m_ulAddress(address) {}
    bool operator()(Address start, const _Buffer& buffer) const {
      return m_ulAddress >= start && m_ulAddress - start < buffer.m_ulSize;
    }

   private:
    Address m_ulAddress;
  };

  // Whether an entry shares at least one byte with a range.
  class COverlapFinder {
   public:
    COverlapFinder(Address start, uint64_t size) : m_ulStart(start), m_ulSize(size) {}
    bool operator()(Address start, const _Buffer& buffer) const {
      if (m_ulSize == 0 || buffer.m_ulSize == 0) return false;
      return start <= m_ulStart ? m_ulStart - start < buffer.m_ulSize : start - m_ulStart < m_ulSize;
    }

   private:
    Address m_ulStart;
    uint64_t m_ulSize;
  };

  // Enters [recorded, recorded + size) with its live address. The same range
  // entered again (covering entry with the same live address and size) only
  // counts one more use; otherwise every overlapped entry is removed first.
  void Set(Address recorded, Address live, uint64_t size);
  // Enters a mapped range. One that lies inside an entered range is kept
  // over it instead of removing it: addresses inside the mapped range
  // translate through it, and once it is released the enclosing range
  // translates them as before. Any other range is entered as by Set.
  void SetMapped(Address recorded, Address live, uint64_t size);
  // Removes the entry covering the address, whatever its count (a mapped
  // range kept over another is the one that covers its addresses).
  void Erase(Address address);
  // One use less for the entry covering the address; erased at 0.
  void DecrementReferences(Address address);

  // The entry covering an address (its start through start), or null.
  const _Buffer* Find(Address address, Address* start = nullptr) const;
  // The live counterpart of an address and the live bytes from it to the end
  // of its range; false when no range covers it or its live address is null.
  bool Map(Address address, Address* live, uint64_t* available) const;

  // The entry keyed by a start address (empty ranges included), or null.
  const _Buffer* GetEntry(Address start) const;
  size_t GetCount() const { return m_kRanges.size() + m_kEmpty.size() + m_kMapped.size(); }
  bool IsEmpty() const { return GetCount() == 0; }

 private:
  using Map_t = std::map<Address, _Buffer>;
  // The entry of one map covering an address, or that map's end.
  static Map_t::iterator Covering(Map_t& map, Address address);
  // The entry covering an address: a mapped range kept over another first.
  // Sets *map to the map holding it; null when none covers the address.
  Map_t::iterator FindCovering(Address address, Map_t** map);
  static void EraseOverlaps(Map_t& map, Address start, uint64_t size);

  // The entries split by size: ranges of at least one byte, which never
  // overlap, searched in logarithmic time; and entries of size 0, which are
  // kept but cover no address. A start address is a key of at most one.
  Map_t m_kRanges;
  Map_t m_kEmpty;
  // Mapped ranges kept over a range of m_kRanges that holds each of them
  // whole; they never overlap one another.
  Map_t m_kMapped;
};

inline CBufferMap::Address BufferAddress(const void* pointer) {
  return static_cast<CBufferMap::Address>(reinterpret_cast<uintptr_t>(pointer));
}

}  // namespace VQ

// The live address for a recorded one; null when it lies in no range.
void* VQBufMap_Get(const VQ::CBufferMap& map, const void* recorded);
void VQBufMap_Set(VQ::CBufferMap& map, const void* recorded, const void* live, uint64_t size);
void VQBufMap_Erase(VQ::CBufferMap& map, const void* recorded);
void VQBufMap_DecrementReferences(VQ::CBufferMap& map, const void* recorded);
