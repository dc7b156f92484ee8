// Test access to the trace sections recorded by the stand-in libandroid.so.
#pragma once
#include <string>
#include <vector>

namespace platform_trace {

// One event per call: "B:<name>" for a begin, "E" for an end.
std::vector<std::string> Events();
void Clear();

}  // namespace platform_trace
