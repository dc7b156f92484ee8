// Writes the fuzzer's seed corpus: real record streams saved by the library.
#include <cstdio>
#include <string>

#include "Program.h"
#include "SeedStreams.h"
#include "Stream.h"

namespace {

void Write(const std::string& dir, const char* name, VQ::CStream& stream) {
  char* buffer = nullptr;
  int size = 0;
  if (!stream.Save(buffer, size)) return;
  std::string path = dir + "/" + name;
  if (FILE* f = std::fopen(path.c_str(), "wb")) {
    std::fwrite(buffer, 1, static_cast<size_t>(size), f);
    std::fclose(f);
  }
  delete[] buffer;
}

}  // namespace

int main(int argc, char** argv) {
  std::string dir = argc > 1 ? argv[1] : ".";
  BuildSeedStreams([&dir](const char* name, VQ::CStream& stream) { Write(dir, name, stream); });
  {
    // 24 programs, each holding the next in both slots: 1.4 KB whose runs
    // would make 2^24 - 1 visits; the load refuses it.
    VQ::CStream stream;
    auto* top = new VQ::CProgram();
    VQ::CProgram* level = top;
    for (int i = 1; i < 24; ++i) {
      auto* below = new VQ::CProgram();
      level->AttachCommand(below);
      level->AttachCommand(below);
      level = below;
    }
    stream.Insert(top);
    Write(dir, "shared-chain", stream);
  }
  return 0;
}
