// What a device can take of a kernel launch: its local memory and the width
// of its addresses. A replay holds the strictest of these over the devices
// its OpenCL contexts were made on.
#pragma once
#include <CL/cl.h>

#include <algorithm>
#include <cstdint>

namespace VQ {

struct CDeviceLimits {
  // A limit the driver did not report holds nothing back.
  static constexpr uint64_t ms_ulNoLimit = UINT64_MAX;
  static constexpr cl_uint ms_uiMaxAddressBits = 64;

  uint64_t m_ulLocalMemSize = ms_ulNoLimit;  // bytes
  cl_uint m_uiAddressBits = ms_uiMaxAddressBits;

  // The stricter of these limits and other's.
  void Narrow(const CDeviceLimits& other) {
    m_ulLocalMemSize = std::min(m_ulLocalMemSize, other.m_ulLocalMemSize);
    m_uiAddressBits = std::min(m_uiAddressBits, other.m_uiAddressBits);
  }
  // The largest work size the addresses can count.
  uint64_t MaxWorkSize() const {
    return m_uiAddressBits >= ms_uiMaxAddressBits ? UINT64_MAX : (uint64_t{1} << m_uiAddressBits) - 1;
  }
};

}  // namespace VQ
