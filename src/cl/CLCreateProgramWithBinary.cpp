#include "cl/CLCreateProgramWithBinary.h"

#include "cl/OpenCL.h"

#include <string>

#include "Log.h"

namespace VQ {

VQ_IMPLEMENT_CL_COMMAND(CCLCreateProgramWithBinary)

void FieldCodec<CBinaryList>::Dump(CJsonLog& log, const char* key, const CBinaryList& list, Json) {
  // Each binary is shown as the address of the copy and its size; the bytes themselves are not
  // dumped.
  std::vector<std::string> texts;
  for (const std::vector<uint8_t>& binary : list.m_kList)
    texts.push_back(Format("%p - %d", static_cast<const void*>(binary.data()), static_cast<int>(binary.size())));
  log.Log(key, texts);
}

int CCLCreateProgramWithBinary::Record(cl_context context, cl_uint num_devices, const cl_device_id* device_list,
                                       const size_t* lengths, const unsigned char** binaries, cl_program program) {
  VQ_CL_RECORD_BEGIN();
  m_context = context;
  CopyList(device_list, device_list ? num_devices : 0, m_kDevices);
  std::vector<std::vector<uint8_t>>& list = m_binaries.m_kList;
  // One empty slot is made per device, and a null binary leaves its slot empty. With two devices
  // and a null second binary the list still has two entries, and LiveDevices later refuses the
  // second.
  list.assign(m_kDevices.size(), std::vector<uint8_t>());
  if (lengths && binaries)
    for (size_t i = 0; i < list.size(); ++i)
      if (binaries[i]) list[i].assign(binaries[i], binaries[i] + lengths[i]);
  m_program = program;
  return E_TARV_STATUS_SUCCESS;
}

int CCLCreateProgramWithBinary::LiveDevices(CContextLocal* context, std::vector<cl_device_id>& live) const {
  if (!RequiredList(*context, m_kDevices, live, "CCLCreateProgramWithBinary: deviceIDs[i] is null"))
    return E_TARV_STATUS_NO_LIVE_HANDLE;
  // The driver reads one binary of the given length per device: the lists
  // must pair up and no binary may be empty.
  const std::vector<std::vector<uint8_t>>& list = m_binaries.m_kList;
  if (list.size() != m_kDevices.size()) {
    VQ_LOG(VQ_LOG_ERROR, nullptr, "CCLCreateProgramWithBinary: %d binaries for %d devices",
           static_cast<int>(list.size()), static_cast<int>(m_kDevices.size()));
    return E_TARV_STATUS_OPERATION_FAILED;
  }
  for (size_t i = 0; i < list.size(); ++i) {
    if (list[i].empty()) {
      VQ_LOG(VQ_LOG_ERROR, nullptr, "CCLCreateProgramWithBinary: binary[%d] is empty", static_cast<int>(i));
      return E_TARV_STATUS_OPERATION_FAILED;
    }
  }
  return E_TARV_STATUS_SUCCESS;
}

int CCLCreateProgramWithBinary::Run(VQProgramType, CContextLocal* context) {
  VQ_CL_RUN_BEGIN(context);
  cl_context liveContext = Required(*context, m_context, "CCLCreateProgramWithBinary: context is null");
  if (!liveContext) return E_TARV_STATUS_NO_LIVE_HANDLE;
  std::vector<cl_device_id> devices;
  int checked = LiveDevices(context, devices);
  if (checked != E_TARV_STATUS_SUCCESS) return checked;
  std::vector<size_t> lengths;
  // These pointers lead into m_binaries, which must not change until the driver call has returned.
  std::vector<const unsigned char*> starts;
  for (const std::vector<uint8_t>& binary : m_binaries.m_kList) {
    lengths.push_back(binary.size());
    starts.push_back(binary.data());
  }
  const cl_uint count = static_cast<cl_uint>(devices.size());
  std::vector<cl_int> binaryStatus(count, CL_SUCCESS);
  cl_int status = CL_SUCCESS;
  // With no devices the arrays are passed as null, since data() of an empty vector need not be
  // null.
  cl_program live = VQ::clCreateProgramWithBinary(liveContext, count, count ? devices.data() : nullptr,
                                                  count ? lengths.data() : nullptr, count ? starts.data() : nullptr,
                                                  count ? binaryStatus.data() : nullptr, &status);
  if (status != CL_SUCCESS) {
    VQ_LOG(VQ_LOG_ERROR, nullptr, "CCLCreateProgramWithBinary: clCreateProgramWithBinary is fail(%d)", status);
    return E_TARV_STATUS_OPERATION_FAILED;
  }
  // The overall status does not replace the one per device, so each is checked. The first failure
  // ends the run.
  for (cl_uint i = 0; i < count; ++i) {
    if (binaryStatus[i] != CL_SUCCESS) {
      VQ_LOG(VQ_LOG_ERROR, nullptr,
             "CCLCreateProgramWithBinary: clCreateProgramWithBinary binary_status[%d] is fail(%d)", static_cast<int>(i),
             binaryStatus[i]);
      // The program made anyway is not entered; it is released here so it
      // does not outlive the replay unnamed.
      if (live) VQ::clReleaseProgram(live);
      return E_TARV_STATUS_OPERATION_FAILED;
    }
  }
  Enter(*context, m_program, live, 0);
  return E_TARV_STATUS_SUCCESS;
}

}  // namespace VQ
