// The timing job of a replayed kernel launch: its line names the recorded
// program and kernel, the kernel's name and its program's build options.
#pragma once
#include "cl/Layer.h"

#include <CL/cl.h>

#include <string>

#include "Job.h"
#include "cl/CLProfileJob.h"

namespace VQ {

class CCLProfileKernelJob : public CJob {
  VQ_DECLARE_RTTI()
 public:
  // program and kernel are the recorded handles (only written into the
  // line); the job holds one driver reference to each live object and to
  // the event until it is destroyed. The kernel's name and its program's
  // options are taken now: the replay may give both objects back, and
  // forget their texts, before the job runs.
  CCLProfileKernelJob(cl_program program, cl_program liveProgram, cl_kernel kernel, cl_kernel liveKernel,
                      cl_event event);
  ~CCLProfileKernelJob() override;
  void Handle() override;

  cl_kernel GetKernel() const { return m_kernel; }
  cl_event GetEvent() const { return m_event.Get(); }

 private:
  cl_program m_program;
  CHeldReference<cl_program> m_liveProgram;
  cl_kernel m_kernel;
  CHeldReference<cl_kernel> m_liveKernel;
  CHeldReference<cl_event> m_event;
  std::string m_szName;
  std::string m_szOption;
};

}  // namespace VQ
