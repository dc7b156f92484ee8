// clCreateContext adds the printf callback to the properties when the first
// device lists cl_arm_printf (device 1 of the stand-in driver; device 2 does
// not list it, and the query of device 3 fails).
#include <android/log.h>
#include <gtest/gtest.h>

#include <vector>

#include "Debug.h"
#include "TestSupport.h"
#include "cl/OpenCL.h"

namespace {

const char kDriver[] = "libGLES_mali.so";

// The pointer is for comparing addresses, while list holds the contents the driver copied during
// the call. The test can therefore check the entries without reading the original array
// afterwards.
struct Received {
  const cl_context_properties* pointer;
  std::vector<cl_context_properties> list;
};

Received CreateContext(const cl_context_properties* properties, std::vector<cl_device_id> devices) {
  // Starts nonzero because CL_SUCCESS is 0; the check below then proves that the call wrote the
  // status.
  cl_int error = 1;
  EXPECT_EQ(VQ::clCreateContext(properties, devices.size(), devices.empty() ? nullptr : devices.data(), nullptr,
                                nullptr, &error),
            reinterpret_cast<cl_context>(0x1234));
  EXPECT_EQ(error, CL_SUCCESS);
  auto pointer = cltest::FakeFunction<const cl_context_properties* (*)()>(kDriver, "fake_properties_pointer");
  auto copy = cltest::FakeFunction<int (*)(const cl_context_properties**)>(kDriver, "fake_properties");
  const cl_context_properties* list = nullptr;
  const int count = copy(&list);
  return {pointer(), std::vector<cl_context_properties>(list, list + count)};
}

cl_device_id Device(size_t id) { return reinterpret_cast<cl_device_id>(id); }

// Two key and value pairs plus the closing zero make the five entries expected when the caller
// passes no properties.
const cl_context_properties kPrintf[] = {CL_PRINTF_CALLBACK_ARM, reinterpret_cast<cl_context_properties>(&VQ::callback),
                                         CL_PRINTF_BUFFERSIZE_ARM, 4096, 0};

class PrintfExtension : public ::testing::Test {
 protected:
  void SetUp() override {
    VQDebug_SetLevel(0x3f);
    platform_log::StartCapture();
  }
  void TearDown() override { platform_log::StopCapture(); }
};

TEST_F(PrintfExtension, NullPropertiesOnAPrintfDeviceBecomeTheFivePrintfEntries) {
  const Received received = CreateContext(nullptr, {Device(1)});
  EXPECT_EQ(received.list, std::vector<cl_context_properties>(std::begin(kPrintf), std::end(kPrintf)));
  EXPECT_EQ(cltest::CountLogged(ANDROID_LOG_DEBUG, "Can support cl_arm_printf\n\n"), 1);
}

TEST_F(PrintfExtension, AnyNumberOfCallerPropertiesIsKeptAheadOfThePrintfEntries) {
  std::vector<cl_context_properties> properties;
  // Twelve pairs give 24 entries, so with the five printf entries the driver should see 29, below
  // the 64 its copy can hold.
  for (int i = 0; i < 12; ++i) properties.insert(properties.end(), {0x1000 + i, 100 + i});
  std::vector<cl_context_properties> expected = properties;
  expected.insert(expected.end(), std::begin(kPrintf), std::end(kPrintf));
  // The caller's terminator is added after expected was copied, so expected contains a single
  // zero, at the very end.
  properties.push_back(0);
  const Received received = CreateContext(properties.data(), {Device(1), Device(2)});
  EXPECT_EQ(received.list, expected);
}

TEST_F(PrintfExtension, CallerPropertiesPassUnchangedUnlessTheFirstDeviceHasPrintf) {
  const cl_context_properties properties[] = {CL_CONTEXT_PLATFORM, 7, 0};
  struct Case {
    const char* what;
    std::vector<cl_device_id> devices;
    int supportLines;
  };
  // Device 2 answers the query without naming the extension, which logs one line. Device 3 fails
  // the query, which logs none.
  const Case cases[] = {
      {"device without printf", {Device(2)}, 1},
      {"only the second device has printf", {Device(2), Device(1)}, 1},
      {"the extension query fails", {Device(3)}, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    platform_log::StartCapture();
    const Received received = CreateContext(properties, c.devices);
    EXPECT_EQ(received.pointer, properties) << "the caller's own list, not a copy";
    EXPECT_EQ(cltest::CountLogged(ANDROID_LOG_DEBUG, "Can not support cl_arm_printf\n\n"), c.supportLines);
    // "Can support" does not occur inside "Can not support", so this search finds just the
    // positive message.
    EXPECT_TRUE(cltest::LoggedContaining("Can support").empty());
  }
}

TEST_F(PrintfExtension, NoDeviceToAskMeansNoQuery) {
  auto queries = cltest::FakeFunction<int (*)()>(kDriver, "fake_device_queries");
  ASSERT_NE(queries, nullptr);
  const cl_context_properties properties[] = {CL_CONTEXT_PLATFORM, 7, 0};
  // The driver's counter is not reset between tests, so the check compares it before and after.
  const int before = queries();
  EXPECT_EQ(CreateContext(properties, {}).pointer, properties);
  // Here the array is valid but the count is 0, so the count must decide that there is no device
  // to ask.
  const cl_device_id device = Device(1);
  EXPECT_EQ(VQ::clCreateContext(properties, 0, &device, nullptr, nullptr, nullptr),
            reinterpret_cast<cl_context>(0x1234));
  EXPECT_EQ(queries(), before);
  EXPECT_TRUE(cltest::LoggedContaining("support cl_arm_printf").empty());
}

TEST_F(PrintfExtension, CallbackWritesTheKernelOutputToStandardOutput) {
  ::testing::internal::CaptureStdout();
  // The length 7 covers "sum=42" and the newline; the text after it must not be printed.
  VQ::callback("sum=42\nignored", 7, 1, nullptr);
  std::fflush(stdout);
  EXPECT_EQ(::testing::internal::GetCapturedStdout(), "sum=42\n");
  EXPECT_EQ(cltest::CountLogged(ANDROID_LOG_DEBUG, "kernel printf callback\n"), 1);
}

}  // namespace
