// Builds record-stream bytes by hand, for comparing with what a save writes.
#pragma once
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "Stream.h"

struct Bytes {
  std::vector<char> data;
  Bytes& I32(int32_t v) { return Raw(&v, 4); }
  Bytes& I64(uint64_t v) { return Raw(&v, 8); }
  Bytes& U8(uint8_t v) { return Raw(&v, 1); }
  Bytes& Str(const std::string& s) {
    I32(static_cast<int32_t>(s.size()));
    return Raw(s.data(), s.size());
  }
  Bytes& Ptr(const void* p) { return I64(reinterpret_cast<uintptr_t>(p)); }
  Bytes& Raw(const void* p, size_t n) {
    const char* c = static_cast<const char*>(p);
    data.insert(data.end(), c, c + n);
    return *this;
  }
};

// The record stream a stream saves to a buffer.
inline std::vector<char> SaveBytes(VQ::CStream& stream) {
  char* buffer = nullptr;
  int size = -1;
  if (!stream.Save(buffer, size)) return {};
  std::vector<char> out(buffer, buffer + size);
  delete[] buffer;
  return out;
}
