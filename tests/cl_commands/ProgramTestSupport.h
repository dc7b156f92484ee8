// Helpers of the program, kernel and launch command tests: the real
// driver's objects, record streams in memory and on disk, and replays in a
// fresh process.
#pragma once
#include <gtest/gtest.h>

#include <CL/cl.h>

#include <cstdint>
#include <string>
#include <vector>

#include "ContextLocal.h"
#include "Object.h"
#include "Program.h"
#include "cl/OpenCL.h"

namespace progtest {

// The first device of the real driver with a context and a profiling queue.
struct Device {
  cl_platform_id platform = nullptr;
  cl_device_id device = nullptr;
  cl_context context = nullptr;
  cl_command_queue queue = nullptr;
  // False (with a test failure) when the driver cannot give them.
  bool Open();
  void Close();
  cl_mem Buffer(size_t bytes, const void* data = nullptr) const;
  std::vector<float> Read(cl_mem buffer, size_t count) const;
};

// Saves the objects into one record stream and loads it back; the loaded
// top-level objects, each held by the caller's counted pointers.
std::vector<VQ::CPointer<VQ::CObject>> SaveAndLoad(const std::vector<VQ::CObject*>& objects);
template <class T>
VQ::CPointer<T> RoundTrip(T* object) {
  std::vector<VQ::CPointer<VQ::CObject>> loaded = SaveAndLoad({object});
  return loaded.size() == 1 ? VQ::ObjectCast<T>(loaded[0].Get()) : nullptr;
}
bool SaveFile(VQ::CObject* object, const std::string& path);
VQ::CPointer<VQ::CProgram> LoadProgramFile(const std::string& path);

// The JSON dump of one object.
std::string Dump(const VQ::CObject* object);

// Runs this test program again with only the named test and the variable
// TARV_PROGRAM_REPLAY set to dir; true when that test passed there.
bool RunInFreshProcess(const std::string& test, const std::string& dir);
// The exchange directory in the child; empty in the parent.
std::string ReplayDir();
std::string NewExchangeDir();
void WriteValues(const std::string& path, const std::vector<uint64_t>& values);
std::vector<uint64_t> ReadValues(const std::string& path);

template <class T>
uint64_t Raw(T handle) {
  return static_cast<uint64_t>(reinterpret_cast<uintptr_t>(handle));
}
template <class T>
T Handle(uint64_t raw) {
  return reinterpret_cast<T>(static_cast<uintptr_t>(raw));
}
// "%p" of a handle, as the log writes it.
std::string Pointer(const void* p);

}  // namespace progtest

#define REPLAY_CHILD_ONLY() \
  if (progtest::ReplayDir().empty()) GTEST_SKIP() << "runs only as the replay half"
