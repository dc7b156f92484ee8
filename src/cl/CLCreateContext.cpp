/*
 * Records clCreateContext with its devices keyed by name, and on replay creates the context on the
 * live devices that carry the same names. Recording and replay both read names and versions
 * through GetDeviceInfo, and the codec saves, loads, sizes and dumps the resulting maps. A run
 * takes the first platform, puts it into the property list, matches the devices, adds the extended
 * properties and creates the context. Devices and context are entered in the replay context, where
 * later commands look them up.
 */
#include "cl/CLCreateContext.h"

#include "cl/OpenCL.h"

#include <cstring>

#include "ContextLocal.h"
#include "JsonLog.h"
#include "Status.h"
#include "cl/CLDeviceLimits.h"

namespace VQ {

namespace {

// Smallest record of one device: an empty name with its handle, and an
// empty name with an empty version.
constexpr size_t kMinDeviceBytes = (4 + 8) + (4 + 4);

// A text the driver wrote into a buffer of its own size, cut at the end of
// the buffer when it holds no terminator.
std::string BoundedText(const char* buffer, size_t size) { return std::string(buffer, strnlen(buffer, size)); }

const std::string& VersionOf(const CDeviceMaps& maps, const std::string& name) {
  // Static, because the function returns a reference that must outlive the call even when the name
  // has no version.
  static const std::string ms_kNone;
  auto it = maps.m_kVersions.find(name);
  return it == maps.m_kVersions.end() ? ms_kNone : it->second;
}

}  // namespace

// One version follows for each device entry, an empty one where none was
// read, so that the single count describes both halves.
void FieldCodec<CDeviceMaps>::Write(CStream& stream, const CDeviceMaps& maps) {
  StreamWrite(stream, static_cast<int32_t>(maps.m_kIds.size()));
  for (const auto& [name, device] : maps.m_kIds) {
    stream.WriteDynamicString(name);
    StreamWrite(stream, device);
  }
  for (const auto& entry : maps.m_kIds) {
    stream.WriteDynamicString(entry.first);
    stream.WriteDynamicString(VersionOf(maps, entry.first));
  }
}

// Reads the two halves in the order Write puts them out: count pairs of name and handle, then
// count pairs of name and version. Both loops stop once the stream has failed, so a truncated
// stream leaves the maps partly filled. A version that was missing when saved comes back as an
// entry with an empty text.
void FieldCodec<CDeviceMaps>::Read(CStream& stream, CDeviceMaps& maps, CStream::CMemberLink*) {
  maps.m_kIds.clear();
  maps.m_kVersions.clear();
  int32_t count = StreamReadCount(stream, kMinDeviceBytes);
  std::string name, version;
  for (int32_t i = 0; i < count && !stream.Failed(); ++i) {
    cl_device_id device = nullptr;
    stream.ReadDynamicString(name);
    StreamRead(stream, device);
    maps.m_kIds[name] = device;
  }
  for (int32_t i = 0; i < count && !stream.Failed(); ++i) {
    stream.ReadDynamicString(name);
    stream.ReadDynamicString(version);
    maps.m_kVersions[name] = version;
  }
}

// Has to count the same bytes Write puts out, so the two change together. One device with empty
// name and version gives 4 for the count, then 4 + 8 + 4 + 4, in all 24.
int64_t FieldCodec<CDeviceMaps>::Size(const CDeviceMaps& maps) {
  int64_t bytes = 4;
  for (const auto& entry : maps.m_kIds)
    bytes += StreamBytesString(entry.first) + 8 + StreamBytesString(entry.first) +
             StreamBytesString(VersionOf(maps, entry.first));
  return bytes;
}

// The maps are flattened into lists of alternating entries: name, handle, name, handle under the
// given key, then name, version under a fixed second key.
void FieldCodec<CDeviceMaps>::Dump(CJsonLog& log, const char* key, const CDeviceMaps& maps, Json) {
  std::vector<std::string> ids, versions;
  char text[32];
  for (const auto& [name, device] : maps.m_kIds) {
    std::snprintf(text, sizeof(text), "%p", static_cast<void*>(device));
    ids.push_back(name);
    ids.push_back(text);
  }
  for (const auto& [name, version] : maps.m_kVersions) {
    versions.push_back(name);
    versions.push_back(version);
  }
  log.Log(key, ids);
  log.Log("m_deviceVersions", versions);
}

VQ_IMPLEMENT_CL_COMMAND(CCLCreateContext)

int32_t CCLCreateContext::GetPropertyCount(const cl_context_properties* properties) const {
  // Counts elements, terminator included: null gives 0, a lone 0 gives 1, and one key with its
  // value and the closing 0 gives 3.
  if (!properties) return 0;
  int32_t count = 0;
  while (properties[count] > 0) count += 2;
  return count + 1;
}

void CCLCreateContext::ReplacePropertyContext(cl_platform_id& platform) {
  // Steps over whole pairs. With key, value, 0 the size is 3: i = 0 is examined and i = 2 fails
  // the test, so the terminator is not taken for a key. The recorded list itself is changed, and a
  // later run overwrites the value again.
  for (size_t i = 0; i + 1 < m_kProperties.size(); i += 2)
    if (m_kProperties[i] == CL_CONTEXT_PLATFORM)
      m_kProperties[i + 1] = reinterpret_cast<cl_context_properties>(platform);
}

int CCLCreateContext::GetDeviceInfo(cl_uint num_devices, const cl_device_id* devices,
                                    std::map<std::string, cl_device_id>& ids,
                                    std::map<std::string, std::string>& versions) const {
  ids.clear();
  versions.clear();
  for (cl_uint i = 0; devices && i < num_devices; ++i) {
    char name[ms_uiInfoBytes] = {};
    // A device without a readable name has no key to be stored under and is left out; the count
    // test at the end then reports it.
    if (VQ::clGetDeviceInfo(devices[i], CL_DEVICE_NAME, sizeof(name), name, nullptr) != CL_SUCCESS) continue;
    std::string key = BoundedText(name, sizeof(name));
    ids[key] = devices[i];
    char version[ms_uiInfoBytes] = {};
    if (VQ::clGetDeviceInfo(devices[i], CL_DEVICE_VERSION, sizeof(version), version, nullptr) == CL_SUCCESS)
      versions[key] = BoundedText(version, sizeof(version));
  }
  // Names are the keys, so two devices with the same name share one entry, the later handle
  // winning: ids.size() is 1 against 2 and the answer is E_TARV_STATUS_DEVICE_MISMATCH. A null
  // list with a count above 0 ends the same way.
  bool complete = ids.size() == num_devices && versions.size() == num_devices;
  return complete ? E_TARV_STATUS_SUCCESS : E_TARV_STATUS_DEVICE_MISMATCH;
}

int CCLCreateContext::Record(const cl_context_properties* properties, cl_uint num_devices, const cl_device_id* devices,
                             cl_context context) {
  VQ_CL_RECORD_BEGIN();
  m_context = context;
  CopyPropertyList(properties, m_kProperties);
  int status = GetDeviceInfo(num_devices, devices, m_kDevices.m_kIds, m_kDevices.m_kVersions);
  if (status != E_TARV_STATUS_SUCCESS)
    VQ_LOG(VQ_LOG_ERROR, nullptr, "CCLCreateContext::Record: GetDeviceInfo() is failed(%d)", status);
  return status;
}

std::vector<cl_device_id> CCLCreateContext::MatchDevices(CContextLocal& context, const cl_device_id* live,
                                                         cl_uint count) {
  std::map<std::string, cl_device_id> liveIds;
  std::map<std::string, std::string> liveVersions;
  // The status is ignored on purpose of the match: a live device that the recording never used may
  // be unreadable without stopping the replay. Missing recorded names show up in Run as a shorter
  // result.
  GetDeviceInfo(count, live, liveIds, liveVersions);
  std::vector<cl_device_id> found;
  for (const auto& [name, recorded] : m_kDevices.m_kIds) {
    auto it = liveIds.find(name);
    if (it == liveIds.end()) continue;
    // Borrowed, since the device comes from the platform and the replay has no reference of its
    // own to give back.
    EnterBorrowed(context, recorded, it->second);
    context.m_kDeviceLimits.Narrow(DeviceLimitsOf(it->second));
    found.push_back(it->second);
  }
  return found;
}

std::vector<cl_context_properties> CCLCreateContext::CallProperties(const CContextLocal& context) const {
  std::vector<cl_context_properties> properties = m_kProperties;
  const std::vector<int64_t>& extra = context.GetCLContextExtendedProp();
  if (extra.empty()) return properties;
  // Drops the recorded terminator so that the driver reads on into the extension, which must
  // therefore bring its own closing 0. Key, value, 0 extended by key, value, 0 gives five
  // elements. A context recorded without properties gets the extension alone.
  if (!properties.empty()) properties.pop_back();
  properties.insert(properties.end(), extra.begin(), extra.end());
  VQ_LOG(VQ_LOG_DEBUG, nullptr, "CCLCreateContext: add %d extended properties, total size %d",
         static_cast<int>(extra.size()), static_cast<int>(properties.size()));
  return properties;
}

int CCLCreateContext::Run(VQProgramType, CContextLocal* context) {
  VQ_CL_RUN_BEGIN(context);
  cl_platform_id platform = nullptr;
  cl_int error = VQ::clGetPlatformIDs(1, &platform, nullptr);
  if (error != CL_SUCCESS) {
    VQ_LOG(VQ_LOG_ERROR, nullptr, "CCLCreateContext: clGetPlatformIDs is failed(%d)", error);
    return E_TARV_STATUS_OPERATION_FAILED;
  }
  // Must come before CallProperties, which copies the list: the recorded platform handle means
  // nothing to the replaying driver.
  ReplacePropertyContext(platform);
  // The driver may report more devices than it wrote: only the written ones are read.
  cl_device_id live[ms_uiMaxDevices] = {};
  cl_uint count = 0;
  error = VQ::clGetDeviceIDs(platform, CL_DEVICE_TYPE_ALL, ms_uiMaxDevices, live, &count);
  if (error != CL_SUCCESS) {
    VQ_LOG(VQ_LOG_ERROR, nullptr, "CCLCreateContext: clGetDeviceIDs is failed(%d)", error);
    return E_TARV_STATUS_OPERATION_FAILED;
  }
  std::vector<cl_device_id> devices = MatchDevices(*context, live, std::min(count, ms_uiMaxDevices));
  // Compared with the number of distinct recorded names. A single missing device refuses the run
  // before a context is created, though the devices that did match are already entered.
  if (devices.size() != m_kDevices.m_kIds.size()) {
    VQ_LOG(VQ_LOG_ERROR, nullptr, "CCLCreateContext: device count isn't matched");
    return E_TARV_STATUS_DEVICE_MISMATCH;
  }
  std::vector<cl_context_properties> properties = CallProperties(*context);
  cl_context created =
      VQ::clCreateContext(properties.empty() ? nullptr : properties.data(), static_cast<cl_uint>(devices.size()),
                          devices.data(), nullptr, nullptr, &error);
  if (error != CL_SUCCESS || !created) {
    VQ_LOG(VQ_LOG_ERROR, nullptr, "CCLCreateContext: clCreateContext is failed(%d)", error);
    return E_TARV_STATUS_OPERATION_FAILED;
  }
  VQ_LOG(VQ_LOG_INFO, nullptr, "CCLCreateContext: context(%p, %p)", static_cast<void*>(m_context),
         static_cast<void*>(created));
  Enter(*context, m_context, created);
  return E_TARV_STATUS_SUCCESS;
}

}  // namespace VQ
