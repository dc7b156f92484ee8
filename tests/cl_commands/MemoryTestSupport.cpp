#include "MemoryTestSupport.h"

#include <dlfcn.h>
#include <spawn.h>
#include <sys/mman.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fcntl.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <future>
#include <iterator>

#include "Config.h"
#include "JobQ.h"
#include "TempFolder.h"
#include "VQFunctions.h"
#include "WorkerWait.h"

extern char** environ;

namespace memtest {

cl_command_queue Driver::ms_profilingQueue = nullptr;

void Driver::SetUpTestSuite() {
  // The base suite comes first because it provides the context and device used below. Teardown
  // runs the other way round and releases the queue before the base suite ends.
  PoclTest::SetUpTestSuite();
  cl_int error = 1;
  ms_profilingQueue = VQ::clCreateCommandQueue(ms_context, ms_device, CL_QUEUE_PROFILING_ENABLE, &error);
  ASSERT_EQ(error, CL_SUCCESS);
}

void Driver::TearDownTestSuite() {
  if (ms_profilingQueue) VQ::clReleaseCommandQueue(ms_profilingQueue);
  ms_profilingQueue = nullptr;
  PoclTest::TearDownTestSuite();
}

cl_mem Driver::NewBuffer(cl_mem_flags flags, size_t size, void* host) {
  cl_int error = 1;
  cl_mem buffer = VQ::clCreateBuffer(ms_context, flags, size, host, &error);
  EXPECT_EQ(error, CL_SUCCESS);
  return buffer;
}

std::vector<uint8_t> Driver::ReadAll(cl_mem buffer, size_t size) {
  std::vector<uint8_t> bytes(size);
  // The read is blocking, so the bytes are complete when the vector is returned.
  EXPECT_EQ(VQ::clEnqueueReadBuffer(ms_queue, buffer, CL_TRUE, 0, size, bytes.data(), 0, nullptr, nullptr), CL_SUCCESS);
  return bytes;
}

bool Driver::SupportsImages() {
  cl_bool images = CL_FALSE;
  VQ::clGetDeviceInfo(ms_device, CL_DEVICE_IMAGE_SUPPORT, sizeof(images), &images, nullptr);
  return images == CL_TRUE;
}

bool Driver::SupportsFineGrainSvm() {
  cl_device_svm_capabilities caps = 0;
  if (VQ::clGetDeviceInfo(ms_device, CL_DEVICE_SVM_CAPABILITIES, sizeof(caps), &caps, nullptr) != CL_SUCCESS)
    return false;
  return (caps & CL_DEVICE_SVM_FINE_GRAIN_BUFFER) != 0;
}

// Pairs the two lists by index and compares the whole message, unlike CountLogged, which looks for
// a part of it.
bool Logged(const LogCapture& log, int prio, const std::string& text) {
  std::vector<platform_log::Entry> entries = log.Entries();
  std::vector<std::string> messages = log.Messages();
  for (size_t i = 0; i < entries.size(); ++i)
    if (entries[i].prio == prio && messages[i] == text) return true;
  return false;
}

// The leading colons reach the global function; without them the name would find this one, which
// takes no argument.
void WaitForWorker() { ::WaitForWorker(VQ::CThreadJobQ::GetInstance()); }

std::vector<std::string> ProfileLines() { return VQ::CConfig::GetInstance().CopyProfileLog().GetPieces(); }
void ClearProfileLog() { VQ::CConfig::GetInstance().ClearProfileLog(); }

std::string Pointer(const void* p) {
  char text[32];
  std::snprintf(text, sizeof(text), "%p", p);
  return text;
}

void* FakeSymbol(const char* name) {
  // RTLD_NOLOAD yields a handle only when the library is already in the process, so the lookup
  // cannot load a second driver by accident. The handle is closed again because the earlier load
  // keeps the symbol valid.
  void* library = dlopen("libPVROCL.so", RTLD_LAZY | RTLD_NOLOAD);
  void* symbol = library ? dlsym(library, name) : nullptr;
  if (library) dlclose(library);
  EXPECT_NE(symbol, nullptr) << "the stand-in driver is not loaded: " << name;
  return symbol;
}

int FakeCalls(const char* name) {
  auto calls = Fake<int (*)(const char*)>("fake_calls");
  // Returns -1 when the counter function is not found, which differs from a count of zero.
  return calls ? calls(name) : -1;
}

// Starts this executable again for a single test and returns true when it exits with 0 and reports
// one passed test. Its output goes to child.out and is printed here on failure.
bool RunInFreshProcess(const std::string& test, const std::string& dir) {
  std::string self = "/proc/self/exe";
  std::string filter = "--gtest_filter=" + test;
  std::string output = dir + "/child.out";
  // The new directory goes in first and an inherited value is left out below, so the child sees
  // one setting. Inherited GTEST_ variables are dropped too, because they could change which tests
  // the child runs.
  std::vector<std::string> env{"TARV_REPLAY_DIR=" + dir};
  for (char** e = environ; *e; ++e)
    if (std::string(*e).rfind("TARV_REPLAY_DIR=", 0) != 0 && std::string(*e).rfind("GTEST_", 0) != 0)
      env.emplace_back(*e);
  // Holds pointers into the strings of env, so env must not change from here until the spawn. The
  // list has to end with a null pointer.
  std::vector<char*> envp;
  for (std::string& e : env) envp.push_back(&e[0]);
  envp.push_back(nullptr);
  char* argv[] = {&self[0], &filter[0], nullptr};
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 1, output.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  // Error output joins standard output in the same file. The order matters, because descriptor 1
  // must already point to the file when it is duplicated.
  posix_spawn_file_actions_adddup2(&actions, 1, 2);
  pid_t child = 0;
  int spawned = posix_spawn(&child, self.c_str(), &actions, nullptr, argv, envp.data());
  posix_spawn_file_actions_destroy(&actions);
  if (spawned != 0) return false;
  int status = 0;
  // Waits for the child to end before its output is read, so the file is complete.
  waitpid(child, &status, 0);
  bool passed = WIFEXITED(status) && WEXITSTATUS(status) == 0;
  std::ifstream in(output);
  std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  // A child that ran no test (wrong name) has not passed either.
  if (text.find("[  PASSED  ] 1 test") == std::string::npos) passed = false;
  if (!passed) std::fprintf(stderr, "--- replay process output ---\n%s\n---\n", text.c_str());
  return passed;
}

std::string ReplayDir() {
  const char* dir = std::getenv("TARV_REPLAY_DIR");
  return dir ? dir : "";
}

void WriteFile(const std::string& path, const std::vector<uint8_t>& bytes) {
  std::ofstream out(path, std::ios::binary);
  out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

std::vector<uint8_t> ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::vector<uint8_t>((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

void WriteValues(const std::string& path, const std::vector<uint64_t>& values) {
  std::vector<uint8_t> bytes(values.size() * 8);
  // An empty vector may have a null data pointer, which must not be passed to memcpy.
  if (!values.empty()) std::memcpy(bytes.data(), values.data(), bytes.size());
  WriteFile(path, bytes);
}

std::vector<uint64_t> ReadValues(const std::string& path) {
  std::vector<uint8_t> bytes = ReadFile(path);
  // The division drops an incomplete value at the end: 20 bytes give two values.
  std::vector<uint64_t> values(bytes.size() / 8);
  if (!values.empty()) std::memcpy(values.data(), bytes.data(), values.size() * 8);
  return values;
}

Recording::Recording() : m_pkProgram(VQProgram_Create(VQ_PROGRAM_ANY)) {}
Recording::~Recording() { VQProgram_Release(m_pkProgram); }

void Recording::Save(const std::string& path) const {
  VQ::CStream* stream = VQStream_Create();
  EXPECT_EQ(VQStream_Insert(stream, m_pkProgram), 0);
  EXPECT_EQ(VQStream_SaveToFile(stream, path.c_str()), 0);
  VQStream_Release(stream);
}

VQ::CProgram* LoadProgram(const std::string& path) {
  VQ::CStream* stream = VQStream_Create();
  int status = VQStream_LoadByFile(stream, path.c_str());
  // Takes the first object out of the stream before the stream is released. The caller then owns
  // the program, and ReplayChild releases it in TearDown. A nonzero load status gives null.
  VQ::CProgram* program = status ? nullptr : VQObject_CastToProgram(VQStream_GetObjectOwnership(stream, 0));
  VQStream_Release(stream);
  return program;
}

std::vector<uint64_t> ReplayParent::Common() const { return {Raw(ms_context), Raw(ms_queue), Raw(ms_profilingQueue)}; }

void ReplayParent::Exchange(const Recording& recording, const std::vector<uint64_t>& values, const std::string& child) {
  TempFolder dir("tarv-memory");
  recording.Save(dir.File("stream"));
  WriteValues(dir.File("values"), values);
  EXPECT_TRUE(RunInFreshProcess(child, dir.Path())) << child;
}

void ReplayChild::SetUp() {
  // An empty directory means that the test was started in a normal run, so it is skipped. TearDown
  // still runs then, which is why it checks the program for null.
  if (ReplayDir().empty()) GTEST_SKIP() << "runs only as the replay half";
  m_pkProgram = LoadProgram(ReplayDir() + "/stream");
  ASSERT_NE(m_pkProgram, nullptr);
  m_kValues = ReadValues(ReplayDir() + "/values");
  ASSERT_GE(m_kValues.size(), 3u);
  // The stored values are handles from the parent process. They serve as lookup keys here and mean
  // nothing to this process's driver.
  VQResMap_Set(m_kContext.m_kResMap, Handle<cl_context>(m_kValues[0]), ms_context, 0);
  VQResMap_Set(m_kContext.m_kResMap, Handle<cl_command_queue>(m_kValues[1]), ms_queue, 0);
  VQResMap_Set(m_kContext.m_kResMap, Handle<cl_command_queue>(m_kValues[2]), ms_profilingQueue, 0);
}

void ReplayChild::TearDown() {
  if (m_pkProgram) VQProgram_Release(m_pkProgram);
  m_pkProgram = nullptr;
}

// Returns a descriptor that the caller must close, or -1 when creating or resizing fails.
// MFD_CLOEXEC keeps it out of programs started later, such as the replay child.
int NewMemfd(size_t size) {
  int fd = memfd_create("tarv-working-memory", MFD_CLOEXEC);
  if (fd >= 0 && ftruncate(fd, static_cast<off_t>(size)) != 0) {
    close(fd);
    return -1;
  }
  return fd;
}

}  // namespace memtest
