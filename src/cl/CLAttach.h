// What both families of attach functions share: recording one command into
// a program, and the recorded handles of the context and queue commands.
#pragma once
#include "cl/Layer.h"

#include <map>
#include <string>
#include <type_traits>

#include "Debug.h"
#include "ExportGuard.h"
#include "Program.h"
#include "Status.h"
#include "cl/CLCreateCommandQueue.h"
#include "cl/CLCreateContext.h"
#include "cl/CLCreateProgramWithBinary.h"
#include "cl/CLCreateProgramWithSource.h"

namespace VQ {

// The trace line every attach function begins with.
inline void AttachEnter(const char* name) { VQ_LOG(VQ_LOG_VERBOSE, "Attach", "%s", name); }

// A refused argument: "invalid parameter" and 17.
inline int AttachRefuse() {
  VQ_LOG_INVALID_PARAMETER();
  return E_TARV_STATUS_INVALID_PARAMETER;
}

// Records a new command of class Command and appends it to the program.
// A Record that refuses its call (E_TARV_STATUS_INVALID_PARAMETER) has
// recorded nothing: the program is left unchanged and the refusal answered.
// Any other status of Record (a driver query that failed while recording)
// keeps what was recorded: the command is appended and the append answered.
template <class Command, class... Args>
int RecordInto(CProgram* program, Args... args) {
  static_assert(!std::is_base_of_v<CProgram, Command>, "a recorded command holds no program");
  Command* const recorded = new Command();
  CPointer<CCommand> command(recorded);
  if (recorded->Record(args...) == E_TARV_STATUS_INVALID_PARAMETER) return E_TARV_STATUS_INVALID_PARAMETER;
  return program->AttachLeafCommand(std::move(command));
}

inline cl_command_queue RecordedQueue(const CCLCreateCommandQueue& command) {
  return reinterpret_cast<cl_command_queue>(command.GetCommandQueue());
}
inline cl_context RecordedContext(const CCLCreateContext& command) {
  return reinterpret_cast<cl_context>(command.GetContext());
}
inline std::map<std::string, std::string> RecordedDeviceVersions(const CCLCreateContext& command) {
  return command.GetDeviceVersion();
}
// Records the compiled binaries of the source command's program into binary.
inline int UpdateBinary(CCLCreateProgramWithSource& source, CCLCreateProgramWithBinary* binary) {
  return source.UpdateCLCreateProgramWithBinary(binary);
}

}  // namespace VQ
