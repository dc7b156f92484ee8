// What reaches the library through its C functions never ends the caller's
// process: sizes it cannot hold and host ranges that wrap are refused, and
// an allocation that fails is answered, with nothing half-added.
#include <sys/mman.h>
#include <sys/resource.h>

#include <cstdint>
#include <fstream>
#include <string>
#include <vector>

#include "ApiTest.h"

using apitest::Case;
using apitest::Log;
using apitest::Node;

// Makes recording calls with oversized or wrapping sizes, then with allocations that fail, and
// expects status 17 and a node that still holds no command. The first test runs a table of calls
// against one shared node through RunCases. The second maps its source first, makes each call
// while an AddressSpaceLimit object is alive, and checks status, log and command count once that
// object is gone.
extern "C" int VQProgram_GetCommandCount(Tarv_TreeNode* program, uint32_t* count);

namespace {

// Made-up values with no OpenCL object behind them, so they serve for recording calls, not for
// running them.
const cl_kernel kern = reinterpret_cast<cl_kernel>(0x6000);
const cl_command_queue queue = reinterpret_cast<cl_command_queue>(0x3000);
const cl_mem mem = reinterpret_cast<cl_mem>(0x4000);

uint32_t Commands(Tarv_TreeNode* node) {
  uint32_t count = 0;
  EXPECT_EQ(VQProgram_GetCommandCount(node, &count), 0);
  return count;
}

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
constexpr bool kSanitized = true;
#else
constexpr bool kSanitized = false;
#endif

// The process's address-space size now, in bytes.
uint64_t AddressSpaceInUse() {
  std::ifstream statm("/proc/self/statm");
  uint64_t pages = 0;
  statm >> pages;
  return pages * static_cast<uint64_t>(getpagesize());
}

// Keeps the address space within a little more than it holds now.
class AddressSpaceLimit {
 public:
  AddressSpaceLimit() {
    getrlimit(RLIMIT_AS, &m_kSaved);
    rlimit tight = m_kSaved;
    // Only the soft limit drops; the hard one stays, so the destructor may raise the soft limit
    // again without privileges. The 64 MiB of headroom must stay below the 256 MiB that a copied
    // argument needs, or the allocation would succeed.
    tight.rlim_cur = AddressSpaceInUse() + (uint64_t{64} << 20);
    m_bSet = setrlimit(RLIMIT_AS, &tight) == 0;
  }
  ~AddressSpaceLimit() { setrlimit(RLIMIT_AS, &m_kSaved); }
  bool Set() const { return m_bSet; }

 private:
  rlimit m_kSaved{};
  bool m_bSet = false;
};

}  // namespace

TEST(Boundary, SizesNoProgramCanHoldAndWrappingRangesAre17) {
  Node node;
  char bytes[8] = {};
  const size_t kHuge = size_t{1} << 40;
  // With 64-bit addresses, bytes + (SIZE_MAX - 4) comes out as bytes - 5, an end before the start.
  // 1 << 40 does not wrap from there, so those cases test the size alone.
  std::vector<Case> cases = {
      {"HostPtr input, SIZE_MAX", [&] { return Tarv_TreeNodeAttachHostPtr(node, 1, 0, bytes, SIZE_MAX); }, 17},
      {"HostPtr output, end wraps", [&] { return Tarv_TreeNodeAttachHostPtr(node, 2, 0, bytes, SIZE_MAX - 4); }, 17},
      {"StaticData SIZE_MAX", [&] { return Tarv_TreeNodeAttachStaticData(node, bytes, SIZE_MAX); }, 17},
      {"StaticData 1 << 40", [&] { return Tarv_TreeNodeAttachStaticData(node, bytes, kHuge); }, 17},
      {"SetKernelArg SIZE_MAX", [&] { return Tarv_AttachclSetKernelArg(node, kern, 0, SIZE_MAX, bytes); }, 17},
      {"SetKernelArg 1 << 40", [&] { return Tarv_AttachclSetKernelArg(node, kern, 0, kHuge, bytes); }, 17},
      {"ReadBuffer end wraps",
       [&] { return Tarv_AttachclEnqueueReadBuffer(node, queue, mem, 1, 0, SIZE_MAX, bytes, 0, nullptr, nullptr); },
       17},
      {"WriteBuffer end wraps",
       [&] { return Tarv_AttachclEnqueueWriteBuffer(node, queue, mem, 1, 0, SIZE_MAX, bytes, 0, nullptr, nullptr); },
       17},
  };
  apitest::RunCases(cases);
  // One count covers the whole table, since every case used the same node.
  EXPECT_EQ(Commands(node), 0u);
}

TEST(Boundary, AnAllocationThatFailsIs17AndAddsNothing) {
  if (kSanitized) GTEST_SKIP() << "the sanitizers' allocators end the process on a failed allocation";
#ifdef TARV_EMULATED
  GTEST_SKIP() << "under an emulator the address-space limit applies to the emulator, not to the library";
#endif
  // Readable zero pages to copy from, reserved before the limit.
  const size_t kBytes = size_t{256} << 20;
  void* source = mmap(nullptr, kBytes, PROT_READ, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
  ASSERT_NE(source, MAP_FAILED);
  Node node;
  std::vector<std::pair<const char*, std::function<int()>>> calls = {
      {"Tarv_TreeNodeAttachStaticData", [&] { return Tarv_TreeNodeAttachStaticData(node, source, kBytes); }},
      {"Tarv_AttachclSetKernelArg", [&] { return Tarv_AttachclSetKernelArg(node, kern, 0, kBytes, source); }},
  };
  for (const auto& call : calls) {
    SCOPED_TRACE(call.first);
    Log log;
    int status = -1;
    {
      // The inner scope restores the old limit before the expectations run, so their own
      // allocations are not squeezed. The source mapping is already part of the measured size and
      // takes none of the headroom.
      AddressSpaceLimit limit;
      ASSERT_TRUE(limit.Set());
      status = call.second();
    }
    EXPECT_EQ(status, 17);
    EXPECT_EQ(log.Count(std::string(call.first) + ": out of memory"), 1);
    EXPECT_EQ(Commands(node), 0u);
  }
  munmap(source, kBytes);
}
