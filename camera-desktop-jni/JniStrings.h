// Text conversion between Java strings (UTF-16) and the UTF-8 text the
// camera-desktop service speaks.
#pragma once
#include <jni.h>

#include <string>
#include <string_view>

namespace camera_desktop_jni_helper {

// Decodes UTF-8; every maximal ill-formed subsequence becomes one U+FFFD.
std::u16string Utf8ToUtf16(std::string_view utf8);
// Encodes UTF-16 as UTF-8; an unpaired surrogate becomes U+FFFD.
std::string Utf16ToUtf8(std::u16string_view utf16);

// A new Java string holding the UTF-8 text (null when the VM cannot make one).
jstring NewJavaString(JNIEnv* env, std::string_view utf8);
// The Java string's text as UTF-8; empty for a null string.
std::string JavaStringToUtf8(JNIEnv* env, jstring text);

}  // namespace camera_desktop_jni_helper
