// libGLES_mali.so, libmali.so and libOpenCL.so can all be opened and
// libPVROCL.so cannot: the first that opens is the driver, the rest are
// never opened, also when many threads make their first call at once.
#include <android/log.h>
#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "Debug.h"
#include "TestSupport.h"
#include "cl/OpenCL.h"

namespace {

TEST(DriverOrder, ConcurrentFirstCallsLoadTheFirstNameThatOpensOnce) {
  VQDebug_SetLevel(0x3f);
  platform_log::StartCapture();
  constexpr int kThreads = 8;
  std::atomic<int> waiting{kThreads};
  std::vector<cl_uint> answers(kThreads, 0);
  std::vector<cl_int> statuses(kThreads, 1);
  std::vector<std::thread> threads;
  for (int i = 0; i < kThreads; ++i) {
    threads.emplace_back([&, i] {
      // All threads arrive before any makes its first call.
      waiting.fetch_sub(1);
      while (waiting.load() > 0) std::this_thread::yield();
      statuses[i] = VQ::clGetPlatformIDs(0, nullptr, &answers[i]);
    });
  }
  for (std::thread& thread : threads) thread.join();
  for (int i = 0; i < kThreads; ++i) {
    EXPECT_EQ(statuses[i], CL_SUCCESS);
    EXPECT_EQ(answers[i], 2u) << "the answer of libGLES_mali.so";
  }
  EXPECT_EQ(cltest::CountLogged(ANDROID_LOG_DEBUG, "Can't load libPVROCL.so: "), 1);
  EXPECT_EQ(cltest::LoggedContaining("Can't load ").size(), 1u);
  EXPECT_TRUE(cltest::LoggedContaining("Couldn't find").empty());
  EXPECT_TRUE(cltest::IsLoaded("libGLES_mali.so"));
  EXPECT_FALSE(cltest::IsLoaded("libmali.so"));
  EXPECT_FALSE(cltest::IsLoaded("libOpenCL.so"));
  EXPECT_TRUE(VQ::opencl_is_available());
  platform_log::StopCapture();
}

}  // namespace
