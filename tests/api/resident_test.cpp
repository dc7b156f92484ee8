// What the library keeps resident: for commands recorded by short-lived
// threads, and across loads and unloads of the library itself. The library
// is opened by name, as a client that loads it on demand does, and the
// figures are the process's resident pages.
#include <dlfcn.h>
#include <gtest/gtest.h>
#include <tarv/tarv.h>
#include <unistd.h>

#include <atomic>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

namespace {

size_t ResidentBytes() {
  size_t size = 0;
  size_t resident = 0;
  std::ifstream("/proc/self/statm") >> size >> resident;
  return resident * static_cast<size_t>(sysconf(_SC_PAGESIZE));
}

bool LibraryMapped() {
  std::ifstream maps("/proc/self/maps");
  for (std::string line; std::getline(maps, line);)
    if (line.find(TARV_LIBRARY) != std::string::npos) return true;
  return false;
}

// The library opened for the length of a scope, with the functions the
// tests call.
class CLibrary {
 public:
  CLibrary() : m_pHandle(dlopen(TARV_LIBRARY, RTLD_NOW | RTLD_LOCAL)) {}
  ~CLibrary() {
    if (m_pHandle) dlclose(m_pHandle);
  }
  CLibrary(const CLibrary&) = delete;
  CLibrary& operator=(const CLibrary&) = delete;
  bool IsOpen() const { return m_pHandle != nullptr; }

  template <class Function>
  Function* Get(const char* name) {
    return reinterpret_cast<Function*>(dlsym(m_pHandle, name));
  }

 private:
  void* m_pHandle;
};
#define VQ_FUNCTION(library, name) (library).Get<decltype(name)>(#name)

// Under an emulator the resident pages are the emulator's, its translated
// code among them.
#ifdef TARV_EMULATED
#define VQ_SKIP_EMULATED() GTEST_SKIP() << "resident figures under an emulator"
#else
#define VQ_SKIP_EMULATED() (void)0
#endif

// Opens the library, saves and loads a recording of many small objects,
// and closes the library again.
void LoadCycle() {
  CLibrary library;
  ASSERT_TRUE(library.IsOpen()) << dlerror();
  auto create = VQ_FUNCTION(library, Tarv_TreeNodeCreate);
  auto release = VQ_FUNCTION(library, Tarv_TreeNodeRelease);
  auto attach = VQ_FUNCTION(library, Tarv_TreeNodeAttachNode);
  auto createHandle = VQ_FUNCTION(library, Tarv_CreateHandle);
  auto releaseHandle = VQ_FUNCTION(library, Tarv_ReleaseHandle);
  auto insert = VQ_FUNCTION(library, Tarv_InsertTreeNode);
  auto size = VQ_FUNCTION(library, Tarv_GetBufferSize);
  auto save = VQ_FUNCTION(library, Tarv_SaveToBuffer);
  auto load = VQ_FUNCTION(library, Tarv_LoadByBuffer);
  ASSERT_TRUE(create && release && attach && createHandle && releaseHandle && insert && size && save && load);
  Tarv_TreeNode* root = nullptr;
  ASSERT_EQ(create(VQ_PROGRAM_ANY, &root), 0);
  for (int i = 0; i < 20000; ++i) {
    Tarv_TreeNode* child = nullptr;
    ASSERT_EQ(create(VQ_PROGRAM_EXECUTE, &child), 0);
    attach(root, reinterpret_cast<Tarv_Command*>(child));
    release(child);
  }
  Tarv_Handle_s* saved = nullptr;
  ASSERT_EQ(createHandle(&saved), 0);
  ASSERT_EQ(insert(saved, root), 0);
  uint32_t bytes = 0;
  ASSERT_EQ(size(saved, &bytes), 0);
  std::vector<char> buffer(bytes);
  ASSERT_EQ(save(saved, buffer.data(), bytes), 0);
  releaseHandle(saved);
  Tarv_Handle_s* loaded = nullptr;
  ASSERT_EQ(createHandle(&loaded), 0);
  EXPECT_EQ(load(loaded, buffer.data(), bytes), 0);
  releaseHandle(loaded);
}

// Each load and unload of the library gives back what its objects'
// memory took, once no object is alive.
TEST(Resident, LibraryLoadedAndUnloadedAgainStaysFlat) {
  VQ_SKIP_EMULATED();
  ASSERT_FALSE(LibraryMapped());
  ASSERT_NO_FATAL_FAILURE(LoadCycle());
  ASSERT_FALSE(LibraryMapped()) << "the library stays loaded after it was closed";
  const size_t before = ResidentBytes();
  constexpr int kCycles = 10;
  for (int cycle = 0; cycle < kCycles; ++cycle) ASSERT_NO_FATAL_FAILURE(LoadCycle());
  const size_t grown = ResidentBytes() - before;
  EXPECT_LT(grown / kCycles, size_t{256} << 10) << grown << " bytes over " << kCycles << " cycles";
}

// Threads that each record one command into a node of their own that is
// kept, eight at a time: each command keeps about its own size resident,
// not a chunk of memory of its own thread.
TEST(Resident, ShortLivedRecordingThreadsKeepLittle) {
  VQ_SKIP_EMULATED();
  CLibrary library;
  ASSERT_TRUE(library.IsOpen()) << dlerror();
  auto create = VQ_FUNCTION(library, Tarv_TreeNodeCreate);
  auto release = VQ_FUNCTION(library, Tarv_TreeNodeRelease);
  auto flush = VQ_FUNCTION(library, Tarv_AttachclFlush);
  ASSERT_TRUE(create && release && flush);
  constexpr size_t kAtOnce = 8;
  constexpr size_t kRounds = 25;
  std::vector<Tarv_TreeNode*> nodes((kRounds + 1) * kAtOnce);
  for (Tarv_TreeNode*& node : nodes) ASSERT_EQ(create(VQ_PROGRAM_ANY, &node), 0);
  std::atomic<int> failed{0};
  auto round = [flush, &nodes, &failed](size_t r) {
    std::vector<std::thread> threads;
    for (size_t t = 0; t < kAtOnce; ++t)
      threads.emplace_back([flush, &nodes, &failed, i = r * kAtOnce + t] {
        failed += flush(nodes[i], reinterpret_cast<cl_command_queue>(i + 1)) != 0;
      });
    for (std::thread& thread : threads) thread.join();
  };
  // The first round makes the threads' stacks, which later rounds reuse.
  round(0);
  const size_t before = ResidentBytes();
  for (size_t r = 1; r <= kRounds; ++r) round(r);
  const size_t grown = ResidentBytes() - before;
  const size_t commands = kRounds * kAtOnce;
  EXPECT_LT(grown / commands, size_t{16} << 10) << grown << " bytes for " << commands << " commands";
  EXPECT_EQ(failed.load(), 0);
  for (Tarv_TreeNode* node : nodes) release(node);
}

}  // namespace
