// core_count WHAT N: runs N units of one measured operation inside
// measured_calls, for counting their instructions under callgrind (see
// count_core.sh).
//   WHAT: load | save     a program of N marker commands, saved or loaded once
//                         (the load without the release of what it built)
//         memcpy          a copy of that program's record stream
//         log             N filtered-out VQDebug_Printf calls
//         call            N calls of an empty function with the same arguments
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "Debug.h"
#include "MarkerTree.h"

namespace {}  // namespace

extern "C" __attribute__((noipa)) void empty_printf(uint64_t, const char*, const char*, unsigned long, const char*,
                                                    ...) {
  asm volatile("");
}

// The one function whose instructions are counted.
extern "C" __attribute__((noinline)) void measured_calls(const std::string& what, int n, Tree& tree,
                                                         std::vector<char>& bytes, std::vector<char>& copy,
                                                         VQ::CStream& in) {
  if (what == "load") {
    if (!in.Load(bytes.data(), static_cast<int>(bytes.size()), 0)) std::abort();
  } else if (what == "save") {
    char* buffer = nullptr;
    int size = 0;
    if (!tree.stream.Save(buffer, size)) std::abort();
    delete[] buffer;
  } else if (what == "memcpy") {
    std::memcpy(copy.data(), bytes.data(), bytes.size());
  } else if (what == "log") {
    for (int i = 0; i < n; ++i) VQDebug_Printf(VQ_LOG_VERBOSE, "Api", __FILE__, __LINE__, "filtered %d %s", i, "x");
  } else if (what == "call") {
    for (int i = 0; i < n; ++i) empty_printf(VQ_LOG_VERBOSE, "Api", __FILE__, __LINE__, "filtered %d %s", i, "x");
  }
}

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: %s load|save|memcpy|log|call N\n", argv[0]);
    return 2;
  }
  const std::string what = argv[1];
  const int n = std::atoi(argv[2]);
  VQDebug_SetLevel(7);
  bool objects = what == "load" || what == "save" || what == "memcpy";
  Tree tree(objects ? n : 0);
  std::vector<char> bytes;
  if (objects) {
    char* buffer = nullptr;
    int size = 0;
    if (!tree.stream.Save(buffer, size)) return 1;
    bytes.assign(buffer, buffer + size);
    delete[] buffer;
  }
  std::vector<char> copy(bytes.size());
  VQ::CStream in;  // the loaded objects are released outside the count
  measured_calls(what, n, tree, bytes, copy, in);
  return 0;
}
