#include "BufferMap.h"

namespace VQ {

CBufferMap::Map_t::iterator CBufferMap::FindCovering(Address address) {
  auto it = m_kRanges.upper_bound(address);
  if (it == m_kRanges.begin()) return m_kRanges.end();
  --it;
  return CFinder(address)(it->first, it->second) ? it : m_kRanges.end();
}

const CBufferMap::_Buffer* CBufferMap::Find(Address address, Address* start) const {
  auto it = const_cast<CBufferMap*>(this)->FindCovering(address);
  if (it == m_kRanges.end()) return nullptr;
  if (start) *start = it->first;
  return &it->second;
}

bool CBufferMap::Map(Address address, Address* live, uint64_t* available) const {
  if (address == 0) return false;
  Address start = 0;
  const _Buffer* buffer = Find(address, &start);
  if (!buffer || buffer->m_lLive == 0) return false;
  uint64_t offset = address - start;
  if (live) *live = static_cast<Address>(buffer->m_lLive) + offset;
  if (available) *available = buffer->m_ulSize - offset;
  return true;
}

const CBufferMap::_Buffer* CBufferMap::GetEntry(Address start) const {
  auto it = m_kRanges.find(start);
  if (it != m_kRanges.end()) return &it->second;
  it = m_kEmpty.find(start);
  return it != m_kEmpty.end() ? &it->second : nullptr;
}

void CBufferMap::EraseOverlaps(Address start, uint64_t size) {
  COverlapFinder overlaps(start, size);
  // Only the entry below the start and those starting inside can overlap.
  auto it = m_kRanges.upper_bound(start);
  if (it != m_kRanges.begin()) --it;
  while (it != m_kRanges.end()) {
    if (it->first > start && it->first - start >= size) break;
    it = overlaps(it->first, it->second) ? m_kRanges.erase(it) : std::next(it);
  }
}

void CBufferMap::Set(Address recorded, Address live, uint64_t size) {
  if (recorded == 0) return;
  auto covering = FindCovering(recorded);
  if (covering != m_kRanges.end() && covering->second.m_lLive == static_cast<int64_t>(live) &&
      covering->second.m_ulSize == size) {
    ++covering->second.m_uiUseCount;
    return;
  }
  EraseOverlaps(recorded, size);
  m_kRanges.erase(recorded);
  m_kEmpty.erase(recorded);
  _Buffer buffer;
  buffer.m_lLive = static_cast<int64_t>(live);
  buffer.m_ulSize = size;
  buffer.m_uiUseCount = 1;
  (size ? m_kRanges : m_kEmpty)[recorded] = buffer;
}

void CBufferMap::Erase(Address address) {
  if (address == 0) return;
  auto it = FindCovering(address);
  if (it != m_kRanges.end()) m_kRanges.erase(it);
}

void CBufferMap::DecrementReferences(Address address) {
  if (address == 0) return;
  auto it = FindCovering(address);
  if (it == m_kRanges.end()) return;
  if (it->second.m_uiUseCount <= 1)
    Erase(address);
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
