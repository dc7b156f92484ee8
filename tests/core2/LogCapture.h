// Test helper: keeps the lines logged while it lives, with the debug mask
// widened to the levels asked for.
#pragma once
#include <log/capture.h>

#include <cstdint>
#include <string>
#include <vector>

#include "Debug.h"

class LogCapture {
 public:
  explicit LogCapture(uint64_t extraLevels = 0) {
    VQDebug_SetLevel(7 | extraLevels);
    platform_log::StartCapture();
  }
  ~LogCapture() {
    platform_log::StopCapture();
    VQDebug_SetLevel(7);
  }
  LogCapture(const LogCapture&) = delete;
  LogCapture& operator=(const LogCapture&) = delete;

  std::vector<platform_log::Entry> Lines() const { return platform_log::Captured(); }
  // The lines whose text contains part, in logging order.
  std::vector<std::string> Matching(const std::string& part) const {
    std::vector<std::string> found;
    for (const platform_log::Entry& entry : Lines())
      if (entry.text.find(part) != std::string::npos) found.push_back(entry.text);
    return found;
  }
};
