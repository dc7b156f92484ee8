// Captures what the library logs during a test, at a chosen debug mask.
#pragma once
#include <log/capture.h>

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
};
