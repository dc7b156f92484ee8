// The handle map of a replay: recorded OpenCL handles to live ones, each
// with a tag and a count of the recorded references still open.
#pragma once
#include <cstdint>
#include <map>
#include <type_traits>

namespace VQ {

class CResourceMap {
 public:
  struct _Data {
    int64_t m_lLive = 0;
    uint32_t m_uiTag = 0;
    uint32_t m_uiRefCount = 0;
  };

  // Drops one reference; the entry goes when none is left. Key 0 and keys
  // not entered change nothing.
  void DecrementReferences(int64_t recorded) {
    if (recorded == 0) return;
    auto it = m_kMap.find(recorded);
    if (it == m_kMap.end()) return;
    if (it->second.m_uiRefCount <= 1)
      m_kMap.erase(it);
    else
      --it->second.m_uiRefCount;
  }

  std::map<int64_t, _Data> m_kMap;
};

// A handle (pointer or integer) as the map's 64-bit key or value.
template <class T>
inline int64_t ResourceKey(T handle) {
  if constexpr (std::is_pointer_v<T>)
    return static_cast<int64_t>(reinterpret_cast<intptr_t>(handle));
  else
    return static_cast<int64_t>(handle);
}

template <class T>
inline T ResourceValue(int64_t value) {
  if constexpr (std::is_pointer_v<T>)
    return reinterpret_cast<T>(static_cast<intptr_t>(value));
  else
    return static_cast<T>(value);
}

template <class T>
struct TypeIdentity {
  using type = T;
};

}  // namespace VQ

// Enters (or overwrites, count back to 1) the live value of a recorded handle.
template <class T>
inline void VQResMap_Set(VQ::CResourceMap& map, T recorded, typename VQ::TypeIdentity<T>::type live, uint32_t tag) {
  int64_t key = VQ::ResourceKey(recorded);
  if (key == 0) return;
  VQ::CResourceMap::_Data& data = map.m_kMap[key];
  data.m_lLive = VQ::ResourceKey(live);
  data.m_uiTag = tag;
  data.m_uiRefCount = 1;
}

// The live value of a recorded handle; null when not entered. The tag is
// written only when the handle is found.
template <class T>
inline T VQResMap_Get(const VQ::CResourceMap& map, T recorded, uint32_t* tag) {
  int64_t key = VQ::ResourceKey(recorded);
  if (key == 0) return VQ::ResourceValue<T>(0);
  auto it = map.m_kMap.find(key);
  if (it == map.m_kMap.end()) return VQ::ResourceValue<T>(0);
  if (tag) *tag = it->second.m_uiTag;
  return VQ::ResourceValue<T>(it->second.m_lLive);
}

template <class T>
inline T VQResMap_Get(const VQ::CResourceMap& map, T recorded) {
  return VQResMap_Get(map, recorded, nullptr);
}

template <class T>
inline void VQResMap_IncrementReferences(VQ::CResourceMap& map, T recorded) {
  int64_t key = VQ::ResourceKey(recorded);
  if (key == 0) return;
  auto it = map.m_kMap.find(key);
  if (it != map.m_kMap.end()) ++it->second.m_uiRefCount;
}

template <class T>
inline void VQResMap_DecrementReferences(VQ::CResourceMap& map, T recorded) {
  map.DecrementReferences(VQ::ResourceKey(recorded));
}
