#include "cl/CLProfileKernelJob.h"

#include <string>

#include "Config.h"
#include "ContextGlobal.h"
#include "cl/OpenCL.h"

namespace VQ {

VQ_IMPLEMENT_RTTI(CCLProfileKernelJob, CJob)

CCLProfileKernelJob::CCLProfileKernelJob(cl_program program, cl_program liveProgram, cl_kernel kernel,
                                         cl_kernel liveKernel, cl_event event)
    : m_program(program),
      m_liveProgram(liveProgram, &VQ::clRetainProgram, "clRetainProgram", &VQ::clReleaseProgram, "clReleaseProgram"),
      m_kernel(kernel),
      m_liveKernel(liveKernel, &VQ::clRetainKernel, "clRetainKernel", &VQ::clReleaseKernel, "clReleaseKernel"),
      m_event(event, &VQ::clRetainEvent, "clRetainEvent", &VQ::clReleaseEvent, "clReleaseEvent"),
      m_szName(CContextGlobal::GetInstance().GetKernelName(liveKernel)),
      m_szOption(CContextGlobal::GetInstance().GetProgramBuildOption(liveProgram)) {}

CCLProfileKernelJob::~CCLProfileKernelJob() {
  // Left to the members, destruction would run in reverse declaration order, event first. These
  // calls fix the order as program, kernel, event, and the member destructors then find nothing
  // held.
  m_liveProgram.Release();
  m_liveKernel.Release();
  m_event.Release();
}

void CCLProfileKernelJob::Handle() {
  CEventTimes times;
  if (!WaitForEventTimes(m_event.Get(), times)) return;
  CConfig::GetInstance().AppendProfileLine(
      ProfileLine(times, m_program, m_kernel, m_szName.c_str(), m_szOption.c_str()));
}

}  // namespace VQ
