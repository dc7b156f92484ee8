/*
 * Lists the devices of the first OpenCL platform as name and version text, and cuts the driver
 * version number out of such a text. The listing asks for the platform, then its devices, then two
 * texts per device, and stops at the first failed listing call. The two methods share no state; a
 * caller passes a version text from one to the other.
 */
#include "cl/CLUtils.h"

#include <algorithm>

#include "Debug.h"
#include "Status.h"
#include "cl/OpenCL.h"

namespace VQ {

namespace {

constexpr cl_uint kMaxDevices = 32;
// A text too long for this buffer makes the driver refuse the query, which leaves that device out
// of the map.
constexpr size_t kMaxText = 128;

// One text property of a device; false when the driver refuses the query.
bool QueryText(cl_device_id device, cl_device_info param, char (&text)[kMaxText]) {
  return VQ::clGetDeviceInfo(device, param, sizeof(text), text, nullptr) == CL_SUCCESS;
}

}  // namespace

CLUtils::~CLUtils() = default;

int CLUtils::GetOpenCLDeviceInfo(std::map<std::string, std::string>& out) {
  cl_platform_id platform = nullptr;
  cl_int error = VQ::clGetPlatformIDs(1, &platform, nullptr);
  if (error != CL_SUCCESS) {
    VQ_LOG(VQ_LOG_ERROR, nullptr, "GetOpenCLDeviceInfo: clGetPlatformIDs is failed(%d)", error);
    return E_TARV_STATUS_OPERATION_FAILED;
  }
  cl_device_id devices[kMaxDevices] = {};
  cl_uint count = 0;
  error = VQ::clGetDeviceIDs(platform, CL_DEVICE_TYPE_ALL, kMaxDevices, devices, &count);
  if (error != CL_SUCCESS) {
    VQ_LOG(VQ_LOG_ERROR, nullptr, "GetOpenCLDeviceInfo: clGetDeviceIDs is failed(%d)", error);
    return E_TARV_STATUS_OPERATION_FAILED;
  }
  VQ_LOG(VQ_LOG_DEBUG, nullptr, "GetOpenCLDeviceInfo: Number of devices is %d", count);
  // count is the number of devices that exist, not of handles filled: with 40 devices only 32 are
  // read, so an initially empty map ends in DEVICE_MISMATCH.
  for (cl_uint i = 0; i < std::min(count, kMaxDevices); ++i) {
    char name[kMaxText] = {};
    char version[kMaxText] = {};
    const bool named = QueryText(devices[i], CL_DEVICE_NAME, name);
    const bool versioned = QueryText(devices[i], CL_DEVICE_VERSION, version);
    if (named && versioned) out[name] = version;
  }
  return out.size() == count ? E_TARV_STATUS_SUCCESS : E_TARV_STATUS_DEVICE_MISMATCH;
}

std::string CLUtils::GetOpenCLDriverVersionNumber(std::string version) {
  std::string number;
  const size_t first = version.find('.');
  // A miss is handed down as npos, so the later searches are skipped. In "OpenCL 2.0 v1.r9p0-01"
  // the dots are at 8 and 13 and the dash at 18, giving "r9p0".
  const size_t second = first == std::string::npos ? first : version.find('.', first + 1);
  const size_t dash = second == std::string::npos ? second : version.find('-', second + 1);
  if (dash != std::string::npos) number = version.substr(second + 1, dash - second - 1);
  VQ_LOG(VQ_LOG_DEBUG, nullptr, "GetOpenCLDriverVersionNumber: Version Number of \"%s\" is %s", version.c_str(),
         number.c_str());
  return number;
}

}  // namespace VQ
