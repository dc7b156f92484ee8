// The system-properties stand-in: limits and the read-only rule.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <cutils/properties.h>

#include "PlixTestSupport.h"

namespace {

struct SetCase {
  std::string name;
  std::string value;
  int expected;
};

TEST(PropertiesTest, SetKeepsToTheLimits) {
  std::string dir = plixtest::makeTempDir();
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
  std::filesystem::remove_all(dir);
}

}  // namespace
