/*
 * Builds printf-style strings and keeps them as a list of pieces, which Save writes out and
 * GetText joins in the order they were added.
 */
#include "Log.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>

namespace VQ {

std::string FormatV(const char* format, va_list args) {
  va_list measure;
  // The measuring pass uses up its list, so it gets a copy and args stays fresh for the second
  // pass.
  va_copy(measure, args);
  int length = std::vsnprintf(nullptr, 0, format, measure);
  va_end(measure);
  if (length <= 0) return std::string();
  std::string text(static_cast<size_t>(length), '\0');
  // The extra byte is the terminator, which lands on the string's own.
  std::vsnprintf(&text[0], text.size() + 1, format, args);
  return text;
}

std::string Format(const char* format, ...) {
  va_list args;
  va_start(args, format);
  std::string text = FormatV(format, args);
  va_end(args);
  return text;
}

CLog::~CLog() = default;

void CLog::Log(const char* format, ...) {
  va_list args;
  va_start(args, format);
  m_kPieces.push_back(FormatV(format, args));
  va_end(args);
}

bool CLog::Save(const char* path) const {
  if (!path) return false;
  FILE* file = std::fopen(path, "wt");
  if (!file) return false;
  bool ok = true;
  for (const std::string& piece : m_kPieces) {
    size_t length = std::strlen(piece.c_str());
    if (length && std::fwrite(piece.c_str(), 1, length, file) != length) ok = false;
  }
  // Buffered data may be written only here, so a failed close counts as a failed save.
  if (std::fclose(file) != 0) ok = false;
  return ok;
}

std::string CLog::GetText() const {
  std::string text;
  for (const std::string& piece : m_kPieces) text += piece;
  return text;
}

}  // namespace VQ
