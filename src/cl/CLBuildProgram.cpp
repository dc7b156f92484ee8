/*
 * Records a clBuildProgram call and repeats it on the live program during replay. Recording also
 * reads the OpenCL version text of the program's devices through GetDeviceCLVersion. When a
 * replayed build is refused as an invalid binary, ExplainInvalidBinary runs the same query on the
 * live program and logs both lists if they differ. The program and devices must already have live
 * entries in the replay context, so the commands that make them run first.
 */
#include "cl/CLBuildProgram.h"

#include "cl/OpenCL.h"

#include <cstring>

#include "ContextGlobal.h"

namespace VQ {

VQ_IMPLEMENT_CL_COMMAND(CCLBuildProgram)

namespace {

constexpr size_t kVersionBytes = 128;

std::string VersionList(const char* stage, const std::vector<std::string>& versions) {
  std::string text = std::string("\t") + stage + "\n";
  for (const std::string& version : versions) text += "\t\t" + version + "\n";
  return text;
}

}  // namespace

int CCLBuildProgram::Record(cl_program program, cl_uint num_devices, const cl_device_id* device_list,
                            const char* options) {
  VQ_CL_RECORD_BEGIN();
  m_program = program;
  // The count is forced to 0 for a null device list, which OpenCL takes as a build for all devices
  // of the program; Run turns the empty list back into null.
  CopyList(device_list, device_list ? num_devices : 0, m_kDevices);
  m_szOptions.clear();
  if (options) {
    m_szOptions = options;
    VQ_LOG(VQ_LOG_INFO, nullptr, "CCLBuildProgram::Record: options(%s)", options);
  }
  // GetDeviceCLVersion appends, so the list is emptied first; otherwise a second Record would keep
  // the versions of the first.
  m_deviceCLVersion.clear();
  int status = GetDeviceCLVersion(program, m_deviceCLVersion);
  if (status != E_TARV_STATUS_SUCCESS)
    VQ_LOG(VQ_LOG_ERROR, nullptr, "CCLBuildProgram::Record: GetDeviceCLVersion() is failed(%d)", status);
  // A failed version query does not undo the recording: the arguments are already stored, and
  // RecordInto drops a command only for E_TARV_STATUS_INVALID_PARAMETER.
  return status;
}

int CCLBuildProgram::GetDeviceCLVersion(cl_program program, std::vector<std::string>& versions) {
  cl_uint count = 0;
  cl_int error = VQ::clGetProgramInfo(program, CL_PROGRAM_NUM_DEVICES, sizeof(count), &count, nullptr);
  if (error != CL_SUCCESS) {
    VQ_LOG(VQ_LOG_ERROR, nullptr, "CCLBuildProgram: clGetProgramInfo CL_PROGRAM_NUM_DEVICES is failed(%d)", error);
    return E_TARV_STATUS_PROGRAM_QUERY_FAILED;
  }
  std::vector<cl_device_id> devices(count);
  error = VQ::clGetProgramInfo(program, CL_PROGRAM_DEVICES, count * sizeof(cl_device_id),
                               count ? devices.data() : nullptr, nullptr);
  if (error != CL_SUCCESS) {
    VQ_LOG(VQ_LOG_ERROR, nullptr, "CCLBuildProgram: clGetProgramInfo CL_PROGRAM_DEVICES is failed(%d)", error);
    return E_TARV_STATUS_PROGRAM_QUERY_FAILED;
  }
  // Counted apart from versions.size(), as the caller's list may already hold entries. With two
  // devices and one unreadable version, found is 1 against 2: the readable text is still appended
  // and the answer is E_TARV_STATUS_DEVICE_MISMATCH.
  size_t found = 0;
  for (cl_device_id device : devices) {
    char text[kVersionBytes] = {};
    if (VQ::clGetDeviceInfo(device, CL_DEVICE_VERSION, sizeof(text), text, nullptr) != CL_SUCCESS) continue;
    // A text that fills the whole buffer is cut at its last byte.
    std::string version(text, strnlen(text, sizeof(text)));
    VQ_LOG(VQ_LOG_DEBUG, nullptr, "CCLBuildProgram: the CL Device Version is %s", version.c_str());
    versions.push_back(version);
    ++found;
  }
  return found == devices.size() ? E_TARV_STATUS_SUCCESS : E_TARV_STATUS_DEVICE_MISMATCH;
}

int CCLBuildProgram::ExplainInvalidBinary(cl_program live) {
  std::vector<std::string> played;
  int status = GetDeviceCLVersion(live, played);
  if (status != E_TARV_STATUS_SUCCESS) {
    VQ_LOG(VQ_LOG_ERROR, nullptr, "CCLBuildProgram: GetDeviceCLVersion() is failed(%d)", status);
    return status;
  }
  // The comparison covers count and order as well as text, so the same versions in another order
  // are logged as different. Equal lists log nothing, and the build still counts as failed.
  if (played != m_deviceCLVersion) {
    std::string text = "CCLBuildProgram: the Device Version is different.\n";
    text += VersionList("Record Stage...", m_deviceCLVersion);
    text += VersionList("Play Stage...", played);
    VQ_LOG(VQ_LOG_ERROR, nullptr, "%s", text.c_str());
  }
  return E_TARV_STATUS_OPERATION_FAILED;
}

int CCLBuildProgram::Run(VQProgramType, CContextLocal* context) {
  VQ_CL_RUN_BEGIN(context);
  cl_program live = Required(*context, m_program, "CCLBuildProgram: program is null");
  if (!live) return E_TARV_STATUS_NO_LIVE_HANDLE;
  std::vector<cl_device_id> devices;
  if (!RequiredList(*context, m_kDevices, devices, "CCLBuildProgram: deviceIDs[i] is null"))
    return E_TARV_STATUS_NO_LIVE_HANDLE;
  const cl_uint count = static_cast<cl_uint>(devices.size());
  // Null and empty options are recorded alike, as an empty string, and both reach the driver as
  // null.
  const char* options = m_szOptions.empty() ? nullptr : m_szOptions.c_str();
  // Without a callback clBuildProgram returns after the build has finished, so the status below is
  // that of the build itself.
  cl_int status = VQ::clBuildProgram(live, count, count ? devices.data() : nullptr, options, nullptr, nullptr);
  if (status != CL_SUCCESS) {
    VQ_LOG(VQ_LOG_ERROR, nullptr, "CCLBuildProgram: clBuildProgram is failed(%d)", status);
    if (status == CL_INVALID_BINARY) return ExplainInvalidBinary(live);
    return E_TARV_STATUS_OPERATION_FAILED;
  }
  CContextGlobal::GetInstance().RecordProgramBuildOption(live, m_szOptions.c_str());
  return E_TARV_STATUS_SUCCESS;
}

}  // namespace VQ
