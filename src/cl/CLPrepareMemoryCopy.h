// Builds the library's strided copy kernel for a context on replay and
// enters it under a key of the program's choosing, for CCLEnqueueMemoryCopy.
#pragma once
#include <vector>

#include "cl/CLCommand.h"

namespace VQ {

class CCLPrepareMemoryCopy final : public CCLCommand {
  VQ_CL_COMMAND(CCLPrepareMemoryCopy)
 public:
  // The vector width the kernel is built with.
  static constexpr int ms_iVectorSize = 4;
  // The largest build log fetched when a build fails.
  static constexpr size_t ms_uiMaxBuildLog = 1 << 20;

  CCLPrepareMemoryCopy() = default;
  // A copy builds its own kernel on its first run.
  CCLPrepareMemoryCopy(const CCLPrepareMemoryCopy& other) : CCLCommand(other) {}
  ~CCLPrepareMemoryCopy() override;

  int Record(cl_context context, cl_uint num_devices, const cl_device_id* device_list, cl_kernel kernel);
  int Run(VQProgramType type, CContextLocal* context) override;

  static const char* GetCLKernelCode();

  cl_context GetContext() const { return m_context; }
  cl_uint GetNumDevices() const { return m_num_devices; }
  const std::vector<cl_device_id>& GetDevices() const { return m_devices; }
  cl_kernel GetKernel() const { return m_kernel; }

  template <class A>
  void Fields(A& a) {
    a("m_context    ", m_context, Json::Ptr);
    a("m_num_devices", m_num_devices, Json::Int);
    a("m_devices    ", m_devices, Json::Ptr);
    a("m_kernel     ", m_kernel, Json::Ptr);
  }

 private:
  // The live devices of the recorded list, or 20 logged for the first
  // without one; a count the list cannot hold is refused the same way.
  int LiveDevices(const CContextLocal& context, std::vector<cl_device_id>& live) const;
  int Build(cl_context liveContext, const std::vector<cl_device_id>& devices);
  void LogBuildLog(cl_program program, cl_device_id device) const;
  void ReleaseBuilt();

  cl_context m_context = nullptr;
  cl_uint m_num_devices = 0;
  std::vector<cl_device_id> m_devices;
  cl_kernel m_kernel = nullptr;
  // What the last successful build made, and in which live context.
  cl_program m_liveProgram = nullptr;
  cl_kernel m_liveKernel = nullptr;
  cl_context m_liveContext = nullptr;
};

}  // namespace VQ
