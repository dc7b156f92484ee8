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
#include "MemoryTestSupport.h"
#include "Object.h"
#include "Program.h"
#include "TempFolder.h"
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

// The exchange with the replay process and the handle helpers of the
// memory-command tests serve here too.
using memtest::Handle;
using memtest::Pointer;
using memtest::Raw;
using memtest::ReadValues;
using memtest::ReplayDir;
using memtest::RunInFreshProcess;
using memtest::WriteValues;

}  // namespace progtest

// Skips the replay half of a record-and-replay test in the recording process.
#define REPLAY_CHILD_ONLY() \
  if (progtest::ReplayDir().empty()) GTEST_SKIP() << "runs only as the replay half"
