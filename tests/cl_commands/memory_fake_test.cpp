// Working memory, memory imports and exact timing lines, on the stand-in
// driver: it imports a memfd by mapping it and handing the mapping to the
// real driver as host memory, so real kernels run on imported memory.
#include <android/trace_capture.h>
#include <gtest/gtest.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "Config.h"
#include "DynamicData.h"
#include "MemoryTestSupport.h"
#include "VQFunctions.h"
#include "cl/CLCommands.h"

namespace {

using namespace memtest;

// Recorded handles are plain numbers used as keys of the resource map; a run looks up the live
// object behind them. Tests that need several memory objects count up from kMem, and TearDown
// releases what it finds from 0xb0 up to but not including 0xc0, so a new memory handle belongs in
// that range and a handle of another kind does not.
constexpr uint64_t kCtx = 0xc0, kQueue = 0xc1, kProfQueue = 0xc2, kMem = 0xb0;
constexpr size_t kBytes = 256;

template <class T>
T H(uint64_t raw) {
  return Handle<T>(raw);
}

// What the stand-in saw in its last import.
struct Import {
  std::vector<cl_import_properties_arm> properties;
  cl_mem_flags flags = 0;
  void* memory = nullptr;
};
// Asks the fake driver for the arguments of its latest import. The terminating zero counts as part
// of the property list, which is why the expected lists in the tests end in 0.
Import LastImport() {
  Import last;
  last.properties.resize(16);
  // The vector is sized to 16 before the call because the fake writes straight into it; the
  // returned count then cuts it to what was filled in.
  int count = Fake<int (*)(cl_import_properties_arm*, int, cl_mem_flags*, void**)>("fake_last_import")(
      last.properties.data(), 16, &last.flags, &last.memory);
  last.properties.resize(static_cast<size_t>(count));
  return last;
}

// Doubles every int of a buffer with a real kernel.
void Double(cl_context context, cl_device_id device, cl_command_queue queue, cl_mem buffer, size_t count) {
  const char* source = "kernel void twice(global int* a) { a[get_global_id(0)] *= 2; }";
  cl_int error = 1;
  cl_program program = VQ::clCreateProgramWithSource(context, 1, &source, nullptr, &error);
  ASSERT_EQ(VQ::clBuildProgram(program, 1, &device, "", nullptr, nullptr), CL_SUCCESS);
  cl_kernel kernel = VQ::clCreateKernel(program, "twice", &error);
  ASSERT_EQ(error, CL_SUCCESS);
  ASSERT_EQ(VQ::clSetKernelArg(kernel, 0, sizeof(buffer), &buffer), CL_SUCCESS);
  ASSERT_EQ(VQ::clEnqueueNDRangeKernel(queue, kernel, 1, nullptr, &count, nullptr, 0, nullptr, nullptr), CL_SUCCESS);
  // The kernel launch is asynchronous; finishing the queue lets the caller read the doubled ints
  // through its own mapping or vector right after the return.
  ASSERT_EQ(VQ::clFinish(queue), CL_SUCCESS);
  VQ::clReleaseKernel(kernel);
  VQ::clReleaseProgram(program);
}

// Fixture for running single commands. A test records a command with the made-up handles, runs it
// against m_kContext, and then reads the outcome from the status, the resource map, the log and
// the fake driver's call counters.
class FakeMemory : public Driver {
 protected:
  void SetUp() override {
    // The last argument is the entry's tag: 0 for ordinary objects, while memory that came from an
    // import is entered with 1.
    VQResMap_Set(m_kContext.m_kResMap, H<cl_context>(kCtx), ms_context, 0);
    VQResMap_Set(m_kContext.m_kResMap, H<cl_command_queue>(kQueue), ms_queue, 0);
    VQResMap_Set(m_kContext.m_kResMap, H<cl_command_queue>(kProfQueue), ms_profilingQueue, 0);
  }
  void TearDown() override {
    // The injected import failure and the chosen timestamps live in the fake driver, not in the
    // fixture, so they would carry over into the next test. Resetting them here also covers a test
    // that left early through an ASSERT.
    Fake<void (*)(cl_int)>("fake_fail_import")(CL_SUCCESS);
    Fake<void (*)()>("fake_use_real_times")();
    // Releases the live memory objects still entered under the kMem range; entries whose live
    // value is 0 have no object. A test that releases such a buffer itself must erase its map
    // entry as well, or it would be released a second time here.
    for (auto& entry : m_kContext.m_kResMap.m_kMap)
      if (entry.first >= static_cast<int64_t>(kMem) && entry.first < 0xc0 && entry.second.m_lLive)
        VQ::clReleaseMemObject(Handle<cl_mem>(static_cast<uint64_t>(entry.second.m_lLive)));
    for (int fd : m_kOpen) close(fd);
  }
  // Callbacks handing out memfds; freed descriptors are noted and closed.
  void UseCallbacks(bool withProtection, bool isProtected, int allocAnswer = 0) {
    VQ::CFunc4Fd& callbacks = m_kContext.m_kFunc4Fd;
    // The user pointer is set to the fixture so that alloc_func can check that it comes back
    // unchanged.
    callbacks.m_pUser = this;
    callbacks.alloc_func = [this, allocAnswer](size_t size, void* user) {
      EXPECT_EQ(user, this);
      m_kAllocSizes.push_back(size);
      return allocAnswer < 0 ? allocAnswer : NewMemfd(size);
    };
    if (withProtection) callbacks.is_protected_func = [isProtected](int, void*) { return isProtected; };
    // Negative descriptors are noted too, which lets a test see that the callback ran after a
    // failed allocation; only real ones are closed.
    callbacks.free_func = [this](int fd, void*) {
      m_kFreed.push_back(fd);
      if (fd >= 0) close(fd);
    };
  }
  // A recordedPtr of 0 records a null host pointer. The result is the command's status: 0 on
  // success, 24 in the tests where the allocation or the import fails.
  int RunBuffer(cl_mem_flags flags, uint64_t recordedPtr, uint64_t recordedMem) {
    VQ::CPointer<VQ::CCLCreateBuffer> command = new VQ::CCLCreateBuffer();
    command->Record(H<cl_context>(kCtx), flags, kBytes, H<void*>(recordedPtr), H<cl_mem>(recordedMem));
    return command->Run(VQ_PROGRAM_ANY, &m_kContext);
  }
  // The meaning of memory follows the import type: for a dma-buf it is the recorded address of the
  // variable holding the descriptor, for a host import the recorded host address. An empty list is
  // recorded as a null property pointer.
  int RunImport(const std::vector<cl_import_properties_arm>& properties, uint64_t memory, size_t size,
                uint64_t recordedMem, cl_mem_flags flags = CL_MEM_READ_WRITE) {
    VQ::CPointer<VQ::CCLImportMemory> command = new VQ::CCLImportMemory();
    command->Record(H<cl_context>(kCtx), flags, properties.empty() ? nullptr : properties.data(), H<void*>(memory),
                    size, H<cl_mem>(recordedMem));
    return command->Run(VQ_PROGRAM_ANY, &m_kContext);
  }
  // Binds a descriptor to the recorded descriptor variable, as a tensor's data command does on replay.
  void BindFd(uint64_t recordedFdVariable, int fd, bool isProtected) {
    VQ::CPointer<VQ::CDynamicData> data = new VQ::CDynamicData();
    data->Record(0, nullptr, 0, H<const int*>(recordedFdVariable));
    // The descriptor has to be set before the run, because the run is what makes it known to the
    // context under the recorded variable.
    data->SetFd(fd, isProtected);
    ASSERT_EQ(data->Run(VQ_PROGRAM_ANY, &m_kContext), 0);
    // Holds on to the data command until the fixture goes, so the binding does not outlive the
    // command that made it.
    m_kBound.push_back(data);
  }
  // A blocking read map of the whole of kMem on the profiling queue, recorded
  // at 0x800000 without an event, and its unmap.
  static VQ::CCLEnqueueMapBuffer* MapOnProfilingQueue() {
    auto* map = new VQ::CCLEnqueueMapBuffer();
    map->Record(H<cl_command_queue>(kProfQueue), H<cl_mem>(kMem), CL_TRUE, CL_MAP_READ, 0, kBytes, 0, nullptr, nullptr,
                H<void*>(0x800000));
    return map;
  }
  static VQ::CCLEnqueueUnmapMemObject* UnmapOnProfilingQueue() {
    auto* unmap = new VQ::CCLEnqueueUnmapMemObject();
    unmap->Record(H<cl_command_queue>(kProfQueue), H<cl_mem>(kMem), H<void*>(0x800000), 0, nullptr, nullptr);
    return unmap;
  }
  // A missing key is reported as a failure and answered with an empty entry, so the caller's next
  // checks can go on without touching the end iterator.
  VQ::CResourceMap::_Data Entry(uint64_t recorded) {
    auto it = m_kContext.m_kResMap.m_kMap.find(static_cast<int64_t>(recorded));
    EXPECT_NE(it, m_kContext.m_kResMap.m_kMap.end()) << recorded;
    return it == m_kContext.m_kResMap.m_kMap.end() ? VQ::CResourceMap::_Data{} : it->second;
  }

