// The process-wide recording maps.
#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "ContextGlobal.h"

namespace {

using VQ::CContextGlobal;

// Exercises the singleton that maps OpenCL handles to recorded texts, memory objects and reference
// counts. The handles are integers cast to pointer types and serve as map keys, not as live OpenCL
// objects. The tests share one instance and do not reset it, so each works on key values of its
// own, such as 0x1001, 0x3001 or 0x5000. Changes to the resource map go through UseResMap, which
// passes the map to a callback and returns the callback's result.
template <class T>
T Handle(uintptr_t value) {
  return reinterpret_cast<T>(value);
}

TEST(ContextGlobal, TextsReadNoneUntilRecordedAndKeepTheLastRecord) {
  CContextGlobal& global = CContextGlobal::GetInstance();
  cl_program program = Handle<cl_program>(0x1001);
  cl_kernel kernel = Handle<cl_kernel>(0x2001);
  EXPECT_EQ(global.GetProgramBuildOption(program), "None");
  EXPECT_EQ(global.GetKernelName(kernel), "None");
  global.RecordProgramBuildOption(program, "-cl-fast-relaxed-math");
  global.RecordProgramBuildOption(program, "-O2");
  global.RecordKernelName(kernel, "conv");
  EXPECT_EQ(global.GetProgramBuildOption(program), "-O2");
  EXPECT_EQ(global.GetKernelName(kernel), "conv");
  EXPECT_EQ(global.GetKernelName(Handle<cl_kernel>(0x2002)), "None");
}

TEST(ContextGlobal, KernelMemObjectsComeBackInArgumentOrderAndReplace) {
  CContextGlobal& global = CContextGlobal::GetInstance();
  cl_kernel kernel = Handle<cl_kernel>(0x3001);
  global.RecordKernelMemObject(kernel, 3, Handle<cl_mem>(0x33));
  global.RecordKernelMemObject(kernel, 0, Handle<cl_mem>(0x10));
  global.RecordKernelMemObject(kernel, 1, Handle<cl_mem>(0x11));
  // Argument 0 is recorded a second time: 0xf0 must replace 0x10, not add a fourth entry.
  global.RecordKernelMemObject(kernel, 0, Handle<cl_mem>(0x00f0));
  // The 0x99 already present shows that results are appended to the caller's vector.
  std::vector<cl_mem> out{Handle<cl_mem>(0x99)};
  global.GetKernelMemObjects(kernel, out);
  EXPECT_EQ(out, (std::vector<cl_mem>{Handle<cl_mem>(0x99), Handle<cl_mem>(0xf0), Handle<cl_mem>(0x11),
                                      Handle<cl_mem>(0x33)}));
  std::vector<cl_mem> none;
  global.GetKernelMemObjects(Handle<cl_kernel>(0x3002), none);
  EXPECT_TRUE(none.empty());
}

TEST(ContextGlobal, AMemObjectReleasedOnceMoreThanRetainedIsForgotten) {
  CContextGlobal& global = CContextGlobal::GetInstance();
  cl_mem memory = Handle<cl_mem>(0x4001);
  auto known = [&] {
    return global.UseResMap([&](VQ::CResourceMap& map) { return VQResMap_Get(map, memory) != nullptr; });
  };
  global.UseResMap([&](VQ::CResourceMap& map) { VQResMap_Set(map, memory, memory, 0); });
  // One increment and one decrement cancel out and leave the entry in place; the second decrement
  // goes below the starting count and removes it.
  global.UseResMap([&](VQ::CResourceMap& map) { VQResMap_IncrementReferences(map, memory); });
  global.UseResMap([&](VQ::CResourceMap& map) { VQResMap_DecrementReferences(map, memory); });
  EXPECT_TRUE(known());
  global.UseResMap([&](VQ::CResourceMap& map) { VQResMap_DecrementReferences(map, memory); });
  EXPECT_FALSE(known());
}

// Recording threads write while a worker reads: every text read is whole.
TEST(ContextGlobal, ConcurrentWritersAndAReaderSeeWholeTexts) {
  CContextGlobal& global = CContextGlobal::GetInstance();
  // Each text repeats one letter and the lengths differ, so a mix of two writes would equal
  // neither string.
  const std::string a(200, 'a'), b(300, 'b');
  std::atomic<bool> stop{false};
  std::atomic<int> bad{0};
  std::thread reader([&] {
    while (!stop.load()) {
      for (uintptr_t k = 0; k < 8; ++k) {
        std::string name = global.GetKernelName(Handle<cl_kernel>(0x5000 + k));
        if (name != "None" && name != a && name != b) ++bad;
      }
    }
  });
  std::vector<std::thread> writers;
  for (int t = 0; t < 4; ++t) {
    writers.emplace_back([&, t] {
      for (int i = 0; i < 2000; ++i) {
        // The four writers share eight keys. For a given key the parity of i is fixed, so writers
        // 0 and 1 put different texts on it.
        global.RecordKernelName(Handle<cl_kernel>(0x5000 + static_cast<uintptr_t>(i % 8)),
                                (i + t) % 2 ? a.c_str() : b.c_str());
        // Each writer has a kernel of its own here, and i % 16 reuses 16 argument slots, hence the
        // 16 entries expected at the end.
        global.RecordKernelMemObject(Handle<cl_kernel>(0x6000 + static_cast<uintptr_t>(t)), i % 16,
                                     Handle<cl_mem>(0x100 + static_cast<uintptr_t>(i)));
      }
    });
  }
  // The writers are joined before the flag is set, so the reader is not told to stop while one of
  // them still writes.
  for (std::thread& w : writers) w.join();
  stop = true;
  reader.join();
  EXPECT_EQ(bad.load(), 0);
  std::vector<cl_mem> out;
  global.GetKernelMemObjects(Handle<cl_kernel>(0x6000), out);
  EXPECT_EQ(out.size(), 16u);
}

}  // namespace
