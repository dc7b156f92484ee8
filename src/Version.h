// The version carried by a saved file's 17-byte header.
#pragma once
#include "Export.h"

namespace VQ {

class CVersion {
 public:
  static constexpr int MAJOR = 1;
  static constexpr int MINOR = 1;
  static constexpr int LENGTH = 17;
  static const char CURRENT[LENGTH];

  CVersion(int major, int minor) : m_iMajor(major), m_iMinor(minor) {}
  // Parses a header text; (-1, -1) unless it is exactly 16 characters, starts
  // with "Tarv Version" and carries "major.minor".
  explicit CVersion(const char* text);

  int GetCombined() const { return m_iMajor * 100 + m_iMinor; }
  bool IsValid() const { return GetCombined() >= 1 && GetCombined() <= 101; }

  bool operator==(const CVersion& o) const { return GetCombined() == o.GetCombined(); }
  bool operator!=(const CVersion& o) const { return GetCombined() != o.GetCombined(); }
  bool operator<(const CVersion& o) const { return GetCombined() < o.GetCombined(); }
  bool operator<=(const CVersion& o) const { return GetCombined() <= o.GetCombined(); }
  bool operator>(const CVersion& o) const { return GetCombined() > o.GetCombined(); }
  bool operator>=(const CVersion& o) const { return GetCombined() >= o.GetCombined(); }

 private:
  int m_iMajor;
  int m_iMinor;
};

}  // namespace VQ
