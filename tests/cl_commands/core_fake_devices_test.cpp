// The context command on a stand-in driver whose devices the real one
// cannot show: a name that fills its query buffer without a terminator, a
// version that cannot be read, and a device query that names more devices
// than it writes.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "CommandTestSupport.h"
#include "ContextLocal.h"
#include "Status.h"
#include "Stream.h"
#include "StreamBytes.h"
#include "cl/CLCreateContext.h"

namespace {

using cmdtest::LiveOf;
using VQ::CObject;
using VQ::CPointer;

cl_device_id Device(size_t i) { return reinterpret_cast<cl_device_id>(0x100 + i); }

TEST(FakeDevices, NamesAreReadWithinTheirBuffer) {
  cl_device_id devices[] = {Device(0), Device(1), Device(3)};
  VQ::CCLCreateContext command;
  EXPECT_EQ(command.Record(nullptr, 3, devices, reinterpret_cast<cl_context>(0x203)), 0);
  const auto& ids = command.GetDeviceIds();
  ASSERT_EQ(ids.size(), 3u);
  std::string cut(VQ::CCLCreateContext::ms_uiInfoBytes, 'N');
  ASSERT_EQ(ids.count(cut), 1u);
  EXPECT_EQ(ids.at(cut), Device(1));
  EXPECT_EQ(command.GetDeviceVersion().size(), 3u);
}

// A version that cannot be read: the record answers 25, and its save still
// writes one version per device, so it loads back whole.
TEST(FakeDevices, UnreadVersionKeepsTheRecordWhole) {
  cl_device_id devices[] = {Device(0), Device(2)};
  CPointer<CObject> held = new VQ::CCLCreateContext();
  auto* command = VQ::ObjectCast<VQ::CCLCreateContext>(held.Get());
  EXPECT_EQ(command->Record(nullptr, 2, devices, reinterpret_cast<cl_context>(0x202)), E_TARV_STATUS_DEVICE_MISMATCH);
  EXPECT_EQ(command->GetDeviceIds().size(), 2u);
  EXPECT_EQ(command->GetDeviceVersion().size(), 1u);
  VQ::CStream out;
  out.Insert(command);
  std::vector<char> bytes = SaveBytes(out);
  ASSERT_EQ(static_cast<int>(bytes.size()), out.Size());
  VQ::CStream in;
  ASSERT_TRUE(in.Load(bytes.data(), static_cast<int>(bytes.size()), 0));
  auto* loaded = VQ::ObjectCast<VQ::CCLCreateContext>(in.GetObjectAt(0));
  ASSERT_NE(loaded, nullptr);
  EXPECT_EQ(loaded->GetDeviceIds(), command->GetDeviceIds());
  std::map<std::string, std::string> versions = loaded->GetDeviceVersion();
  EXPECT_EQ(versions.size(), 2u);
  EXPECT_EQ(versions["fake-device-02"], "");
  EXPECT_EQ(loaded->GetContext(), command->GetContext());
}

// The driver names 40 devices but writes 32: the replay reads only those,
// so a recorded device beyond them is not found.
TEST(FakeDevices, ReplayReadsOnlyTheDevicesTheQueryWrote) {
  VQ::CCLCreateContext inside;
  cl_device_id last[] = {Device(31), Device(0)};
  inside.Record(nullptr, 2, last, reinterpret_cast<cl_context>(0x9000));
  VQ::CContextLocal context;
  EXPECT_EQ(inside.Run(VQ_PROGRAM_INIT, &context), 0);
  EXPECT_EQ(LiveOf(context, reinterpret_cast<cl_context>(0x9000)), reinterpret_cast<cl_context>(0x202));
  EXPECT_EQ(LiveOf(context, Device(31)), Device(31));

  VQ::CCLCreateContext beyond;
  cl_device_id far[] = {Device(35)};
  beyond.Record(nullptr, 1, far, reinterpret_cast<cl_context>(0x9001));
  EXPECT_EQ(beyond.Run(VQ_PROGRAM_INIT, &context), E_TARV_STATUS_DEVICE_MISMATCH);
}

}  // namespace
