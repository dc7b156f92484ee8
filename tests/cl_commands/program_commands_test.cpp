// The program, build, kernel, argument and launch commands one by one on the
// real driver: what they record, what their records hold, and how their
// replay treats handles it cannot translate and records that do not fit.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <type_traits>

#include "Config.h"
#include "ContextGlobal.h"
#include "JobQ.h"
#include "LogCapture.h"
#include "ProgramTestSupport.h"
#include "Status.h"
#include "Stream.h"
#include "StreamBytes.h"
#include "TempFolder.h"
#include "VQFunctions.h"
#include "WorkerWait.h"
#include "cl/CLBuildProgram.h"
#include "cl/CLCreateKernel.h"
#include "cl/CLCreateKernelsInProgram.h"
#include "cl/CLCreateProgramWithBinary.h"
#include "cl/CLCreateProgramWithSource.h"
#include "cl/CLEnqueueNDRangeKernel.h"
#include "cl/CLSetKernelArg.h"

namespace {

using progtest::Handle;
using progtest::Raw;

// The tests depend on these signatures: fill takes a buffer at index 0 and a plain 8-byte value at
// index 1, copy takes local memory at index 2, and the program holds exactly two kernels.
const char kSource[] = R"(
kernel void fill(global int* out, long value) { out[get_global_id(0)] = (int)value; }
kernel void copy(global const int* in, global int* out, local int* scratch) {
  scratch[get_local_id(0)] = in[get_global_id(0)];
  out[get_global_id(0)] = scratch[get_local_id(0)];
}
)";

constexpr int kError = 6;

// Enters the buffer in the process-wide map of recorded objects. From then on
// CCLSetKernelArg::Record takes a value equal to this handle for a memory object instead of plain
// bytes.
void NoteRecordedMemory(cl_mem memory) {
  VQ::CContextGlobal::GetInstance().UseResMap(
      [memory](VQ::CResourceMap& map) { VQResMap_Set(map, memory, memory, 0); });
}
// Drops the reference again. Commands recorded before keep the handle; a later Record stores the
// same value as raw bytes.
void ForgetRecordedMemory(cl_mem memory) {
  VQ::CContextGlobal::GetInstance().UseResMap(
      [memory](VQ::CResourceMap& map) { VQResMap_DecrementReferences(map, memory); });
}

// True if a line of error priority contains the text; the same text at another priority does not
// count.
bool Logged(const LogCapture& log, const std::string& text) {
  for (const platform_log::Entry& entry : log.Entries())
    if (entry.prio == kError && entry.text.find(text) != std::string::npos) return true;
  return false;
}

// The save of one command, with the bytes at the first place where marker
// occurs replaced by value (8 bytes unless another type is named), loaded
// back.
template <class V = uint64_t, class T>
VQ::CPointer<T> LoadPatched(T* command, const void* marker, size_t markerBytes, ptrdiff_t offset,
                            std::enable_if_t<true, V> value) {
  // Answers null when the save fails, the marker is absent or the load is refused. A test that
  // expects null should therefore also show that a harmless value at the same place still loads.
  VQ::CStream out;
  out.Insert(command);
  char* buffer = nullptr;
  int size = 0;
  if (!out.Save(buffer, size)) return nullptr;
  std::vector<char> bytes(buffer, buffer + size);
  // Save hands over an array that the caller has to delete; the bytes were copied just before.
  delete[] buffer;
  auto at = std::search(bytes.begin(), bytes.end(), static_cast<const char*>(marker),
                        static_cast<const char*>(marker) + markerBytes);
  if (at == bytes.end()) return nullptr;
  // Writes sizeof(V) bytes, so the default 8 bytes also cover whatever follows a 4-byte field.
  // offset counts from the marker's start and may be negative.
  std::memcpy(&*(at + offset), &value, sizeof(value));
  VQ::CStream in;
  if (!in.Load(bytes.data(), size, 0) || in.GetObjectCount() != 1) return nullptr;
  return VQ::ObjectCast<T>(in.GetObjectAt(0));
}

// The device and the built program are shared by the suite, while each test gets its own kernel,
// buffer and replay context. Only the kernel is entered in that context, so a test has to enter
// the other handles it needs, and leaving one out is how the missing-handle answers are provoked.
class ProgramCommands : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    ASSERT_TRUE(ms_device.Open());
    cl_int error = CL_SUCCESS;
    const char* sources[] = {kSource};
    ms_program = VQ::clCreateProgramWithSource(ms_device.context, 1, sources, nullptr, &error);
    ASSERT_EQ(error, CL_SUCCESS);
    // With argument information, so the replay can tell memory arguments apart.
    ASSERT_EQ(VQ::clBuildProgram(ms_program, 1, &ms_device.device, "-cl-kernel-arg-info", nullptr, nullptr),
              CL_SUCCESS);
  }
  // The program goes first, while the device's context is still open.
  static void TearDownTestSuite() {
    if (ms_program) VQ::clReleaseProgram(ms_program);
    ms_device.Close();
  }
  void SetUp() override {
    cl_int error = CL_SUCCESS;
    m_kernel = VQ::clCreateKernel(ms_program, "fill", &error);
    ASSERT_EQ(error, CL_SUCCESS);
    m_buffer = ms_device.Buffer(64 * sizeof(int));
    // Recorded and live kernel are the same handle, so a replayed command acts on m_kernel itself
    // and sees the arguments a test sets on it directly.
    VQResMap_Set(m_context.m_kResMap, m_kernel, m_kernel, 0);
  }
  void TearDown() override {
    // The debug setting belongs to the process, so it is reset here for the tests that follow,
    // even after a failed assertion.
    VQConfig_DebugBitTrue(false);
    for (cl_mem buffer : {m_buffer}) VQ::clReleaseMemObject(buffer);
    VQ::clReleaseKernel(m_kernel);
  }

  static progtest::Device ms_device;
  static cl_program ms_program;
  cl_kernel m_kernel = nullptr;
  cl_mem m_buffer = nullptr;
  // Translates recorded handles for one test; because it is made anew each time, entries do not
  // carry over.
  VQ::CContextLocal m_context;
};

progtest::Device ProgramCommands::ms_device;
cl_program ProgramCommands::ms_program = nullptr;

// ---- program creation ----------------------------------------------------------

