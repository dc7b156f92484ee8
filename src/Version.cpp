/*
 * Defines the current header text and parses such a text into major and minor numbers.
 */
#include "Version.h"

#include <cstdio>
#include <cstring>

namespace VQ {

const char CVersion::CURRENT[CVersion::LENGTH] = "Tarv Version 0.9";

CVersion::CVersion(const char* text) : m_iMajor(-1), m_iMinor(-1) {
  if (!text || std::strlen(text) != LENGTH - 1) return;
  if (std::strncmp(text, CURRENT, 12) != 0) return;
  int major = 0, minor = 0;
  // For CURRENT, " 0.9" is left here: %1d skips the space and reads 0, %2d reads 9.
  if (std::sscanf(text + 12, "%1d.%2d", &major, &minor) != 2) return;
  m_iMajor = major;
  m_iMinor = minor;
}

}  // namespace VQ
