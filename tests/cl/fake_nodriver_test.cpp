// No driver library can be opened: every call answers its failure result.
#include <android/log.h>
#include <gtest/gtest.h>

#include "Debug.h"
#include "ShapeSweep.h"
#include "Status.h"
#include "TestSupport.h"
#include "cl/CLUtils.h"

namespace {

// Checks what callers get when no OpenCL driver can be loaded. The first call tries four library
// names and logs each failure; the outcome is remembered, so later calls fail at once without
// logging. This test has to come before any other driver call in the process, since it counts the
// lines of that first attempt. The others then check the failure results, the recording flag and
// the device query.
TEST(NoDriver, FirstCallTriesEveryNameOnceAndLaterCallsTryNothing) {
  VQDebug_SetLevel(0x3f);
  platform_log::StartCapture();
  cl_uint platforms = 7;
  EXPECT_EQ(VQ::clGetPlatformIDs(0, nullptr, &platforms), CL_OUT_OF_RESOURCES);
  EXPECT_EQ(platforms, 7u);
  for (const char* name : {"libPVROCL.so", "libGLES_mali.so", "libmali.so", "libOpenCL.so"})
    EXPECT_EQ(cltest::CountLogged(ANDROID_LOG_DEBUG, std::string("Can't load ") + name + ": "), 1) << name;
  EXPECT_EQ(cltest::LoggedContaining("Can't load ").size(), 4u);
  EXPECT_EQ(cltest::CountLogged(ANDROID_LOG_ERROR, "Couldn't find any OpenCL library"), 1);

  // Capturing starts afresh, so the empty log below speaks only for the later calls.
  platform_log::StartCapture();
  EXPECT_FALSE(VQ::CLSymbols::get().load_default());
  EXPECT_EQ(VQ::clFinish(nullptr), CL_OUT_OF_RESOURCES);
  EXPECT_FALSE(VQ::opencl_is_available());
  EXPECT_TRUE(platform_log::Captured().empty());
  platform_log::StopCapture();
  EXPECT_EQ(VQ::CLSymbols::get().m_loadState, std::make_pair(true, false));
}

// With no driver every entry point is missing, so the count equals the length of the entry list
// and changes with it.
TEST(NoDriver, EveryEntryPointAnswersItsFailureShape) { EXPECT_EQ(cltest::SweepMissingEntryPoints(), 101); }

TEST(NoDriver, FlagClearedByTheCallerIsSetAgainOnlyByNonQueries) {
  VQ::CProgramStack& stack = VQ::CContextTls::GetInstance()->m_kProgramStack;
  stack.Disable();
  cl_platform_id platform = nullptr;
  EXPECT_EQ(VQ::clGetPlatformIDs(1, &platform, nullptr), CL_OUT_OF_RESOURCES);
  EXPECT_FALSE(stack.IsEnabled());
  VQ::clSVMFree(nullptr, nullptr);
  EXPECT_TRUE(stack.IsEnabled());
}

// The -5 in the message is CL_OUT_OF_RESOURCES, the failure result of the forwarded platform
// query.
TEST(NoDriver, DeviceInfoReportsTheFailedPlatformQuery) {
  VQDebug_SetLevel(0x3f);
  platform_log::StartCapture();
  std::map<std::string, std::string> devices;
  EXPECT_EQ(VQ::CLUtils().GetOpenCLDeviceInfo(devices), E_TARV_STATUS_OPERATION_FAILED);
  EXPECT_TRUE(devices.empty());
  EXPECT_EQ(cltest::CountLogged(ANDROID_LOG_ERROR, "GetOpenCLDeviceInfo: clGetPlatformIDs is failed(-5)"), 1);
  platform_log::StopCapture();
}

}  // namespace
