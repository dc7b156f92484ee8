/*
 * Checks which debug messages pass the level mask and how they are formatted, then the global
 * configuration with its profile log, and last the plain text log. LogCapture collects the entries
 * that VQDebug_Printf writes while a test runs. The mask and the CConfig instance are shared by
 * the whole process, so the Config tests rely on its starting values and switch back the settings
 * they change.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>

#include "Config.h"
#include "Debug.h"
#include "Log.h"
#include "LogCapture.h"
#include "Status.h"
#include "TempFolder.h"

namespace {

// The same numbers as Android's log priorities.
enum { kVerbose = 2, kDebug = 3, kInfo = 4, kWarn = 5, kError = 6 };

// One call of VQDebug_Printf and its outcome; prio is not looked at when written is false.
struct LevelCase {
  uint64_t level;
  uint64_t mask;
  bool written;
  int prio;
};

TEST(DebugPrintf, LevelMaskAndPriorityTable) {
  // A message is written when level and mask share a bit: level 3 under mask 2 passes, level 8
  // under mask 7 does not, and level 0 fails even with all bits set. The priority comes from the
  // whole level, not from the shared bits: 1 and 2 are errors, 4 a warning, 16 info and 32
  // verbose, while 8, 64 and combinations such as 3 or 6 come out as debug.
  const LevelCase cases[] = {
      {0, ~0ull, false, 0},     {1, 7, true, kError},       {2, 7, true, kError}, {4, 7, true, kWarn},
      {8, 7, false, 0},         {16, 7, false, 0},          {32, 7, false, 0},    {8, 0x3f, true, kDebug},
      {16, 0x3f, true, kInfo},  {32, 0x3f, true, kVerbose}, {3, 2, true, kDebug}, {64, 0x3f, false, 0},
      {64, 0x40, true, kDebug}, {6, 4, true, kDebug},
  };
  for (const LevelCase& c : cases) {
    LogCapture capture(c.mask);
    VQDebug_Printf(c.level, nullptr, "/a/b/file.cpp", 12, "value %d", 5);
    auto entries = capture.Entries();
    SCOPED_TRACE("level " + std::to_string(c.level) + " mask " + std::to_string(c.mask));
    // Stops the test on a wrong count, because entries[0] is read below.
    ASSERT_EQ(entries.size(), c.written ? 1u : 0u);
    if (!c.written) continue;
    EXPECT_EQ(entries[0].prio, c.prio);
    EXPECT_EQ(entries[0].tag, "Tarv");
    EXPECT_EQ(entries[0].text, "file.cpp:12: value 5\n");
  }
}

TEST(DebugPrintf, SubTagOnlyAtVerboseAndDebugPriority) {
  const struct {
    uint64_t level;
    const char* expected;
  } cases[] = {
      {2, "f.cpp:7: m\n"},       {4, "f.cpp:7: m\n"},      {16, "f.cpp:7: m\n"},
      {32, "[Api]f.cpp:7: m\n"}, {8, "[Api]f.cpp:7: m\n"},
  };
  for (const auto& c : cases) {
    // The mask 0x3f lets all five levels through, so the cases differ only in whether the sub tag
    // is shown.
    LogCapture capture(0x3f);
    VQDebug_Printf(c.level, "Api", "f.cpp", 7, "m");
    auto entries = capture.Entries();
    ASSERT_EQ(entries.size(), 1u);
    EXPECT_EQ(entries[0].text, c.expected) << "level " << c.level;
  }
}

TEST(DebugPrintf, LongMessageIsWrittenWhole) {
  LogCapture capture;
  // Long enough to expose a formatter that cuts its output at a smaller fixed buffer.
  std::string message(10000, 'x');
  VQDebug_Printf(2, nullptr, "f.cpp", 1, "%s", message.c_str());
  auto entries = capture.Entries();
  ASSERT_EQ(entries.size(), 1u);
  EXPECT_EQ(entries[0].text, "f.cpp:1: " + message + "\n");
}

TEST(DebugPrintf, FileWithoutSlashIsShownWhole) {
  LogCapture capture;
  VQDebug_Printf(2, nullptr, "plain.cpp", 3, "x");
  EXPECT_EQ(capture.Entries().at(0).text, "plain.cpp:3: x\n");
}

TEST(DebugSetLevel, LogsUnderOldMaskThenStores) {
  LogCapture capture(7);
  // The notice has warning priority and is checked against the old mask 7, so it appears. Were 0
  // stored first, the notice would be dropped like the "hidden" message after it.
  VQDebug_SetLevel(0);
  VQDebug_Printf(2, nullptr, "f.cpp", 1, "hidden");
  auto entries = capture.Entries();
  ASSERT_EQ(entries.size(), 1u);
  EXPECT_EQ(entries[0].prio, kWarn);
  EXPECT_NE(entries[0].text.find("Set debug level (0x0)"), std::string::npos);

  VQDebug_SetLevel(0x3f);  // old mask 0: nothing logged
  EXPECT_EQ(capture.Entries().size(), 1u);
  EXPECT_EQ(VQ::gs_ulDebugLevel.load(), 0x3fu);
}

// A file that cannot be opened gives an empty string, which then shows up as a mismatch in the
// caller.
std::string ReadFile(const std::string& path) {
  std::ifstream in(path);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

TEST(Config, DefaultsAndSetters) {
  VQ::CConfig& config = VQ::CConfig::GetInstance();
  EXPECT_TRUE(VQConfig_IsRecordEnable());
  EXPECT_EQ(VQConfig_EnableRecord(false), 0);
  EXPECT_FALSE(VQConfig_IsRecordEnable());
  EXPECT_EQ(VQConfig_EnableRecord(true), 0);
  EXPECT_FALSE(config.m_bDebugBitTrue.load());
  EXPECT_EQ(VQConfig_DebugBitTrue(true), 0);
  EXPECT_TRUE(config.m_bDebugBitTrue.load());
  VQConfig_DebugBitTrue(false);
  config.SetControlBit(VQ::VQ_CONTROL_TRACE_MARKERS, true);
  config.SetControlBit(VQ::VQ_CONTROL_FLUSH_FINISH, true);
  config.SetControlBit(VQ::VQ_CONTROL_TRACE_MARKERS, false);
  // Both bits were set and one cleared again, so 4 is the flush bit alone: clearing one control
  // bit must leave the other as it was. This needs the remaining bits to be zero at the start.
  EXPECT_EQ(config.m_uiControl.load(), 4u);
  config.SetControlBit(VQ::VQ_CONTROL_FLUSH_FINISH, false);
}

TEST(Config, ProfileLogLifecycle) {
  VQ::CConfig& config = VQ::CConfig::GetInstance();
  TempFolder folder;
  std::string path = folder.File("profile.txt");

  EXPECT_EQ(VQConfig_StartProfileCL(), 0);
  EXPECT_TRUE(config.m_bProfileCL.load());
  config.AppendProfileLine("a\n");
  EXPECT_EQ(VQConfig_StartProfileCL(), 0);  // starting again empties the log
  EXPECT_TRUE(config.CopyProfileLog().GetPieces().empty());
  config.AppendProfileLine("line 1\n");
  config.AppendProfileLine("line 2\n");

  {
    LogCapture capture;
    // A null path is refused before anything changes, so profiling goes on and the two lines are
    // kept.
    EXPECT_EQ(VQConfig_EndProfileCL(nullptr), E_TARV_STATUS_INVALID_PARAMETER);
    EXPECT_TRUE(capture.Contains("invalid parameter"));
  }
  EXPECT_TRUE(config.m_bProfileCL.load());  // unchanged by the refused call

  // A file that cannot be written keeps the log for a later call.
  EXPECT_EQ(VQConfig_EndProfileCL("/nonexistent-dir/profile.txt"), E_TARV_STATUS_STREAM_ERROR);
  // A failed write still ends profiling; only the collected lines survive.
  EXPECT_FALSE(config.m_bProfileCL.load());
  EXPECT_EQ(config.CopyProfileLog().GetPieces().size(), 2u);

  // Works although profiling is already off, which is what makes a second try possible. The log is
  // emptied only after this successful write.
  EXPECT_EQ(VQConfig_EndProfileCL(path.c_str()), 0);
  EXPECT_EQ(ReadFile(path), "line 1\nline 2\n");
  EXPECT_TRUE(config.CopyProfileLog().GetPieces().empty());
}

TEST(TextLog, FormatsPiecesAndSavesThem) {
  VQ::CLog log;
  std::string big(5000, 'y');
  log.Log("%d-%s", 42, "x");
  log.Log("%s", big.c_str());
  // Each Log call adds one piece, whatever its length; Save then joins the pieces with nothing
  // between them.
  ASSERT_EQ(log.GetPieces().size(), 2u);
  EXPECT_EQ(log.GetPieces()[0], "42-x");
  TempFolder folder;
  std::string path = folder.File("textlog.txt");
  EXPECT_TRUE(log.Save(path.c_str()));
  EXPECT_EQ(ReadFile(path), "42-x" + big);
  EXPECT_FALSE(log.Save("/nonexistent-dir/x.txt"));
  EXPECT_FALSE(log.Save("/dev/full"));  // the write error shows at close
}

}  // namespace