TEST_F(ProgramCommands, SourceEntriesFollowTheLengths) {
  const char* texts[] = {"kernel void a() {}", "// tail"};
  // A length of 5 keeps "kerne" from the first text; a length of 0 means that the text runs to its
  // terminating null, as in the OpenCL call.
  const size_t lengths[] = {5, 0};
  struct Case {
    const char** strings;
    cl_uint count;
    const size_t* lengths;
    std::vector<std::string> sources;
  } cases[] = {{texts, 2, nullptr, {texts[0], texts[1]}},
               {texts, 2, lengths, {"kerne", texts[1]}},
               {nullptr, 2, nullptr, {}},
               {texts, 0, nullptr, {}}};
  // Each case is checked twice, on the recorded command and after a save and load. A null array
  // gives no sources even with a count of 2.
  for (const Case& c : cases) {
    VQ::CPointer<VQ::CCLCreateProgramWithSource> command = new VQ::CCLCreateProgramWithSource();
    EXPECT_EQ(command->Record(ms_device.context, c.count, c.strings, c.lengths, ms_program), 0);
    EXPECT_EQ(command->GetSources(), c.sources);
    VQ::CPointer<VQ::CCLCreateProgramWithSource> loaded = progtest::RoundTrip(command.Get());
    ASSERT_TRUE(loaded);
    EXPECT_EQ(loaded->GetSources(), c.sources);
    EXPECT_EQ(loaded->GetCLProgram(), ms_program);
    EXPECT_EQ(loaded->GetCLContext(), ms_device.context);
  }
  const char* withNull[] = {"kernel void a() {}", nullptr};
  VQ::CCLCreateProgramWithSource command;
  EXPECT_EQ(command.Record(ms_device.context, 2, withNull, nullptr, ms_program), 0);
  // A null entry turns into an empty text instead of being dropped, so the list keeps the recorded
  // count.
  EXPECT_EQ(command.GetSources(), (std::vector<std::string>{withNull[0], ""}));
}

TEST_F(ProgramCommands, SourceRecordSizeCountsEachText) {
  const char* texts[] = {"0123456789"};
  VQ::CCLCreateProgramWithSource command;
  command.Record(ms_device.context, 1, texts, nullptr, ms_program);
  // Subtracting the base class's share leaves the bytes of this command's own fields and its one
  // text of ten characters.
  EXPECT_EQ(command.GetDiskUsed() - command.CCLCommand::GetDiskUsed(), 42);
}

TEST_F(ProgramCommands, SourceReplayWithoutSourcesIsRefusedByTheDriver) {
  // With the context entered, the command gets past its own lookups and the refusal comes from the
  // driver: -30 is CL_INVALID_VALUE, for a count of 0.
  VQResMap_Set(m_context.m_kResMap, ms_device.context, ms_device.context, 0);
  VQ::CCLCreateProgramWithSource command;
  command.Record(ms_device.context, 0, nullptr, nullptr, ms_program);
  LogCapture log;
  EXPECT_EQ(command.Run(VQ_PROGRAM_ANY, &m_context), E_TARV_STATUS_OPERATION_FAILED);
  EXPECT_TRUE(Logged(log, "CCLCreateProgramWithSource: clCreateProgramWithSource is fail(-30)"));
}

TEST_F(ProgramCommands, SourceReplayOfAFailedCallEntersNothing) {
  VQResMap_Set(m_context.m_kResMap, ms_device.context, ms_device.context, 0);
  const char* texts[] = {kSource};
  VQ::CCLCreateProgramWithSource command;
  // The null program says that the recorded call failed. The replay's creation may succeed, but
  // there is no recorded handle to enter the result under.
  command.Record(ms_device.context, 1, texts, nullptr, nullptr);
  size_t before = m_context.m_kResMap.m_kMap.size();
  ASSERT_EQ(command.Run(VQ_PROGRAM_ANY, &m_context), 0);
  EXPECT_EQ(m_context.m_kResMap.m_kMap.size(), before);
  EXPECT_EQ(command.Run(VQ_PROGRAM_ANY, nullptr), E_TARV_STATUS_INVALID_PARAMETER);
  VQ::CCLCreateProgramWithBinary binary;
  LogCapture log;
  // The conversion has to ask the recorded program for its binaries. With a null program it stops
  // early and leaves the target command without devices.
  EXPECT_EQ(command.UpdateCLCreateProgramWithBinary(&binary), E_TARV_STATUS_PROGRAM_QUERY_FAILED);
  EXPECT_TRUE(Logged(log, "CCLCreateProgramWithSource: m_program((nil)) is null"));
  EXPECT_TRUE(binary.GetDevices().empty());
}

// Three stages, each getting one step further: first the device has no live handle, then the
// binary is empty, and at last the call reaches the driver, which rejects the three bytes.
TEST_F(ProgramCommands, BinaryReplayNeedsEveryDeviceAndEveryBinary) {
  VQResMap_Set(m_context.m_kResMap, ms_device.context, ms_device.context, 0);
  const unsigned char bytes[] = {1, 2, 3};
  const unsigned char* binaries[] = {bytes};
  const unsigned char* none[] = {nullptr};
  const size_t lengths[] = {sizeof(bytes)};
  cl_device_id device = ms_device.device;
  {
    VQ::CCLCreateProgramWithBinary command;
    command.Record(ms_device.context, 1, &device, lengths, binaries, ms_program);
    LogCapture log;
    EXPECT_EQ(command.Run(VQ_PROGRAM_ANY, &m_context), E_TARV_STATUS_NO_LIVE_HANDLE);
    EXPECT_TRUE(Logged(log, "CCLCreateProgramWithBinary: deviceIDs[i] is null"));
  }
  VQResMap_Set(m_context.m_kResMap, device, device, 0);
  // A null entry and a null array both record one empty binary, and the command refuses it before
  // the driver is called.
  for (auto* list : {none, static_cast<const unsigned char**>(nullptr)}) {
    VQ::CCLCreateProgramWithBinary command;
    command.Record(ms_device.context, 1, &device, lengths, list, ms_program);
    ASSERT_EQ(command.GetBinaries().size(), 1u);
    LogCapture log;
    EXPECT_EQ(command.Run(VQ_PROGRAM_ANY, &m_context), E_TARV_STATUS_OPERATION_FAILED);
    EXPECT_TRUE(Logged(log, "CCLCreateProgramWithBinary: binary[0] is empty"));
  }
  VQ::CCLCreateProgramWithBinary command;
  command.Record(ms_device.context, 1, &device, lengths, binaries, ms_program);
  LogCapture log;
  EXPECT_EQ(command.Run(VQ_PROGRAM_ANY, &m_context), E_TARV_STATUS_OPERATION_FAILED);
  // The text stops before the error code, since the test does not depend on which one the driver
  // chooses.
  EXPECT_TRUE(Logged(log, "CCLCreateProgramWithBinary: clCreateProgramWithBinary is fail("));
  std::string dump = progtest::Dump(&command);
  // The dump shows a binary as its address and size, here 3, and leaves out the device list.
  EXPECT_NE(dump.find("\"" + progtest::Pointer(command.GetBinaries()[0].data()) + " - 3\""), std::string::npos);
  EXPECT_EQ(dump.find("m_kDevices"), std::string::npos);
}

