// The replay context of one program entry: recorded handles and host
// addresses to live ones, the working-memory callbacks and the extra
// properties a re-created OpenCL context gets.
#pragma once
#include <cstddef>
#include <cstdint>
#include <map>
#include <vector>

#include "BufferMap.h"
#include "DeviceLimits.h"
#include "Func4Fd.h"
#include "ResourceMap.h"

namespace VQ {

// An SVM allocation a run made and has not freed, its size, and the live
// context it was made in, retained while the allocation lives when
// m_bContextHeld.
struct CSvmAllocation {
  void* m_pLive = nullptr;
  uint64_t m_ulSize = 0;
  void* m_pContext = nullptr;
  bool m_bContextHeld = false;
};

class CContextLocal {
 public:
  CBufferMap& GetBufMap() { return m_kBufMap; }
  const std::vector<int64_t>& GetCLContextExtendedProp() const { return m_kCLContextExtendedProp; }

  // Replaces the properties with the count values given, zero-terminated.
  void SetCLContextExtendedProp(const int64_t* properties, size_t count) {
    m_kCLContextExtendedProp.clear();
    if (!properties || count == 0) return;
    m_kCLContextExtendedProp.assign(properties, properties + count);
    if (m_kCLContextExtendedProp.back() != 0) m_kCLContextExtendedProp.push_back(0);
  }

  // Members are destroyed in reverse order: SVM allocations, properties,
  // callbacks, address map, handle map. Destroying them gives nothing back
  // to the driver: the OpenCL layer releases what the replay holds before
  // the context is deleted. Descriptors are never closed here.
  CResourceMap m_kResMap;
  CBufferMap m_kBufMap;
  CFunc4Fd m_kFunc4Fd;
  std::vector<int64_t> m_kCLContextExtendedProp;
  // The strictest limits of the devices that the replayed context creations
  // matched: every queue, program and kernel of the replay lives on one of
  // them.
  CDeviceLimits m_kDeviceLimits;
  // By recorded address.
  std::map<int64_t, CSvmAllocation> m_kSvmAllocations;
};

}  // namespace VQ
