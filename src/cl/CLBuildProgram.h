// A recorded clBuildProgram, with the OpenCL version text of every device of
// the program as the recording driver reported it: a replayed build refused
// as an invalid binary explains which device versions differ.
#pragma once
#include "cl/Layer.h"

#include <string>
#include <vector>

#include "cl/CLCommand.h"

namespace VQ {

class CCLBuildProgram final : public CCLCommand {
  VQ_CL_COMMAND(CCLBuildProgram)
 public:
  CCLBuildProgram() = default;
  // Unlike the other commands, a copy carries the build's arguments.
  CCLBuildProgram(const CCLBuildProgram& other)
      : CCLCommand(other), m_program(other.m_program), m_kDevices(other.m_kDevices), m_szOptions(other.m_szOptions) {}

  int Record(cl_program program, cl_uint num_devices, const cl_device_id* device_list, const char* options);
  // Appends the version text of each device of program: 0, 23 when the
  // program's devices cannot be read, 25 when some device's version cannot.
  int GetDeviceCLVersion(cl_program program, std::vector<std::string>& versions);
  int Run(VQProgramType type, CContextLocal* context) override;

  cl_program GetCLProgram() const { return m_program; }
  const std::vector<cl_device_id>& GetDevices() const { return m_kDevices; }
  const std::string& GetOptions() const { return m_szOptions; }
  const std::vector<std::string>& GetDeviceVersions() const { return m_deviceCLVersion; }

  template <class A>
  void Fields(A& a) {
    a("m_program  ", m_program, Json::Ptr);
    a("m_kDevices", m_kDevices, Json::None);
    a("m_szOptions", m_szOptions, Json::Text);
    a("m_deviceCLVersion", m_deviceCLVersion, Json::Text);
  }

 private:
  // The status of a build refused as an invalid binary, after comparing the
  // recorded versions with those of the live program's devices.
  int ExplainInvalidBinary(cl_program live);

  cl_program m_program = nullptr;
  std::vector<cl_device_id> m_kDevices;
  std::string m_szOptions;
  std::vector<std::string> m_deviceCLVersion;
};

}  // namespace VQ
