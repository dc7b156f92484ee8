// The system-properties stand-in: limits and the read-only rule.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <functional>

#include <cutils/properties.h>

#include "PlixTestSupport.h"

namespace {

// Checks the property calls against a scratch folder that each test makes and names in
// HAL_PROPERTY_DIR before its first property call. The tests pair property_set with property_get,
// so a refusal has to show both in the return code and in what can be read afterwards. They cover
// length and name limits, the folder's owner and mode, and links lying where a save might write.
// The variable still names the removed folder when a test ends, so a new test must set its own.
struct SetCase {
  std::string name;
  std::string value;
  int expected;
};

TEST(PropertiesTest, SetKeepsToTheLimits) {
  TempFolder folder("plix-test");
  const std::string& dir = folder.Path();
  ::setenv("HAL_PROPERTY_DIR", dir.c_str(), 1);
  const SetCase cases[] = {
      {"a.b", std::string(PROPERTY_VALUE_MAX - 1, 'v'), 0},
      {"a.c", std::string(PROPERTY_VALUE_MAX, 'v'), -1},
      {std::string(PROPERTY_KEY_MAX - 1, 'n'), "1", 0},
      {std::string(PROPERTY_KEY_MAX, 'n'), "1", -1},
      {"", "1", -1},
      {"../escape", "1", -1},
      {"a/b", "1", -1},
  };
  for (const SetCase& c : cases) {
    EXPECT_EQ(property_set(c.name.c_str(), c.value.c_str()), c.expected) << c.name;
    char got[PROPERTY_VALUE_MAX];
    int n = property_get(c.name.c_str(), got, "none");
    EXPECT_EQ(std::string(got, n), c.expected == 0 ? c.value : "none") << c.name;
  }
  EXPECT_EQ(property_set("ro.once", "1"), 0);
  EXPECT_EQ(property_set("ro.once", "2"), -1);
  char got[PROPERTY_VALUE_MAX];
  EXPECT_EQ(property_get("ro.once", got, nullptr), 1);
  EXPECT_STREQ(got, "1");
}

TEST(PropertiesTest, AFolderOfAnotherUserOrOpenToOthersIsRefused) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root to give a folder to another user";
  TempFolder folder("plix-test");
  const std::string& base = folder.Path();
  const struct {
    const char* what;
    std::function<bool(const std::string&)> make;
  } cases[] = {
      {"another user's",
       [](const std::string& d) { return ::mkdir(d.c_str(), 0700) == 0 && ::chown(d.c_str(), 65534, 65534) == 0; }},
      {"mode 0777",
       [](const std::string& d) { return ::mkdir(d.c_str(), 0700) == 0 && ::chmod(d.c_str(), 0777) == 0; }},
      {"mode 0722",
       [](const std::string& d) { return ::mkdir(d.c_str(), 0700) == 0 && ::chmod(d.c_str(), 0722) == 0; }},
  };
  int n = 0;
  for (const auto& c : cases) {
    std::string dir = base + "/store" + std::to_string(n++);
    ASSERT_TRUE(c.make(dir)) << c.what;
    ::setenv("HAL_PROPERTY_DIR", dir.c_str(), 1);
    EXPECT_EQ(property_set("a.b", "1"), -1) << c.what;
    char got[PROPERTY_VALUE_MAX];
    EXPECT_EQ(property_get("a.b", got, "none"), 4) << c.what;
    EXPECT_FALSE(std::filesystem::exists(dir + "/properties")) << c.what;
  }
}

TEST(PropertiesTest, ASaveFollowsNoLinkLeftInTheFolder) {
  TempFolder folder("plix-test");
  const std::string dir = folder.File("store");
  ASSERT_EQ(::mkdir(dir.c_str(), 0700), 0);
  const std::string victim = folder.File("victim");
  std::ofstream(victim) << "keep";
  ::setenv("HAL_PROPERTY_DIR", dir.c_str(), 1);
  // Links at the names a temporary file of this process might take.
  std::string pid = std::to_string(::getpid());
  ASSERT_EQ(::symlink(victim.c_str(), (dir + "/.properties." + pid).c_str()), 0);
  for (int i = 0; i < 4; ++i)
    ::symlink(victim.c_str(), (dir + "/.properties." + pid + "." + std::to_string(i)).c_str());
  EXPECT_EQ(property_set("a.b", "1"), 0);
  EXPECT_EQ(plixtest::readFile(victim), "keep");
  char got[PROPERTY_VALUE_MAX];
  EXPECT_EQ(property_get("a.b", got, nullptr), 1);
}

}  // namespace
