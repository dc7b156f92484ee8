// stream_count WHAT ARG: one save or load of a real recording inside
// measured_calls, for counting its instructions under callgrind (see
// count_stream.sh).
//   write PAIRS FILE   records PAIRS set-argument + launch pairs and writes
//                      their saved bytes to FILE (nothing measured)
//   load FILE          Tarv_LoadByBuffer of those bytes (the release of what
//                      it built is not measured)
//   saveloaded FILE    Tarv_GetBufferSize + Tarv_SaveToBuffer of a handle
//                      that loaded them
//   savemade PAIRS     the same of a handle holding a recording just made
//   memcpy FILE        a copy of the bytes
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "exports/RecordedStream.h"

namespace {

std::vector<char> ReadAll(const char* path) {
  std::ifstream in(path, std::ios::binary);
  return std::vector<char>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

Tarv_Handle_s* Loaded(const std::vector<char>& bytes) {
  Tarv_Handle_s* handle = nullptr;
  if (Tarv_CreateHandle(&handle) != 0 ||
      Tarv_LoadByBuffer(handle, bytes.data(), static_cast<uint32_t>(bytes.size())) != 0)
    std::abort();
  return handle;
}

}  // namespace

// The one function whose instructions are counted.
extern "C" __attribute__((noinline)) void measured_calls(const std::string& what, Tarv_Handle_s* handle,
                                                         const std::vector<char>& bytes, std::vector<char>& out) {
  if (what == "load") {
    if (Tarv_LoadByBuffer(handle, bytes.data(), static_cast<uint32_t>(bytes.size())) != 0) std::abort();
  } else if (what == "memcpy") {
    std::memcpy(out.data(), bytes.data(), bytes.size());
  } else {
    uint32_t size = 0;
    if (Tarv_GetBufferSize(handle, &size) != 0 || size > out.size() || Tarv_SaveToBuffer(handle, out.data(), size) != 0)
      std::abort();
  }
}

int main(int argc, char** argv) {
  const std::string what = argc >= 3 ? argv[1] : "";
  if (what == "write" && argc == 4) {
    clbench::RecordedStream recording;
    if (!recording.Make(std::atoll(argv[2]))) return 1;
    std::ofstream(argv[3], std::ios::binary).write(recording.Bytes().data(), recording.Bytes().size());
    return 0;
  }
  if (what == "savemade") {
    clbench::RecordedStream recording;
    if (!recording.Make(std::atoll(argv[2]))) return 1;
    std::vector<char> out(recording.Bytes().size());
    measured_calls(what, recording.Made(), recording.Bytes(), out);
    return 0;
  }
  if (what != "load" && what != "saveloaded" && what != "memcpy") {
    std::fprintf(stderr, "usage: %s write PAIRS FILE | load|saveloaded|memcpy FILE | savemade PAIRS\n", argv[0]);
    return 2;
  }
  const std::vector<char> bytes = ReadAll(argv[2]);
  std::vector<char> out(bytes.size());
  Tarv_Handle_s* handle = nullptr;
  if (what == "load" && Tarv_CreateHandle(&handle) != 0) return 1;
  if (what == "saveloaded") handle = Loaded(bytes);
  measured_calls(what, handle, bytes, out);
  return 0;
}