// The command sits two levels down, in a program attached to another, so the dump has to walk
// nested programs. Both sources go to one file in recorded order, and its name ends in the printed
// null handle.
TEST_F(ProgramCommands, SourceDumpOfAFailedCreationIsNamedAfterTheNullHandle) {
  VQ::CPointer<VQ::CProgram> tree = new VQ::CProgram();
  VQ::CPointer<VQ::CProgram> inner = new VQ::CProgram();
  const char* texts[] = {"kernel void a() {}\n", "kernel void b() {}\n"};
  VQ::CPointer<VQ::CCLCreateProgramWithSource> failed = new VQ::CCLCreateProgramWithSource();
  failed->Record(ms_device.context, 2, texts, nullptr, nullptr);
  inner->AttachCommand(failed);
  tree->AttachCommand(inner);
  TempFolder folder("tarv-program");
  std::string dir = folder.Path() + "/";
  ASSERT_EQ(VQUtils_DumpCLProgramSources(tree, "p", dir.c_str()), 0);
  std::ifstream file(dir + "p(nil).cl");
  std::stringstream text;
  text << file.rdbuf();
  EXPECT_EQ(text.str(), std::string(texts[0]) + texts[1]);
  // A folder that does not exist is not reported.
  EXPECT_EQ(VQUtils_DumpCLProgramSources(tree, "p", "/nonexistent/folder/"), 0);
}

TEST_F(ProgramCommands, DumpsShowTheirKeysInOrder) {
  const char* texts[] = {"kernel void a() {}"};
  VQ::CPointer<VQ::CCLCreateProgramWithSource> source = new VQ::CCLCreateProgramWithSource();
  source->Record(ms_device.context, 1, texts, nullptr, ms_program);
  VQ::CPointer<VQ::CCLBuildProgram> build = new VQ::CCLBuildProgram();
  // The percent sign has to come back unchanged in the dump, which shows that the options are
  // printed as data and not used as a format.
  build->Record(ms_program, 1, &ms_device.device, "-DX=%d");
  VQ::CPointer<VQ::CCLCreateKernel> kernel = new VQ::CCLCreateKernel();
  kernel->Record(ms_program, "fill", m_kernel);
  VQ::CPointer<VQ::CCLCreateKernelsInProgram> kernels = new VQ::CCLCreateKernelsInProgram();
  // Recorded with an error, the kernel list stays empty, yet its key still has to appear in the
  // dump.
  kernels->Record(ms_program, 1, &m_kernel, CL_INVALID_VALUE);
  const struct {
    VQ::CObject* object;
    std::vector<std::string> keys;
    const char* absent;
  } cases[] = {
      {source, {"\"m_context\" : ", "\"m_string \" : ", "\"m_program\" : "}, "kernel void"},
      {build, {"\"m_program  \" : ", "\"m_szOptions\" : \"-DX=%d\"", "\"m_deviceCLVersion\" : \n["}, "m_kDevices"},
      {kernel, {"\"m_program     \" : ", "\"m_szKernelName\" : \"fill\"", "\"m_kernel      \" : "}, nullptr},
      {kernels, {"\"m_program\" : ", "\"m_kernels\" : \n["}, nullptr},
  };
  for (const auto& c : cases) {
    std::string dump = progtest::Dump(c.object);
    // Starts behind the common part of the dump. Each key is then searched from the place of the
    // previous one, so a key out of order counts as missing.
    size_t at = dump.find("\"DiskUsed\" : ");
    ASSERT_NE(at, std::string::npos) << dump;
    for (const std::string& key : c.keys) {
      size_t next = dump.find(key, at);
      EXPECT_NE(next, std::string::npos) << key << " in " << dump;
      // After a missing key the search goes on from the old place, so the remaining keys are still
      // reported.
      at = next == std::string::npos ? at : next;
    }
    if (c.absent) {
      EXPECT_EQ(dump.find(c.absent), std::string::npos) << dump;
    }
  }
}

// ---- build -------------------------------------------------------------------------

TEST_F(ProgramCommands, BuildWithoutOptionsOrDevices) {
  VQ::CPointer<VQ::CCLBuildProgram> command = new VQ::CCLBuildProgram();
  EXPECT_EQ(command->Record(ms_program, 0, nullptr, nullptr), 0);
  EXPECT_TRUE(command->GetOptions().empty());
  EXPECT_TRUE(command->GetDevices().empty());
  // Although no device was named, the version of the program's one device is recorded; the check
  // relies only on the "OpenCL " prefix.
  ASSERT_EQ(command->GetDeviceVersions().size(), 1u);
  EXPECT_EQ(command->GetDeviceVersions()[0].rfind("OpenCL ", 0), 0u);
  VQ::CPointer<VQ::CCLBuildProgram> loaded = progtest::RoundTrip(command.Get());
  ASSERT_TRUE(loaded);
  EXPECT_EQ(loaded->GetDeviceVersions(), command->GetDeviceVersions());

  cl_int error = CL_SUCCESS;
  const char* sources[] = {kSource};
  // A second program that has not been built yet, entered under the recorded handle, so the replay
  // has something to build.
  cl_program live = VQ::clCreateProgramWithSource(ms_device.context, 1, sources, nullptr, &error);
  VQResMap_Set(m_context.m_kResMap, ms_program, live, 0);
  EXPECT_EQ(loaded->Run(VQ_PROGRAM_ANY, &m_context), 0);
  // The build is noted for the live program even with empty options.
  EXPECT_EQ(VQ::CContextGlobal::GetInstance().GetProgramBuildOption(live), "");
  VQ::CPointer<VQ::CCLBuildProgram> copy = static_cast<VQ::CCLBuildProgram*>(loaded->CopyConstructTo());
  EXPECT_EQ(copy->GetCLProgram(), ms_program);
  // The copy keeps the program handle but starts without device versions.
  EXPECT_TRUE(copy->GetDeviceVersions().empty());
  VQ::clReleaseProgram(live);
}

TEST_F(ProgramCommands, BuildOfAnUntranslatedProgram) {
  VQ::CCLBuildProgram command;
  command.Record(ms_program, 1, &ms_device.device, "-DX=1");
  EXPECT_EQ(command.GetOptions(), "-DX=1");
  VQ::CPointer<VQ::CCLBuildProgram> copy = static_cast<VQ::CCLBuildProgram*>(command.CopyConstructTo());
  EXPECT_EQ(copy->GetOptions(), "-DX=1");
  EXPECT_EQ(copy->GetDevices(), command.GetDevices());
  LogCapture log;
  // The fixture does not enter ms_program, so the lookup fails and no build is tried.
  EXPECT_EQ(command.Run(VQ_PROGRAM_ANY, &m_context), E_TARV_STATUS_NO_LIVE_HANDLE);
  EXPECT_TRUE(Logged(log, "CCLBuildProgram: program is null"));
}

// ---- kernels -------------------------------------------------------------------

