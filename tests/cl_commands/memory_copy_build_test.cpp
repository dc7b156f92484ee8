// Building the copy kernel on a stand-in driver whose builds and kernel
// creations fail on request: a failed build keeps nothing, logs the first
// device's build log only when its size is sane, and the next run builds
// again; the built kernel is released before its program.
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "CommandTestSupport.h"
#include "ContextLocal.h"
#include "Status.h"
#include "cl/CLPrepareMemoryCopy.h"

namespace {

using cmdtest::Count;
using cmdtest::kAllLevels;
using cmdtest::LiveOf;

const char kDriver[] = "libGLES_mali.so";

template <class T>
T Handle(uintptr_t value) {
  return reinterpret_cast<T>(value);
}

// A control function of the loaded stand-in driver.
template <class Fn>
Fn Fake(const char* name) {
  void* driver = dlopen(kDriver, RTLD_LAZY | RTLD_NOLOAD);
  return driver ? reinterpret_cast<Fn>(dlsym(driver, name)) : nullptr;
}

void Set(int buildFailures, int kernelFailures, size_t logSize) {
  Fake<void (*)(int, int, size_t)>("fake_set")(buildFailures, kernelFailures, logSize);
}
int LivePrograms() { return Fake<int (*)()>("fake_live_programs")(); }
std::string Releases() { return Fake<const char* (*)()>("fake_releases")(); }

class CopyBuild : public ::testing::Test {
 protected:
  void SetUp() override {
    // Loads the stand-in driver; its handles are entered as the live ones.
    ASSERT_TRUE(VQ::opencl_is_available());
    Enter(m_context, Handle<cl_context>(0x501));
    m_prepare = new VQ::CCLPrepareMemoryCopy();
    cl_device_id device = Handle<cl_device_id>(0xd1);
    m_prepare->Record(Handle<cl_context>(0xc1), 1, &device, Handle<cl_kernel>(0x4b));
    Set(0, 0, 16);
  }
  void TearDown() override { delete m_prepare; }
  static void Enter(VQ::CContextLocal& context, cl_context live) {
    VQResMap_Set(context.m_kResMap, Handle<cl_context>(0xc1), live, 0);
    VQResMap_Set(context.m_kResMap, Handle<cl_device_id>(0xd1), Handle<cl_device_id>(0x100), 0);
  }
  int Run(VQ::CContextLocal& context) { return m_prepare->Run(VQ_PROGRAM_INIT, &context); }

  VQ::CContextLocal m_context;
  VQ::CCLPrepareMemoryCopy* m_prepare = nullptr;
};

TEST_F(CopyBuild, FailedBuildKeepsNothingAndTheNextRunBuildsAgain) {
  Set(1, 0, 16);
  {
    LogCapture log(kAllLevels);
    EXPECT_EQ(Run(m_context), E_TARV_STATUS_OPERATION_FAILED);
    EXPECT_EQ(Count(log, "CCLPrepareMemoryCopy: clBuildProgram is fail(-11)", 6), 1);
    EXPECT_EQ(Count(log, "CCLPrepareMemoryCopy: CL_PROGRAM_BUILD_LOG is " + std::string(16, 'L') + "\n", 3), 1);
  }
  EXPECT_EQ(LivePrograms(), 0);
  EXPECT_EQ(LiveOf(m_context, Handle<cl_kernel>(0x4b)), nullptr);
  EXPECT_EQ(Run(m_context), 0);
  EXPECT_EQ(LiveOf(m_context, Handle<cl_kernel>(0x4b)), Handle<cl_kernel>(0x400));
  EXPECT_EQ(LivePrograms(), 1);
}

TEST_F(CopyBuild, BuildLogOfAnInsaneSizeIsNotFetched) {
  Set(1, 0, SIZE_MAX / 2);
  LogCapture log(kAllLevels);
  EXPECT_EQ(Run(m_context), E_TARV_STATUS_OPERATION_FAILED);
  EXPECT_EQ(Count(log, "CL_PROGRAM_BUILD_LOG is"), 0);
  EXPECT_EQ(LivePrograms(), 0);
}

TEST_F(CopyBuild, FailedKernelCreationReleasesTheProgram) {
  Set(0, 1, 16);
  LogCapture log(kAllLevels);
  EXPECT_EQ(Run(m_context), E_TARV_STATUS_OPERATION_FAILED);
  EXPECT_EQ(Count(log, "CCLPrepareMemoryCopy: clCreateKernel is fail(-46)", 6), 1);
  EXPECT_EQ(LivePrograms(), 0);
  EXPECT_EQ(Releases(), "P");
}

// Another live context gets a kernel of its own: the old kernel and
// program are released, kernel first; so are the last ones when the
// command goes.
TEST_F(CopyBuild, AnotherLiveContextBuildsAnewAndTheCommandReleasesWhatItBuilt) {
  ASSERT_EQ(Run(m_context), 0);
  ASSERT_EQ(Run(m_context), 0);
  EXPECT_EQ(Releases(), "");
  VQ::CContextLocal other;
  Enter(other, Handle<cl_context>(0x502));
  ASSERT_EQ(Run(other), 0);
  EXPECT_EQ(Releases(), "KP");
  EXPECT_EQ(LivePrograms(), 1);
  delete m_prepare;
  m_prepare = nullptr;
  EXPECT_EQ(Releases(), "KPKP");
  EXPECT_EQ(LivePrograms(), 0);
}

}  // namespace
