// Test helper: keeps the lines the library logs while it lives, at a chosen
// debug mask (7, the default mask, unless told otherwise).
#pragma once
#include <log/capture.h>

#include <cstdint>
#include <string>
#include <vector>

#include "Debug.h"

class LogCapture {
 public:
  explicit LogCapture(uint64_t mask = 7) {
    VQ::gs_ulDebugLevel.store(mask);
    platform_log::SetEcho(false);
    platform_log::StartCapture();
  }
  ~LogCapture() {
    platform_log::StopCapture();
    platform_log::SetEcho(true);
    VQ::gs_ulDebugLevel.store(7);
  }
  LogCapture(const LogCapture&) = delete;
  LogCapture& operator=(const LogCapture&) = delete;

  std::vector<platform_log::Entry> Entries() const { return platform_log::Captured(); }
  // The texts logged, without the "file:line: " prefix and the line feed.
  std::vector<std::string> Messages() const {
    std::vector<std::string> out;
    for (const auto& e : Entries()) {
      std::string text = e.text;
      size_t colon = text.find(": ");
      if (colon != std::string::npos) text = text.substr(colon + 2);
      if (!text.empty() && text.back() == '\n') text.pop_back();
      out.push_back(text);
    }
    return out;
  }
  bool Contains(const std::string& message) const {
    for (const auto& m : Messages())
      if (m == message) return true;
    return false;
  }
  // The lines whose text contains part, in logging order.
  std::vector<std::string> Matching(const std::string& part) const {
    std::vector<std::string> found;
    for (const platform_log::Entry& entry : Entries())
      if (entry.text.find(part) != std::string::npos) found.push_back(entry.text);
    return found;
  }
};