TEST_F(ProgramCommands, KernelCreationNamesTheLiveKernel) {
  VQResMap_Set(m_context.m_kResMap, ms_program, ms_program, 0);
  VQ::CPointer<VQ::CCLCreateKernel> command = new VQ::CCLCreateKernel();
  // The recorded kernel handle is a made-up key. The replay creates a real kernel and enters it
  // there, and its name is stored for the live handle rather than the recorded one.
  command->Record(ms_program, "copy", Handle<cl_kernel>(0x5150));
  VQ::CPointer<VQ::CCLCreateKernel> loaded = progtest::RoundTrip(command.Get());
  ASSERT_TRUE(loaded);
  EXPECT_EQ(loaded->GetKernelName(), "copy");
  ASSERT_EQ(loaded->Run(VQ_PROGRAM_ANY, &m_context), 0);
  cl_kernel live = VQResMap_Get(m_context.m_kResMap, Handle<cl_kernel>(0x5150));
  ASSERT_TRUE(live);
  EXPECT_EQ(VQ::CContextGlobal::GetInstance().GetKernelName(live), "copy");
  VQ::clReleaseKernel(live);
  VQ::CCLCreateKernel missing;
  // The program has no kernel of this name, so the driver answers -46, CL_INVALID_KERNEL_NAME.
  missing.Record(ms_program, "absent", nullptr);
  LogCapture log;
  EXPECT_EQ(missing.Run(VQ_PROGRAM_ANY, &m_context), E_TARV_STATUS_OPERATION_FAILED);
  EXPECT_TRUE(Logged(log, "CCLCreateKernel: clCreateKernel is fail(-46)"));
}

TEST_F(ProgramCommands, KernelsInProgramKeepOnlyWhatTheDriverReturned) {
  cl_kernel kernels[8];
  // Fills all eight slots with a recognisable value; the driver writes only two of them, so a
  // leftover in the recorded list would show.
  for (cl_kernel& kernel : kernels) kernel = Handle<cl_kernel>(0xdead);
  cl_uint returned = 0;
  ASSERT_EQ(VQ::clCreateKernelsInProgram(ms_program, 8, kernels, &returned), CL_SUCCESS);
  ASSERT_EQ(returned, 2u);
  VQ::CPointer<VQ::CCLCreateKernelsInProgram> command = new VQ::CCLCreateKernelsInProgram();
  // Record is given the capacity of 8, not the 2 kernels returned, and still has to keep just the
  // valid ones.
  command->Record(ms_program, 8, kernels);
  EXPECT_EQ(command->GetKernels(), (std::vector<cl_kernel>{kernels[0], kernels[1]}));
  VQ::CCLCreateKernelsInProgram failed;
  // With an error code the handles in the array mean nothing, so none is kept.
  failed.Record(ms_program, 8, kernels, CL_INVALID_VALUE);
  EXPECT_TRUE(failed.GetKernels().empty());

  VQ::CPointer<VQ::CCLCreateKernelsInProgram> loaded = progtest::RoundTrip(command.Get());
  ASSERT_TRUE(loaded);
  VQResMap_Set(m_context.m_kResMap, ms_program, ms_program, 0);
  ASSERT_EQ(loaded->Run(VQ_PROGRAM_ANY, &m_context), 0);
  for (int i = 0; i < 2; ++i) {
    cl_kernel live = VQResMap_Get(m_context.m_kResMap, kernels[i]);
    ASSERT_TRUE(live);
    // The replay makes kernels of its own. That leaves two sets to release, the recorded and the
    // live ones.
    EXPECT_NE(live, kernels[i]);
    VQ::clReleaseKernel(live);
    VQ::clReleaseKernel(kernels[i]);
  }
}

// ---- kernel arguments -------------------------------------------------------------

TEST_F(ProgramCommands, ArgumentValuesAreHandlesOnlyWhenTheyNameRecordedMemory) {
  NoteRecordedMemory(m_buffer);
  // With the debug bit set, recording an argument also notes its memory object for the kernel,
  // which GetKernelMemObjects returns below.
  VQConfig_DebugBitTrue(true);
  cl_mem twice[2] = {m_buffer, m_buffer};
  int32_t small = 7;
  struct Case {
    size_t size;
    const void* value;
    bool isMemory;
    size_t bytes;
  } cases[] = {{sizeof(cl_mem), &m_buffer, true, 0},
               {sizeof(twice), twice, false, sizeof(twice)},
               {sizeof(small), &small, false, sizeof(small)},
               {256, nullptr, false, 0}};
  // Only the first case has exactly the size of one handle and names a recorded buffer. The pair
  // starts with the same handle but is twice as long, so it stays plain bytes; a null value keeps
  // its size of 256 and no bytes.
  for (const Case& c : cases) {
    VQ::CPointer<VQ::CCLSetKernelArg> command = new VQ::CCLSetKernelArg();
    command->Record(m_kernel, 0, c.size, c.value);
    VQ::CPointer<VQ::CCLSetKernelArg> loaded = progtest::RoundTrip(command.Get());
    ASSERT_TRUE(loaded);
    EXPECT_EQ(loaded->GetCLMem(), c.isMemory ? m_buffer : nullptr) << c.size;
    EXPECT_EQ(loaded->GetBuffer().size(), c.bytes) << c.size;
    EXPECT_EQ(loaded->GetSize(), c.size);
  }
  std::vector<cl_mem> noted;
  VQ::CContextGlobal::GetInstance().GetKernelMemObjects(m_kernel, noted);
  EXPECT_EQ(noted, std::vector<cl_mem>{m_buffer});
  ForgetRecordedMemory(m_buffer);
  VQ::CCLSetKernelArg released;
  // The same value as in the first case, but the buffer is no longer known as recorded memory, so
  // its bytes are kept instead.
  released.Record(m_kernel, 0, sizeof(cl_mem), &m_buffer);
  EXPECT_EQ(released.GetCLMem(), nullptr);
  EXPECT_EQ(released.GetBuffer().size(), sizeof(cl_mem));
}

TEST_F(ProgramCommands, ArgumentDumpShowsIndexAndSizeInDecimal) {
  int64_t value = 5;
  VQ::CCLSetKernelArg command;
  command.Record(m_kernel, 1, sizeof(value), &value);
  std::string dump = progtest::Dump(&command);
  EXPECT_NE(dump.find("\"m_index  \" : \"1\""), std::string::npos) << dump;
  EXPECT_NE(dump.find("\"m_size   \" : \"8\""), std::string::npos) << dump;
  EXPECT_NE(dump.find("\"m_kBuffer\" : \"" + progtest::Pointer(command.GetBuffer().data()) + "\""), std::string::npos);
}

