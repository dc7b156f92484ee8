// Loads arbitrary bytes as a record stream. A load must answer false for
// anything malformed and never read past the input; what loads must save,
// load again and dump without trouble.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "Debug.h"
#include "JsonLog.h"
#include "Object.h"
#include "ProgramExpansion.h"
#include "Stream.h"

namespace {
constexpr uint64_t kMaxDumpVisits = 1u << 16;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  VQ::gs_ulDebugLevel.store(0);
  if (size > (1u << 20)) return 0;
  // An exact-size copy, so any read past the end is caught.
  std::vector<char> input(data, data + size);
  VQ::CStream stream;
  if (!stream.Load(input.data(), static_cast<int>(input.size()), 0)) return 0;

  char* saved = nullptr;
  int savedSize = 0;
  if (!stream.Save(saved, savedSize)) __builtin_trap();
  VQ::CStream again;
  if (!again.Load(saved, savedSize, 0)) __builtin_trap();
  if (again.GetObjectCount() != stream.GetObjectCount()) __builtin_trap();
  delete[] saved;

  // A load accepts programs whose shared sub-programs expand to millions of
  // commands; dumping those would make each input slow, so only small ones
  // are dumped.
  for (int i = 0; i < again.GetObjectCount(); ++i) {
    VQ::CObject* object = again.GetObjectAt(i);
    if (VQ::CountRunVisits(VQ::ObjectCast<VQ::CProgram>(object), kMaxDumpVisits) > kMaxDumpVisits) continue;
    VQ::CJsonLog log;
    object->DumpLog(log);
  }
  return 0;
}
