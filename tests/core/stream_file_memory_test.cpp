// What a file load costs in memory beside a buffer load of the same bytes:
// the file is read through a window, so the load of a file of small records
// (some 32 MB) peaks at most a few MiB above the load of a buffer holding
// them.
// Each load runs in a child process of its own, which measures the rise of
// its peak resident size over the load; the file is made by another child,
// so that no load finds the heap its making freed.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "DummyCommand.h"
#include "Program.h"
#include "StreamBytes.h"
#include "StreamFileWrite.h"
// The public functions, beside the library's own types.
#define TARV_INTERNAL_TYPES
#include "tarv/tarv.h"

namespace {

// The peak resident size so far, in KiB; -1 when it cannot be read.
long PeakKiB() {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line))
    if (line.compare(0, 6, "VmHWM:") == 0) return std::atol(line.c_str() + 6);
  return -1;
}

// Runs work in a child and answers the value it hands back, -1 when the
// child failed.
long InChild(const std::function<long()>& work) {
  int out[2];
  if (pipe(out) != 0) return -1;
  pid_t child = fork();
  if (child < 0) return -1;
  if (child == 0) {
    close(out[0]);
    const long value = work();
    ssize_t written = write(out[1], &value, sizeof(value));
    _exit(written == sizeof(value) ? 0 : 1);
  }
  close(out[1]);
  long value = -1;
  if (read(out[0], &value, sizeof(value)) != sizeof(value)) value = -1;
  close(out[0]);
  int status = 0;
  waitpid(child, &status, 0);
  return WIFEXITED(status) && WEXITSTATUS(status) == 0 ? value : -1;
}

// How far the peak rose over load into a new handle, in KiB; -1 when the
// load or the measure failed.
long PeakRise(const std::function<int(Tarv_Handle_s*)>& load) {
  Tarv_Handle_s* handle = nullptr;
  if (Tarv_CreateHandle(&handle) != 0) return -1;
  const long before = PeakKiB();
  const int status = load(handle);
  const long after = PeakKiB();
  return status == 0 && before >= 0 && after >= 0 ? after - before : -1;
}

// 320 programs of 1,000 named commands, about 100 bytes a record, saved to
// path; the file's size.
long WriteSmallRecords(TempFolder& folder, const std::string& name) {
  VQ::CStream stream;
  for (int p = 0; p < 320; ++p) {
    auto* program = new VQ::CProgram();
    for (int c = 0; c < 1000; ++c) {
      auto* dummy = new VQ::CDummyCommand();
      dummy->SetName((std::to_string(p) + "." + std::to_string(c) + std::string(56, 'n')).c_str());
      program->AttachCommand(dummy);
    }
    stream.Insert(program);
  }
  const std::vector<char> bytes = SaveBytes(stream);
  WriteStreamFile(folder, name, bytes);
  return static_cast<long>(bytes.size());
}

}  // namespace

TEST(FileLoadMemory, AFileLoadPeaksAtMostAFewMiBAboveABufferLoad) {
  TempFolder folder("tarv-file-memory");
  const std::string path = folder.File("small-records.tarv");
  const long size = InChild([&] { return WriteSmallRecords(folder, "small-records.tarv"); });
  const long buffer = InChild([&] {
    // Read at its size, so that no grown copy raises the peak beforehand.
    std::ifstream file(path, std::ios::binary | std::ios::ate);
    std::vector<char> bytes(static_cast<size_t>(file.tellg()));
    file.seekg(0).read(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    if (bytes.size() <= static_cast<size_t>(VQ::CVersion::LENGTH)) return -1L;
    return PeakRise([&](Tarv_Handle_s* handle) {
      return Tarv_LoadByBuffer(handle, bytes.data() + VQ::CVersion::LENGTH,
                               static_cast<uint32_t>(bytes.size() - VQ::CVersion::LENGTH));
    });
  });
  const long file =
      InChild([&] { return PeakRise([&](Tarv_Handle_s* handle) { return Tarv_LoadByFile(handle, path.c_str()); }); });
  ASSERT_GT(size, 30L << 20);
  ASSERT_GT(buffer, 0);
  ASSERT_GT(file, 0);
  RecordProperty("buffer load peak rise KiB", static_cast<int>(buffer));
  RecordProperty("file load peak rise KiB", static_cast<int>(file));
  EXPECT_LT(file - buffer, 8 << 10) << "buffer load " << buffer << " KiB, file load " << file << " KiB, file "
                                    << (size >> 10) << " KiB";
}