  VQ::CContextLocal m_kContext;
  // Sizes asked of alloc_func, in call order.
  std::vector<size_t> m_kAllocSizes;
  // Descriptors handed to free_func, in call order and including negative ones. They are already
  // closed, so the numbers serve for comparison only.
  std::vector<int> m_kFreed;
  // Descriptors a test made itself; TearDown closes them. Those from alloc_func do not belong
  // here, since free_func closes them.
  std::vector<int> m_kOpen;
  std::vector<VQ::CPointer<VQ::CDynamicData>> m_kBound;
};

// ---- working memory -------------------------------------------------------------

TEST_F(FakeMemory, UnboundBufferBecomesWorkingMemoryThatIsImportedAndFreed) {
  UseCallbacks(true, false);
  LogCapture log(kAllLevels);
  const int imports = FakeCalls("clImportMemoryARM");
  ASSERT_EQ(RunBuffer(CL_MEM_READ_WRITE | CL_MEM_COPY_HOST_PTR, 0, kMem), 0);
  EXPECT_EQ(FakeCalls("clImportMemoryARM"), imports + 1);
  Import last = LastImport();
  EXPECT_EQ(last.properties,
            (std::vector<cl_import_properties_arm>{CL_IMPORT_TYPE_ARM, CL_IMPORT_TYPE_DMA_BUF_ARM, 0}));
  // The recorded CL_MEM_COPY_HOST_PTR must not reach the import: there is no host pointer to copy
  // from, and only the access flag is passed on.
  EXPECT_EQ(last.flags, cl_mem_flags{CL_MEM_READ_WRITE});
  EXPECT_EQ(m_kAllocSizes, std::vector<size_t>{kBytes});
  // Closing the descriptor this early does not take the memory away, because the fake driver
  // imports by mapping it and a mapping outlives its descriptor.
  ASSERT_EQ(m_kFreed.size(), 1u) << "the descriptor goes back after the import";
  VQ::CResourceMap::_Data entry = Entry(kMem);
  EXPECT_NE(entry.m_lLive, 0);
  EXPECT_EQ(entry.m_uiTag, 1u);
  // These are beginnings of messages in the order they must appear; other messages may stand
  // between them. The allocated descriptor is known here from m_kFreed, since the same number
  // comes back to free_func.
  const std::string order[] = {"CCLCreateBuffer: ptr((nil), nullptr) is null",
                               "CCLCreateBuffer: WORKING_MEMORY",
                               "CCLCreateBuffer: Fd - alloc_func",
                               "CCLCreateBuffer: Fd - is_protected_func",
                               "CCLCreateBuffer: Fd - clImportMemoryARM",
                               "CCLCreateBuffer: fd(" + std::to_string(m_kFreed[0]),
                               "CCLCreateBuffer: clmem(" + Pointer(H<cl_mem>(kMem)) + ", " +
                                   Pointer(H<cl_mem>(static_cast<uint64_t>(entry.m_lLive))) + "), tag(1)",
                               "CCLCreateBuffer: Fd - free_func"};
  std::vector<std::string> messages = log.Messages();
  // The position only moves forward, so a message that comes too early is not found. After one
  // miss it stays at the end and the remaining expectations fail as well; the first failure is the
  // one to look at.
  size_t at = 0;
  for (const std::string& expected : order) {
    while (at < messages.size() && messages[at].rfind(expected, 0) != 0) ++at;
    EXPECT_LT(at, messages.size()) << "missing or out of order: " << expected;
  }
  EXPECT_EQ(cmdtest::Count(log, "PROTECTED"), 0);
}

TEST_F(FakeMemory, ProtectedWorkingMemoryGetsTheProtectedImportProperty) {
  struct Case {
    bool withProtection, isProtected;
    std::vector<cl_import_properties_arm> properties;
  };
  const Case cases[] = {
      {true, true, {CL_IMPORT_TYPE_ARM, CL_IMPORT_TYPE_DMA_BUF_ARM, CL_IMPORT_TYPE_PROTECTED_ARM, 1, 0}},
      {true, false, {CL_IMPORT_TYPE_ARM, CL_IMPORT_TYPE_DMA_BUF_ARM, 0}},
      // No protection callback: not protected.
      {false, true, {CL_IMPORT_TYPE_ARM, CL_IMPORT_TYPE_DMA_BUF_ARM, 0}},
  };
  uint64_t recorded = kMem;
  for (const Case& c : cases) {
    // Clears the callbacks of the case before. Otherwise the third case, which sets no protection
    // callback, would still run with the one from the second.
    m_kContext.m_kFunc4Fd = VQ::CFunc4Fd();
    UseCallbacks(c.withProtection, c.isProtected);
    LogCapture log(kAllLevels);
    // Each case enters its buffer under a handle of its own, kMem + 1 to kMem + 3, so no entry is
    // overwritten and TearDown releases all three.
    ASSERT_EQ(RunBuffer(CL_MEM_READ_WRITE, 0, ++recorded), 0);
    EXPECT_EQ(LastImport().properties, c.properties);
    // The plain list has 3 values; the protected property and its value 1 go in before the closing
    // 0, which makes 5. The comparison also demands that the message is absent for the lists of 3.
    EXPECT_EQ(Logged(log, kDebug, "CCLCreateBuffer: Fd - [SecureMode] add PROTECTED properties, total size 5"),
              c.properties.size() == 5);
  }
}

TEST_F(FakeMemory, FailedAllocationStillFreesAndEntersNothing) {
  UseCallbacks(true, false, -1);
  LogCapture log;
  const int imports = FakeCalls("clImportMemoryARM");
  // The status is the same 24 as for a failed import, so the log message and the unchanged import
  // count are what tell the two failures apart.
  EXPECT_EQ(RunBuffer(CL_MEM_READ_WRITE, 0, kMem), 24);
  EXPECT_TRUE(Logged(log, kError, "CCLCreateBuffer: alloc fd(-1) is fail"));
  EXPECT_EQ(m_kFreed, std::vector<int>{-1});
  EXPECT_EQ(FakeCalls("clImportMemoryARM"), imports);
  EXPECT_EQ(m_kContext.m_kResMap.m_kMap.count(kMem), 0u);
}

TEST_F(FakeMemory, FailedImportIsReportedAndTheDescriptorStillFreed) {
  UseCallbacks(true, false);
  Fake<void (*)(cl_int)>("fake_fail_import")(CL_INVALID_VALUE);
  LogCapture log;
  EXPECT_EQ(RunBuffer(CL_MEM_READ_WRITE, 0, kMem), 24);
  // CL_INVALID_VALUE is -30; the driver's code shows up only in the log, while the run returns its
  // own status.
  EXPECT_TRUE(Logged(log, kError, "CCLCreateBuffer: clImportMemoryARM is fail(-30)"));
  EXPECT_EQ(m_kFreed.size(), 1u);
  EXPECT_EQ(m_kContext.m_kResMap.m_kMap.count(kMem), 0u);
}

TEST_F(FakeMemory, WithoutBothCallbacksTheBufferHasNoHostMemory) {
  // Only one of the two callbacks is set, which is not enough to turn on working memory. If the
  // command called it anyway, it would get -1 and fail, as in the failed allocation test.
  m_kContext.m_kFunc4Fd.alloc_func = [](size_t, void*) { return -1; };
  const int imports = FakeCalls("clImportMemoryARM");
  ASSERT_EQ(RunBuffer(CL_MEM_READ_WRITE, 0x1234, kMem), 0);
  EXPECT_EQ(FakeCalls("clImportMemoryARM"), imports);
  // Tag 0 marks an ordinary buffer, so later transfers on it are not skipped the way they are for
  // imported memory.
  EXPECT_EQ(Entry(kMem).m_uiTag, 0u);
}

// The caller who sets both callbacks opts every unbound buffer into working
// memory, whose later transfers are skipped.
TEST_F(FakeMemory, TransfersOnWorkingMemoryAreSkipped) {
  UseCallbacks(true, false);
  ASSERT_EQ(RunBuffer(CL_MEM_READ_WRITE, 0, kMem), 0);
  std::vector<uint8_t> host(kBytes, 7);
  // The host range is bound so that the write has a valid source; a missing address is therefore
  // not what keeps it from the driver. The run still returns 0, since a skipped transfer is no
  // error.
  VQBufMap_Set(m_kContext.GetBufMap(), H<void*>(0x100000), host.data(), host.size());
  LogCapture log;
  const int writes = FakeCalls("clEnqueueWriteBuffer");
  VQ::CPointer<VQ::CCLEnqueueWriteBuffer> write = new VQ::CCLEnqueueWriteBuffer();
  write->Record(H<cl_command_queue>(kQueue), H<cl_mem>(kMem), CL_TRUE, 0, kBytes, H<const void*>(0x100000), 0, nullptr,
                nullptr);
  EXPECT_EQ(write->Run(VQ_PROGRAM_ANY, &m_kContext), 0);
  EXPECT_EQ(FakeCalls("clEnqueueWriteBuffer"), writes);
  EXPECT_TRUE(Logged(log, kWarn, "CCLEnqueueWriteBuffer: clEnqueueWriteBuffer can't be used with external memory"));
}

// ---- imports --------------------------------------------------------------------

const std::vector<cl_import_properties_arm> kDmaBuf{CL_IMPORT_TYPE_ARM, CL_IMPORT_TYPE_DMA_BUF_ARM, 0};
// The recorded address of a descriptor variable, not a descriptor. The import looks up what was
// bound to it at run time.
constexpr uint64_t kFdVariable = 0x5000;

TEST_F(FakeMemory, DmaBufImportUsesTheBoundDescriptorAndKernelsRunOnIt) {
  int fd = NewMemfd(kBytes);
  ASSERT_GE(fd, 0);
  m_kOpen.push_back(fd);
  // A second, shared mapping of the same memfd. The test and the imported buffer see the same
  // pages, so the kernel's results can be read here without a transfer.
  void* view = mmap(nullptr, kBytes, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
  ASSERT_NE(view, MAP_FAILED);
  int* values = static_cast<int*>(view);
  // 64 ints of 4 bytes fill the 256 bytes of kBytes.
  for (int i = 0; i < 64; ++i) values[i] = i;
  BindFd(kFdVariable, fd, false);
  LogCapture log(kAllLevels);
  ASSERT_EQ(RunImport(kDmaBuf, kFdVariable, kBytes, kMem), 0);
  EXPECT_EQ(LastImport().properties, kDmaBuf);
  VQ::CResourceMap::_Data entry = Entry(kMem);
  EXPECT_EQ(entry.m_uiTag, 1u);
  cl_mem live = Handle<cl_mem>(static_cast<uint64_t>(entry.m_lLive));
  ASSERT_NE(live, nullptr);
  EXPECT_EQ(cmdtest::Count(log, "CCLImportMemory: fd("), 1);
  // The tag on the descriptor's line is a separate one: it is 0 here although the memory object
  // itself is entered with tag 1.
  EXPECT_EQ(cmdtest::Count(log, ", " + std::to_string(fd) + "), tag(0)"), 1);
  Double(ms_context, ms_device, ms_queue, live, 64);
  for (int i = 0; i < 64; ++i) ASSERT_EQ(values[i], 2 * i) << i;
  munmap(view, kBytes);
}

TEST_F(FakeMemory, ProtectedDescriptorAddsTheProtectedProperty) {
  int fd = NewMemfd(kBytes);
  m_kOpen.push_back(fd);
  // No callbacks are installed in this test; the protection comes from the flag bound together
  // with the descriptor.
  BindFd(kFdVariable, fd, true);
  LogCapture log(kAllLevels);
  ASSERT_EQ(RunImport(kDmaBuf, kFdVariable, kBytes, kMem), 0);
  EXPECT_EQ(LastImport().properties,
            (std::vector<cl_import_properties_arm>{CL_IMPORT_TYPE_ARM, CL_IMPORT_TYPE_DMA_BUF_ARM,
                                                   CL_IMPORT_TYPE_PROTECTED_ARM, 1, 0}));
  EXPECT_TRUE(Logged(log, kDebug, "CCLImportMemory: Fd - [SecureMode] add PROTECTED properties, total size 5"));
}

TEST_F(FakeMemory, UnboundDescriptorEntersExternalMemoryWithoutAnObject) {
  LogCapture log(kAllLevels);
  const int imports = FakeCalls("clImportMemoryARM");
  // Never bound: no entry at all.
  ASSERT_EQ(RunImport(kDmaBuf, kFdVariable, kBytes, kMem), 0);
  // Without a binding both the address and the descriptor are missing, hence (nil) and -1. In the
  // second run the variable is known and only its value is -1, so the count below matches just the
  // common ending and finds one message from each run.
  EXPECT_TRUE(Logged(log, kWarn, "CCLImportMemory: fd((nil), -1) is null"));
  // Bound to -1.
  BindFd(kFdVariable + 8, -1, false);
  ASSERT_EQ(RunImport(kDmaBuf, kFdVariable + 8, kBytes, kMem + 1), 0);
  EXPECT_EQ(cmdtest::Count(log, ", -1) is null"), 2);
  EXPECT_EQ(FakeCalls("clImportMemoryARM"), imports);
  // Both runs succeed and leave an entry with no live object but tag 1, so the handle is known as
  // external memory even though nothing was imported.
  for (uint64_t recorded : {kMem, kMem + 1}) {
    VQ::CResourceMap::_Data entry = Entry(recorded);
    EXPECT_EQ(entry.m_lLive, 0);
    EXPECT_EQ(entry.m_uiTag, 1u);
  }
}

TEST_F(FakeMemory, HostImportTakesItsMemoryFromTheBoundRanges) {
  std::vector<int> host(64);
  for (int i = 0; i < 64; ++i) host[static_cast<size_t>(i)] = 100 + i;
  VQBufMap_Set(m_kContext.GetBufMap(), H<void*>(0x100000), host.data(), kBytes);
  const std::vector<cl_import_properties_arm> hostImport{CL_IMPORT_TYPE_ARM, CL_IMPORT_TYPE_HOST_ARM, 0};
  LogCapture log;
  // 64 bytes into the range: the import gets the bound memory there.
  ASSERT_EQ(RunImport(hostImport, 0x100000 + 64, kBytes - 64, kMem), 0);
  // 64 bytes are 16 ints, so the import must start at host[16].
  EXPECT_EQ(LastImport().memory, static_cast<void*>(host.data() + 16));
  cl_mem live = Handle<cl_mem>(static_cast<uint64_t>(Entry(kMem).m_lLive));
  // The remaining 256 - 64 = 192 bytes hold 48 ints. The first of them goes from 116 to 232, and
  // host[15], just before the import, keeps its 115.
  Double(ms_context, ms_device, ms_queue, live, 48);
  EXPECT_EQ(host[16], 2 * 116);
  EXPECT_EQ(host[15], 115);
  // Counted after the good import, so the check at the end shows that neither refused import got
  // as far as the driver.
  const int imports = FakeCalls("clImportMemoryARM");
  // Longer than the range: refused before the driver.
  EXPECT_EQ(RunImport(hostImport, 0x100000 + 64, kBytes, kMem + 1), 21);
  // A handle-map entry under the recorded address is not host memory.
  int variable = 0;
  VQResMap_Set(m_kContext.m_kResMap, H<int*>(0x900000), &variable, 0);
  // An address in no bound range gives 20 with a null pointer message. The 21 above is for an
  // address that is found but whose range is too short: 64 + 256 = 320 bytes against 256.
  EXPECT_EQ(RunImport(hostImport, 0x900000, 4, kMem + 2), 20);
  EXPECT_TRUE(Logged(log, kError, "CCLImportMemory: ptr is null"));
  EXPECT_EQ(FakeCalls("clImportMemoryARM"), imports);
}

TEST_F(FakeMemory, ImportSummaryAndFailure) {
  std::vector<uint8_t> host(kBytes);
  VQBufMap_Set(m_kContext.GetBufMap(), H<void*>(0x100000), host.data(), kBytes);
  Fake<void (*)(cl_int)>("fake_fail_import")(CL_INVALID_VALUE);
  LogCapture log(kAllLevels);
  // The empty list is recorded as null, which the summary has to show as type (0, 0) and size 0.
  EXPECT_EQ(RunImport({}, 0x100000, kBytes, kMem, 0x21), 24);
  EXPECT_TRUE(Logged(log, kError, "CCLImportMemory: clImportMemoryARM is fail(-30)"));
  EXPECT_EQ(m_kContext.m_kResMap.m_kMap.count(kMem), 0u);
  // The spacing is part of the expected text. The context is shown as recorded and live handle,
  // the memory and the memory object only as recorded, and the summary is written even though the
  // import fails.
  std::string summary = "CCLImportMemory:     \n             \t context         (" + Pointer(H<void*>(kCtx)) + ", " +
                        Pointer(ms_context) +
                        ")     \n             \t flags           (0x21)      \n             \t properties type (0, 0)  "
                        "   \n             \t properties size (0)         \n             \t memory          (0x100000) "
                        "        \n             \t size            (256)        \n             \t clMem           (" +
                        Pointer(H<void*>(kMem)) + ")         \n";
  bool found = false;
  for (const platform_log::Entry& e : log.Entries()) found |= e.text.find(summary) != std::string::npos;
  EXPECT_TRUE(found) << log.Messages().front();
}

// ---- a dma-buf import recorded here, replayed in a fresh process ----------------

class FakeReplay : public ReplayParent {};
class FakeReplayChild : public ReplayChild {};

// The address of this variable is what the recording keeps. It must be the same one for the
// attached tensor and for the import, since that is how a replay connects the two.
int gs_recordedFd = -1;
uint8_t gs_recordedTensor[kBytes];

TEST_F(FakeReplay, DmaBufImportRunsOnTheDescriptorBoundAtReplay) {
  Recording rec;
  gs_recordedFd = NewMemfd(kBytes);
  ASSERT_GE(gs_recordedFd, 0);
  // Ties the descriptor variable to input 0, the input for which the child later sets its own
  // descriptor.
  ASSERT_EQ(VQProgram_AttachInputTensor(rec.Program(), 0, gs_recordedTensor, kBytes, &gs_recordedFd), 0);
  cl_int error = 1;
  cl_mem imported =
      VQ::clImportMemoryARM(ms_context, CL_MEM_READ_WRITE, kDmaBuf.data(), &gs_recordedFd, kBytes, &error);
  ASSERT_EQ(error, CL_SUCCESS);
  rec.Add<VQ::CCLImportMemory>(ms_context, cl_mem_flags{CL_MEM_READ_WRITE}, kDmaBuf.data(),
                               static_cast<void*>(&gs_recordedFd), kBytes, imported);
  std::vector<uint64_t> values = Common();
  // Goes after the values from Common(); the child reads it back at index 3, so the two places
  // must change together.
  values.push_back(Raw(imported));
  // The string names the test the child process runs and has to follow any renaming of that test.
  Exchange(rec, values, "FakeReplayChild.DmaBufImportRunsOnTheDescriptorBoundAtReplay");
  VQ::clReleaseMemObject(imported);
  close(gs_recordedFd);
}

TEST_F(FakeReplayChild, DmaBufImportRunsOnTheDescriptorBoundAtReplay) {
  int fd = NewMemfd(kBytes);
  ASSERT_GE(fd, 0);
  void* view = mmap(nullptr, kBytes, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
  ASSERT_NE(view, MAP_FAILED);
  int* values = static_cast<int*>(view);
  for (int i = 0; i < 64; ++i) values[i] = 3 * i;
  // The new descriptor must be set before the run, because the recorded one belongs to another
  // process.
  ASSERT_EQ(VQProgram_SetInputFd(m_pkProgram, 0, fd, false), 0);
  ASSERT_EQ(Run(), 0);
  uint32_t tag = 0;
  // The handle recorded by the parent serves only as a key here; the lookup gives the object this
  // process imported.
  cl_mem live = VQResMap_Get(m_kContext.m_kResMap, Handle<cl_mem>(m_kValues.at(3)), &tag);
  ASSERT_NE(live, nullptr);
  EXPECT_EQ(tag, 1u);
  Double(ms_context, ms_device, ms_queue, live, 64);
  // The kernel doubled the 3 * i written through the view, which shows that the replayed import
  // uses this process's memfd.
  for (int i = 0; i < 64; ++i) ASSERT_EQ(values[i], 6 * i) << i;
  VQ::clReleaseMemObject(live);
  munmap(view, kBytes);
  close(fd);
}

// ---- timing lines with chosen timestamps ------------------------------------------

TEST_F(FakeMemory, TimedMapsAndUnmapsWriteExactLines) {
  // Nanoseconds chosen so that the line is known in advance: 1234567890 is cut to 1234 ms for
  // queued, and 2002500000 - 2000000000 = 2500000 gives a time of 2.50 ms.
  Fake<void (*)(cl_ulong, cl_ulong, cl_ulong, int)>("fake_set_times")(1234567890ull, 2000000000ull, 2002500000ull, 0);
  cl_mem buffer = NewBuffer(CL_MEM_READ_WRITE, kBytes);
  VQResMap_Set(m_kContext.m_kResMap, H<cl_mem>(kMem), buffer, 0);
  ClearProfileLog();
  VQ::CConfig::GetInstance().m_bProfileCL = true;
  VQ::CPointer<VQ::CCLEnqueueMapBuffer> map = MapOnProfilingQueue();
  VQ::CPointer<VQ::CCLEnqueueUnmapMemObject> unmap = UnmapOnProfilingQueue();
  int mapped = map->Run(VQ_PROGRAM_ANY, &m_kContext);
  int unmapped = unmap->Run(VQ_PROGRAM_ANY, &m_kContext);
  int svm = -1;
  bool fineGrain = SupportsFineGrainSvm();
  void* allocation = nullptr;
  if (fineGrain) {
    allocation = VQ::clSVMAlloc(ms_context, CL_MEM_READ_WRITE | CL_MEM_SVM_FINE_GRAIN_BUFFER, kBytes, 0);
    VQBufMap_Set(m_kContext.GetBufMap(), H<void*>(0x900000), allocation, kBytes);
    VQ::CPointer<VQ::CCLEnqueueSVMMap> svmMap = new VQ::CCLEnqueueSVMMap();
    svmMap->Record(H<cl_command_queue>(kProfQueue), CL_TRUE, CL_MAP_READ, H<void*>(0x900000), kBytes, 0, nullptr,
                   nullptr);
    VQ::CPointer<VQ::CCLEnqueueSVMUnmap> svmUnmap = new VQ::CCLEnqueueSVMUnmap();
    svmUnmap->Record(H<cl_command_queue>(kProfQueue), H<void*>(0x900000), 0, nullptr, nullptr);
    svm = svmMap->Run(VQ_PROGRAM_ANY, &m_kContext) | svmUnmap->Run(VQ_PROGRAM_ANY, &m_kContext);
  }
  // The switch is global to the process. The statuses are kept and asserted only after it is off
  // again, since a failing ASSERT would otherwise leave profiling on for the tests that follow.
  VQ::CConfig::GetInstance().m_bProfileCL = false;
  ASSERT_EQ(mapped, 0);
  ASSERT_EQ(unmapped, 0);
  // The lines are written by a worker once the events are done, so the queue is finished first and
  // the worker waited for before the log is read.
  VQ::clFinish(ms_profilingQueue);
  WaitForWorker();
  std::string head = "queued=1234, time= 2.50, program=" + Pointer(nullptr) + ", kernel=" + Pointer(nullptr);
  std::vector<std::string> expected{head + ", name=clEnqueueMapBuffer, option=None\n",
                                    head + ", name=clEnqueueUnmapMemObject, option=None\n"};
  if (fineGrain) {
    EXPECT_EQ(svm, 0);
    expected.push_back(head + ", name=clEnqueueSVMMap, option=None\n");
    expected.push_back(head + ", name=clEnqueueSVMUnmap, option=None\n");
  }
  EXPECT_EQ(ProfileLines(), expected);
  // No event was recorded: the runs entered none.
  EXPECT_EQ(m_kContext.m_kResMap.m_kMap.size(), 4u);
  ClearProfileLog();
  if (allocation) VQ::clSVMFree(ms_context, allocation);
  VQ::clReleaseMemObject(buffer);
  m_kContext.m_kResMap.m_kMap.erase(static_cast<int64_t>(kMem));
}

// The switch flipped while the driver maps: the run still decides its
// trace section, event and timing job from the value it read at its start.
void FlipProfiling() { VQ::CConfig::GetInstance().m_bProfileCL = !VQ::CConfig::GetInstance().m_bProfileCL; }

TEST_F(FakeMemory, ProfilingSwitchFlippedDuringARunLeavesNothingHalfMade) {
  cl_mem buffer = NewBuffer(CL_MEM_READ_WRITE, kBytes);
  VQResMap_Set(m_kContext.m_kResMap, H<cl_mem>(kMem), buffer, 0);
  Fake<void (*)(void (*)())>("fake_set_map_probe")(&FlipProfiling);
  // Starting on, the probe turns profiling off in the middle of the map; starting off, it turns it
  // on. Both directions must behave as the starting value says.
  for (bool startOn : {true, false}) {
    ClearProfileLog();
    platform_trace::Clear();
    const int retains = FakeCalls("clRetainEvent"), releases = FakeCalls("clReleaseEvent");
    LogCapture log;
    VQ::CConfig::GetInstance().m_bProfileCL = startOn;
    VQ::CPointer<VQ::CCLEnqueueMapBuffer> map = new VQ::CCLEnqueueMapBuffer();
    map->Record(H<cl_command_queue>(kProfQueue), H<cl_mem>(kMem), CL_TRUE, CL_MAP_READ, 0, kBytes, 0, nullptr, nullptr,
                H<void*>(0x800000));
    int status = map->Run(VQ_PROGRAM_ANY, &m_kContext);
    // Put back to off before the assertion, whatever the probe left behind.
    VQ::CConfig::GetInstance().m_bProfileCL = false;
    ASSERT_EQ(status, 0);
    WaitForWorker();
    EXPECT_EQ(ProfileLines().size(), startOn ? 1u : 0u) << startOn;
    const std::vector<std::string> section{"B:CCLEnqueueMapBuffer", "E"};
    EXPECT_EQ(platform_trace::Events(), startOn ? section : std::vector<std::string>());
    EXPECT_EQ(cmdtest::Count(log, "is fail"), 0) << "no job for an event never asked for";
    // The job's reference and the run's own are both given back.
    EXPECT_EQ(FakeCalls("clRetainEvent") - retains, startOn ? 1 : 0);
    // With profiling on there are two references to give back: the one the enqueue returned with
    // the event and the one retained for the timing job.
    EXPECT_EQ(FakeCalls("clReleaseEvent") - releases, startOn ? 2 : 0);
    // Undoes the map so that the next round starts from an unmapped buffer. It runs with profiling
    // off and after the counts were compared, so it does not disturb them.
    VQ::CPointer<VQ::CCLEnqueueUnmapMemObject> unmap = UnmapOnProfilingQueue();
    ASSERT_EQ(unmap->Run(VQ_PROGRAM_ANY, &m_kContext), 0);
  }
  // TearDown does not reset the probe, so it has to be removed here, or maps in later tests would
  // go on flipping the switch.
  Fake<void (*)(void (*)())>("fake_set_map_probe")(nullptr);
  VQ::clFinish(ms_profilingQueue);
  VQ::clReleaseMemObject(buffer);
  m_kContext.m_kResMap.m_kMap.erase(static_cast<int64_t>(kMem));
}

TEST_F(FakeMemory, TracedRunsAreOneSectionNamedAfterTheClass) {
  cl_mem buffer = NewBuffer(CL_MEM_READ_WRITE, kBytes);
  VQResMap_Set(m_kContext.m_kResMap, H<cl_mem>(kMem), buffer, 0);
  platform_trace::Clear();
  VQ::CConfig::GetInstance().m_bProfileCL = true;
  VQ::CPointer<VQ::CCLEnqueueMapBuffer> map = MapOnProfilingQueue();
  VQ::CPointer<VQ::CCLEnqueueUnmapMemObject> unmap = UnmapOnProfilingQueue();
  // The SVM commands are traced also when they fail: 21 for an unbound address.
  VQ::CPointer<VQ::CCLEnqueueSVMMap> svmMap = new VQ::CCLEnqueueSVMMap();
  svmMap->Record(H<cl_command_queue>(kProfQueue), CL_TRUE, CL_MAP_READ, H<void*>(0x900000), kBytes, 0, nullptr,
                 nullptr);
  VQ::CPointer<VQ::CCLEnqueueSVMUnmap> svmUnmap = new VQ::CCLEnqueueSVMUnmap();
  svmUnmap->Record(H<cl_command_queue>(kProfQueue), H<void*>(0x900000), 0, nullptr, nullptr);
  // EXPECT is used while profiling is on, so that a wrong status does not skip the lines that turn
  // it off.
  EXPECT_EQ(map->Run(VQ_PROGRAM_ANY, &m_kContext), 0);
  EXPECT_EQ(unmap->Run(VQ_PROGRAM_ANY, &m_kContext), 0);
  EXPECT_EQ(svmMap->Run(VQ_PROGRAM_ANY, &m_kContext), 21);
  EXPECT_EQ(svmUnmap->Run(VQ_PROGRAM_ANY, &m_kContext), 21);
  VQ::CConfig::GetInstance().m_bProfileCL = false;
  // Not traced: a read.
  std::vector<uint8_t> host(kBytes);
  VQBufMap_Set(m_kContext.GetBufMap(), H<void*>(0x100000), host.data(), kBytes);
  VQ::CConfig::GetInstance().m_bProfileCL = true;
  VQ::CPointer<VQ::CCLEnqueueReadBuffer> read = new VQ::CCLEnqueueReadBuffer();
  read->Record(H<cl_command_queue>(kQueue), H<cl_mem>(kMem), CL_TRUE, 0, kBytes, H<void*>(0x100000), 0, nullptr,
               nullptr);
  EXPECT_EQ(read->Run(VQ_PROGRAM_ANY, &m_kContext), 0);
  VQ::CConfig::GetInstance().m_bProfileCL = false;
  // An end mark carries no name, so a nested section would show as two begin marks in a row. The
  // plain alternation proves one section for each command, and the read adds none.
  EXPECT_EQ(platform_trace::Events(),
            (std::vector<std::string>{"B:CCLEnqueueMapBuffer", "E", "B:CCLEnqueueUnmapMemObject", "E",
                                      "B:CCLEnqueueSVMMap", "E", "B:CCLEnqueueSVMUnmap", "E"}));
  VQ::clFinish(ms_profilingQueue);
  WaitForWorker();
  ClearProfileLog();
  VQ::clReleaseMemObject(buffer);
  m_kContext.m_kResMap.m_kMap.erase(static_cast<int64_t>(kMem));
}

}  // namespace

// ---- replaced events --------------------------------------------------------------

// Every kind of command that enters an event, recorded with events that the
// recording never released, run 200 times in one context: each run's event
// replaces the one the run before entered, which is released, so the
// events the library holds stay as many as after the first run.
TEST_F(FakeMemory, RepeatedRunsReleaseTheEventsTheyReplace) {
  constexpr uint64_t kImage = 0xb1, kHost = 0x700000, kMapped = 0x800000, kSvm = 0x900000;
  cl_mem buffer = NewBuffer(CL_MEM_READ_WRITE, kBytes), doubled = NewBuffer(CL_MEM_READ_WRITE, kBytes);
  cl_kernel kernel = CreateKernel("conv");
  ASSERT_EQ(VQ::clSetKernelArg(kernel, 0, sizeof(cl_mem), &buffer), CL_SUCCESS);
  ASSERT_EQ(VQ::clSetKernelArg(kernel, 1, sizeof(cl_mem), &doubled), CL_SUCCESS);
  VQResMap_Set(m_kContext.m_kResMap, H<cl_mem>(kMem), buffer, 0);
  // The launch's recording asks the driver about its kernel: a real one.
  VQResMap_Set(m_kContext.m_kResMap, kernel, kernel, 0);
  std::vector<uint8_t> host(kBytes, 1);
  VQBufMap_Set(m_kContext.GetBufMap(), H<void*>(kHost), host.data(), kBytes);

  const cl_command_queue queue = H<cl_command_queue>(kQueue);
  const cl_mem mem = H<cl_mem>(kMem);
  // Event handles start at 0xe001, outside the range TearDown releases, so the test has to release
  // these events itself.
  auto event = [](uint64_t n) { return H<cl_event>(0xe000 + n); };
  const size_t global = 4, origin[3] = {0, 0, 0}, region[3] = {4, 4, 1};
  Recording recording;
  recording.Add<VQ::CCLEnqueueWriteBuffer>(queue, mem, CL_TRUE, 0, kBytes, H<const void*>(kHost), 0, nullptr, event(1));
  recording.Add<VQ::CCLEnqueueReadBuffer>(queue, mem, CL_TRUE, 0, kBytes, H<void*>(kHost), 0, nullptr, event(2));
  recording.Add<VQ::CCLEnqueueMapBuffer>(queue, mem, CL_TRUE, CL_MAP_READ, 0, kBytes, 0, nullptr, event(3),
                                         H<void*>(kMapped));
  recording.Add<VQ::CCLEnqueueUnmapMemObject>(queue, mem, H<void*>(kMapped), 0, nullptr, event(4));
  recording.Add<VQ::CCLEnqueueNDRangeKernel>(queue, kernel, 1, nullptr, &global, nullptr, 0, nullptr, event(5));
  recording.Add<VQ::CCLEnqueueMarkerWithWaitList>(queue, 0, nullptr, event(6));
  // Counts the events one run enters: 6 without optional features, 1 more with images and 2 more
  // with fine-grain SVM, so at most 9.
  int entered = 6;
  cl_mem image = nullptr;
  if (SupportsImages()) {
    const cl_image_format format = {CL_RGBA, CL_UNSIGNED_INT8};
    cl_int error = CL_SUCCESS;
    image = VQ::clCreateImage2D(ms_context, CL_MEM_READ_WRITE, &format, 4, 4, 0, nullptr, &error);
    ASSERT_EQ(error, CL_SUCCESS);
    VQResMap_Set(m_kContext.m_kResMap, H<cl_mem>(kImage), image, 0);
    recording.Add<VQ::CCLEnqueueCopyBufferToImage>(queue, mem, H<cl_mem>(kImage), 0, origin, region, 0, nullptr,
                                                   event(++entered));
  }
  void* allocation = nullptr;
  if (SupportsFineGrainSvm()) {
    allocation = VQ::clSVMAlloc(ms_context, CL_MEM_READ_WRITE | CL_MEM_SVM_FINE_GRAIN_BUFFER, kBytes, 0);
    VQBufMap_Set(m_kContext.GetBufMap(), H<void*>(kSvm), allocation, kBytes);
    recording.Add<VQ::CCLEnqueueSVMMap>(queue, CL_TRUE, CL_MAP_READ, H<void*>(kSvm), kBytes, 0, nullptr,
                                        event(++entered));
    recording.Add<VQ::CCLEnqueueSVMUnmap>(queue, H<void*>(kSvm), 0, nullptr, event(++entered));
  }

  auto liveEvents = Fake<int (*)()>("fake_live_events");
  const int before = liveEvents();
  ASSERT_EQ(recording.Program()->Run(VQ_PROGRAM_ANY, &m_kContext), 0);
  EXPECT_EQ(liveEvents(), before + entered);
  // 199 more runs make 200. If replaced events were kept, even the 6 basic commands would have
  // left 1200 live events instead of 6.
  for (int run = 1; run < 200; ++run) ASSERT_EQ(recording.Program()->Run(VQ_PROGRAM_ANY, &m_kContext), 0);
  EXPECT_EQ(liveEvents(), before + entered);

  ASSERT_EQ(VQ::clFinish(ms_queue), CL_SUCCESS);
  for (int n = 1; n <= entered; ++n) {
    // The live event is looked up and released before the entry's reference is dropped, because
    // the lookup depends on that entry.
    VQ::clReleaseEvent(VQResMap_Get(m_kContext.m_kResMap, event(n)));
    VQResMap_DecrementReferences(m_kContext.m_kResMap, event(n));
  }
  // Back at the starting count: the entries held the last references to the events of the final
  // run.
  EXPECT_EQ(liveEvents(), before);
  if (allocation) VQ::clSVMFree(ms_context, allocation);
  VQ::clReleaseKernel(kernel);
  // Only this buffer is released by hand, since it was never entered in the map. The other buffer
  // and the image stand there as 0xb0 and 0xb1 and are left to TearDown.
  VQ::clReleaseMemObject(doubled);
}
