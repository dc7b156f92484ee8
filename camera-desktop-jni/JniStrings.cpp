/*
 * Converts text between UTF-8 and UTF-16 and moves it in and out of Java strings. JNI's own UTF
 * calls use a modified encoding, so the Java side is read and written as UTF-16 units and the
 * conversion is done here. Malformed input is replaced, not rejected, so the two converters have
 * no error result.
 */
#include "JniStrings.h"

namespace camera_desktop_jni_helper {
namespace {

constexpr char16_t kReplacement = 0xFFFD;

bool IsContinuation(unsigned char b) { return (b & 0xC0) == 0x80; }

// Valid range of the second byte of a sequence led by `lead` (Unicode table 3-7).
void SecondByteRange(unsigned char lead, unsigned char* lo, unsigned char* hi) {
  *lo = 0x80;
  *hi = 0xBF;
  // E0 and F0 need a raised lower bound to shut out overlong forms, ED a lowered upper bound to
  // shut out surrogates, and F4 one to stay within U+10FFFF.
  if (lead == 0xE0) *lo = 0xA0;
  if (lead == 0xED) *hi = 0x9F;
  if (lead == 0xF0) *lo = 0x90;
  if (lead == 0xF4) *hi = 0x8F;
}

// Number of bytes of a sequence led by `lead`, 0 when it cannot lead one.
size_t SequenceLength(unsigned char lead) {
  if (lead < 0x80) return 1;
  // C0 and C1 could only start overlong forms, so two-byte leads begin at C2.
  if (lead >= 0xC2 && lead <= 0xDF) return 2;
  if (lead >= 0xE0 && lead <= 0xEF) return 3;
  if (lead >= 0xF0 && lead <= 0xF4) return 4;
  return 0;
}

void AppendCodePoint(std::u16string* out, char32_t cp) {
  if (cp < 0x10000) {
    out->push_back(static_cast<char16_t>(cp));
    return;
  }
  // U+1F600 leaves 0xF600, whose upper bits 0x3D give D83D and whose lower ten bits 0x200 give
  // DE00.
  cp -= 0x10000;
  out->push_back(static_cast<char16_t>(0xD800 + (cp >> 10)));
  out->push_back(static_cast<char16_t>(0xDC00 + (cp & 0x3FF)));
}

void AppendUtf8(std::string* out, char32_t cp) {
  if (cp < 0x80) {
    out->push_back(static_cast<char>(cp));
  } else if (cp < 0x800) {
    out->push_back(static_cast<char>(0xC0 | (cp >> 6)));
    out->push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  } else if (cp < 0x10000) {
    out->push_back(static_cast<char>(0xE0 | (cp >> 12)));
    out->push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
    out->push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  } else {
    out->push_back(static_cast<char>(0xF0 | (cp >> 18)));
    out->push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
    out->push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
    out->push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  }
}

bool IsHighSurrogate(char16_t c) { return c >= 0xD800 && c <= 0xDBFF; }
bool IsLowSurrogate(char16_t c) { return c >= 0xDC00 && c <= 0xDFFF; }

}  // namespace

std::u16string Utf8ToUtf16(std::string_view utf8) {
  std::u16string out;
  // UTF-16 never needs more units than UTF-8 needs bytes, so this is enough.
  out.reserve(utf8.size());
  size_t i = 0;
  while (i < utf8.size()) {
    const unsigned char lead = static_cast<unsigned char>(utf8[i]);
    const size_t len = SequenceLength(lead);
    if (len == 1) {
      out.push_back(lead);
      ++i;
      continue;
    }
    if (len == 0) {
      out.push_back(kReplacement);
      ++i;
      continue;
    }
    // The mask strips the length marker: 0x1F, 0x0F and 0x07 for two, three and four bytes.
    char32_t cp = lead & (0xFF >> (len + 1));
    size_t used = 1;
    unsigned char lo, hi;
    SecondByteRange(lead, &lo, &hi);
    while (used < len && i + used < utf8.size()) {
      const unsigned char b = static_cast<unsigned char>(utf8[i + used]);
      const bool ok = used == 1 ? (b >= lo && b <= hi) : IsContinuation(b);
      if (!ok) break;
      cp = (cp << 6) | (b & 0x3F);
      ++used;
    }
    if (used == len) {
      AppendCodePoint(&out, cp);
    } else {
      out.push_back(kReplacement);
    }
    // Skips only the bytes accepted so far. E2 82 41 gives one U+FFFD for the first two, and 41 is
    // then decoded afresh as A.
    i += used;
  }
  return out;
}

std::string Utf16ToUtf8(std::u16string_view utf16) {
  std::string out;
  out.reserve(utf16.size());
  for (size_t i = 0; i < utf16.size(); ++i) {
    const char16_t c = utf16[i];
    if (IsHighSurrogate(c) && i + 1 < utf16.size() && IsLowSurrogate(utf16[i + 1])) {
      const char32_t cp = 0x10000 + ((char32_t(c) - 0xD800) << 10) + (utf16[i + 1] - 0xDC00);
      AppendUtf8(&out, cp);
      // The pair used two units, so the low surrogate is skipped here.
      ++i;
    } else if (IsHighSurrogate(c) || IsLowSurrogate(c)) {
      AppendUtf8(&out, kReplacement);
    } else {
      AppendUtf8(&out, c);
    }
  }
  return out;
}

jstring NewJavaString(JNIEnv* env, std::string_view utf8) {
  const std::u16string utf16 = Utf8ToUtf16(utf8);
  static_assert(sizeof(jchar) == sizeof(char16_t), "jchar is UTF-16");
  return env->NewString(reinterpret_cast<const jchar*>(utf16.data()), static_cast<jsize>(utf16.size()));
}

std::string JavaStringToUtf8(JNIEnv* env, jstring text) {
  if (text == nullptr) return {};
  const jsize length = env->GetStringLength(text);
  std::u16string utf16(static_cast<size_t>(length), u'\0');
  // The text is copied into our own buffer, so nothing has to be released to the VM.
  env->GetStringRegion(text, 0, length, reinterpret_cast<jchar*>(&utf16[0]));
  if (env->ExceptionCheck()) {
    env->ExceptionClear();
    return {};
  }
  return Utf16ToUtf8(utf16);
}

}  // namespace camera_desktop_jni_helper
