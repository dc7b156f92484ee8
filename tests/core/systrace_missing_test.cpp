// Runs three times, with TRACE_CASE naming what the library path offers:
// "missing" (no libandroid.so), "no-begin" or "no-end" (one function absent).
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "Config.h"
#include "LogCapture.h"
#include "ScopedTrace.h"
#include "SysTrace.h"

namespace {

std::string Case() {
  const char* value = std::getenv("TRACE_CASE");
  return value ? value : "";
}

TEST(SysTraceMissing, LoadIsLoggedAndTracedScopesStillRun) {
  LogCapture capture;
  // The lookup ran when the library was loaded; run it again to see its lines.
  VQSysTrace_Exit();
  VQSysTrace_Init();
  auto messages = capture.Messages();
  ASSERT_EQ(messages.size(), 1u);
  if (Case() == "missing")
    EXPECT_EQ(messages[0].rfind("Can't load libandroid.so", 0), 0u) << messages[0];
  else
    EXPECT_EQ(messages[0], "Can't find ATrace_XXXX symbol");

  VQConfig_StartProfileCL();
  int ran = 0;
  {
    LogCapture scope;
    {
      VQ::CScopedTrace trace("CCLFlush");
      ++ran;
    }
    auto lines = scope.Messages();
    // Only a begun section is ended: one line whichever function is absent.
    EXPECT_EQ(lines.size(), 1u);
    for (const auto& line : lines) EXPECT_EQ(line, "Trace function not ready");
  }
  VQ::CConfig::GetInstance().m_bProfileCL.store(false);
  EXPECT_EQ(ran, 1);
}

}  // namespace
