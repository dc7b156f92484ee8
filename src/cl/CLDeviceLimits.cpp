#include "cl/CLDeviceLimits.h"

#include <cstddef>
#include <mutex>

#include "cl/OpenCL.h"

namespace VQ {

namespace {

// A platform's devices live as long as the process, so an answer stays
// true. The table has no destructor to run at exit; devices beyond its
// room are asked each time.
constexpr size_t kCachedDevices = 32;

struct CCachedLimits {
  cl_device_id m_device;
  CDeviceLimits m_kLimits;
};

struct CLimitsCache {
  std::mutex m_kLock;
  CCachedLimits m_aEntries[kCachedDevices];
  size_t m_uCount = 0;

  bool Find(cl_device_id device, CDeviceLimits& limits) {
    std::lock_guard<std::mutex> guard(m_kLock);
    for (size_t i = 0; i < m_uCount; ++i) {
      if (m_aEntries[i].m_device != device) continue;
      limits = m_aEntries[i].m_kLimits;
      return true;
    }
    return false;
  }
  // Two threads may both have asked: the first answer kept stands.
  void Add(cl_device_id device, const CDeviceLimits& limits) {
    std::lock_guard<std::mutex> guard(m_kLock);
    for (size_t i = 0; i < m_uCount; ++i)
      if (m_aEntries[i].m_device == device) return;
    if (m_uCount < kCachedDevices) m_aEntries[m_uCount++] = {device, limits};
  }
};

CLimitsCache& Cache() {
  static CLimitsCache gs_kInstance;
  return gs_kInstance;
}

CDeviceLimits AskDriver(cl_device_id device) {
  CDeviceLimits limits;
  cl_ulong local = 0;
  if (VQ::clGetDeviceInfo(device, CL_DEVICE_LOCAL_MEM_SIZE, sizeof(local), &local, nullptr) == CL_SUCCESS && local)
    limits.m_ulLocalMemSize = local;
  cl_uint bits = 0;
  if (VQ::clGetDeviceInfo(device, CL_DEVICE_ADDRESS_BITS, sizeof(bits), &bits, nullptr) == CL_SUCCESS && bits &&
      bits < CDeviceLimits::ms_uiMaxAddressBits)
    limits.m_uiAddressBits = bits;
  return limits;
}

}  // namespace

CDeviceLimits DeviceLimitsOf(cl_device_id device) {
  CDeviceLimits limits;
  if (!device || Cache().Find(device, limits)) return limits;
  limits = AskDriver(device);
  Cache().Add(device, limits);
  return limits;
}

}  // namespace VQ
