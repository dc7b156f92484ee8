// Loads whose allocations fail part-way: each allocation of the load of a
// small stream fails once in turn (a replaced global operator new throws
// std::bad_alloc at the chosen allocation). Every such load answers a
// status, the exception never reaching the caller, and leaves nothing
// behind: each heap block made while the load ran is given back once the
// handle or stream it filled is released. The blocks are counted here (each
// loaded object carries a name, a block of its own), so a leak shows with
// the arenas on as well as off; under the address sanitizer its leak check
// reports the same blocks at exit.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <functional>
#include <new>
#include <string>
#include <vector>

#include "Bool.h"
#include "Debug.h"
#include "DummyCommand.h"
#include "Program.h"
#include "StreamBytes.h"
#include "StreamFileWrite.h"
#include "UpdateBool.h"
#include "VQFunctions.h"
#include "cl/CLSetKernelArg.h"
#include "cl/CLWaitForEvents.h"
// The public functions, beside the library's own types.
#define TARV_INTERNAL_TYPES
#include "tarv/tarv.h"

namespace {

// Every block carries a header that tells whether it was made while the
// test counted.
struct alignas(16) CHeader {
  uint64_t m_uCounted;
  uint64_t m_uUnused;
};

thread_local bool t_bCounting = false;
thread_local long t_iMade = 0;    // blocks asked for while counting
thread_local long t_iFailAt = 0;  // the one to refuse (1 for the first), 0 none
thread_local bool t_bRefused = false;
std::atomic<long> gs_iLive{0};  // counted blocks not given back yet

void* Allocate(size_t bytes) {
  if (t_bCounting && ++t_iMade == t_iFailAt) {
    t_bRefused = true;
    throw std::bad_alloc();
  }
  void* raw = std::malloc(sizeof(CHeader) + bytes);
  if (!raw) throw std::bad_alloc();
  CHeader* header = static_cast<CHeader*>(raw);
  header->m_uCounted = t_bCounting;
  if (t_bCounting) gs_iLive.fetch_add(1);
  return header + 1;
}

void Free(void* block) noexcept {
  if (!block) return;
  CHeader* header = static_cast<CHeader*>(block) - 1;
  if (header->m_uCounted) gs_iLive.fetch_sub(1);
  std::free(header);
}

void* AllocateOrNull(size_t bytes) noexcept {
  try {
    return Allocate(bytes);
  } catch (...) {
    return nullptr;
  }
}

}  // namespace

void* operator new(size_t bytes) { return Allocate(bytes); }
void* operator new[](size_t bytes) { return Allocate(bytes); }
void* operator new(size_t bytes, const std::nothrow_t&) noexcept { return AllocateOrNull(bytes); }
void* operator new[](size_t bytes, const std::nothrow_t&) noexcept { return AllocateOrNull(bytes); }
void operator delete(void* block) noexcept { Free(block); }
void operator delete[](void* block) noexcept { Free(block); }
void operator delete(void* block, size_t) noexcept { Free(block); }
void operator delete[](void* block, size_t) noexcept { Free(block); }
void operator delete(void* block, const std::nothrow_t&) noexcept { Free(block); }
void operator delete[](void* block, const std::nothrow_t&) noexcept { Free(block); }

