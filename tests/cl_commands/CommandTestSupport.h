// Live-object queries and log checks shared by the command tests.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "ContextLocal.h"
#include "LogCapture.h"
#include "cl/OpenCL.h"

namespace cmdtest {

// The driver's reference count of a live object; 0 when the query fails.
cl_uint RefCount(cl_context context);
cl_uint RefCount(cl_command_queue queue);
cl_uint RefCount(cl_mem mem);
cl_uint RefCount(cl_program program);
cl_uint RefCount(cl_kernel kernel);
cl_uint RefCount(cl_event event);

// The handle map's count for a recorded handle; 0 when it has no entry.
template <class T>
uint32_t MapCount(const VQ::CResourceMap& map, T recorded) {
  auto it = map.m_kMap.find(VQ::ResourceKey(recorded));
  return it == map.m_kMap.end() ? 0 : it->second.m_uiRefCount;
}
template <class T>
uint32_t MapCount(const VQ::CContextLocal& context, T recorded) {
  return MapCount(context.m_kResMap, recorded);
}

template <class T>
T LiveOf(const VQ::CContextLocal& context, T recorded) {
  return VQResMap_Get(context.m_kResMap, recorded);
}

// Every level the library logs, for a LogCapture.
constexpr uint64_t kAllLevels = 63;

// Captured lines whose text contains part, at the given log priority when
// prio is not negative.
int Count(const LogCapture& log, const std::string& part, int prio = -1);

}  // namespace cmdtest