// A kernel must never run on a null buffer where a memory object was
// recorded: not entered, entered as another kind of object, or entered
// without a live object (an import without its descriptor).
TEST_F(ProgramCommands, UntranslatedRecordedMemoryAnswersNoLiveHandle) {
  NoteRecordedMemory(m_buffer);
  VQ::CCLSetKernelArg command;
  command.Record(m_kernel, 0, sizeof(cl_mem), &m_buffer);
  // The command has already stored the handle, so forgetting the buffer afterwards does not change
  // what is replayed.
  ForgetRecordedMemory(m_buffer);
  ASSERT_EQ(command.GetCLMem(), m_buffer);
  // The three ways to have no live buffer: no entry at all, an entry of another kind under the
  // same number, and an external entry holding null.
  const std::vector<std::function<void()>> untranslated = {
      [] {},
      [this] { VQResMap_Set(m_context.m_kResMap, Handle<cl_kernel>(Raw(m_buffer)), m_kernel, 0); },
      [this] { VQResMap_Set(m_context.m_kResMap, m_buffer, static_cast<cl_mem>(nullptr), 1); },
  };
  for (const auto& enter : untranslated) {
    // Removes what the previous round entered, so each round starts without an entry for the
    // buffer.
    m_context.m_kResMap.m_kMap.erase(Raw(m_buffer));
    enter();
    LogCapture log;
    EXPECT_EQ(command.Run(VQ_PROGRAM_ANY, &m_context), E_TARV_STATUS_NO_LIVE_HANDLE);
    EXPECT_TRUE(Logged(log, "CCLSetKernelArg: clMem is null"));
  }
  // The counterpart: the same command succeeds as soon as a live buffer is entered.
  VQResMap_Set(m_context.m_kResMap, m_buffer, m_buffer, 0);
  EXPECT_EQ(command.Run(VQ_PROGRAM_ANY, &m_context), 0);
}

TEST_F(ProgramCommands, ForeignMemoryHandlesNeverReachTheDriver) {
  // Made before the recording began: kept as its raw bytes.
  VQ::CCLSetKernelArg memory;
  memory.Record(m_kernel, 0, sizeof(cl_mem), &m_buffer);
  ASSERT_EQ(memory.GetCLMem(), nullptr);
  {
    LogCapture log;
    // The program was built with argument information, which tells the replay that index 0 is a
    // memory argument. The raw bytes are therefore looked up as a handle instead of being passed
    // on.
    EXPECT_EQ(memory.Run(VQ_PROGRAM_ANY, &m_context), E_TARV_STATUS_OPERATION_FAILED);
    EXPECT_TRUE(Logged(log, "CCLSetKernelArg: memory argument " + progtest::Pointer(m_buffer) +
                                " of index(0) has no live memory object"));
  }
  // A replay that binds the handle gets the live object.
  cl_mem live = ms_device.Buffer(64 * sizeof(int));
  VQResMap_Set(m_context.m_kResMap, m_buffer, live, 0);
  EXPECT_EQ(memory.Run(VQ_PROGRAM_ANY, &m_context), 0);
  // The same 8 bytes on a private argument are a plain value.
  VQ::CCLSetKernelArg scalar;
  scalar.Record(m_kernel, 1, sizeof(cl_mem), &m_buffer);
  // Removes the binding again, so the success that follows cannot come from a translated handle.
  m_context.m_kResMap.m_kMap.erase(Raw(m_buffer));
  EXPECT_EQ(scalar.Run(VQ_PROGRAM_ANY, &m_context), 0);
  VQ::clReleaseMemObject(live);
}

TEST_F(ProgramCommands, ArgumentReplayNeverReadsPastTheRecordedBytes) {
  const unsigned char value[4] = {0xA1, 0xB2, 0xC3, 0xD4};
  VQ::CPointer<VQ::CCLSetKernelArg> command = new VQ::CCLSetKernelArg();
  command->Record(m_kernel, 1, sizeof(value), value);
  // The record ends with m_size (8), the byte count (4), the bytes, m_clMem.
  VQ::CPointer<VQ::CCLSetKernelArg> patched = LoadPatched(command.Get(), value, sizeof(value), -12, 64);
  ASSERT_TRUE(patched);
  ASSERT_EQ(patched->GetSize(), 64u);
  LogCapture log;
  EXPECT_EQ(patched->Run(VQ_PROGRAM_ANY, &m_context), E_TARV_STATUS_OPERATION_FAILED);
  EXPECT_TRUE(Logged(log, "CCLSetKernelArg: size(64) differs from the 4 bytes recorded"));

  NoteRecordedMemory(m_buffer);
  VQ::CPointer<VQ::CCLSetKernelArg> memory = new VQ::CCLSetKernelArg();
  memory->Record(m_kernel, 0, sizeof(cl_mem), &m_buffer);
  ForgetRecordedMemory(m_buffer);
  const uint64_t size = sizeof(cl_mem);
  // Here the size itself is the marker: its 8 bytes are found and replaced by 4096. A memory
  // argument whose size is not that of one handle is refused.
  VQ::CPointer<VQ::CCLSetKernelArg> wide = LoadPatched(memory.Get(), &size, sizeof(size), 0, 4096);
  ASSERT_TRUE(wide);
  ASSERT_EQ(wide->GetSize(), 4096u);
  EXPECT_EQ(wide->Run(VQ_PROGRAM_ANY, &m_context), E_TARV_STATUS_OPERATION_FAILED);
}

TEST_F(ProgramCommands, LocalMemoryArgumentReplaysAsNullValue) {
  cl_int error = CL_SUCCESS;
  cl_kernel copy = VQ::clCreateKernel(ms_program, "copy", &error);
  ASSERT_EQ(error, CL_SUCCESS);
  VQResMap_Set(m_context.m_kResMap, copy, copy, 0);
  VQ::CCLSetKernelArg command;
  // Index 2 of copy is local memory: a size of 256 and no value. The replay has to pass null on
  // and not treat it as a missing buffer.
  command.Record(copy, 2, 256, nullptr);
  EXPECT_EQ(command.Run(VQ_PROGRAM_ANY, &m_context), 0);
  VQ::CCLSetKernelArg wrong;
  // A size of 0 is not valid for local memory; the command passes it on and reports the driver's
  // error.
  wrong.Record(copy, 2, 0, nullptr);
  LogCapture log;
  EXPECT_EQ(wrong.Run(VQ_PROGRAM_ANY, &m_context), E_TARV_STATUS_OPERATION_FAILED);
  EXPECT_TRUE(Logged(log, "CCLSetKernelArg: clSetKernelArg is fail("));
  VQ::clReleaseKernel(copy);
}

// ---- launches -------------------------------------------------------------------

TEST_F(ProgramCommands, LaunchAboveThreeDimensionsIsRefused) {
  size_t sizes[4] = {1, 1, 1, 1};
  VQ::CCLEnqueueNDRangeKernel command;
  // Refused while recording: the command stays as it was constructed, with dimension 0 and no
  // kernel, rather than keeping the first three sizes.
  EXPECT_EQ(command.Record(ms_device.queue, m_kernel, 4, sizes, sizes, sizes, 0, nullptr, nullptr),
            E_TARV_STATUS_INVALID_PARAMETER);
  EXPECT_EQ(command.GetWorkDim(), 0u);
  EXPECT_EQ(command.GetCLKernel(), nullptr);
}