namespace {

// Counts the blocks made from now on, refusing the failAt-th.
class CCounting {
 public:
  explicit CCounting(long failAt) {
    gs_iLive.store(0);
    t_iMade = 0;
    t_iFailAt = failAt;
    t_bRefused = false;
    t_bCounting = true;
  }
  ~CCounting() { t_bCounting = false; }
  CCounting(const CCounting&) = delete;
  CCounting& operator=(const CCounting&) = delete;
  // No more refusals; the counting goes on.
  void StopRefusing() { t_iFailAt = 0; }
};

// Names each command of program and of the programs below it.
void NameAll(VQ::CProgram* program, const std::string& prefix) {
  for (int i = 0; i < program->GetCommandCount(); ++i) {
    VQ::CCommand* command = program->GetCommand(i);
    if (!command) continue;
    command->SetName((prefix + "/command-" + std::to_string(i)).c_str());
    if (VQ::CProgram* child = VQ::ObjectCast<VQ::CProgram>(command)) NameAll(child, prefix + "/" + std::to_string(i));
  }
}

// Two programs of the usual kinds of records, every object named.
std::vector<char> SmallStream() {
  static float in[8], out[8];
  static const unsigned char data[40] = {1, 2, 3, 4, 5};
  const size_t stride[4] = {4, 0, 0, 0}, dimension[4] = {2, 1, 1, 1};
  const cl_event events[3] = {reinterpret_cast<cl_event>(0xe1), reinterpret_cast<cl_event>(0xe2), nullptr};
  const int32_t value = 7;
  const int fd = 3;

  VQ::CProgram* root = VQProgram_Create(VQ_PROGRAM_EXECUTE);
  root->SetName("the root of the failing loads");
  VQ::CBool* flag = VQBool_Create(1);
  flag->SetName("the condition of the guarded program");
  VQ::CProgram* guarded = VQProgram_Create(VQ_PROGRAM_INIT);
  guarded->SetName("the guarded program");
  VQProgram_SetBooleanCondition(guarded, flag, true);
  VQProgram_AttachDummyCommand(guarded);
  VQProgram_AttachProgram(root, guarded);
  VQProgram_AttachUpdateBool(root, flag, 0);
  VQProgram_AttachStaticData(root, data, sizeof(data));
  VQProgram_AttachInputTensor(root, 0, in, sizeof(in), nullptr);
  VQProgram_AttachInputTensor(root, 1, in + 4, 16, &fd);
  VQProgram_AttachOutputTensor(root, 0, out, sizeof(out), nullptr);
  VQProgram_AttachMemoryCopy(root, out, in, 8, stride, stride, dimension);
  auto* argument = new VQ::CCLSetKernelArg();
  argument->Record(reinterpret_cast<cl_kernel>(0xc1), 2, sizeof(value), &value);
  root->AttachCommand(argument);
  auto* wait = new VQ::CCLWaitForEvents();
  wait->Record(3, events);
  root->AttachCommand(wait);
  VQProgram_AttachDummyCommand(root);
  NameAll(root, "root");
  VQ::CProgram* second = VQProgram_Create(VQ_PROGRAM_END);
  second->SetName("the second top-level program");
  VQProgram_AttachDummyCommand(second);
  NameAll(second, "second");

  VQ::CStream stream;
  stream.Insert(root);
  stream.Insert(second);
  VQProgram_Release(root);
  VQProgram_Release(second);
  VQProgram_Release(guarded);
  VQBool_Release(flag);
  return SaveBytes(stream);
}

// One way into a load: makes what it loads into (not counted), loads with
// the allocations counted, then, no longer refusing, checks that what it
// loaded into is still fit for use and releases it. Answers the load's
// status.
struct CLoadWay {
  const char* m_pcName;
  std::function<int(CCounting&)> m_fnLoad;
};

// Through a handle, which holds the stream's programs after a load and
// nothing after a failed one.
int ThroughHandle(CCounting& counting, const std::function<int(Tarv_Handle_s*)>& load) {
  Tarv_Handle_s* handle = nullptr;
  {
    t_bCounting = false;
    EXPECT_EQ(Tarv_CreateHandle(&handle), 0);
    t_bCounting = true;
  }
  int status = load(handle);
  counting.StopRefusing();
  uint32_t count = 0;
  EXPECT_EQ(Tarv_GetTreeNodeCount(handle, &count), 0);
  EXPECT_EQ(count, status == 0 ? 2u : 0u);
  EXPECT_EQ(Tarv_ReleaseHandle(handle), 0);
  return status;
}

// The same through a stream of the flat functions, which then loads the
// whole stream again before it goes.
int ThroughStream(CCounting& counting, const std::function<int(VQ::CStream*)>& load) {
  t_bCounting = false;
  VQ::CStream* stream = VQStream_Create();
  t_bCounting = true;
  int status = load(stream);
  counting.StopRefusing();
  // A failed load keeps the top-level objects rebuilt before it failed.
  EXPECT_TRUE(status == 0 ? VQStream_GetObjectCount(stream) == 2 : VQStream_GetObjectCount(stream) <= 2);
  EXPECT_EQ(load(stream), 0);
  EXPECT_EQ(VQStream_GetObjectCount(stream), 2);
  EXPECT_EQ(VQStream_Release(stream), 0);
  return status;
}

}  // namespace

TEST(LoadFailure, EveryAllocationFailingOnceLeavesNothingBehind) {
  const std::vector<char> bytes = SmallStream();
  ASSERT_FALSE(bytes.empty());
  TempFolder folder("tarv-load-failure");
  const std::string path = WriteStreamFile(folder, "small.tarv", bytes);

  const std::vector<CLoadWay> ways = {
      {"Tarv_LoadByBuffer",
       [&](CCounting& counting) {
         return ThroughHandle(counting, [&](Tarv_Handle_s* handle) {
           return Tarv_LoadByBuffer(handle, bytes.data(), static_cast<uint32_t>(bytes.size()));
         });
       }},
      {"Tarv_LoadByFile",
       [&](CCounting& counting) {
         return ThroughHandle(counting, [&](Tarv_Handle_s* handle) { return Tarv_LoadByFile(handle, path.c_str()); });
       }},
      // The same stream loads again after the failure, then goes.
      {"VQStream_LoadByBuffer",
       [&](CCounting& counting) {
         return ThroughStream(counting, [&](VQ::CStream* stream) {
           return VQStream_LoadByBuffer(stream, bytes.data(), static_cast<int>(bytes.size()));
         });
       }},
      {"VQStream_LoadByFile",
       [&](CCounting& counting) {
         return ThroughStream(counting, [&](VQ::CStream* stream) { return VQStream_LoadByFile(stream, path.c_str()); });
       }},
  };

  // The failures log at level 2: nothing is printed meanwhile.
  VQ::gs_ulDebugLevel.store(0);
  for (const CLoadWay& way : ways) {
    SCOPED_TRACE(way.m_pcName);
    {
      CCounting warmUp(0);  // what a first load makes once for good
      ASSERT_EQ(way.m_fnLoad(warmUp), 0);
    }
    long refusals = 0;
    for (long failAt = 1;; ++failAt) {
      int status;
      {
        CCounting counting(failAt);
        status = way.m_fnLoad(counting);
      }
      if (!t_bRefused) {
        EXPECT_EQ(status, 0);
        EXPECT_EQ(gs_iLive.load(), 0);
        break;
      }
      ++refusals;
      EXPECT_TRUE(status == 0 || status == E_TARV_STATUS_STREAM_ERROR || status == E_TARV_STATUS_INVALID_PARAMETER)
          << "allocation " << failAt << ": " << status;
      EXPECT_EQ(gs_iLive.load(), 0) << "blocks left by a load whose allocation " << failAt << " failed";
      if (failAt > 100000) {
        ADD_FAILURE() << "the load never ends its allocations";
        break;
      }
    }
    EXPECT_GT(refusals, 20);
    RecordProperty(std::string(way.m_pcName) + " allocations", static_cast<int>(refusals));
  }
  VQ::gs_ulDebugLevel.store(7);
}
