// A recorded clCreateProgramWithSource: replays the creation from the
// recorded texts, and, while the recorded program is still alive in the
// recording process, can take its compiled binaries into a binary command.
#pragma once
#include "cl/Layer.h"

#include <string>
#include <vector>

#include "cl/CLCommand.h"

namespace VQ {

class CCLCreateProgramWithBinary;

class CCLCreateProgramWithSource final : public CCLCommand {
  VQ_CL_COMMAND(CCLCreateProgramWithSource)
 public:
  CCLCreateProgramWithSource() = default;
  CCLCreateProgramWithSource(const CCLCreateProgramWithSource& other) : CCLCommand(other) {}

  // A null source array, a count of 0 or a null source entry is stored
  // without reading through it (a null entry as an empty text).
  int Record(cl_context context, cl_uint count, const char** strings, const size_t* lengths, cl_program program);
  // Asks the driver for the recorded program's binaries and records them
  // into binary; 23 (binary untouched) when the program is 0, was not
  // recorded by this process (a loaded or copied command names a program
  // of another process), or a query fails.
  int UpdateCLCreateProgramWithBinary(CCLCreateProgramWithBinary* binary);
  int Run(VQProgramType type, CContextLocal* context) override;

  cl_context GetCLContext() const { return m_context; }
  cl_program GetCLProgram() const { return m_program; }
  const std::vector<std::string>& GetSources() const { return m_kSources; }

  template <class A>
  void Fields(A& a) {
    a("m_context", m_context, Json::Ptr);
    a("m_string ", m_string, Json::Ptr);
    a("m_kSources", m_kSources, Json::None);
    a("m_program", m_program, Json::Ptr);
  }

 private:
  cl_context m_context = nullptr;
  uint64_t m_string = 0;
  std::vector<std::string> m_kSources;
  cl_program m_program = nullptr;
  // Set by Record only, never saved: m_program is a live program of this process.
  bool m_bRecordedHere = false;
};

}  // namespace VQ
