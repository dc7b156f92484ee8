// A recorded clCreateProgramWithBinary: one program binary per device.
#pragma once
#include "cl/Layer.h"

#include <cstdint>
#include <vector>

#include "cl/CLCommand.h"

namespace VQ {

// One program binary per device: saved as a count and the byte lists,
// dumped as "%p - %d" per binary (the address of its bytes and their count).
struct CBinaryList {
  std::vector<std::vector<uint8_t>> m_kList;
};

template <>
struct FieldCodec<CBinaryList> {
  using Codec = FieldCodec<std::vector<std::vector<uint8_t>>>;
  static constexpr size_t kMinBytes = 4;
  static void Write(CStream& stream, const CBinaryList& list) { Codec::Write(stream, list.m_kList); }
  static void Read(CStream& stream, CBinaryList& list, CStream::CMemberLink* link) {
    Codec::Read(stream, list.m_kList, link);
  }
  static int64_t Size(const CBinaryList& list) { return Codec::Size(list.m_kList); }
  static void Dump(CJsonLog& log, const char* key, const CBinaryList& list, Json format);
};

class CCLCreateProgramWithBinary final : public CCLCommand {
  VQ_CL_COMMAND(CCLCreateProgramWithBinary)
 public:
  CCLCreateProgramWithBinary() = default;
  CCLCreateProgramWithBinary(const CCLCreateProgramWithBinary& other) : CCLCommand(other) {}

  // Keeps one binary per device; a null array, a null binary or a null length
  // list gives empty binaries (which the replay refuses).
  int Record(cl_context context, cl_uint num_devices, const cl_device_id* device_list, const size_t* lengths,
             const unsigned char** binaries, cl_program program);
  int Run(VQProgramType type, CContextLocal* context) override;

  cl_context GetCLContext() const { return m_context; }
  cl_program GetCLProgram() const { return m_program; }
  const std::vector<cl_device_id>& GetDevices() const { return m_kDevices; }
  const std::vector<std::vector<uint8_t>>& GetBinaries() const { return m_binaries.m_kList; }

  template <class A>
  void Fields(A& a) {
    a("m_context ", m_context, Json::Ptr, 0);
    a("m_kDevices", m_kDevices, Json::None);
    a("m_binaries", m_binaries, Json::Text, 2);
    a("m_program ", m_program, Json::Ptr, 1);
  }

 private:
  // Status of the checks before the driver call: 0, 20 or 24.
  int LiveDevices(CContextLocal* context, std::vector<cl_device_id>& live) const;

  cl_context m_context = nullptr;
  std::vector<cl_device_id> m_kDevices;
  CBinaryList m_binaries;
  cl_program m_program = nullptr;
};

}  // namespace VQ
