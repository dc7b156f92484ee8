// The program and kernel commands against a stand-in driver: a binary the
// replaying driver refuses, with the explanation of differing device
// versions; failing program queries; binary statuses; argument information
// that is not answered; fewer kernels than recorded.
#include <android/trace_capture.h>
#include <gtest/gtest.h>

#include "Config.h"
#include "LogCapture.h"
#include "ProgramTestSupport.h"
#include "Status.h"
#include "TempFolder.h"
#include "cl/CLBuildProgram.h"
#include "cl/CLCreateKernelsInProgram.h"
#include "cl/CLCreateProgramWithBinary.h"
#include "cl/CLCreateProgramWithSource.h"
#include "cl/CLEnqueueNDRangeKernel.h"
#include "cl/CLSetKernelArg.h"

namespace {

using progtest::Handle;

constexpr int kError = 6;
// The recorded and live handles differ by one, so a command that passes the recorded handle on
// instead of its entry in the resource map uses a different value. Both are plain numbers and are
// never followed as pointers here.
const cl_program kRecordedProgram = Handle<cl_program>(0xA000);
const cl_program kLiveProgram = Handle<cl_program>(0xA001);

using memtest::Fake;

// Keeps the entries of error priority and cuts each text after its first ": ", which drops the
// file and line prefix. Unlike LogCapture::Messages it leaves the line feed on, so the expected
// strings end in \n. Tests compare the whole list, so one extra error also fails them.
std::vector<std::string> Errors(const LogCapture& log) {
  std::vector<std::string> texts;
  for (const platform_log::Entry& entry : log.Entries())
    if (entry.prio == kError) texts.push_back(entry.text.substr(entry.text.find(": ") + 2));
  return texts;
}

// Tests change the driver's switches freely and don't put them back; SetUp does that before the
// next test. A new switch has to be reset there, or by the test that sets it.
class FakeProgram : public ::testing::Test {
 protected:
  void SetUp() override {
    cl_uint platforms = 0;
    // Has to stay ahead of the fake_ calls below, which set switches inside the driver that this
    // call loads.
    ASSERT_EQ(VQ::clGetPlatformIDs(0, nullptr, &platforms), CL_SUCCESS);  // loads the stand-in
    // Refusal is the default for this fixture: a build replayed without another setting ends with
    // -42.
    Fake<void (*)(cl_int)>("fake_set_build")(CL_INVALID_BINARY);
    Fake<void (*)(cl_uint)>("fake_set_devices")(1);
    // Neither value matches anything the tests ask for: 0 is none of the program queries they
    // fail, and -1 is no device index. Both switches are therefore off.
    Fake<void (*)(cl_program_info)>("fake_fail_program_info")(0);
    Fake<void (*)(int)>("fake_fail_version")(-1);
    for (int i = 0; i < 4; ++i) {
      SetVersion(i, "OpenCL 2.0 stand-in");
      Fake<void (*)(int, cl_int)>("fake_set_binary_status")(i, CL_SUCCESS);
    }
    // Run finds the live program through this entry. Record needs no entry, as it works on the
    // recorded handle directly.
    VQResMap_Set(m_context.m_kResMap, kRecordedProgram, kLiveProgram, 0);
  }
  // A source command of a two-device program and the binaries taken from it.
  static void TakeBinaries(VQ::CCLCreateProgramWithSource& source, VQ::CCLCreateProgramWithBinary* binary) {
    // Two devices give every per-device list two entries, so a mix-up of indices shows.
    Fake<void (*)(cl_uint)>("fake_set_devices")(2);
    const char* texts[] = {"kernel void k() {}"};
    source.Record(Handle<cl_context>(0x7000), 1, texts, nullptr, kRecordedProgram);
    // A failed ASSERT leaves just this helper, so callers wrap it in ASSERT_NO_FATAL_FAILURE to
    // stop as well.
    ASSERT_EQ(source.UpdateCLCreateProgramWithBinary(binary), 0);
  }
  static void SetVersion(int device, const char* text) {
    Fake<void (*)(int, const char*)>("fake_set_version")(device, text);
  }
  VQ::CContextLocal m_context;
};

TEST_F(FakeProgram, RefusedBinaryExplainsTheDifferentVersions) {
  // The %s is part of the version text on purpose: it has to come out unchanged in the error,
  // which fails if the text is ever used as a format string.
  SetVersion(0, "OpenCL 1.2 rec 100%s");
  VQ::CCLBuildProgram build;
  // With no device list given, Record takes the devices from the program itself and keeps one
  // version text for each.
  ASSERT_EQ(build.Record(kRecordedProgram, 0, nullptr, nullptr), 0);
  ASSERT_EQ(build.GetDeviceVersions(), std::vector<std::string>{"OpenCL 1.2 rec 100%s"});
  // Changed between Record and Run, so the live version no longer equals the one kept by the
  // command.
  SetVersion(0, "OpenCL 3.0 play");
  LogCapture log;
  EXPECT_EQ(build.Run(VQ_PROGRAM_ANY, &m_context), E_TARV_STATUS_OPERATION_FAILED);
  // The order matters too: first the driver's code, then the explanation with the recorded version
  // above the live one.
  EXPECT_EQ(Errors(log), (std::vector<std::string>{"CCLBuildProgram: clBuildProgram is failed(-42)\n",
                                                   "CCLBuildProgram: the Device Version is different.\n"
                                                   "\tRecord Stage...\n\t\tOpenCL 1.2 rec 100%s\n"
                                                   "\tPlay Stage...\n\t\tOpenCL 3.0 play\n\n"}));
}

TEST_F(FakeProgram, RefusedBinaryWithEqualVersionsExplainsNothing) {
  VQ::CCLBuildProgram build;
  ASSERT_EQ(build.Record(kRecordedProgram, 0, nullptr, "-O2"), 0);
  LogCapture log;
  EXPECT_EQ(build.Run(VQ_PROGRAM_ANY, &m_context), E_TARV_STATUS_OPERATION_FAILED);
  EXPECT_EQ(Errors(log), std::vector<std::string>{"CCLBuildProgram: clBuildProgram is failed(-42)\n"});
  // The second half turns the case round: the versions now differ, but the code is -11 rather than
  // -42. A plain build failure is not blamed on the device version, so a single line is expected.
  Fake<void (*)(cl_int)>("fake_set_build")(CL_BUILD_PROGRAM_FAILURE);
  SetVersion(0, "other");
  LogCapture other;
  EXPECT_EQ(build.Run(VQ_PROGRAM_ANY, &m_context), E_TARV_STATUS_OPERATION_FAILED);
  EXPECT_EQ(Errors(other), std::vector<std::string>{"CCLBuildProgram: clBuildProgram is failed(-11)\n"});
}

TEST_F(FakeProgram, VersionQueriesThatFail) {
  Fake<void (*)(cl_uint)>("fake_set_devices")(2);
  // Device 0 still answers and device 1 fails, so Record keeps one version and reports the
  // mismatch.
  Fake<void (*)(int)>("fake_fail_version")(1);
  VQ::CCLBuildProgram shortOne;
  EXPECT_EQ(shortOne.Record(kRecordedProgram, 0, nullptr, nullptr), E_TARV_STATUS_DEVICE_MISMATCH);
  EXPECT_EQ(shortOne.GetDeviceVersions().size(), 1u);
  {
    // The refused replay cannot read the live versions either.
    LogCapture log;
    // The status of the failed version query is returned in place of
    // E_TARV_STATUS_OPERATION_FAILED, which a refused build gives when the versions can be read.
    EXPECT_EQ(shortOne.Run(VQ_PROGRAM_ANY, &m_context), E_TARV_STATUS_DEVICE_MISMATCH);
    EXPECT_TRUE(log.Contains("CCLBuildProgram: GetDeviceCLVersion() is failed(25)"));
  }
  // The device count and the device list are asked for before any version. The list therefore
  // stays empty here, although device 0 would still answer its version query.
  for (cl_program_info failing : {CL_PROGRAM_NUM_DEVICES, CL_PROGRAM_DEVICES}) {
    Fake<void (*)(cl_program_info)>("fake_fail_program_info")(failing);
    VQ::CCLBuildProgram build;
    LogCapture log;
    EXPECT_EQ(build.Record(kRecordedProgram, 0, nullptr, nullptr), E_TARV_STATUS_PROGRAM_QUERY_FAILED);
    EXPECT_TRUE(build.GetDeviceVersions().empty());
    EXPECT_TRUE(log.Contains("CCLBuildProgram::Record: GetDeviceCLVersion() is failed(23)"));
  }
}

TEST_F(FakeProgram, VersionFillingTheWholeBufferIsCutAtItsEnd) {
  // 150 characters go in and 128 are expected back, which leaves no room for a terminator. Record
  // has to bound the text by the buffer's size instead of searching for its end.
  SetVersion(0, std::string(150, 'v').c_str());
  VQ::CCLBuildProgram build;
  ASSERT_EQ(build.Record(kRecordedProgram, 0, nullptr, nullptr), 0);
  EXPECT_EQ(build.GetDeviceVersions(), std::vector<std::string>{std::string(128, 'v')});
}

TEST_F(FakeProgram, BinariesOfTheRecordedProgram) {
  VQ::CCLCreateProgramWithSource source;
  VQ::CPointer<VQ::CCLCreateProgramWithBinary> binary = new VQ::CCLCreateProgramWithBinary();
  ASSERT_NO_FATAL_FAILURE(TakeBinaries(source, binary));
  EXPECT_EQ(binary->GetCLContext(), Handle<cl_context>(0x7000));
  EXPECT_EQ(binary->GetCLProgram(), kRecordedProgram);
  // The source command was recorded without devices, so these two handles come from the driver's
  // answer about the program.
  EXPECT_EQ(binary->GetDevices(),
            (std::vector<cl_device_id>{Handle<cl_device_id>(0xD000), Handle<cl_device_id>(0xD001)}));
  // The lengths 4 and 5 differ, so a size applied to the wrong device changes the result.
  EXPECT_EQ(binary->GetBinaries(),
            (std::vector<std::vector<uint8_t>>{std::vector<uint8_t>(4, 'A'), std::vector<uint8_t>(5, 'B')}));
  VQ::CPointer<VQ::CCLCreateProgramWithBinary> loaded = progtest::RoundTrip(binary.Get());
  ASSERT_TRUE(loaded);
  EXPECT_EQ(loaded->GetBinaries(), binary->GetBinaries());
  EXPECT_EQ(loaded->GetDevices(), binary->GetDevices());
  // The base class's share is taken off first. What remains is 24 + 16 for two device handles + 8
  // + 9 for the binaries, 57 bytes in all: each binary costs 4 bytes beyond its content, and the
  // 5-byte one is not padded.
  EXPECT_EQ(loaded->GetDiskUsed() - loaded->CCLCommand::GetDiskUsed(), 24 + 2 * 8 + (4 + 4) + (4 + 5));

  const struct {
    cl_program_info param;
    const char* name;
  } queries[] = {{CL_PROGRAM_NUM_DEVICES, "CL_PROGRAM_NUM_DEVICES"},
                 {CL_PROGRAM_DEVICES, "CL_PROGRAM_DEVICES"},
                 {CL_PROGRAM_BINARY_SIZES, "CL_PROGRAM_BINARY_SIZES"},
                 {CL_PROGRAM_BINARIES, "CL_PROGRAM_BINARIES"}};
  // Each pass fails one of the four queries, and setting the switch again replaces the previous
  // choice. The target already holds two binaries, so a command that stored its results before the
  // last query succeeded would show.
  for (const auto& query : queries) {
    Fake<void (*)(cl_program_info)>("fake_fail_program_info")(query.param);
    LogCapture log;
    EXPECT_EQ(source.UpdateCLCreateProgramWithBinary(loaded), E_TARV_STATUS_PROGRAM_QUERY_FAILED);
    EXPECT_TRUE(
        log.Contains(std::string("CCLCreateProgramWithSource: clGetProgramInfo ") + query.name + " is fail(-44)"));
    EXPECT_EQ(loaded->GetBinaries().size(), 2u) << "left untouched";
  }
}

TEST_F(FakeProgram, BinaryStatusWalkStopsAtTheFirstFailure) {
  VQ::CCLCreateProgramWithSource source;
  VQ::CPointer<VQ::CCLCreateProgramWithBinary> binary = new VQ::CCLCreateProgramWithBinary();
  ASSERT_NO_FATAL_FAILURE(TakeBinaries(source, binary));
  // The fixture's own context already maps the recorded program, which would defeat the check
  // below that a refused program is not entered. This one starts without that entry.
  VQ::CContextLocal context;
  VQResMap_Set(context.m_kResMap, Handle<cl_context>(0x7000), Handle<cl_context>(0x7001), 0);
  for (int i = 0; i < 2; ++i)
    VQResMap_Set(context.m_kResMap, Handle<cl_device_id>(0xD000 + i), Handle<cl_device_id>(0xD000 + i), 0);
  // Device 0 accepts its binary and device 1 refuses, so the index in the message must be 1.
  Fake<void (*)(int, cl_int)>("fake_set_binary_status")(1, CL_INVALID_BINARY);
  // The driver's count runs on across calls, so the test compares with the value before the run.
  int releases = Fake<int (*)()>("fake_program_releases")();
  LogCapture log;
  EXPECT_EQ(binary->Run(VQ_PROGRAM_ANY, &context), E_TARV_STATUS_OPERATION_FAILED);
  EXPECT_TRUE(log.Contains("CCLCreateProgramWithBinary: clCreateProgramWithBinary binary_status[1] is fail(-42)"));
  // After a bad status the program the driver returned must neither stay in the map nor leak: no
  // entry, and exactly one release.
  EXPECT_FALSE(VQResMap_Get(context.m_kResMap, kRecordedProgram));
  EXPECT_EQ(Fake<int (*)()>("fake_program_releases")(), releases + 1);

  Fake<void (*)(int, cl_int)>("fake_set_binary_status")(1, CL_SUCCESS);
  // The same command object runs again after its failure, so the failed run must not have altered
  // what it holds.
  EXPECT_EQ(binary->Run(VQ_PROGRAM_ANY, &context), 0);
  EXPECT_EQ(VQResMap_Get(context.m_kResMap, kRecordedProgram), Handle<cl_program>(0xB000));

  // An empty binary never reaches the driver.
  const unsigned char* none[] = {nullptr, nullptr};
  const size_t lengths[] = {4, 5};
  VQ::CCLCreateProgramWithBinary empty;
  empty.Record(Handle<cl_context>(0x7000), 2, binary->GetDevices().data(), lengths, none, kRecordedProgram);
  // An unchanged call count shows that Run failed on the missing bytes before calling the driver,
  // not because the driver refused them.
  int calls = Fake<int (*)()>("fake_create_binary_calls")();
  EXPECT_EQ(empty.Run(VQ_PROGRAM_ANY, &context), E_TARV_STATUS_OPERATION_FAILED);
  EXPECT_EQ(Fake<int (*)()>("fake_create_binary_calls")(), calls);
}

TEST_F(FakeProgram, UnansweredArgumentInformationPassesTheBytes) {
  const cl_kernel kernel = Handle<cl_kernel>(0xC100);
  VQResMap_Set(m_context.m_kResMap, kernel, kernel, 0);
  // Eight bytes is also the size of a handle on a 64-bit build. The value has no entry in the
  // resource map, and it must arrive as recorded.
  const uint64_t raw = 0x12345678;
  VQ::CCLSetKernelArg arg;
  arg.Record(kernel, 0, sizeof(raw), &raw);
  ASSERT_EQ(arg.Run(VQ_PROGRAM_ANY, &m_context), 0);
  unsigned char value[16] = {};
  // Starts at 1 so that the check below passes only if the driver's answer overwrites it.
  int isNull = 1;
  EXPECT_EQ(Fake<size_t (*)(unsigned char*, int*)>("fake_last_arg")(value, &isNull), sizeof(raw));
  EXPECT_FALSE(isNull);
  EXPECT_EQ(std::memcmp(value, &raw, sizeof(raw)), 0);
}

TEST_F(FakeProgram, FewerKernelsThanRecordedKeepTheirEntries) {
  cl_kernel recorded[2] = {Handle<cl_kernel>(0x100), Handle<cl_kernel>(0x200)};
  VQ::CCLCreateKernelsInProgram command;
  command.Record(kRecordedProgram, 2, recorded);
  ASSERT_EQ(command.GetKernels().size(), 2u);
  // An earlier live kernel under the second recorded handle. The driver then fills one of two
  // slots, and the unfilled one must not replace 0x999 with a null or stale handle.
  VQResMap_Set(m_context.m_kResMap, recorded[1], Handle<cl_kernel>(0x999), 0);
  Fake<void (*)(cl_uint)>("fake_set_kernels_filled")(1);
  ASSERT_EQ(command.Run(VQ_PROGRAM_ANY, &m_context), 0);
  EXPECT_EQ(VQResMap_Get(m_context.m_kResMap, recorded[0]), Handle<cl_kernel>(0xC000));
  EXPECT_EQ(VQResMap_Get(m_context.m_kResMap, recorded[1]), Handle<cl_kernel>(0x999));
  // SetUp does not reset this count, so the test puts it back for those that follow.
  Fake<void (*)(cl_uint)>("fake_set_kernels_filled")(2);
}

TEST_F(FakeProgram, TraceSectionsWrapTheTracedRunsWhileProfiling) {
  const cl_kernel kernel = Handle<cl_kernel>(0xC100);
  VQResMap_Set(m_context.m_kResMap, kernel, kernel, 0);
  const int32_t value = 1;
  VQ::CCLSetKernelArg arg;
  arg.Record(kernel, 0, sizeof(value), &value);
  size_t global = 8;
  VQ::CCLEnqueueNDRangeKernel launch;
  // The queue 0x4000 has no entry in the resource map, so Run returns early. Its closing "E" must
  // be emitted on that path as well.
  launch.Record(Handle<cl_command_queue>(0x4000), kernel, 1, nullptr, &global, nullptr, 0, nullptr, nullptr);
  VQ::CCLBuildProgram build;
  build.Record(kRecordedProgram, 0, nullptr, nullptr);
  auto runAll = [&] {
    EXPECT_EQ(arg.Run(VQ_PROGRAM_ANY, &m_context), 0);
    // Left early (no live queue): the section still closes.
    EXPECT_EQ(launch.Run(VQ_PROGRAM_ANY, &m_context), E_TARV_STATUS_NO_LIVE_HANDLE);
    // The result is ignored, since the driver refuses the build. The call is here to show that a
    // build adds no section to the events expected below.
    build.Run(VQ_PROGRAM_ANY, &m_context);
  };
  platform_trace::Clear();
  runAll();
  // The same three runs without profiling leave no events, so the sections below come from the
  // switch.
  EXPECT_TRUE(platform_trace::Events().empty());
  ASSERT_EQ(VQConfig_StartProfileCL(), 0);
  runAll();
  TempFolder folder;
  std::string path = folder.File("tarv_program_fake_profile.log");
  EXPECT_EQ(VQConfig_EndProfileCL(path.c_str()), 0);
  EXPECT_EQ(platform_trace::Events(),
            (std::vector<std::string>{"B:CCLSetKernelArg", "E", "B:CCLEnqueueNDRangeKernel", "E"}));
}

}  // namespace
