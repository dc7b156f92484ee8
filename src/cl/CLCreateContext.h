// Records clCreateContext with the names and driver versions of its devices;
// the replay finds the devices of the same names on the first platform.
#pragma once
#include <map>
#include <string>
#include <vector>

#include "cl/CLCommand.h"

namespace VQ {

// The two device maps, saved with one count: each device's name with its
// recorded handle, then each name with its version text.
struct CDeviceMaps {
  std::map<std::string, cl_device_id> m_kIds;
  std::map<std::string, std::string> m_kVersions;
};

template <>
struct FieldCodec<CDeviceMaps> {
  static void Write(CStream& stream, const CDeviceMaps& maps);
  static void Read(CStream& stream, CDeviceMaps& maps, CStream::CMemberLink* link);
  static int64_t Size(const CDeviceMaps& maps);
  static void Dump(CJsonLog& log, const char* key, const CDeviceMaps& maps, Json format);
};

class CCLCreateContext final : public CCLCommand {
  VQ_CL_COMMAND(CCLCreateContext)
 public:
  // The most devices a replay looks at on its platform.
  static constexpr cl_uint ms_uiMaxDevices = 32;
  // The size of the buffers a device's name and version are read into.
  static constexpr size_t ms_uiInfoBytes = 128;

  CCLCreateContext() = default;
  CCLCreateContext(const CCLCreateContext& other) : CCLCommand(other) {}

  int Record(const cl_context_properties* properties, cl_uint num_devices, const cl_device_id* devices,
             cl_context context);
  int Run(VQProgramType type, CContextLocal* context) override;

  // Fills the maps with each device's name and version; 25 unless each map
  // has one entry per device.
  int GetDeviceInfo(cl_uint num_devices, const cl_device_id* devices, std::map<std::string, cl_device_id>& ids,
                    std::map<std::string, std::string>& versions) const;
  // Values of a zero-terminated property list with its terminator; 0 for none.
  int32_t GetPropertyCount(const cl_context_properties* properties) const;
  // Sets the value of every platform key of the recorded properties.
  void ReplacePropertyContext(cl_platform_id& platform);

  cl_context GetContext() const { return m_context; }
  std::map<std::string, std::string> GetDeviceVersion() const { return m_kDevices.m_kVersions; }
  const std::map<std::string, cl_device_id>& GetDeviceIds() const { return m_kDevices.m_kIds; }
  const std::vector<cl_context_properties>& GetProperties() const { return m_kProperties; }

  template <class A>
  void Fields(A& a) {
    a("m_kProperties", m_kProperties, Json::None);
    a("m_deviceIds", m_kDevices, Json::Ptr, 1);
    a("m_context", m_context, Json::Ptr, 0);
  }

 private:
  // The live devices for the recorded names, entered in the handle map;
  // the replay is held to their limits.
  std::vector<cl_device_id> MatchDevices(CContextLocal& context, const cl_device_id* live, cl_uint count);
  std::vector<cl_context_properties> CallProperties(const CContextLocal& context) const;

  std::vector<cl_context_properties> m_kProperties;
  CDeviceMaps m_kDevices;
  cl_context m_context = nullptr;
};

}  // namespace VQ
