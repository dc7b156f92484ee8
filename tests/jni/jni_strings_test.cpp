// UTF-8 <-> UTF-16 conversion used for every text crossing the bridge.
#include <gtest/gtest.h>

#include <string>

#include "JniStrings.h"

using camera_desktop_jni_helper::Utf16ToUtf8;
using camera_desktop_jni_helper::Utf8ToUtf16;

namespace {

// Pins down the conversions between UTF-8 and UTF-16, mainly for ill-formed input. Each table row
// gives a case name, the bytes and the UTF-16 they must decode to, and the parameterized test runs
// once per row. The encoder is checked directly, and a round trip joins the two directions.
struct Utf8Case {
  const char* name;
  std::string utf8;
  std::u16string utf16;
};

class Utf8Decode : public testing::TestWithParam<Utf8Case> {};

TEST_P(Utf8Decode, ReplacesEachIllFormedSubsequenceOnce) { EXPECT_EQ(Utf8ToUtf16(GetParam().utf8), GetParam().utf16); }

// The count of U+FFFD depends on how far a sequence stays valid. F0 9F 98 before z is one
// truncated prefix and gives one, while E0 80 80 gives three, because 80 may not follow E0 and
// each byte then fails alone. Row names become test names, so they must be unique and
// alphanumeric.
INSTANTIATE_TEST_SUITE_P(Cases, Utf8Decode,
                         testing::Values(Utf8Case{"Ascii", "zoom=2", u"zoom=2"},
                                         Utf8Case{"EmbeddedNul", std::string("a\0b", 3), std::u16string(u"a\0b", 3)},
                                         Utf8Case{"TwoThreeFourBytes", "\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80",
                                                  u"\u00E9\u20AC\U0001F600"},
                                         Utf8Case{"LoneContinuation", "a\x80z", u"a\uFFFDz"},
                                         Utf8Case{"InvalidLeads", "\xC0\xC1\xF5\xFF", u"\uFFFD\uFFFD\uFFFD\uFFFD"},
                                         Utf8Case{"TruncatedAtEnd", "ok\xE2\x82", u"ok\uFFFD"},
                                         Utf8Case{"TruncatedBeforeAscii", "\xF0\x9F\x98z", u"\uFFFDz"},
                                         Utf8Case{"OverlongThreeByte", "\xE0\x80\x80", u"\uFFFD\uFFFD\uFFFD"},
                                         Utf8Case{"EncodedSurrogate", "\xED\xA0\x80", u"\uFFFD\uFFFD\uFFFD"},
                                         Utf8Case{"BeyondU10FFFF", "\xF4\x90\x80\x80", u"\uFFFD\uFFFD\uFFFD\uFFFD"},
                                         Utf8Case{"JavaModifiedNul", "\xC0\x80", u"\uFFFD\uFFFD"}),
                         [](const testing::TestParamInfo<Utf8Case>& c) { return c.param.name; });

TEST(Utf16Encode, PairsBecomeFourBytesAndLoneSurrogatesAreReplaced) {
  EXPECT_EQ(Utf16ToUtf8(u"\u00E9\U0001F600"), "\xC3\xA9\xF0\x9F\x98\x80");
  EXPECT_EQ(Utf16ToUtf8(std::u16string(u"a\0b", 3)), std::string("a\0b", 3));
  // The expected literal is split because b is a hex digit and would be read as part of the \xBD
  // escape.
  EXPECT_EQ(Utf16ToUtf8(std::u16string{u'a', char16_t(0xD83D), u'b'}),
            "a\xEF\xBF\xBD"
            "b");
  EXPECT_EQ(Utf16ToUtf8(std::u16string{char16_t(0xDE00), char16_t(0xD83D)}), "\xEF\xBF\xBD\xEF\xBF\xBD");
}

TEST(Utf16Encode, RoundTripsEveryScalarValueClass) {
  // The values sit where the UTF-8 length changes: U+07FF takes two bytes, U+0800 and U+FFFF
  // three, U+10000 and U+10FFFF four.
  const std::u16string text = u"A\u07FF\u0800\uFFFF\U00010000\U0010FFFF";
  EXPECT_EQ(Utf8ToUtf16(Utf16ToUtf8(text)), text);
}

}  // namespace
