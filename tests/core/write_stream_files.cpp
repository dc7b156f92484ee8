// write_stream_files DIR: saves the seed streams into DIR as NAME.ARCH.tarv
// with the dump NAME.ARCH.json beside each, for the build of another
// architecture to load (see test_stream_files.cpp).
#include <fstream>
#include <string>

#include "SeedStreams.h"
#include "StreamFiles.h"

int main(int argc, char** argv) {
  if (argc != 2) return 2;
  bool ok = true;
  BuildSeedStreams([&](const char* name, VQ::CStream& stream) {
    const std::string base = std::string(argv[1]) + "/" + name + "." + StreamFileArch();
    ok = stream.Save((base + ".tarv").c_str()) && ok;
    std::ofstream dump(base + ".json", std::ios::binary);
    dump << DumpText(stream);
    ok = dump.good() && ok;
  });
  return ok ? 0 : 1;
}
