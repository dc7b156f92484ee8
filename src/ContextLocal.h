// The replay context of one program entry: recorded handles and host
// addresses to live ones, the working-memory callbacks and the extra
// properties a re-created OpenCL context gets.
#pragma once
#include <cstddef>
#include <cstdint>
#include <vector>

#include "BufferMap.h"
#include "DeviceLimits.h"
#include "Func4Fd.h"
#include "ResourceMap.h"

namespace VQ {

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

  // Members are destroyed in reverse order: properties, callbacks, address
  // map, handle map. Live objects and descriptors named here stay open.
  CResourceMap m_kResMap;
  CBufferMap m_kBufMap;
  CFunc4Fd m_kFunc4Fd;
  std::vector<int64_t> m_kCLContextExtendedProp;
  // The strictest limits of the devices that the replayed context creations
  // matched: every queue, program and kernel of the replay lives on one of
  // them.
  CDeviceLimits m_kDeviceLimits;
};

}  // namespace VQ
