#include "cl/CLSetKernelArg.h"

#include "cl/OpenCL.h"

#include <cstring>

#include "Config.h"
#include "ContextGlobal.h"
#include "ScopedTrace.h"

namespace VQ {

VQ_IMPLEMENT_CL_COMMAND(CCLSetKernelArg)

namespace {

// The memory object a recorded value names: its handle when it is a memory
// handle's size and was created under recording and is still held, else 0.
cl_mem RecordedMemory(size_t size, const void* value) {
  if (size != sizeof(cl_mem)) return nullptr;
  cl_mem handle = nullptr;
  std::memcpy(&handle, value, sizeof(handle));
  if (!handle) return nullptr;
  return CContextGlobal::GetInstance().UseResMap([handle](CResourceMap& map) { return VQResMap_Get(map, handle); });
}

}  // namespace

int CCLSetKernelArg::Record(cl_kernel kernel, cl_uint arg_index, size_t arg_size, const void* arg_value) {
  VQ_CL_RECORD_BEGIN();
  m_kernel = kernel;
  m_index = arg_index;
  m_size = arg_size;
  m_kBuffer.m_kBytes.clear();
  m_clMem = nullptr;
  if (!arg_value) return E_TARV_STATUS_SUCCESS;  // local memory, or a null memory object
  m_clMem = RecordedMemory(arg_size, arg_value);
  if (m_clMem) {
    if (CConfig::GetInstance().m_bDebugBitTrue.load(std::memory_order_relaxed))
      CContextGlobal::GetInstance().RecordKernelMemObject(kernel, static_cast<int>(arg_index), m_clMem);
    return E_TARV_STATUS_SUCCESS;
  }
  const unsigned char* bytes = static_cast<const unsigned char*>(arg_value);
  m_kBuffer.m_kBytes.assign(bytes, bytes + arg_size);
  return E_TARV_STATUS_SUCCESS;
}

bool CCLSetKernelArg::IsMemoryArgument(cl_kernel live) const {
  cl_kernel_arg_address_qualifier qualifier = 0;
  if (VQ::clGetKernelArgInfo(live, m_index, CL_KERNEL_ARG_ADDRESS_QUALIFIER, sizeof(qualifier), &qualifier, nullptr) !=
      CL_SUCCESS)
    return false;
  return qualifier == CL_KERNEL_ARG_ADDRESS_GLOBAL || qualifier == CL_KERNEL_ARG_ADDRESS_CONSTANT;
}

const void* CCLSetKernelArg::ValuePointer(CContextLocal* context, cl_kernel live, int& status) {
  status = E_TARV_STATUS_SUCCESS;
  if (m_clMem) {
    if (m_size != sizeof(cl_mem)) {
      VQ_LOG(VQ_LOG_ERROR, nullptr, "CCLSetKernelArg: size(%d) of a memory argument is not a handle's",
             static_cast<int>(m_size));
      status = E_TARV_STATUS_OPERATION_FAILED;
      return nullptr;
    }
    // A recorded memory object without a live one (not entered, entered as
    // another kind, or imported without its descriptor) is never set as a
    // null memory object: the kernel would run on it.
    m_liveMem = Required(*context, m_clMem, "CCLSetKernelArg: clMem is null");
    if (!m_liveMem) status = E_TARV_STATUS_NO_LIVE_HANDLE;
    return m_liveMem ? &m_liveMem : nullptr;
  }
  if (m_kBuffer.m_kBytes.empty()) return nullptr;
  if (m_kBuffer.m_kBytes.size() != m_size) {
    VQ_LOG(VQ_LOG_ERROR, nullptr, "CCLSetKernelArg: size(%d) differs from the %d bytes recorded",
           static_cast<int>(m_size), static_cast<int>(m_kBuffer.m_kBytes.size()));
    status = E_TARV_STATUS_OPERATION_FAILED;
    return nullptr;
  }
  if (m_size != sizeof(cl_mem) || !IsMemoryArgument(live)) return m_kBuffer.m_kBytes.data();
  // A memory handle kept as bytes (made before the recording began): only a
  // handle of this replay may reach the driver.
  cl_mem recorded = nullptr;
  std::memcpy(&recorded, m_kBuffer.m_kBytes.data(), sizeof(recorded));
  if (!recorded) return m_kBuffer.m_kBytes.data();
  m_liveMem = Live(*context, recorded);
  if (m_liveMem) return &m_liveMem;
  VQ_LOG(VQ_LOG_ERROR, nullptr, "CCLSetKernelArg: memory argument %p of index(%d) has no live memory object",
         static_cast<void*>(recorded), static_cast<int>(m_index));
  status = E_TARV_STATUS_OPERATION_FAILED;
  return nullptr;
}

int CCLSetKernelArg::Run(VQProgramType, CContextLocal* context) {
  CScopedTrace trace("CCLSetKernelArg");
  VQ_CL_RUN_BEGIN(context);
  cl_kernel live = Required(*context, m_kernel, "CCLSetKernelArg: kernel is null");
  if (!live) return E_TARV_STATUS_NO_LIVE_HANDLE;
  int checked = E_TARV_STATUS_SUCCESS;
  const void* value = ValuePointer(context, live, checked);
  if (checked != E_TARV_STATUS_SUCCESS) return checked;
  cl_int status = VQ::clSetKernelArg(live, m_index, static_cast<size_t>(m_size), value);
  if (status != CL_SUCCESS) {
    VQ_LOG(VQ_LOG_ERROR, nullptr, "CCLSetKernelArg: clSetKernelArg is fail(%d)", status);
    VQ_LOG(VQ_LOG_DEBUG, nullptr,
           "CCLSetKernelArg: kernel(%p, %p), index(%d), size(%d), m_clMem(%p), m_kBuffer(%p), ptr(%p)",
           static_cast<void*>(m_kernel), static_cast<void*>(live), static_cast<int>(m_index), static_cast<int>(m_size),
           static_cast<void*>(m_clMem), static_cast<const void*>(m_kBuffer.m_kBytes.data()), value);
    return E_TARV_STATUS_OPERATION_FAILED;
  }
  return E_TARV_STATUS_SUCCESS;
}

}  // namespace VQ
