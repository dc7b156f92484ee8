#include "ProgramTestSupport.h"

#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>

#include "JsonLog.h"
#include "Stream.h"

extern char** environ;

namespace progtest {

namespace {
constexpr const char* kReplayVariable = "TARV_PROGRAM_REPLAY";
}

bool Device::Open() {
  cl_int error = CL_SUCCESS;
  if (VQ::clGetPlatformIDs(1, &platform, nullptr) != CL_SUCCESS ||
      VQ::clGetDeviceIDs(platform, CL_DEVICE_TYPE_ALL, 1, &device, nullptr) != CL_SUCCESS) {
    ADD_FAILURE() << "the real driver must be installed";
    return false;
  }
  context = VQ::clCreateContext(nullptr, 1, &device, nullptr, nullptr, &error);
  if (error == CL_SUCCESS) queue = VQ::clCreateCommandQueue(context, device, CL_QUEUE_PROFILING_ENABLE, &error);
  EXPECT_EQ(error, CL_SUCCESS);
  return error == CL_SUCCESS;
}

void Device::Close() {
  if (queue) VQ::clReleaseCommandQueue(queue);
  if (context) VQ::clReleaseContext(context);
  queue = nullptr;
  context = nullptr;
}

cl_mem Device::Buffer(size_t bytes, const void* data) const {
  cl_int error = CL_SUCCESS;
  cl_mem_flags flags = CL_MEM_READ_WRITE | (data ? CL_MEM_COPY_HOST_PTR : 0);
  cl_mem buffer = VQ::clCreateBuffer(context, flags, bytes, const_cast<void*>(data), &error);
  EXPECT_EQ(error, CL_SUCCESS);
  return buffer;
}

std::vector<float> Device::Read(cl_mem buffer, size_t count) const {
  std::vector<float> values(count, -1.0f);
  EXPECT_EQ(
      VQ::clEnqueueReadBuffer(queue, buffer, CL_TRUE, 0, count * sizeof(float), values.data(), 0, nullptr, nullptr),
      CL_SUCCESS);
  return values;
}

std::vector<VQ::CPointer<VQ::CObject>> SaveAndLoad(const std::vector<VQ::CObject*>& objects) {
  std::vector<char> bytes;
  {
    VQ::CStream out;
    for (VQ::CObject* object : objects) out.Insert(object);
    char* buffer = nullptr;
    int size = 0;
    if (!out.Save(buffer, size)) return {};
    bytes.assign(buffer, buffer + size);
    delete[] buffer;
  }
  VQ::CStream in;
  if (!in.Load(bytes.data(), static_cast<int>(bytes.size()), 0)) return {};
  std::vector<VQ::CPointer<VQ::CObject>> loaded;
  for (int i = 0; i < in.GetObjectCount(); ++i) loaded.emplace_back(in.GetObjectAt(i));
  return loaded;
}

bool SaveFile(VQ::CObject* object, const std::string& path) {
  VQ::CStream out;
  out.Insert(object);
  return out.Save(path.c_str());
}

VQ::CPointer<VQ::CProgram> LoadProgramFile(const std::string& path) {
  VQ::CStream in;
  if (!in.Load(path.c_str()) || in.GetObjectCount() != 1) return nullptr;
  return VQ::ObjectCast<VQ::CProgram>(in.GetObjectAt(0));
}

std::string Dump(const VQ::CObject* object) {
  VQ::CJsonLog log;
  object->DumpLog(log);
  return log.GetText().GetText();
}

bool RunInFreshProcess(const std::string& test, const std::string& dir) {
  std::string filter = "--gtest_filter=" + test;
  char self[] = "/proc/self/exe";
  char* argv[] = {self, filter.data(), nullptr};
  setenv(kReplayVariable, dir.c_str(), 1);
  pid_t pid = 0;
  int rc = posix_spawn(&pid, self, nullptr, nullptr, argv, environ);
  unsetenv(kReplayVariable);
  if (rc != 0) return false;
  int status = 0;
  if (waitpid(pid, &status, 0) != pid) return false;
  return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

std::string ReplayDir() {
  const char* dir = std::getenv(kReplayVariable);
  return dir ? dir : "";
}

std::string NewExchangeDir() {
  std::string pattern = ::testing::TempDir() + "tarv_program_XXXXXX";
  char* made = mkdtemp(pattern.data());
  return made ? std::string(made) : std::string();
}

void WriteValues(const std::string& path, const std::vector<uint64_t>& values) {
  std::ofstream out(path);
  for (uint64_t value : values) out << value << "\n";
}

std::vector<uint64_t> ReadValues(const std::string& path) {
  std::ifstream in(path);
  std::vector<uint64_t> values;
  uint64_t value = 0;
  while (in >> value) values.push_back(value);
  return values;
}

std::string Pointer(const void* p) {
  char text[32];
  std::snprintf(text, sizeof(text), "%p", p);
  return text;
}

}  // namespace progtest
