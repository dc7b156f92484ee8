// Runs with the stand-in libandroid.so on the library path.
#include <android/trace_capture.h>
#include <gtest/gtest.h>

#include <string>

#include "Config.h"
#include "LogCapture.h"
#include "ScopedTrace.h"
#include "SysTrace.h"

namespace {

using Events = std::vector<std::string>;

TEST(SysTrace, BeginAndEndReachThePlatform) {
  platform_trace::Clear();
  VQSysTrace_Begin("section %d", 7);
  VQSysTrace_End();
  EXPECT_EQ(platform_trace::Events(), (Events{"B:section 7", "E"}));
}

TEST(SysTrace, LongNameIsCutTo127Characters) {
  // The size is asserted before events[0] is read, so a missing begin stops the test instead of
  // indexing an empty vector.
  platform_trace::Clear();
  std::string name(300, 'n');
  VQSysTrace_Begin("%s", name.c_str());
  VQSysTrace_End();
  auto events = platform_trace::Events();
  ASSERT_EQ(events.size(), 2u);
  EXPECT_EQ(events[0], "B:" + std::string(127, 'n'));
}

// Relies on profiling being off at entry, as the config is one instance shared by the tests in
// this process.
TEST(ScopedTrace, SectionOnlyWhileProfiling) {
  VQ::CConfig& config = VQ::CConfig::GetInstance();
  platform_trace::Clear();
  { VQ::CScopedTrace trace("CCLFlush"); }
  EXPECT_TRUE(platform_trace::Events().empty());

  VQConfig_StartProfileCL();
  { VQ::CScopedTrace trace("CCLFlush"); }
  EXPECT_EQ(platform_trace::Events(), (Events{"B:CCLFlush", "E"}));

  // Switching profiling during the scope keeps begins and ends paired.
  platform_trace::Clear();
  {
    // Begun with profiling on, so its "E" must still come after the flag is cleared.
    VQ::CScopedTrace trace("CCLFinish");
    config.m_bProfileCL.store(false);
  }
  {
    // Begun with profiling off, so setting the flag inside must not produce a lone "E".
    VQ::CScopedTrace trace("CCLWaitForEvents");
    config.m_bProfileCL.store(true);
  }
  EXPECT_EQ(platform_trace::Events(), (Events{"B:CCLFinish", "E"}));
  config.m_bProfileCL.store(false);
}

TEST(SysTrace, ExitForgetsTheFunctionsAndInitFindsThemAgain) {
  LogCapture capture;
  VQSysTrace_Exit();
  VQSysTrace_Begin("x");
  VQSysTrace_End();
  EXPECT_EQ(capture.Messages(), (Events{"Trace function not ready", "Trace function not ready"}));
  VQSysTrace_Exit();  // twice is harmless
  // Also restores the functions for any test that runs later in this process.
  VQSysTrace_Init();
  platform_trace::Clear();
  VQSysTrace_Begin("back");
  VQSysTrace_End();
  EXPECT_EQ(platform_trace::Events(), (Events{"B:back", "E"}));
}

}  // namespace
