/*
 * Turns one scalar, widened to 64 bits, or one string into the text a JSON dump shows.
 */
#include "FieldList.h"

#include <cstdio>

namespace VQ {

std::string JsonFormat(Json format, uint64_t bits) {
  // The longest integer text is a 64-bit decimal of 20 digits, which fits with its terminator.
  char text[32];
  switch (format) {
    case Json::Ptr:
      std::snprintf(text, sizeof(text), "%p", reinterpret_cast<void*>(static_cast<uintptr_t>(bits)));
      break;
    case Json::Hex64:
      std::snprintf(text, sizeof(text), "0x%jx", static_cast<uintmax_t>(bits));
      break;
    case Json::Int:
      // Narrowing to 32 bits undoes the sign extension of ScalarBits: an int of -1 arrives as 64
      // one bits and prints as -1.
      std::snprintf(text, sizeof(text), "%d", static_cast<int>(static_cast<uint32_t>(bits)));
      break;
    case Json::Uint:
      std::snprintf(text, sizeof(text), "%u", static_cast<unsigned>(static_cast<uint32_t>(bits)));
      break;
    case Json::Hex32:
      std::snprintf(text, sizeof(text), "0x%x", static_cast<unsigned>(static_cast<uint32_t>(bits)));
      break;
    case Json::Zu:
      std::snprintf(text, sizeof(text), "%zu", static_cast<size_t>(bits));
      break;
    case Json::Flag:
      return bits ? "true" : "false";
    case Json::Text:
    case Json::None:
      std::snprintf(text, sizeof(text), "%ju", static_cast<uintmax_t>(bits));
      break;
  }
  return text;
}

std::string JsonFormat(Json format, const std::string& text) {
  // For a string, Flag shows only whether there is text; other formats pass it through unchanged.
  if (format == Json::Flag) return text.empty() ? "false" : "true";
  return text;
}

}  // namespace VQ
