// Forwarding, the recording flag and the device utility on the real driver.
#include <android/log.h>
#include <gtest/gtest.h>

#include "ContextTls.h"
#include "Debug.h"
#include "PoclFixture.h"
#include "Program.h"
#include "Status.h"
#include "TestSupport.h"
#include "cl/CLUtils.h"

namespace {

using cltest::PoclTest;

VQ::CProgramStack& Stack() { return VQ::CContextTls::GetInstance()->m_kProgramStack; }

TEST_F(PoclTest, KernelRunsThroughTheForwardingFunctions) {
  cl_kernel kernel = CreateKernel("add");
  RunAdd(kernel, 1024);
  char name[64] = {};
  EXPECT_EQ(VQ::clGetKernelInfo(kernel, CL_KERNEL_FUNCTION_NAME, sizeof(name), name, nullptr), CL_SUCCESS);
  EXPECT_STREQ(name, "add");
  // This retain is balanced by the next release, so the kernel stays alive until the last line
  // drops the creation reference.
  EXPECT_EQ(VQ::clRetainKernel(kernel), CL_SUCCESS);
  EXPECT_EQ(VQ::clReleaseKernel(kernel), CL_SUCCESS);
  // Hooks not chosen: the flush answers its own status.
  EXPECT_EQ(VQ::clFlush(ms_queue), CL_SUCCESS);
  EXPECT_EQ(VQ::clFinish(ms_queue), CL_SUCCESS);
  EXPECT_EQ(VQ::clReleaseKernel(kernel), CL_SUCCESS);
}

// Each call carries an argument the driver rejects: an unknown kernel name, a buffer of zero bytes
// and an unknown parameter name. Both the null handle and the driver's own error code must reach
// the caller.
TEST_F(PoclTest, DriverErrorsComeBackUnchanged) {
  cl_int error = 0;
  EXPECT_EQ(VQ::clCreateKernel(ms_program, "no_such_kernel", &error), nullptr);
  EXPECT_EQ(error, CL_INVALID_KERNEL_NAME);
  EXPECT_EQ(VQ::clCreateBuffer(ms_context, CL_MEM_READ_WRITE, 0, nullptr, &error), nullptr);
  EXPECT_EQ(error, CL_INVALID_BUFFER_SIZE);
  EXPECT_EQ(VQ::clGetDeviceInfo(ms_device, 0xdead, 0, nullptr, nullptr), CL_INVALID_VALUE);
}

TEST_F(PoclTest, QueriesLeaveTheFlagAndOtherCallsSetIt) {
  // The flag is cleared first so that a change is visible: the device query must leave it false
  // and clRetainContext must turn it on.
  Stack().Disable();
  cl_uint units = 0;
  EXPECT_EQ(VQ::clGetDeviceInfo(ms_device, CL_DEVICE_MAX_COMPUTE_UNITS, sizeof(units), &units, nullptr), CL_SUCCESS);
  EXPECT_FALSE(Stack().IsEnabled());
  EXPECT_EQ(VQ::clRetainContext(ms_context), CL_SUCCESS);
  EXPECT_TRUE(Stack().IsEnabled());
  // Also undoes the retain above, so the context shared by the suite keeps its count.
  EXPECT_EQ(VQ::clReleaseContext(ms_context), CL_SUCCESS);
  EXPECT_TRUE(Stack().IsEnabled());
}

struct SeenInDestructor {
  bool called = false;
  // A non-null dummy address that is compared but never dereferenced. Reading nullptr afterwards
  // proves that the callback stored what it saw.
  VQ::CProgram* top = reinterpret_cast<VQ::CProgram*>(1);
  bool flagAfterNestedCall = false;
};

// The driver runs a memory object's destructor callbacks inside clReleaseMemObject.
void CL_CALLBACK LookFromInsideTheDriver(cl_mem, void* user_data) {
  auto* seen = static_cast<SeenInDestructor*>(user_data);
  seen->called = true;
  seen->top = VQProgramStack_GetTop();
  // Runs while clReleaseMemObject is still inside the driver, which makes this the nested call
  // whose effect on the flag is recorded next.
  VQ::clFinish(PoclTest::Queue());
  seen->flagAfterNestedCall = Stack().IsEnabled();
}

// Pushes a program, then lets the driver call back into the test during a release. The callback
// must find no top program, and the pushed one must be back once the release returns.
TEST_F(PoclTest, TopIsHiddenDuringTheDriverCallAndSeenAgainAfterIt) {
  VQ::CPointer<VQ::CProgram> program(new VQ::CProgram());
  ASSERT_EQ(VQProgramStack_Push(program.Get()), E_TARV_STATUS_SUCCESS);
  cl_int error = 1;
  cl_mem buffer = VQ::clCreateBuffer(ms_context, CL_MEM_READ_WRITE, 64, nullptr, &error);
  ASSERT_EQ(error, CL_SUCCESS);
  // A local that the driver reaches through user_data, so it has to stay in scope until the
  // release below has run the callback.
  SeenInDestructor seen;
  ASSERT_EQ(VQ::clSetMemObjectDestructorCallback(buffer, LookFromInsideTheDriver, &seen), CL_SUCCESS);
  EXPECT_EQ(VQ::clReleaseMemObject(buffer), CL_SUCCESS);
  ASSERT_TRUE(seen.called);
  EXPECT_EQ(seen.top, nullptr);
  // A guarded call nested in another sets the flag, it does not restore it.
  EXPECT_TRUE(seen.flagAfterNestedCall);
  EXPECT_EQ(VQProgramStack_GetTop(), program.Get());
  // Undoes the push, so the program does not remain on the stack for later tests.
  VQProgramStack_Pop();
}

TEST_F(PoclTest, ContextCreationOnADeviceWithoutPrintfPassesThePropertiesOn) {
  VQDebug_SetLevel(0x3f);
  platform_log::StartCapture();
  const cl_context_properties properties[] = {CL_CONTEXT_PLATFORM, reinterpret_cast<cl_context_properties>(ms_platform),
                                              0};
  cl_int error = 1;
  cl_context context = VQ::clCreateContext(properties, 1, &ms_device, nullptr, nullptr, &error);
  EXPECT_EQ(error, CL_SUCCESS);
  EXPECT_EQ(cltest::CountLogged(ANDROID_LOG_DEBUG, "Can not support cl_arm_printf\n\n"), 1);
  EXPECT_EQ(VQ::clReleaseContext(context), CL_SUCCESS);
  // Without devices there is nothing to ask; the driver refuses the call.
  EXPECT_EQ(VQ::clCreateContext(properties, 0, nullptr, nullptr, nullptr, &error), nullptr);
  EXPECT_EQ(error, CL_INVALID_VALUE);
  // The capture is not restarted between the two creations, so a total still at one shows that the
  // call without devices logged no such line.
  EXPECT_EQ(cltest::LoggedContaining("support cl_arm_printf").size(), 1u);
  platform_log::StopCapture();
  VQDebug_SetLevel(7);
}

TEST_F(PoclTest, DeviceInfoListsTheDriversDevices) {
  char name[128] = {};
  char version[128] = {};
  ASSERT_EQ(VQ::clGetDeviceInfo(ms_device, CL_DEVICE_NAME, sizeof(name), name, nullptr), CL_SUCCESS);
  ASSERT_EQ(VQ::clGetDeviceInfo(ms_device, CL_DEVICE_VERSION, sizeof(version), version, nullptr), CL_SUCCESS);
  cl_uint count = 0;
  ASSERT_EQ(VQ::clGetDeviceIDs(ms_platform, CL_DEVICE_TYPE_ALL, 0, nullptr, &count), CL_SUCCESS);
  VQ::CLUtils utils;
  std::map<std::string, std::string> devices;
  // Success means that the map ends up with exactly one device; with any other number the status
  // is a mismatch.
  EXPECT_EQ(utils.GetOpenCLDeviceInfo(devices), count == 1 ? E_TARV_STATUS_SUCCESS : E_TARV_STATUS_DEVICE_MISMATCH);
  EXPECT_EQ(devices[name], version);
  // Entries the caller put there count too.
  std::map<std::string, std::string> prefilled = {{"recorded device", "OpenCL 2.0 v1.r1p0-00"}};
  EXPECT_EQ(utils.GetOpenCLDeviceInfo(prefilled), E_TARV_STATUS_DEVICE_MISMATCH);
  // The prefilled entry is kept beside the driver's own. With one real device the map holds two
  // entries, hence the mismatch above.
  EXPECT_EQ(prefilled.size(), devices.size() + 1);
}

// In the first case the dot in 2.0 is the first and the one after v1 the second, so the text up to
// the dash is r26p0. A dash right after the second dot, no dash behind it, or fewer than two dots
// gives an empty string.
TEST(DriverVersionNumber, IsTheTextBetweenTheSecondDotAndTheNextDash) {
  const std::pair<const char*, const char*> cases[] = {
      {"OpenCL 2.0 v1.r26p0-01rel0.abc", "r26p0"},
      {"OpenCL 2.0 v1.-01rel0", ""},
      {"OpenCL 2.0 v1.r26p0", ""},
      {"OpenCL 2.0 git-8f1d2", ""},
      {"", ""},
  };
  VQ::CLUtils utils;
  for (const auto& c : cases) EXPECT_EQ(utils.GetOpenCLDriverVersionNumber(c.first), c.second) << c.first;
}

}  // namespace
