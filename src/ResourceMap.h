// The handle map of a replay: recorded OpenCL handles to live ones, each
// with a tag, a count of the recorded references still open, the kind of
// object that entered it and whether the replay holds those references.
#pragma once
#include <CL/cl.h>

#include <cstdint>
#include <map>
#include <type_traits>
#include <vector>

namespace VQ {

// What an entry holds. A lookup answers only for the kind it asks for, so a
// recorded value naming an object of another kind finds nothing. Run-time
// only: the map is never saved.
enum class EResourceKind : uint8_t {
  Other,
  Platform,
  Device,
  Context,
  CommandQueue,
  Memory,  // buffers, images and imported memory alike
  Program,
  Kernel,
  Event,
  Sampler,
  FdVariable,  // a file-descriptor variable of a data-binding command
};

template <class T>
struct ResourceKindOf {
  static constexpr EResourceKind value = EResourceKind::Other;
};
#define VQ_RESOURCE_KIND(Type, Kind)                            \
  template <>                                                   \
  struct ResourceKindOf<Type> {                                 \
    static constexpr EResourceKind value = EResourceKind::Kind; \
  };
VQ_RESOURCE_KIND(cl_platform_id, Platform)
VQ_RESOURCE_KIND(cl_device_id, Device)
VQ_RESOURCE_KIND(cl_context, Context)
VQ_RESOURCE_KIND(cl_command_queue, CommandQueue)
VQ_RESOURCE_KIND(cl_mem, Memory)
VQ_RESOURCE_KIND(cl_program, Program)
VQ_RESOURCE_KIND(cl_kernel, Kernel)
VQ_RESOURCE_KIND(cl_event, Event)
VQ_RESOURCE_KIND(cl_sampler, Sampler)
VQ_RESOURCE_KIND(int*, FdVariable)
#undef VQ_RESOURCE_KIND

// The kind of a handle type; a pointer to const names the same kind as the
// pointer to the plain type.
template <class T>
constexpr EResourceKind ResourceKind() {
  if constexpr (std::is_pointer_v<T>)
    return ResourceKindOf<std::remove_const_t<std::remove_pointer_t<T>>*>::value;
  else
    return ResourceKindOf<T>::value;
}

class CResourceMap {
 public:
  struct _Data {
    int64_t m_lLive = 0;
    uint32_t m_uiTag = 0;
    uint32_t m_uiRefCount = 0;
    EResourceKind m_eKind = EResourceKind::Other;
    // The replay made the live object: it holds m_uiRefCount driver
    // references to it and gives them back when the entry goes.
    bool m_bHeld = false;
  };

  // The entry of a recorded handle when it holds an object of that kind;
  // null for key 0, keys not entered and entries of another kind.
  _Data* Find(int64_t recorded, EResourceKind kind) {
    return const_cast<_Data*>(static_cast<const CResourceMap*>(this)->Find(recorded, kind));
  }
  const _Data* Find(int64_t recorded, EResourceKind kind) const {
    if (recorded == 0) return nullptr;
    auto it = m_kMap.find(recorded);
    if (it == m_kMap.end() || it->second.m_eKind != kind) return nullptr;
    return &it->second;
  }

  // Drops one reference; the entry goes when none is left. Key 0 and keys
  // not entered change nothing.
  void DecrementReferences(int64_t recorded) {
    if (recorded == 0) return;
    auto it = m_kMap.find(recorded);
    if (it != m_kMap.end()) Drop(it);
  }

  // The same for an entry of that kind only.
  void DecrementReferences(int64_t recorded, EResourceKind kind) {
    if (recorded == 0) return;
    auto it = m_kMap.find(recorded);
    if (it != m_kMap.end() && it->second.m_eKind == kind) Drop(it);
  }

  std::map<int64_t, _Data> m_kMap;
  // Held entries that a new entry of their recorded handle replaced: nothing
  // names them any more, and their references are still to be given back.
  std::vector<_Data> m_kRetired;

 private:
  void Drop(std::map<int64_t, _Data>::iterator it) {
    if (it->second.m_uiRefCount <= 1)
      m_kMap.erase(it);
    else
      --it->second.m_uiRefCount;
  }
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

// Enters (or overwrites, count back to 1) the live value of a recorded
// handle, as an object of the kind of T; held when the replay made it (and
// it is not null). A held entry overwritten by another live value is kept
// in the retired list.
template <class T>
inline void VQResMap_Set(VQ::CResourceMap& map, T recorded, typename VQ::TypeIdentity<T>::type live, uint32_t tag,
                         bool held = false) {
  int64_t key = VQ::ResourceKey(recorded);
  if (key == 0) return;
  VQ::CResourceMap::_Data& data = map.m_kMap[key];
  const int64_t value = VQ::ResourceKey(live);
  if (data.m_bHeld && data.m_lLive != value) map.m_kRetired.push_back(data);
  data.m_lLive = value;
  data.m_uiTag = tag;
  data.m_uiRefCount = 1;
  data.m_eKind = VQ::ResourceKind<T>();
  data.m_bHeld = held && value != 0;
}

// The live value of a recorded handle; null when not entered or entered as
// another kind of object than T. The tag is written only when the handle is
// found.
template <class T>
inline T VQResMap_Get(const VQ::CResourceMap& map, T recorded, uint32_t* tag) {
  const VQ::CResourceMap::_Data* data = map.Find(VQ::ResourceKey(recorded), VQ::ResourceKind<T>());
  if (!data) return VQ::ResourceValue<T>(0);
  if (tag) *tag = data->m_uiTag;
  return VQ::ResourceValue<T>(data->m_lLive);
}

template <class T>
inline T VQResMap_Get(const VQ::CResourceMap& map, T recorded) {
  return VQResMap_Get(map, recorded, nullptr);
}

// The counts move only for an entry of the kind of T.
template <class T>
inline void VQResMap_IncrementReferences(VQ::CResourceMap& map, T recorded) {
  if (VQ::CResourceMap::_Data* data = map.Find(VQ::ResourceKey(recorded), VQ::ResourceKind<T>())) ++data->m_uiRefCount;
}

template <class T>
inline void VQResMap_DecrementReferences(VQ::CResourceMap& map, T recorded) {
  map.DecrementReferences(VQ::ResourceKey(recorded), VQ::ResourceKind<T>());
}
