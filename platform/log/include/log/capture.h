// Test access to what was logged through the stand-in log library.
#pragma once
#include <string>
#include <vector>

namespace platform_log {

struct Entry {
  int prio;
  std::string tag;
  std::string text;
};

// Starts keeping every logged line (until StopCapture); clears what was kept.
void StartCapture();
void StopCapture();
// A copy of the lines kept so far, in logging order.
std::vector<Entry> Captured();
// Whether lines also go to standard error (on by default).
void SetEcho(bool on);

}  // namespace platform_log
