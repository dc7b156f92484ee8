// What both families of attach functions share: recording one command into
// a program, and the recorded handles of the context and queue commands.
#pragma once
#include "cl/Layer.h"

#include <map>
#include <string>

#include "Program.h"
#include "Status.h"
#include "cl/CLCreateCommandQueue.h"
#include "cl/CLCreateContext.h"
#include "cl/CLCreateProgramWithBinary.h"
#include "cl/CLCreateProgramWithSource.h"

namespace VQ {

namespace attach_detail {
template <class C, class... A>
auto Record(C& command, int, A... args) -> decltype(command.Record(args...), void()) {
  command.Record(args...);
}
template <class C, class... A>
void Record(C&, long, A...) {}

template <class C>
auto Queue(const C& command, int) -> decltype(reinterpret_cast<cl_command_queue>(command.GetCommandQueue())) {
  return reinterpret_cast<cl_command_queue>(command.GetCommandQueue());
}
template <class C>
cl_command_queue Queue(const C&, long) {
  return nullptr;
}
template <class C>
auto Context(const C& command, int) -> decltype(reinterpret_cast<cl_context>(command.GetContext())) {
  return reinterpret_cast<cl_context>(command.GetContext());
}
template <class C>
cl_context Context(const C&, long) {
  return nullptr;
}
template <class C>
auto Versions(const C& command, int) -> decltype(std::map<std::string, std::string>(command.GetDeviceVersion())) {
  return command.GetDeviceVersion();
}
template <class C>
std::map<std::string, std::string> Versions(const C&, long) {
  return {};
}
template <class S, class B>
auto Update(S& source, B* binary, int) -> decltype(int(source.UpdateCLCreateProgramWithBinary(binary))) {
  return source.UpdateCLCreateProgramWithBinary(binary);
}
template <class S, class B>
int Update(S&, B*, long) {
  return E_TARV_STATUS_PROGRAM_QUERY_FAILED;
}
}  // namespace attach_detail

// Records a new command of class Command and appends it to the program.
// Record's own status is not part of the answer: what it recorded is kept.
// A class whose recording is not built appends the command as it is.
template <class Command, class... Args>
int RecordInto(CProgram* program, Args... args) {
  CPointer<Command> command(new Command());
  attach_detail::Record(*command, 0, args...);
  return program->AttachCommand(command);
}

inline cl_command_queue RecordedQueue(const CCLCreateCommandQueue& command) { return attach_detail::Queue(command, 0); }
inline cl_context RecordedContext(const CCLCreateContext& command) { return attach_detail::Context(command, 0); }
inline std::map<std::string, std::string> RecordedDeviceVersions(const CCLCreateContext& command) {
  return attach_detail::Versions(command, 0);
}
// Records the compiled binaries of the source command's program into binary.
inline int UpdateBinary(CCLCreateProgramWithSource& source, CCLCreateProgramWithBinary* binary) {
  return attach_detail::Update(source, binary, 0);
}

}  // namespace VQ
