// Writes the fuzzer's seed corpus: real record streams saved by the library.
#include <cstdio>
#include <string>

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
  return 0;
}