// The size lists of a launch, whichever way they are kept (inside the
// command, or apart for three dimensions of every list and for values above
// 32 bits), save as lists of 64-bit sizes and read back to the same record.
TEST_F(ProgramCommands, LaunchSizeListsReadBackToTheSameRecord) {
  const size_t offsets[3] = {1, 2, 3};
  const size_t globals[3] = {64, 8, 2};
  const size_t locals[3] = {4, 2, 1};
  // 1 << 33 is 8589934592, which 32 bits cannot hold.
  const size_t wide[2] = {size_t{1} << 33, 5};
  struct Case {
    const char* what;
    cl_uint dim;
    const size_t* offset;
    const size_t* global;
    const size_t* local;
  } cases[] = {{"one dimension", 1, nullptr, globals, nullptr},
               {"two dimensions", 2, nullptr, globals, locals},
               {"three dimensions, every list", 3, offsets, globals, locals},
               {"a value above 32 bits", 2, wide, globals, wide}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    VQ::CPointer<VQ::CCLEnqueueNDRangeKernel> command = new VQ::CCLEnqueueNDRangeKernel();
    command->Record(ms_device.queue, m_kernel, c.dim, c.offset, c.global, c.local, 0, nullptr, nullptr);
    // Builds the expected bytes in the order offsets, global sizes, local sizes: a 32-bit count,
    // then 64-bit values. An absent list is a count of 0, so the first case gives 4 + 4 + 8 + 4 =
    // 20 bytes.
    Bytes lists;
    for (const size_t* list : {c.offset, c.global, c.local}) {
      lists.I32(list ? static_cast<int32_t>(c.dim) : 0);
      for (cl_uint i = 0; list && i < c.dim; ++i) lists.I64(list[i]);
    }
    VQ::CStream out;
    out.Insert(command);
    std::vector<char> bytes = SaveBytes(out);
    EXPECT_NE(std::search(bytes.begin(), bytes.end(), lists.data.begin(), lists.data.end()), bytes.end());
    VQ::CPointer<VQ::CCLEnqueueNDRangeKernel> loaded = progtest::RoundTrip(command.Get());
    ASSERT_TRUE(loaded);
    // Compared from "DiskUsed" on, because the part before it contains the object's address, which
    // differs between the two.
    EXPECT_EQ(progtest::Dump(loaded).substr(progtest::Dump(loaded).find("DiskUsed")),
              progtest::Dump(command).substr(progtest::Dump(command).find("DiskUsed")));
    VQ::CStream again;
    again.Insert(loaded);
    std::vector<char> resaved = SaveBytes(again);
    ASSERT_EQ(resaved.size(), bytes.size());
    EXPECT_NE(std::search(resaved.begin(), resaved.end(), lists.data.begin(), lists.data.end()), resaved.end());
  }
}

TEST_F(ProgramCommands, LaunchRecordsWithoutOffsetsAndReplaysWithItsEvent) {
  // Set directly on the kernel. The replay launches this same kernel, so the recording needs no
  // argument commands.
  VQ::clSetKernelArg(m_kernel, 0, sizeof(cl_mem), &m_buffer);
  int64_t value = 9;
  VQ::clSetKernelArg(m_kernel, 1, sizeof(value), &value);
  size_t global = 64;
  VQ::CPointer<VQ::CCLEnqueueNDRangeKernel> command = new VQ::CCLEnqueueNDRangeKernel();
  cl_event recordedEvent = Handle<cl_event>(0xe7e7);
  command->Record(ms_device.queue, m_kernel, 1, nullptr, &global, nullptr, 0, nullptr, recordedEvent);
  // Record was not given the program; it is found through the kernel.
  EXPECT_EQ(command->GetCLProgram(), ms_program);
  EXPECT_TRUE(command->GetGoldenData().empty());
  std::string dump = progtest::Dump(command);
  EXPECT_NE(dump.find("\"m_kGlobalWorkOffset\" : \n["), std::string::npos) << dump;
  EXPECT_NE(dump.find("\"m_uiWorkDim        \" : \"1\""), std::string::npos);
  // 56 bytes that do not depend on the lists, plus 8 for the single global size.
  EXPECT_EQ(command->GetDiskUsed() - command->CCLCommand::GetDiskUsed(), 56 + 8);

  VQ::CPointer<VQ::CCLEnqueueNDRangeKernel> loaded = progtest::RoundTrip(command.Get());
  ASSERT_TRUE(loaded);
  {
    LogCapture log;
    // The kernel is entered but the queue is not yet, so nothing is launched.
    EXPECT_EQ(loaded->Run(VQ_PROGRAM_ANY, &m_context), E_TARV_STATUS_NO_LIVE_HANDLE);
    EXPECT_TRUE(Logged(log, "CCLEnqueueNDRangeKernel: commandQueue is null"));
  }
  VQResMap_Set(m_context.m_kResMap, ms_device.queue, ms_device.queue, 0);
  ASSERT_EQ(loaded->Run(VQ_PROGRAM_ANY, &m_context), 0);
  // The event of the replayed launch is entered under the recorded event's handle. The test waits
  // for it before reading the results and then releases it.
  cl_event live = VQResMap_Get(m_context.m_kResMap, recordedEvent);
  ASSERT_TRUE(live);
  EXPECT_EQ(VQ::clWaitForEvents(1, &live), CL_SUCCESS);
  VQ::clReleaseEvent(live);
  std::vector<int> out(64);
  VQ::clEnqueueReadBuffer(ms_device.queue, m_buffer, CL_TRUE, 0, out.size() * sizeof(int), out.data(), 0, nullptr,
                          nullptr);
  EXPECT_EQ(out, std::vector<int>(64, 9));
}

TEST_F(ProgramCommands, LaunchRecordWhoseListsDoNotFitItsDimensionDoesNotLoad) {
  size_t global = 64;
  VQ::CPointer<VQ::CCLEnqueueNDRangeKernel> command = new VQ::CCLEnqueueNDRangeKernel();
  command->Record(ms_device.queue, m_kernel, 1, nullptr, &global, nullptr, 0, nullptr, nullptr);
  // The work dimension (u32 1) follows the kernel handle.
  cl_kernel kernel = m_kernel;
  // Eight bytes are written: the work dimension becomes 3 and the offset count behind it stays 0
  // on a little-endian machine. The record then claims three dimensions but has one global size.
  EXPECT_FALSE(LoadPatched(command.Get(), &kernel, sizeof(kernel), 8, 3));
  EXPECT_FALSE(LoadPatched(command.Get(), &kernel, sizeof(kernel), 8, 7));
  // Writing back the correct dimension loads, so the two refusals come from the value and not from
  // the patching.
  EXPECT_TRUE(LoadPatched(command.Get(), &kernel, sizeof(kernel), 8, 1));
}

