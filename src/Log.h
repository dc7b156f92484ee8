// A text log: printf-formatted pieces kept in memory, written in order to a file.
#pragma once
#include <string>
#include <vector>

#include "Export.h"

namespace VQ {

class CLog {
 public:
  CLog() = default;
  virtual ~CLog();
  virtual void Log(const char* format, ...) __attribute__((format(printf, 2, 3)));

  // Appends one piece as it is (no formatting).
  void Append(std::string piece) { m_kPieces.push_back(std::move(piece)); }
  // Writes every piece in order (each up to its first zero byte); true when the
  // file was opened, written and closed without error.
  bool Save(const char* path) const;

  const std::vector<std::string>& GetPieces() const { return m_kPieces; }
  void Clear() { m_kPieces.clear(); }
  // The whole text, the pieces joined.
  std::string GetText() const;

 private:
  std::vector<std::string> m_kPieces;
};

// printf into a new string of exactly the needed length.
std::string FormatV(const char* format, va_list args);
std::string Format(const char* format, ...) __attribute__((format(printf, 1, 2)));

}  // namespace VQ
