// Shared pieces of the test-command service tests: the
// helper-library double's call record, and request frames.
#pragma once
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <stdlib.h>

#include "TempFolder.h"
#include "ZevPlix.h"

namespace plixtest {

using namespace ::zevorana::hardware::plix::V1_0::implementation;

// Handlers of the double answer the request value plus these.
constexpr uint32_t kOxelCodeBase = 0x1000;
constexpr uint32_t kVerifyCodeBase = 0x2000;
constexpr uint32_t kTrailer = 0xCAFEF00D;

inline std::string readFile(const std::string& path) {
  std::ifstream in(path);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

inline std::vector<std::string> lines(const std::string& text) {
  std::vector<std::string> out;
  std::istringstream in(text);
  for (std::string l; std::getline(in, l);) out.push_back(l);
  return out;
}

// The lines of calls.log that begin with prefix.
inline std::vector<std::string> calls(const std::string& dir, const std::string& prefix) {
  std::vector<std::string> out;
  for (const std::string& l : lines(readFile(dir + "/calls.log"))) {
    if (l.compare(0, prefix.size(), prefix) == 0) out.push_back(l);
  }
  return out;
}

// The value of "key=" in a record line.
inline std::string field(const std::string& line, const std::string& key) {
  size_t at = line.find(" " + key + "=");
  if (at == std::string::npos) return "";
  at += key.size() + 2;
  return line.substr(at, line.find(' ', at) - at);
}

inline std::string hex(const uint8_t* p, size_t n) {
  static const char kDigits[] = "0123456789abcdef";
  std::string s;
  for (size_t i = 0; i < n; ++i) {
    s += kDigits[p[i] >> 4];
    s += kDigits[p[i] & 15];
  }
  return s;
}

inline void put32(std::vector<uint8_t>& f, size_t at, uint32_t v) { std::memcpy(&f[at], &v, 4); }

// A full frame with recognisable bytes in every field.
inline std::vector<uint8_t> makeFrame(uint32_t dataLength, uint32_t value) {
  std::vector<uint8_t> f(kFrameMinSize, 0x55);
  for (size_t i = 0; i < 8; ++i) f[i] = static_cast<uint8_t>(0xA0 + i);
  put32(f, kFrameDataLength, dataLength);
  put32(f, kFrameValue, value);
  for (size_t i = 0; i < kFrameDataMax; ++i) f[kFrameData + i] = static_cast<uint8_t>(i * 7 + 1);
  put32(f, kFrameTrailer, kTrailer);
  for (size_t i = 0; i < kResponseSize; ++i) f[kFrameTemplate + i] = static_cast<uint8_t>(i * 13 + 5);
  return f;
}

}  // namespace plixtest