// Counts, the work dimension and the record's length come from the file: a
// launch record damaged in any of them does not load, whichever way its
// fields are read.
TEST_F(ProgramCommands, LaunchRecordWithDamagedCountsOrCutShortDoesNotLoad) {
  const size_t globals[2] = {64, 2};
  const size_t locals[2] = {8, 1};
  VQ::CPointer<VQ::CCLEnqueueNDRangeKernel> command = new VQ::CCLEnqueueNDRangeKernel();
  command->Record(ms_device.queue, m_kernel, 2, nullptr, globals, locals, 0, nullptr, Handle<cl_event>(0xe5));
  cl_kernel kernel = m_kernel;
  // Shows that the record loads when the true dimension is written at the same place with the
  // 4-byte type used below.
  ASSERT_TRUE(LoadPatched<int32_t>(command.Get(), &kernel, sizeof(kernel), 8, 2));
  // After the kernel: the work dimension (+8), the counts of the offsets
  // (+12), the global sizes (+16) and the local sizes (+36), the wait list
  // (+56), the event (+60) and the golden data's count (+68).
  const struct {
    const char* what;
    // Counted from the start of the kernel handle. The local count is at 36 because the global
    // count at 16 takes 4 bytes and its two sizes 16; two local sizes later, the wait count is at
    // 56.
    ptrdiff_t offset;
    int32_t value;
  } damaged[] = {{"work dimension above three", 8, 4},  {"work dimension below the lists", 8, 1},
                 {"negative offset count", 12, -1},     {"four offsets", 12, 4},
                 {"huge offset count", 12, 0x7fffffff}, {"negative global count", 16, -1},
                 {"four global sizes", 16, 4},          {"three local sizes", 36, 3},
                 {"negative local count", 36, -1},      {"negative wait count", 56, -1},
                 {"wait list past the end", 56, 2},     {"huge wait count", 56, 0x7fffffff},
                 {"golden data past the end", 68, 1},   {"negative golden count", 68, -1},
                 {"huge golden count", 68, 0x7fffffff}};
  for (const auto& d : damaged)
    EXPECT_FALSE(LoadPatched<int32_t>(command.Get(), &kernel, sizeof(kernel), d.offset, d.value)) << d.what;
  VQ::CStream out;
  out.Insert(command);
  std::vector<char> bytes = SaveBytes(out);
  // The length of the launch's own fields, which lie at the end of the saved bytes.
  const size_t fields = static_cast<size_t>(command->GetDiskUsed() - command->CCLCommand::GetDiskUsed());
  // Tries every cut from the loss of all those fields down to the loss of the last byte; each one
  // has to be refused.
  for (size_t length = bytes.size() - fields; length < bytes.size(); ++length) {
    // A copy of exactly that length, so reading past it is caught by the sanitizers.
    std::vector<char> cut(bytes.begin(), bytes.begin() + static_cast<long>(length));
    VQ::CStream in;
    EXPECT_FALSE(in.Load(cut.data(), static_cast<int>(length), 0)) << length;
  }
}

// A launch that waits for events reads back to the same record.
TEST_F(ProgramCommands, LaunchWithAWaitListReadsBackToTheSameRecord) {
  const size_t global = 64;
  const cl_event waits[2] = {Handle<cl_event>(0xe1), Handle<cl_event>(0xe2)};
  VQ::CPointer<VQ::CCLEnqueueNDRangeKernel> command = new VQ::CCLEnqueueNDRangeKernel();
  command->Record(ms_device.queue, m_kernel, 1, nullptr, &global, nullptr, 2, waits, Handle<cl_event>(0xe3));
  VQ::CPointer<VQ::CCLEnqueueNDRangeKernel> loaded = progtest::RoundTrip(command.Get());
  ASSERT_TRUE(loaded);
  std::string dump = progtest::Dump(loaded);
  EXPECT_EQ(dump.substr(dump.find("DiskUsed")),
            progtest::Dump(command).substr(progtest::Dump(command).find("DiskUsed")));
  // The second wait handle has to be in the dump, so more than the first entry of the list
  // survived.
  EXPECT_NE(dump.find(progtest::Pointer(waits[1])), std::string::npos) << dump;
  EXPECT_EQ(loaded->GetDiskUsed(), command->GetDiskUsed());
}

// A file is read on demand, so records of a large file lie across the end
// of what has been read: such a file loads as the same bytes do from a
// buffer.
TEST_F(ProgramCommands, LargeFileOfArgumentsAndLaunchesLoadsAsFromABuffer) {
  // Compares three forms of one program: as recorded, loaded from the file and loaded from a
  // buffer. Any field misread at the end of a read portion makes the texts differ.
  const size_t global = 64, local = 8;
  VQ::CPointer<VQ::CProgram> program = new VQ::CProgram();
  // Every second launch has local sizes and every seventh a name of up to 39 characters, so record
  // lengths vary and the read portions end at different fields.
  for (int64_t i = 0; i < 3000; ++i) {
    VQ::CCLSetKernelArg* argument = new VQ::CCLSetKernelArg();
    argument->Record(m_kernel, 1, sizeof(i), &i);
    VQ::CCLEnqueueNDRangeKernel* launch = new VQ::CCLEnqueueNDRangeKernel();
    launch->Record(ms_device.queue, m_kernel, 1, nullptr, &global, i % 2 ? &local : nullptr, 0, nullptr,
                   Handle<cl_event>(0x1000 + static_cast<uintptr_t>(i)));
    if (i % 7 == 0) launch->SetName(std::string(static_cast<size_t>(i % 40), 'n').c_str());
    program->AttachCommand(argument);
    program->AttachCommand(launch);
  }
  TempFolder folder;
  const std::string path = folder.File("tarv_program_large.tarv");
  ASSERT_TRUE(progtest::SaveFile(program, path));
  VQ::CPointer<VQ::CProgram> fromFile = progtest::LoadProgramFile(path);
  VQ::CPointer<VQ::CProgram> fromBuffer = progtest::RoundTrip(program.Get());
  ASSERT_TRUE(fromFile && fromBuffer);
  ASSERT_EQ(fromFile->GetCommandCount(), program->GetCommandCount());
  // The dumps without the addresses of the objects and of their value
  // bytes, and the value bytes themselves.
  auto fields = [](const VQ::CProgram* loaded) {
    std::istringstream lines(progtest::Dump(loaded));
    std::string kept, line;
    while (std::getline(lines, line))
      if (line.find("\"Object  \"") == std::string::npos && line.find("\"m_kBuffer\"") == std::string::npos)
        kept += line + "\n";
    // The dump shows only the address of an argument's bytes, and that line was dropped, so the
    // bytes themselves are added here.
    for (int i = 0; i < loaded->GetCommandCount(); ++i)
      if (auto* argument = VQ::ObjectCast<VQ::CCLSetKernelArg>(loaded->GetCommand(i)))
        kept.append(reinterpret_cast<const char*>(argument->GetBuffer().data()), argument->GetBuffer().size());
    return kept;
  };
  const std::string expected = fields(program);
  // Makes sure that the comparison covers a large text and cannot pass on nearly empty ones.
  EXPECT_GT(expected.size(), 1000000u);
  // Compared whole, without printing them.
  EXPECT_TRUE(fields(fromFile) == expected);
  EXPECT_TRUE(fields(fromBuffer) == expected);
}

