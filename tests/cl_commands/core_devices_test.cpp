// Device matching by name, with two devices of the real driver: this
// program runs with POCL_DEVICES naming two kinds of device, set before the
// driver loads; its replay halves run with the same or with fewer devices.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "CommandTestSupport.h"
#include "ContextLocal.h"
#include "ReplayHarness.h"
#include "Status.h"
#include "cl/CLCreateContext.h"

namespace {

using cmdtest::As;
using cmdtest::Count;
using cmdtest::kAllLevels;
using cmdtest::LiveOf;
using VQ::CContextLocal;
using VQ::CObject;
using VQ::CPointer;

std::string DeviceName(cl_device_id device) {
  // The zeroed buffer makes the name an empty string when the query writes nothing.
  char name[256] = {};
  VQ::clGetDeviceInfo(device, CL_DEVICE_NAME, sizeof(name), name, nullptr);
  return name;
}

std::vector<cl_device_id> Devices() {
  cl_platform_id platform = nullptr;
  std::vector<cl_device_id> devices(8);
  cl_uint count = 0;
  // A failed platform or device query gives an empty list, which the callers' size checks turn
  // into a test failure.
  if (VQ::clGetPlatformIDs(1, &platform, nullptr) != CL_SUCCESS) return {};
  if (VQ::clGetDeviceIDs(platform, CL_DEVICE_TYPE_ALL, 8, devices.data(), &count) != CL_SUCCESS) return {};
  devices.resize(count);
  return devices;
}

TEST(ContextDevices, NamesAreRecordedInAscendingOrderAndMatchedOnReplay) {
  std::vector<cl_device_id> devices = Devices();
  ASSERT_EQ(devices.size(), 2u) << "run with POCL_DEVICES naming two devices";
  ASSERT_NE(DeviceName(devices[0]), DeviceName(devices[1]));
  // The application's list in descending name order.
  if (DeviceName(devices[0]) < DeviceName(devices[1])) std::swap(devices[0], devices[1]);
  cl_int error = 1;
  cl_context context = VQ::clCreateContext(nullptr, 2, devices.data(), nullptr, nullptr, &error);
  ASSERT_EQ(error, CL_SUCCESS);
  CPointer<CObject> held = new VQ::CCLCreateContext();
  auto* command = As<VQ::CCLCreateContext>(held);
  ASSERT_EQ(command->Record(nullptr, 2, devices.data(), context), 0);
  const auto& ids = command->GetDeviceIds();
  ASSERT_EQ(ids.size(), 2u);
  EXPECT_EQ(ids.begin()->first, DeviceName(devices[1]));
  EXPECT_EQ(ids.begin()->second, devices[1]);
  std::map<std::string, std::string> versions = command->GetDeviceVersion();
  ASSERT_EQ(versions.size(), 2u);
  EXPECT_EQ(versions.begin()->first, DeviceName(devices[1]));
  EXPECT_EQ(versions.begin()->second.rfind("OpenCL ", 0), 0u) << versions.begin()->second;

  TempFolder folder;
  std::string path = folder.File("devices.tarv");
  ASSERT_TRUE(cmdtest::SaveCommands({command}, path));
  EXPECT_EQ(cmdtest::RunReplayProcess("ContextDevicesReplay.BothDevices*", path), 0);
  EXPECT_EQ(cmdtest::RunReplayProcess("ContextDevicesReplay.OneDevice*", path, {"POCL_DEVICES=pthread"}), 0);
  VQ::clReleaseContext(context);
}

// Two devices of one name count once: the record answers 25.
TEST(ContextDevices, DevicesSharingANameAreAMismatch) {
  std::vector<cl_device_id> devices = Devices();
  ASSERT_FALSE(devices.empty());
  // The same handle twice gives one name: the map ends with 1 entry against a count of 2, hence
  // the mismatch.
  cl_device_id twice[] = {devices[0], devices[0]};
  VQ::CCLCreateContext command;
  LogCapture log(kAllLevels);
  EXPECT_EQ(command.Record(nullptr, 2, twice, nullptr), E_TARV_STATUS_DEVICE_MISMATCH);
  EXPECT_EQ(Count(log, "CCLCreateContext::Record: GetDeviceInfo() is failed(25)", 6), 1);
  EXPECT_EQ(command.GetDeviceIds().size(), 1u);
}

// A null device list records no device instead of reading one.
TEST(ContextDevices, NullDeviceListRecordsNoDevice) {
  VQ::CCLCreateContext command;
  // The count still says 2, so the null list ends in a mismatch and both maps stay empty.
  EXPECT_EQ(command.Record(nullptr, 2, nullptr, nullptr), E_TARV_STATUS_DEVICE_MISMATCH);
  EXPECT_TRUE(command.GetDeviceIds().empty());
  EXPECT_TRUE(command.GetDeviceVersion().empty());
}

class ContextDevicesReplay : public ::testing::Test {
 protected:
  void SetUp() override {
    // The skip returns from SetUp at once, so a normal run never tries to load a record file, and
    // gtest leaves out the test body.
    REPLAY_HALF_ONLY();
    m_commands = cmdtest::LoadCommands(cmdtest::ReplayRecordPath());
    ASSERT_EQ(m_commands.size(), 1u);
    // Borrowed from m_commands[0], which has to stay in the vector for as long as m_command is
    // used.
    m_command = As<VQ::CCLCreateContext>(m_commands[0]);
    ASSERT_NE(m_command, nullptr);
  }
  std::vector<CPointer<CObject>> m_commands;
  VQ::CCLCreateContext* m_command = nullptr;
  CContextLocal m_context;
};

TEST_F(ContextDevicesReplay, BothDevicesFoundByName) {
  ASSERT_EQ(m_command->Run(VQ_PROGRAM_INIT, &m_context), 0);
  // The recorded context handle belongs to the recording process and serves only as a key; the
  // replay context maps it to the one Run created here.
  cl_context context = LiveOf(m_context, m_command->GetContext());
  ASSERT_NE(context, nullptr);
  cl_uint count = 0;
  ASSERT_EQ(VQ::clGetContextInfo(context, CL_CONTEXT_NUM_DEVICES, sizeof(count), &count, nullptr), CL_SUCCESS);
  EXPECT_EQ(count, 2u);
  for (const auto& [name, recorded] : m_command->GetDeviceIds()) {
    cl_device_id live = LiveOf(m_context, recorded);
    ASSERT_NE(live, nullptr) << name;
    // Handles differ between the two processes, so the name is what shows that the right device
    // was matched.
    EXPECT_EQ(DeviceName(live), name);
  }
  VQ::clReleaseContext(context);
}

// Extra properties replace the recorded list's terminator.
TEST_F(ContextDevicesReplay, BothDevicesWithExtraProperties) {
  const int64_t extra[] = {CL_CONTEXT_INTEROP_USER_SYNC, CL_FALSE, 0};
  // The length 3 counts the key, its value and the closing 0. The command was recorded with null
  // properties, so its own list adds nothing and the logged total is 0 + 3 = 3.
  m_context.SetCLContextExtendedProp(extra, 3);
  LogCapture log(kAllLevels);
  ASSERT_EQ(m_command->Run(VQ_PROGRAM_INIT, &m_context), 0);
  EXPECT_EQ(Count(log, "CCLCreateContext: add 3 extended properties, total size 3", 3), 1);
  // The context made by Run is still held after the replay, so the test releases it itself.
  VQ::clReleaseContext(LiveOf(m_context, m_command->GetContext()));
}

// With one of the two devices gone the replay ends in a mismatch; the
// device it found stays entered.
TEST_F(ContextDevicesReplay, OneDeviceIsAMismatch) {
  LogCapture log(kAllLevels);
  EXPECT_EQ(m_command->Run(VQ_PROGRAM_INIT, &m_context), E_TARV_STATUS_DEVICE_MISMATCH);
  EXPECT_EQ(Count(log, "CCLCreateContext: device count isn't matched", 6), 1);
  // No live context is entered for the recorded one after the mismatch, so this test has nothing
  // to release.
  EXPECT_EQ(LiveOf(m_context, m_command->GetContext()), nullptr);
  int found = 0;
  // Each comparison adds 0 or 1; with two recorded devices and one present, the sum is 1.
  for (const auto& entry : m_command->GetDeviceIds()) found += LiveOf(m_context, entry.second) != nullptr;
  EXPECT_EQ(found, 1);
}

}  // namespace
