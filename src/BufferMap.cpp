/*
 * Keeps recorded address ranges in three ordered maps and translates addresses through them.
 * Lookups by covered address go through FindCovering, which tries m_kMapped before m_kRanges, so a
 * mapped range hides the part of the larger range under it. Set and SetMapped clear overlaps
 * before they insert, which is what lets Covering look at a single entry per map. The VQBufMap
 * functions at the end pass pointers on as integer addresses.
 */
#include "BufferMap.h"

namespace VQ {

CBufferMap::Map_t::iterator CBufferMap::Covering(Map_t& map, Address address) {
  // Steps back to the last entry that starts at or below the address; as entries of one map do not
  // overlap, no other can cover it. With ranges 100 to 149 and 200 to 249, address 160 leads to
  // the entry at 100, which ends too early, so the result is end.
  auto it = map.upper_bound(address);
  if (it == map.begin()) return map.end();
  --it;
  return CFinder(address)(it->first, it->second) ? it : map.end();
}

CBufferMap::Map_t::iterator CBufferMap::FindCovering(Address address, Map_t** map) {
  if (!m_kMapped.empty()) {
    auto it = Covering(m_kMapped, address);
    if (it != m_kMapped.end()) {
      *map = &m_kMapped;
      return it;
    }
  }
  auto it = Covering(m_kRanges, address);
  *map = it != m_kRanges.end() ? &m_kRanges : nullptr;
  return it;
}

const CBufferMap::_Buffer* CBufferMap::Find(Address address, Address* start) const {
  Map_t* map = nullptr;
  auto it = const_cast<CBufferMap*>(this)->FindCovering(address, &map);
  if (!map) return nullptr;
  if (start) *start = it->first;
  return &it->second;
}

bool CBufferMap::Map(Address address, Address* live, uint64_t* available) const {
  if (address == 0) return false;
  Address start = 0;
  const _Buffer* buffer = Find(address, &start);
  if (!buffer || buffer->m_lLive == 0) return false;
  // A range of 100 bytes at 1000 with live address 5000 takes 1030 to 5030, with 70 bytes
  // available.
  uint64_t offset = address - start;
  if (live) *live = static_cast<Address>(buffer->m_lLive) + offset;
  if (available) *available = buffer->m_ulSize - offset;
  return true;
}

const CBufferMap::_Buffer* CBufferMap::GetEntry(Address start) const {
  for (const Map_t* map : {&m_kMapped, &m_kRanges, &m_kEmpty}) {
    auto it = map->find(start);
    if (it != map->end()) return &it->second;
  }
  return nullptr;
}

void CBufferMap::EraseOverlaps(Map_t& map, Address start, uint64_t size) {
  COverlapFinder overlaps(start, size);
  // Only the entry below the start and those starting inside can overlap.
  auto it = map.upper_bound(start);
  if (it != map.begin()) --it;
  while (it != map.end()) {
    // Subtracting avoids the overflow that start + size could have near the top of the address
    // space. With start 100 and size 50, an entry at 150 ends the loop.
    if (it->first > start && it->first - start >= size) break;
    it = overlaps(it->first, it->second) ? map.erase(it) : std::next(it);
  }
}

void CBufferMap::Set(Address recorded, Address live, uint64_t size) {
  if (recorded == 0) return;
  Map_t* map = nullptr;
  auto covering = FindCovering(recorded, &map);
  if (map && covering->second.m_lLive == static_cast<int64_t>(live) && covering->second.m_ulSize == size) {
    ++covering->second.m_uiUseCount;
    return;
  }
  EraseOverlaps(m_kMapped, recorded, size);
  EraseOverlaps(m_kRanges, recorded, size);
  // With size 0 nothing counts as an overlap, so a range with this start has to be removed here to
  // keep the key out of both maps at once.
  m_kRanges.erase(recorded);
  m_kEmpty.erase(recorded);
  _Buffer buffer;
  buffer.m_lLive = static_cast<int64_t>(live);
  buffer.m_ulSize = size;
  buffer.m_uiUseCount = 1;
  (size ? m_kRanges : m_kEmpty)[recorded] = buffer;
}

void CBufferMap::SetMapped(Address recorded, Address live, uint64_t size) {
  auto outer = recorded && size ? Covering(m_kRanges, recorded) : m_kRanges.end();
  // For an outer range of 100 bytes at 1000, a range at 1040 is inside up to 60 bytes; with 61 it
  // goes to Set, which removes the outer one.
  bool inside = outer != m_kRanges.end() && size <= outer->second.m_ulSize - (recorded - outer->first);
  Map_t* map = nullptr;
  auto covering = inside ? FindCovering(recorded, &map) : m_kRanges.end();
  bool again = map && covering->second.m_lLive == static_cast<int64_t>(live) && covering->second.m_ulSize == size;
  if (!inside || again) {
    Set(recorded, live, size);
    return;
  }
  EraseOverlaps(m_kMapped, recorded, size);
  _Buffer buffer;
  buffer.m_lLive = static_cast<int64_t>(live);
  buffer.m_ulSize = size;
  buffer.m_uiUseCount = 1;
  m_kMapped[recorded] = buffer;
}

// Entries of size 0 cover no address, so neither this nor DecrementReferences removes them.
void CBufferMap::Erase(Address address) {
  if (address == 0) return;
  Map_t* map = nullptr;
  auto it = FindCovering(address, &map);
  if (map) map->erase(it);
}

void CBufferMap::DecrementReferences(Address address) {
  if (address == 0) return;
  Map_t* map = nullptr;
  auto it = FindCovering(address, &map);
  if (!map) return;
  if (it->second.m_uiUseCount <= 1)
    map->erase(it);
  else
    --it->second.m_uiUseCount;
}

}  // namespace VQ

void* VQBufMap_Get(const VQ::CBufferMap& map, const void* recorded) {
  VQ::CBufferMap::Address live = 0;
  if (!map.Map(VQ::BufferAddress(recorded), &live, nullptr)) return nullptr;
  return reinterpret_cast<void*>(static_cast<uintptr_t>(live));
}

void VQBufMap_Set(VQ::CBufferMap& map, const void* recorded, const void* live, uint64_t size) {
  map.Set(VQ::BufferAddress(recorded), VQ::BufferAddress(live), size);
}

void VQBufMap_Erase(VQ::CBufferMap& map, const void* recorded) { map.Erase(VQ::BufferAddress(recorded)); }

void VQBufMap_DecrementReferences(VQ::CBufferMap& map, const void* recorded) {
  map.DecrementReferences(VQ::BufferAddress(recorded));
}
