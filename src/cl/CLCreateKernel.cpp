#include "cl/CLCreateKernel.h"

#include "cl/OpenCL.h"

#include "ContextGlobal.h"

namespace VQ {

VQ_IMPLEMENT_CL_COMMAND(CCLCreateKernel)

int CCLCreateKernel::Record(cl_program program, const char* kernel_name, cl_kernel kernel) {
  VQ_CL_RECORD_BEGIN();
  m_program = program;
  // A null name becomes an empty one, because a std::string must not be built from a null pointer.
  m_szKernelName = kernel_name ? kernel_name : "";
  m_kernel = kernel;
  VQ_LOG(VQ_LOG_INFO, nullptr, "CCLCreateKernel::Record: kernel_name(%s), m_kernel(%p)", m_szKernelName.c_str(),
         static_cast<void*>(kernel));
  return E_TARV_STATUS_SUCCESS;
}

int CCLCreateKernel::Run(VQProgramType, CContextLocal* context) {
  VQ_CL_RUN_BEGIN(context);
  cl_program program = Required(*context, m_program, "CCLCreateKernel: program is null");
  if (!program) return E_TARV_STATUS_NO_LIVE_HANDLE;
  cl_int status = CL_SUCCESS;
  cl_kernel live = VQ::clCreateKernel(program, m_szKernelName.c_str(), &status);
  if (status != CL_SUCCESS) {
    VQ_LOG(VQ_LOG_ERROR, nullptr, "CCLCreateKernel: clCreateKernel is fail(%d)", status);
    return E_TARV_STATUS_OPERATION_FAILED;
  }
  Enter(*context, m_kernel, live, 0);
  // A kernel recorded as 0 was given back at once: nothing can launch it.
  if (m_kernel) CContextGlobal::GetInstance().RecordKernelName(live, m_szKernelName.c_str());
  return E_TARV_STATUS_SUCCESS;
}

}  // namespace VQ
