/*
 * Dumps programs, a flag and dummy commands into a CJsonLog and checks the result in two ways: the
 * raw text, as a list of pieces or by substring, and its meaning once nlohmann's parser has read
 * it. The raw checks pin what a parser drops, such as line breaks and the order of members. The
 * last test saves the text to disk and reads it back.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <nlohmann/json.hpp>
#include <sstream>

#include "Bool.h"
#include "DummyCommand.h"
#include "JsonLog.h"
#include "Program.h"
#include "TempFolder.h"

namespace {

using VQ::CJsonLog;
using Pieces = std::vector<std::string>;

// Builds the expected address text at run time, since addresses differ between runs. 32 characters
// are enough for a 64-bit pointer: 0x, 16 digits and the terminator.
std::string Address(const void* p) {
  char text[32];
  std::snprintf(text, sizeof(text), "%p", p);
  return text;
}

TEST(JsonDump, ProgramWithMarkerAndEmptySlotPieceByPiece) {
  VQ::CProgram program(VQ_PROGRAM_ANY);
  VQ::CDummyCommand* dummy = new VQ::CDummyCommand();
  // One command is attached, yet the expected dump lists two entries: the dummy and an empty
  // object for the slot after it.
  program.AttachCommand(dummy);
  CJsonLog log;
  program.DumpLog(log);
  const std::string p = Address(&program), d = Address(dummy);
  // Taken from the program itself, so a change in its record size does not break the expected
  // list.
  const std::string disk = std::to_string(program.GetDiskUsed());
  Pieces expected = {"{",
                     "\n",
                     "\"Object  \" : ",
                     "\"" + p + "\"",
                     ",\n",
                     "\"RTTI    \" : ",
                     "\"CProgram\"",
                     ",\n",
                     "\"Name    \" : ",
                     "\"none\"",
                     ",\n",
                     "\"DiskUsed\" : ",
                     "\"" + disk + "\"",
                     ",\n",
                     "\"m_eType\" : ",
                     "\"VQ_PROGRAM_ANY\"",
                     ",\n",
                     "\"Commands\" : ",
                     "\n[",
                     "\n",
                     "{",
                     "\n",
                     "\"Object  \" : ",
                     "\"" + d + "\"",
                     ",\n",
                     "\"RTTI    \" : ",
                     "\"CDummyCommand\"",
                     ",\n",
                     "\"Name    \" : ",
                     "\"none\"",
                     "\n",
                     "}",
                     ",\n",
                     "{",
                     "\n",
                     "}",
                     "\n]",
                     "\n",
                     "}"};
  // Compared piece by piece, so output that joins to the same JSON but is cut differently still
  // fails.
  EXPECT_EQ(log.GetText().GetPieces(), expected);
  auto parsed = nlohmann::json::parse(log.GetText().GetText());
  EXPECT_EQ(parsed["Commands"].size(), 2u);
  EXPECT_TRUE(parsed["Commands"][1].empty());
  EXPECT_EQ(parsed["m_eType"], "VQ_PROGRAM_ANY");
}

TEST(JsonDump, UnknownMaskAndFlagMembers) {
  // 3 has to match no named program type, so that the dump falls back to "Unknown".
  VQ::CProgram program(static_cast<VQProgramType>(3));
  VQ::CBool* flag = new VQ::CBool();
  flag->Set(true);
  program.SetBooleanCondition(flag, true);
  CJsonLog log;
  program.DumpLog(log);
  auto parsed = nlohmann::json::parse(log.GetText().GetText());
  EXPECT_EQ(parsed["m_eType"], "Unknown");
  EXPECT_TRUE(parsed["Commands"].empty());

  CJsonLog flagLog;
  flag->DumpLog(flagLog);
  auto f = nlohmann::json::parse(flagLog.GetText().GetText());
  // Numbers and flags are dumped as strings, so true is compared with "1" and not with a JSON
  // boolean.
  EXPECT_EQ(f["m_bValue"], "1");
  EXPECT_EQ(f["DiskUsed"], "22");
}

TEST(JsonWriter, ListsTextsAndNestedObjects) {
  CJsonLog log;
  log.EnterObjectScope();
  log.Log("empty", std::vector<VQ::CObject*>{});
  log.Log("none", static_cast<const VQ::CObject*>(nullptr));
  // Text becomes an array with one string per line: "a\nb" gives a and b, and "w\n" gives w and an
  // empty string, so a trailing line break is not lost.
  log.Log("lines", std::string("a\nb"));
  log.Log("trail", std::string("w\n"));
  log.Log("quote", std::string("say \"hi\" \\"));
  VQ::CDummyCommand dummy;
  log.Log("one", &dummy);
  // Closes the brace opened by EnterObjectScope; the text would not parse without it.
  log.LeaveObjectScope();
  const std::string text = log.GetText().GetText();
  EXPECT_NE(text.find("\"empty\" : \n[\n]"), std::string::npos);
  EXPECT_NE(text.find("\"none\" : \"nullptr\""), std::string::npos);
  EXPECT_NE(text.find("\"one\" : \n{\n\"Object  \""), std::string::npos);
  auto parsed = nlohmann::json::parse(text);
  EXPECT_EQ(parsed["lines"], nlohmann::json::array({"a", "b"}));
  EXPECT_EQ(parsed["trail"], nlohmann::json::array({"w", ""}));
  EXPECT_EQ(parsed["quote"], nlohmann::json::array({"say \"hi\" \\"}));
  EXPECT_EQ(parsed["one"]["RTTI    "], "CDummyCommand");
}

TEST(JsonWriter, NamesWithQuotesBackslashesAndControlsStayValid) {
  VQ::CProgram program;
  // A name stays one string with its line break escaped, unlike the text passed to Log above,
  // which is split into lines.
  program.SetName("a\"b\\c\nd\te");
  VQ::CDummyCommand* plain = new VQ::CDummyCommand();
  plain->SetName("ordinary name");
  program.AttachCommand(plain);
  CJsonLog log;
  program.DumpLog(log);
  auto parsed = nlohmann::json::parse(log.GetText().GetText());
  // The key is padded to eight characters, so a lookup must include the four trailing spaces.
  EXPECT_EQ(parsed["Name    "], "a\"b\\c\nd\te");
  EXPECT_EQ(parsed["Commands"][0]["Name    "], "ordinary name");
  EXPECT_NE(log.GetText().GetText().find("\"ordinary name\""), std::string::npos);
}

TEST(JsonWriter, SaveWritesTheTextAndFailsForAMissingDirectory) {
  VQ::CDummyCommand dummy;
  CJsonLog log;
  dummy.DumpLog(log);
  TempFolder folder;
  std::string path = folder.File("dump.json");
  EXPECT_TRUE(log.Save(path.c_str()));
  std::ifstream in(path);
  std::stringstream s;
  s << in.rdbuf();
  EXPECT_EQ(s.str(), log.GetText().GetText());
  // The saved text ends at the closing brace, with no line break after it.
  EXPECT_EQ(s.str().back(), '}');
  EXPECT_FALSE(log.Save("/nonexistent-dir/dump.json"));
}

}  // namespace