TEST_F(ProgramCommands, ProfiledLaunchHandsItsEventToATimingJob) {
  VQ::clSetKernelArg(m_kernel, 0, sizeof(cl_mem), &m_buffer);
  int64_t value = 3;
  VQ::clSetKernelArg(m_kernel, 1, sizeof(value), &value);
  size_t global = 64;
  VQ::CCLEnqueueNDRangeKernel command;
  command.Record(ms_device.queue, m_kernel, 1, nullptr, &global, nullptr, 0, nullptr, nullptr);
  // The queue is entered but the program is not yet, which the first run below depends on.
  VQResMap_Set(m_context.m_kResMap, ms_device.queue, ms_device.queue, 0);
  ASSERT_EQ(VQConfig_StartProfileCL(), 0);
  {
    // A program made before the recording began: launched, then stopped.
    LogCapture log;
    // The program is needed only while profiling, after the launch, so the command fails although
    // the kernel has been started.
    EXPECT_EQ(command.Run(VQ_PROGRAM_ANY, &m_context), E_TARV_STATUS_NO_LIVE_HANDLE);
    EXPECT_TRUE(Logged(log, "CCLEnqueueNDRangeKernel: program is null"));
  }
  VQResMap_Set(m_context.m_kResMap, ms_program, ms_program, 0);
  size_t entries = m_context.m_kResMap.m_kMap.size();
  EXPECT_EQ(command.Run(VQ_PROGRAM_ANY, &m_context), 0);
  // The profiled run needs an event for its timing, but the recorded event is null, so no entry is
  // added for it.
  EXPECT_EQ(m_context.m_kResMap.m_kMap.size(), entries);
  // The timing line is written by the worker thread. Reading the log before the worker is done
  // could miss it.
  WaitForWorker(VQ::CThreadJobQ::GetInstance());
  std::vector<std::string> lines = VQ::CConfig::GetInstance().CopyProfileLog().GetPieces();
  TempFolder folder;
  std::string path = folder.File("tarv_program_profile.log");
  EXPECT_EQ(VQConfig_EndProfileCL(path.c_str()), 0);
  // Two runs, one line: the run that stopped at the missing program left no timing.
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_NE(lines[0].find(", kernel=" + progtest::Pointer(m_kernel) + ", name="), std::string::npos) << lines[0];
}

TEST_F(ProgramCommands, GoldenPairWithoutItsDataIsSkipped) {
  NoteRecordedMemory(m_buffer);
  // Has to be on before the argument is recorded, because the launch learns from that note which
  // buffers to keep a copy of.
  VQConfig_DebugBitTrue(true);
  VQ::clSetKernelArg(m_kernel, 0, sizeof(cl_mem), &m_buffer);
  VQ::CCLSetKernelArg arg;
  arg.Record(m_kernel, 0, sizeof(cl_mem), &m_buffer);
  ForgetRecordedMemory(m_buffer);
  // The bit patterns of 1.0f and, below, 2.0f: the check compares floats.
  int64_t value = 0x3F800000;
  VQ::clSetKernelArg(m_kernel, 1, sizeof(value), &value);
  size_t global = 64;
  // Runs the kernel before the launch is recorded, so the buffer already holds the results when
  // Record saves them as golden data.
  ASSERT_EQ(VQ::clEnqueueNDRangeKernel(ms_device.queue, m_kernel, 1, nullptr, &global, nullptr, 0, nullptr, nullptr),
            CL_SUCCESS);
  VQ::CPointer<VQ::CCLEnqueueNDRangeKernel> launch = new VQ::CCLEnqueueNDRangeKernel();
  launch->Record(ms_device.queue, m_kernel, 1, nullptr, &global, nullptr, 0, nullptr, nullptr);
  ASSERT_EQ(launch->GetGoldenData().size(), 1u);
  // The 16 bytes on top of the fixed part and the one global size belong to the single golden
  // pair.
  EXPECT_EQ(launch->GetDiskUsed() - launch->CCLCommand::GetDiskUsed(), 56 + 8 + 16);
  // The pair's second half is the identity of its data command.
  VQ::CStaticData* data = launch->GetGoldenData()[0].m_kData;
  // Replaces the identity with a number that no loaded object has, so the pair stays in the list
  // but its data pointer is null.
  VQ::CPointer<VQ::CCLEnqueueNDRangeKernel> unresolved = LoadPatched(launch.Get(), &data, sizeof(data), 0, 0x5a5a5a5a);
  ASSERT_TRUE(unresolved);
  ASSERT_EQ(unresolved->GetGoldenData().size(), 1u);
  EXPECT_FALSE(unresolved->GetGoldenData()[0].m_kData);
  VQResMap_Set(m_context.m_kResMap, ms_device.queue, ms_device.queue, 0);
  VQResMap_Set(m_context.m_kResMap, m_buffer, m_buffer, 0);
  // The launch itself still runs, and the comparison without data is passed over instead of
  // failing the replay.
  EXPECT_EQ(unresolved->Run(VQ_PROGRAM_ANY, &m_context), 0);
  VQ::CPointer<VQ::CCLEnqueueNDRangeKernel> loaded = progtest::RoundTrip(launch.Get());
  ASSERT_TRUE(loaded && loaded->GetGoldenData()[0].m_kData);
  // The kernel writes 1.0f patterns again, equal to the saved ones, so the comparison succeeds.
  EXPECT_EQ(loaded->Run(VQ_PROGRAM_ANY, &m_context), 0);
  value = 0x40000000;
  VQ::clSetKernelArg(m_kernel, 1, sizeof(value), &value);
  // With 2.0f as the argument every element differs from the saved 1.0f, which shows that the
  // success before was a real comparison.
  EXPECT_EQ(loaded->Run(VQ_PROGRAM_ANY, &m_context), E_TARV_STATUS_COMPARE_MISMATCH);
}

TEST_F(ProgramCommands, UnreadableMemoryCopiesFailWithTheirMessage) {
  VQ::CPointer<VQ::CStaticData> data = new VQ::CStaticData();
  LogCapture log;
  // A null buffer makes the size query fail with -38, CL_INVALID_MEM_OBJECT, before any data is
  // read.
  EXPECT_EQ(VQ::SaveMemObjectsData(ms_device.queue, nullptr, data), E_TARV_STATUS_INVALID_PARAMETER);
  EXPECT_TRUE(Logged(log, "clGetMemObjectInfo is fail(-38)"));
  EXPECT_EQ(VQ::SaveMemObjectsData(ms_device.queue, m_buffer, data), 0);
  // The whole buffer is saved: 64 integers of 4 bytes, 256 in all.
  EXPECT_EQ(data->GetDataSize(), 64 * sizeof(int));
}

}  // namespace
