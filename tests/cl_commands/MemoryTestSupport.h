// Helpers of the memory-command tests: the real driver's objects reached
// through the forwarding functions, captured log lines, the worker thread,
// the stand-in driver's test functions and replays in a fresh process.
#pragma once
#include <gtest/gtest.h>

#include <CL/cl.h>
#include <CL/cl_ext.h>

#include <cstdint>
#include <string>
#include <vector>

#include "CommandTestSupport.h"
#include "ContextLocal.h"
#include "Debug.h"
#include "LogCapture.h"
#include "PoclFixture.h"
#include "Program.h"
#include "cl/OpenCL.h"

namespace memtest {

// The real driver's context and queue, and a second queue with profiling.
class Driver : public cltest::PoclTest {
 public:
  static void SetUpTestSuite();
  static void TearDownTestSuite();

 protected:
  static cl_mem NewBuffer(cl_mem_flags flags, size_t size, void* host = nullptr);
  static std::vector<uint8_t> ReadAll(cl_mem buffer, size_t size);
  static bool SupportsImages();
  static bool SupportsFineGrainSvm();

  static cl_command_queue ms_profilingQueue;
};

// Whether a message equal to text was logged with that priority.
bool Logged(const LogCapture& log, int prio, const std::string& text);
using cmdtest::kAllLevels;

// Android priorities of the levels.
enum { kError = 6, kWarn = 5, kInfo = 4, kDebug = 3, kVerbose = 2 };

// Waits (bounded) until the process's worker has run every job enqueued before.
void WaitForWorker();
// The profile log's lines, and emptying it.
std::vector<std::string> ProfileLines();
void ClearProfileLog();

// "%p" of a value, as the log writes it.
std::string Pointer(const void* p);
inline std::string Pointer(std::nullptr_t) { return Pointer(static_cast<const void*>(nullptr)); }
template <class T>
std::string Pointer(T handle) {
  return Pointer(reinterpret_cast<const void*>(handle));
}

// A function of the stand-in driver; the test fails when it is not loaded.
void* FakeSymbol(const char* name);
template <class Fn>
Fn Fake(const char* name) {
  return reinterpret_cast<Fn>(FakeSymbol(name));
}
int FakeCalls(const char* name);

// Runs this test program again with only the named test, and with the
// environment variable TARV_REPLAY_DIR set to dir; true when that test
// passed there. Its output is echoed on failure.
bool RunInFreshProcess(const std::string& test, const std::string& dir);
// The replay directory in the child (empty in the parent).
std::string ReplayDir();

// Small files of the exchange: raw bytes and lists of 64-bit values.
void WriteFile(const std::string& path, const std::vector<uint8_t>& bytes);
std::vector<uint8_t> ReadFile(const std::string& path);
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

// A program being recorded: each Add builds a command, records the call's
// arguments into it and attaches it.
class Recording {
 public:
  Recording();
  ~Recording();
  Recording(const Recording&) = delete;
  Recording& operator=(const Recording&) = delete;

  template <class C, class... Args>
  C* Add(Args... args) {
    C* command = new C();
    EXPECT_EQ(command->Record(args...), 0);
    EXPECT_EQ(m_pkProgram->AttachCommand(command), 0);
    return command;
  }
  VQ::CProgram* Program() const { return m_pkProgram; }
  // Saves the program's record stream.
  void Save(const std::string& path) const;

 private:
  VQ::CProgram* m_pkProgram;
};

// The program of a saved record stream (released by the caller), or null.
VQ::CProgram* LoadProgram(const std::string& path);

// The recording half of a record-and-replay test: the record stream and the
// recorded context and queues (values 0 to 2), then what the test adds,
// handed to the named test run in a fresh process.
class ReplayParent : public Driver {
 protected:
  std::vector<uint64_t> Common() const;
  void Exchange(const Recording& recording, const std::vector<uint64_t>& values, const std::string& child);
};

// The replaying half: the loaded program, the values, and a replay context
// in which the recorded context and queues stand for this process's own.
class ReplayChild : public Driver {
 protected:
  void SetUp() override;
  void TearDown() override;
  int Run() { return m_pkProgram->Run(VQ_PROGRAM_ANY, &m_kContext); }
  template <class T>
  T Live(size_t index) {
    return VQResMap_Get(m_kContext.m_kResMap, Handle<T>(m_kValues.at(index)));
  }

  VQ::CProgram* m_pkProgram = nullptr;
  std::vector<uint64_t> m_kValues;
  VQ::CContextLocal m_kContext;
};

// A memfd of size bytes (the working memory the tests' callbacks hand out).
int NewMemfd(size_t size);

}  // namespace memtest
