// The memory, transfer and mapping commands in one process on the real
// driver: their records and dumps, and how their replays answer missing
// handles, unbound or too short host memory, external memory and failing
// driver calls.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "Config.h"
#include "ContextGlobal.h"
#include "JsonLog.h"
#include "MemoryTestSupport.h"
#include "StreamBytes.h"
#include "VQFunctions.h"
#include "cl/CLCommands.h"

namespace {

using namespace memtest;

// A wait list argument with its pointer type spelled out, passed together with a count of 0
// through the templates that deduce their argument types.
const cl_event* const kNone = nullptr;
cl_event NoEvent() { return nullptr; }
cl_event Ev(uint64_t raw) { return Handle<cl_event>(raw); }
template <class T>
T H(uint64_t raw) {
  return Handle<T>(raw);
}

// ---- records and dumps --------------------------------------------------------

// Saves the command alone, loads it back, and answers the loaded copy.
VQ::CPointer<VQ::CObject> RoundTrip(VQ::CObject* command, std::vector<char>* saved) {
  // Writes the command to one stream and reads the bytes into a second, so the result is built
  // from the saved form alone. The bytes are handed back through saved for comparison.
  VQ::CStream out;
  out.Insert(command);
  *saved = SaveBytes(out);
  VQ::CStream in;
  // A failed load gives null, which the caller must test before using the result.
  if (!in.Load(saved->data(), static_cast<int>(saved->size()), 0)) return nullptr;
  return in.GetObjectAt(0);
}

std::string Dump(const VQ::CObject& object) {
  VQ::CJsonLog log;
  object.DumpLog(log);
  return log.GetText().GetText();
}

// A record with the object's identity (the 8 bytes after its class name)
// blanked, and a dump without its "Object" line: what stays equal between an
// object and its reloaded copy.
std::vector<char> WithoutIdentity(std::vector<char> bytes, const std::string& name) {
  // Finds the first place where the class name occurs. If it is missing, or fewer than 8 bytes
  // follow it, the bytes come back unchanged and a later comparison still sees them in full.
  auto at = std::search(bytes.begin(), bytes.end(), name.begin(), name.end());
  if (at != bytes.end() && bytes.end() - at >= static_cast<long>(name.size() + 8))
    std::fill(at + static_cast<long>(name.size()), at + static_cast<long>(name.size() + 8), '\0');
  return bytes;
}
std::string DumpWithoutIdentity(const VQ::CObject& object) {
  std::string text = Dump(object);
  size_t start = text.find("\"Object  \"");
  // The newline itself stays in the text. If there is none, end is npos and the erase runs to the
  // end of the string.
  size_t end = text.find('\n', start);
  return start == std::string::npos ? text : text.erase(start, end - start);
}

// One command to save and reload, with the class name and size expected of it. The name also
// serves WithoutIdentity as the text to search for.
struct RecordCase {
  const char* name;
  std::function<VQ::CCLCommand*()> make;
  int fieldBytes;  // what the class saves after the base part
};

const cl_event kTwo[] = {Ev(0x71), Ev(0x72)};
const size_t kOrigin[3] = {1, 2, 3}, kRegion[3] = {4, 5, 6};
const cl_import_properties_arm kImportProps[] = {CL_IMPORT_TYPE_ARM, CL_IMPORT_TYPE_DMA_BUF_ARM, 0};

template <class C, class... Args>
std::function<VQ::CCLCommand*()> Make(Args... args) {
  // The arguments are captured by value, but a captured pointer still leads to the caller's data.
  // The arrays, the image format and the description must therefore live until make has been
  // called. A further call of make builds a further command.
  return [=] {
    C* command = new C();
    command->Record(args...);
    return command;
  };
}

TEST(MemoryRecords, SaveWhatTheySizeAndLoadBackTheSameBytes) {
  cl_image_format format{CL_RGBA, CL_UNORM_INT8};
  cl_image_desc desc{};
  desc.image_type = CL_MEM_OBJECT_IMAGE2D;
  desc.image_width = 8;
  desc.buffer = H<cl_mem>(0x55);
  // The expected sizes grow by 8 bytes per stored element. A read takes 56 bytes without a wait
  // list and 56 + 2 * 8 = 72 with two events; the copy goes from 92 to 100 with one. The out event
  // takes its room even when null. An import's property list counts its terminator, hence 44 + 8 *
  // 3, and a null list adds nothing.
  const RecordCase cases[] = {
      {"CCLCreateBuffer",
       Make<VQ::CCLCreateBuffer>(H<cl_context>(1), cl_mem_flags{0x21}, size_t{64}, H<void*>(0x10), H<cl_mem>(2)), 40},
      {"CCLCreateImage",
       Make<VQ::CCLCreateImage>(H<cl_context>(1), cl_mem_flags{1}, static_cast<const cl_image_format*>(&format),
                                static_cast<const cl_image_desc*>(&desc), H<void*>(0), H<cl_mem>(3)),
       108},
      {"CCLImportMemory",
       Make<VQ::CCLImportMemory>(H<cl_context>(1), cl_mem_flags{1},
                                 static_cast<const cl_import_properties_arm*>(kImportProps), H<void*>(0x20), size_t{64},
                                 H<cl_mem>(4)),
       44 + 8 * 3},
      {"CCLImportMemory",
       Make<VQ::CCLImportMemory>(H<cl_context>(1), cl_mem_flags{1},
                                 static_cast<const cl_import_properties_arm*>(nullptr), H<void*>(0x20), size_t{64},
                                 H<cl_mem>(4)),
       44},
      {"CCLSVMAlloc",
       Make<VQ::CCLSVMAlloc>(H<cl_context>(1), cl_svm_mem_flags{1}, size_t{4096}, cl_uint{64}, H<void*>(0x1000)), 36},
      {"CCLSVMFree", Make<VQ::CCLSVMFree>(H<cl_context>(1), H<void*>(0x1000)), 16},
      {"CCLEnqueueReadBuffer",
       Make<VQ::CCLEnqueueReadBuffer>(H<cl_command_queue>(5), H<cl_mem>(2), cl_bool{1}, size_t{0}, size_t{8},
                                      H<void*>(0x10), cl_uint{0}, kNone, NoEvent()),
       56},
      {"CCLEnqueueReadBuffer",
       Make<VQ::CCLEnqueueReadBuffer>(H<cl_command_queue>(5), H<cl_mem>(2), cl_bool{1}, size_t{0}, size_t{8},
                                      H<void*>(0x10), cl_uint{2}, static_cast<const cl_event*>(kTwo), Ev(0x73)),
       72},
      {"CCLEnqueueWriteBuffer",
       Make<VQ::CCLEnqueueWriteBuffer>(H<cl_command_queue>(5), H<cl_mem>(2), cl_bool{0}, size_t{0}, size_t{8},
                                       H<const void*>(0x10), cl_uint{2}, static_cast<const cl_event*>(kTwo), Ev(0x73)),
       72},
      {"CCLEnqueueCopyBufferToImage",
       Make<VQ::CCLEnqueueCopyBufferToImage>(H<cl_command_queue>(5), H<cl_mem>(2), H<cl_mem>(3), size_t{0},
                                             static_cast<const size_t*>(kOrigin), static_cast<const size_t*>(kRegion),
                                             cl_uint{0}, kNone, NoEvent()),
       92},
      {"CCLEnqueueCopyBufferToImage",
       Make<VQ::CCLEnqueueCopyBufferToImage>(H<cl_command_queue>(5), H<cl_mem>(2), H<cl_mem>(3), size_t{0},
                                             static_cast<const size_t*>(kOrigin), static_cast<const size_t*>(kRegion),
                                             cl_uint{1}, static_cast<const cl_event*>(kTwo), NoEvent()),
       100},
      {"CCLEnqueueMapBuffer",
       Make<VQ::CCLEnqueueMapBuffer>(H<cl_command_queue>(5), H<cl_mem>(2), cl_bool{1}, cl_map_flags{3}, size_t{0},
                                     size_t{8}, cl_uint{1}, static_cast<const cl_event*>(kTwo), Ev(0x73),
                                     H<void*>(0x900)),
       72},
      {"CCLEnqueueUnmapMemObject",
       Make<VQ::CCLEnqueueUnmapMemObject>(H<cl_command_queue>(5), H<cl_mem>(2), H<void*>(0x900), cl_uint{0}, kNone,
                                          Ev(0x73)),
       36},
      {"CCLEnqueueSVMMap",
       Make<VQ::CCLEnqueueSVMMap>(H<cl_command_queue>(5), cl_bool{1}, cl_map_flags{2}, H<void*>(0x1000), size_t{64},
                                  cl_uint{2}, static_cast<const cl_event*>(kTwo), NoEvent()),
       64},
      {"CCLEnqueueSVMUnmap",
       Make<VQ::CCLEnqueueSVMUnmap>(H<cl_command_queue>(5), H<void*>(0x1000), cl_uint{0}, kNone, NoEvent()), 28},
  };
  for (const RecordCase& c : cases) {
    VQ::CPointer<VQ::CCLCommand> command = c.make();
    EXPECT_STREQ(command->GetRTTIName(), c.name);
    // The qualified call asks the base class for its share of the same object, so the difference
    // is what the derived class adds, independent of the base part's size.
    EXPECT_EQ(command->GetDiskUsed() - command->VQ::CCLCommand::GetDiskUsed(), c.fieldBytes) << c.name;
    std::vector<char> saved;
    VQ::CPointer<VQ::CObject> loaded = RoundTrip(command, &saved);
    ASSERT_NE(loaded.Get(), nullptr) << c.name;
    EXPECT_STREQ(loaded->GetRTTIName(), c.name);
    EXPECT_EQ(loaded->GetDiskUsed(), command->GetDiskUsed()) << c.name;
    std::vector<char> again;
    // Saves the loaded copy once more. A field that was written but not read back would differ
    // here, even if the sizes agreed.
    VQ::CPointer<VQ::CObject> twice = RoundTrip(loaded, &again);
    // The first save and the second come from two different objects, so their identities are
    // blanked before the bytes are compared.
    EXPECT_EQ(WithoutIdentity(again, c.name), WithoutIdentity(saved, c.name)) << c.name;
    EXPECT_EQ(DumpWithoutIdentity(*loaded), DumpWithoutIdentity(*command)) << c.name;
  }
}

// Record alone, without a replay, must make the created handle known to the process-wide map,
// where later recorded commands can find it.
TEST(MemoryRecords, CreationIsEnteredInTheRecordedMemoryMap) {
  cl_mem created = H<cl_mem>(0xabc000);
  VQ::CPointer<VQ::CCLCreateBuffer> buffer = new VQ::CCLCreateBuffer();
  buffer->Record(H<cl_context>(1), 0, 16, nullptr, created);
  // The map is reached through a callback, and UseResMap passes on what the callback returns.
  cl_mem seen =
      VQ::CContextGlobal::GetInstance().UseResMap([&](VQ::CResourceMap& map) { return VQResMap_Get(map, created); });
  EXPECT_EQ(seen, created);
  // The map outlives this test, so the reference entered by Record is taken off again instead of
  // leaving 0xabc000 behind for later tests.
  VQ::CContextGlobal::GetInstance().UseResMap([&](VQ::CResourceMap& map) { map.DecrementReferences(Raw(created)); });
}

TEST(MemoryDumps, KeysAndFormatsAreThoseOfTheFormat) {
  VQ::CPointer<VQ::CCLEnqueueReadBuffer> read = new VQ::CCLEnqueueReadBuffer();
  // The offset is 2^32 + 16, and the dump is expected to show 16: the dump keeps the low 32 bits
  // of this field.
  read->Record(H<cl_command_queue>(5), H<cl_mem>(2), 1, (size_t{1} << 32) + 16, 8, H<void*>(0x10), 2, kTwo, nullptr);
  std::string text = Dump(*read);
  // Keys are padded with blanks inside the quotes, and the padding is part of what is compared. A
  // null event is printed as "(nil)".
  for (const char* expected : {"\"m_bBlockingRead \" : \"true\"", "\"m_offset        \" : \"16\"",
                               "\"m_kEventWaitList\" : ", "\"0x71\"", "\"m_event         \" : \"(nil)\""})
    EXPECT_NE(text.find(expected), std::string::npos) << expected << "\n" << text;

  VQ::CPointer<VQ::CCLEnqueueSVMMap> svmMap = new VQ::CCLEnqueueSVMMap();
  svmMap->Record(H<cl_command_queue>(5), 0, 0x10002, H<void*>(0x1000), 64, 0, nullptr, nullptr);
  text = Dump(*svmMap);
  // The key is spelled m_bBlockinMap in the dump, and the check holds it to that spelling, since
  // readers of the dumps look fields up by their exact text.
  EXPECT_NE(text.find("\"m_bBlockinMap   \" : \"false\""), std::string::npos) << text;
  // Bit 16 is set in these flags to show that they are printed whole, not cut to their low 16
  // bits.
  EXPECT_NE(text.find("\"m_flags         \" : \"0x10002\""), std::string::npos) << text;

  VQ::CPointer<VQ::CCLEnqueueSVMUnmap> svmUnmap = new VQ::CCLEnqueueSVMUnmap();
  svmUnmap->Record(H<cl_command_queue>(5), H<void*>(0x1000), 0, nullptr, nullptr);
  text = Dump(*svmUnmap);
  // This command's keys carry no padding, unlike those of the SVM map above.
  for (const char* expected : {"\"m_cmdQueue\" : \"0x5\"", "\"m_svm_ptr\" : \"0x1000\"", "\"m_event\" : \"(nil)\""})
    EXPECT_NE(text.find(expected), std::string::npos) << expected << "\n" << text;

  VQ::CPointer<VQ::CCLEnqueueCopyBufferToImage> copy = new VQ::CCLEnqueueCopyBufferToImage();
  copy->Record(H<cl_command_queue>(5), H<cl_mem>(2), H<cl_mem>(3), 0, kOrigin, kRegion, 0, nullptr, nullptr);
  text = Dump(*copy);
  // The three sizes of an origin or region are joined by commas into one string instead of being
  // printed as a list.
  EXPECT_NE(text.find("\"m_dst_origin    \" : \"1,2,3\""), std::string::npos) << text;
  EXPECT_NE(text.find("\"m_region        \" : \"4,5,6\""), std::string::npos) << text;

  VQ::CPointer<VQ::CCLSVMAlloc> alloc = new VQ::CCLSVMAlloc();
  alloc->Record(H<cl_context>(1), 0x10001, 4096, 128, H<void*>(0x1000));
  text = Dump(*alloc);
  // Flags are dumped in hexadecimal and the alignment in decimal, so 0x10001 and 128 appear in
  // different forms.
  EXPECT_NE(text.find("\"m_flags    \" : \"0x10001\""), std::string::npos) << text;
  EXPECT_NE(text.find("\"m_alignment\" : \"128\""), std::string::npos) << text;

  VQ::CPointer<VQ::CCLImportMemory> import = new VQ::CCLImportMemory();
  import->Record(H<cl_context>(1), 0x21, kImportProps, H<void*>(0x20), 64, H<cl_mem>(4));
  text = Dump(*import);
  EXPECT_NE(text.find("\"m_flags  \" : \"0x21\""), std::string::npos) << text;
  // The property list is left out of the dump, although the command holds it: the count of 3
  // includes the terminating zero.
  EXPECT_EQ(text.find("m_kProperties"), std::string::npos) << text;
  EXPECT_EQ(import->GetPropertyCount(), 3);
}

TEST(MemoryRecords, DmaBufImportIsFoundBeforeTheTerminatorOnly) {
  const cl_import_properties_arm dma[] = {CL_IMPORT_TYPE_ARM, CL_IMPORT_TYPE_DMA_BUF_ARM, 0};
  // The dma-buf type stands in the second pair here, so a search that looked at the first pair
  // alone would miss it.
  const cl_import_properties_arm later[] = {CL_IMPORT_TYPE_PROTECTED_ARM, 1, CL_IMPORT_TYPE_ARM,
                                            CL_IMPORT_TYPE_DMA_BUF_ARM, 0};
  const cl_import_properties_arm host[] = {CL_IMPORT_TYPE_ARM, 0x40B3, 0};
  // Begins with the terminator, so the type and value behind it must not be read as a pair.
  const cl_import_properties_arm ended[] = {0, CL_IMPORT_TYPE_ARM, CL_IMPORT_TYPE_DMA_BUF_ARM};
  // With -1 in front, the type and the dma-buf value stand at indices 1 and 2. They are
  // neighbours, yet must not be taken for a key and its value.
  const cl_import_properties_arm negative[] = {static_cast<cl_import_properties_arm>(-1), CL_IMPORT_TYPE_ARM,
                                               CL_IMPORT_TYPE_DMA_BUF_ARM, 0};
  EXPECT_TRUE(VQ::CCLImportMemory::IsImportDMA(dma));
  EXPECT_TRUE(VQ::CCLImportMemory::IsImportDMA(later));
  EXPECT_FALSE(VQ::CCLImportMemory::IsImportDMA(host));
  EXPECT_FALSE(VQ::CCLImportMemory::IsImportDMA(ended));
  EXPECT_FALSE(VQ::CCLImportMemory::IsImportDMA(negative));
  EXPECT_FALSE(VQ::CCLImportMemory::IsImportDMA(nullptr));
}

// ---- replays on the real driver -------------------------------------------------

constexpr uint64_t kCtx = 0xc0, kQueue = 0xc1, kBuf = 0xb0, kExternal = 0xe0, kHost = 0x100000;

// Replays commands against the live driver. SetUp enters live objects under recorded handles such
// as kCtx and kBuf, Replay records a command with those handles and runs it, and the tests then
// look at the status, the two maps, the log and the live objects.
class MemoryRuns : public Driver {
 protected:
  void SetUp() override {
    // The live context and queue are static members that outlast a single test. They are merely
    // entered here, and TearDown does not release them.
    VQResMap_Set(m_kContext.m_kResMap, H<cl_context>(kCtx), ms_context, 0);
    VQResMap_Set(m_kContext.m_kResMap, H<cl_command_queue>(kQueue), ms_queue, 0);
    m_buffer = NewBuffer(CL_MEM_READ_WRITE, 256);
    VQResMap_Set(m_kContext.m_kResMap, H<cl_mem>(kBuf), m_buffer, 0);
    m_external = NewBuffer(CL_MEM_READ_WRITE, 256);
    // The last argument, 1 here and 0 for the other entries, marks the buffer as external memory.
    // The live object is an ordinary buffer, so a refusal comes from the replay's own check and
    // not from the driver.
    VQResMap_Set(m_kContext.m_kResMap, H<cl_mem>(kExternal), m_external, 1);
    m_host.assign(4096, 0);
    // Multiplying by 13 makes neighbouring bytes differ, and the pattern repeats after 256 bytes.
    // Offset 16 holds 208 and offset 24 holds 56, so data copied from a wrong offset shows up.
    for (size_t i = 0; i < m_host.size(); ++i) m_host[i] = static_cast<uint8_t>(i * 13);
    // Recorded addresses from 0x100000 up to, but not including, 0x101000 now lead into m_host at
    // the same offset.
    VQBufMap_Set(m_kContext.GetBufMap(), H<void*>(kHost), m_host.data(), m_host.size());
  }
  void TearDown() override {
    // Releases the live events that replays entered. They are recognised by their recorded handle,
    // so a test that records an event must number it from 0x7000 to 0x7fff. Buffers and images
    // made by a replay lie outside that range and are released by the test that made them.
    for (auto& entry : m_kContext.m_kResMap.m_kMap)
      if (entry.first >= 0x7000 && entry.first < 0x8000 && entry.second.m_lLive)
        VQ::clReleaseEvent(Handle<cl_event>(static_cast<uint64_t>(entry.second.m_lLive)));
    VQ::clReleaseMemObject(m_external);
    VQ::clReleaseMemObject(m_buffer);
  }
  // Records the arguments into a new command, runs it on the fixture's context and returns its
  // status. In these tests 0 means done or nothing to do, 20 a missing handle, 21 a host address
  // that is unbound or whose range is too short, and 24 a failed driver call.
  template <class C, class... Args>
  int Replay(Args... args) {
    VQ::CPointer<C> command = new C();
    command->Record(args...);
    return command->Run(VQ_PROGRAM_ANY, &m_kContext);
  }
  cl_event LiveEvent(uint64_t recorded) { return VQResMap_Get(m_kContext.m_kResMap, Ev(recorded)); }
  // Looks for the key itself and not for a live value, so it tells that nothing was entered at
  // all, which a null result from LiveEvent could not.
  bool Entered(uint64_t recorded) { return m_kContext.m_kResMap.m_kMap.count(static_cast<int64_t>(recorded)) != 0; }
  uint8_t* HostAt(size_t offset) { return m_host.data() + offset; }

  // GoogleTest builds a new fixture object for a test, so the entries of one test are gone in the
  // next.
  VQ::CContextLocal m_kContext;
  cl_mem m_buffer = nullptr;
  cl_mem m_external = nullptr;
  // Bound by address in SetUp, so it must not be resized afterwards: a reallocation would leave
  // the buffer map pointing at freed memory.
  std::vector<uint8_t> m_host;
};

TEST_F(MemoryRuns, EveryCommandRefusesARunWithoutContext) {
  // The commands are built but not recorded, so the refusal has to come from the null context and
  // not from their arguments.
  std::vector<VQ::CPointer<VQ::CCLCommand>> commands{new VQ::CCLCreateBuffer(),
                                                     new VQ::CCLCreateImage(),
                                                     new VQ::CCLImportMemory(),
                                                     new VQ::CCLSVMAlloc(),
                                                     new VQ::CCLSVMFree(),
                                                     new VQ::CCLEnqueueReadBuffer(),
                                                     new VQ::CCLEnqueueWriteBuffer(),
                                                     new VQ::CCLEnqueueCopyBufferToImage(),
                                                     new VQ::CCLEnqueueMapBuffer(),
                                                     new VQ::CCLEnqueueUnmapMemObject(),
                                                     new VQ::CCLEnqueueSVMMap(),
                                                     new VQ::CCLEnqueueSVMUnmap()};
  for (auto& command : commands) EXPECT_NE(command->Run(VQ_PROGRAM_ANY, nullptr), 0) << command->GetRTTIName();
}

TEST_F(MemoryRuns, BufferWithBoundHostPointerUsesTheBoundAddressAtTheSameOffset) {
  ASSERT_EQ((Replay<VQ::CCLCreateBuffer>(H<cl_context>(kCtx), cl_mem_flags{CL_MEM_READ_WRITE | CL_MEM_USE_HOST_PTR},
                                         size_t{1024}, H<void*>(kHost + 256), H<cl_mem>(0x1b))),
            0);
  cl_mem live = VQResMap_Get(m_kContext.m_kResMap, H<cl_mem>(0x1b));
  ASSERT_NE(live, nullptr);
  // Asking the driver for the buffer's host pointer shows the address it was really given:
  // recorded offset 256 must arrive as offset 256 of m_host.
  void* host = nullptr;
  EXPECT_EQ(VQ::clGetMemObjectInfo(live, CL_MEM_HOST_PTR, sizeof(host), &host, nullptr), CL_SUCCESS);
  EXPECT_EQ(host, HostAt(256));
  // Its recorded handle 0x1b is outside the event range that TearDown goes through, so the test
  // releases the buffer itself.
  VQ::clReleaseMemObject(live);
}

TEST_F(MemoryRuns, HostExtentsLeavingTheirBoundRangeAreRefusedBeforeTheDriver) {
  LogCapture log;
  // 4096 bytes are bound at kHost: 16 bytes from the end, 17 do not fit.
  EXPECT_EQ((Replay<VQ::CCLCreateBuffer>(H<cl_context>(kCtx), cl_mem_flags{CL_MEM_READ_WRITE | CL_MEM_COPY_HOST_PTR},
                                         size_t{17}, H<void*>(kHost + 4080), H<cl_mem>(0x1c))),
            21);
  EXPECT_FALSE(Entered(0x1c));
  // The device buffer holds 256 bytes and could supply 17, so it is the host side alone that makes
  // this read fail: 4080 + 17 = 4097 passes the bound end by one byte.
  EXPECT_EQ((Replay<VQ::CCLEnqueueReadBuffer>(H<cl_command_queue>(kQueue), H<cl_mem>(kBuf), cl_bool{1}, size_t{0},
                                              size_t{17}, H<void*>(kHost + 4080), cl_uint{0}, kNone, Ev(0x7001))),
            21);
  EXPECT_EQ(
      (Replay<VQ::CCLEnqueueWriteBuffer>(H<cl_command_queue>(kQueue), H<cl_mem>(kBuf), cl_bool{1}, size_t{0},
                                         size_t{17}, H<const void*>(kHost + 4080), cl_uint{0}, kNone, Ev(0x7002))),
      21);
  // A refused transfer must leave no entry for its event, or a later wait would find a handle that
  // no command stands behind.
  EXPECT_FALSE(Entered(0x7001));
  EXPECT_FALSE(Entered(0x7002));
  // The message gives the recorded address, the live address it leads to and the bytes left from
  // there: 4096 - 4080 = 16.
  EXPECT_TRUE(Logged(log, kError,
                     "CCLEnqueueReadBuffer: ptr(" + Pointer(H<void*>(kHost + 4080)) + ", " + Pointer(HostAt(4080)) +
                         ") holds 16 bytes, 17 needed"));
  // Exactly to the end is fine.
  EXPECT_EQ((Replay<VQ::CCLEnqueueWriteBuffer>(H<cl_command_queue>(kQueue), H<cl_mem>(kBuf), cl_bool{1}, size_t{0},
                                               size_t{16}, H<const void*>(kHost + 4080), cl_uint{0}, kNone, NoEvent())),
            0);
  // The write was blocking, so its 16 bytes have arrived when the buffer is read back.
  EXPECT_EQ(ReadAll(m_buffer, 16), std::vector<uint8_t>(HostAt(4080), HostAt(4096)));
}

TEST_F(MemoryRuns, MissingHandlesAndAddressesAnswerInTheirOrder) {
  // Captures the lower levels as well, because the check on a host address of 0 looks for a debug
  // line.
  LogCapture log(kAllLevels);
  // Context first.
  EXPECT_EQ((Replay<VQ::CCLCreateBuffer>(H<cl_context>(0x99), cl_mem_flags{1}, size_t{16}, H<void*>(0), H<cl_mem>(9))),
            20);
  EXPECT_TRUE(Logged(log, kError, "CCLCreateBuffer: context is null"));
  // A read checks its host address first, a write its buffer first.
  EXPECT_EQ((Replay<VQ::CCLEnqueueReadBuffer>(H<cl_command_queue>(kQueue), H<cl_mem>(0x98), cl_bool{1}, size_t{0},
                                              size_t{8}, H<void*>(0x97), cl_uint{0}, kNone, NoEvent())),
            21);
  // Both the buffer 0x98 and the address 0x97 are unknown, so the code returned tells which was
  // tested first. The read gives 21 for the address; the write below, with the same two unknowns,
  // gives 20 for the buffer.
  EXPECT_TRUE(Logged(log, kError, "CCLEnqueueReadBuffer: ptr(0x97, nullptr) is null"));
  EXPECT_EQ((Replay<VQ::CCLEnqueueWriteBuffer>(H<cl_command_queue>(kQueue), H<cl_mem>(0x98), cl_bool{1}, size_t{0},
                                               size_t{8}, H<const void*>(0x97), cl_uint{0}, kNone, NoEvent())),
            20);
  EXPECT_TRUE(Logged(log, kError, "CCLEnqueueWriteBuffer: clMem is null"));
  EXPECT_EQ((Replay<VQ::CCLEnqueueWriteBuffer>(H<cl_command_queue>(0x96), H<cl_mem>(kBuf), cl_bool{1}, size_t{0},
                                               size_t{8}, H<const void*>(kHost), cl_uint{0}, kNone, NoEvent())),
            20);
  // The buffer and the host address are known this time, which leaves the queue as the one thing
  // missing.
  EXPECT_TRUE(Logged(log, kError, "CCLEnqueueWriteBuffer: commandQueue is null"));
  // A recorded host address of 0 is nothing to do, and enters nothing.
  EXPECT_EQ((Replay<VQ::CCLEnqueueReadBuffer>(H<cl_command_queue>(0x96), H<cl_mem>(0x98), cl_bool{1}, size_t{0},
                                              size_t{8}, H<void*>(0), cl_uint{0}, kNone, Ev(0x7003))),
            0);
  // The queue and the buffer of this read are unknown too, yet the status is 0, so the null
  // address must be tested before either of them.
  EXPECT_TRUE(Logged(log, kDebug, "CCLEnqueueReadBuffer: key m_ptr is null but no error."));
  EXPECT_FALSE(Entered(0x7003));
  // Copies: queue, source, destination.
  EXPECT_EQ((Replay<VQ::CCLEnqueueCopyBufferToImage>(H<cl_command_queue>(kQueue), H<cl_mem>(kBuf), H<cl_mem>(0x98),
                                                     size_t{0}, kOrigin, kRegion, cl_uint{0}, kNone, NoEvent())),
            20);
  // The queue and the source are known, so the replay gets as far as the destination.
  EXPECT_TRUE(Logged(log, kError, "CCLEnqueueCopyBufferToImage: dst_image is null"));
  // An unmap of an address in no range: 21 before the driver.
  EXPECT_EQ((Replay<VQ::CCLEnqueueUnmapMemObject>(H<cl_command_queue>(kQueue), H<cl_mem>(kBuf), H<void*>(0x95),
                                                  cl_uint{0}, kNone, NoEvent())),
            21);
  EXPECT_TRUE(Logged(log, kError, "CCLEnqueueUnmapMemObject: ptr(0x95, nullptr) is null"));
}

TEST_F(MemoryRuns, ReadAndWriteReachTheBoundMemoryAtTheirOffset) {
  cl_event written = Ev(0x7010);
  // The write does not block, so its event is what tells a later command when the data has
  // arrived. It copies 256 bytes, starting at offset 16 of m_host, to the start of the buffer.
  ASSERT_EQ((Replay<VQ::CCLEnqueueWriteBuffer>(H<cl_command_queue>(kQueue), H<cl_mem>(kBuf), cl_bool{0}, size_t{0},
                                               size_t{256}, H<const void*>(kHost + 16), cl_uint{0}, kNone, written)),
            0);
  ASSERT_NE(LiveEvent(0x7010), nullptr);
  std::vector<uint8_t> out(64, 0);
  // A second bound range, separate from m_host, so the read cannot pass by finding the source
  // bytes already in place.
  VQBufMap_Set(m_kContext.GetBufMap(), H<void*>(0x200000), out.data(), out.size());
  // The list names the recorded handle 0x7010, which means nothing to the driver. The read has to
  // replace it with the live event that the write entered.
  const cl_event known[] = {written};
  ASSERT_EQ((Replay<VQ::CCLEnqueueReadBuffer>(H<cl_command_queue>(kQueue), H<cl_mem>(kBuf), cl_bool{1}, size_t{8},
                                              size_t{48}, H<void*>(0x200000 + 16), cl_uint{1},
                                              static_cast<const cl_event*>(known), NoEvent())),
            0);
  // Buffer offset 8 holds host byte 16 + 8 = 24, so the 48 bytes read are host bytes 24 to 71.
  // They land at out + 16 and fill it exactly to its end at 64.
  EXPECT_EQ(std::vector<uint8_t>(out.begin() + 16, out.end()), std::vector<uint8_t>(HostAt(24), HostAt(72)));
  // The bytes in front of the destination keep their zeros, which shows that the offset was added
  // to the bound address and not ignored.
  EXPECT_EQ(std::vector<uint8_t>(out.begin(), out.begin() + 16), std::vector<uint8_t>(16, 0));
}

TEST_F(MemoryRuns, TransfersOnExternalMemoryAreSkippedWithACompletedEvent) {
  LogCapture log(kAllLevels);
  // The replay is wrapped in a function so that it runs inside the loop, and its log line and
  // event are checked before the next case starts.
  struct Case {
    const char* warning;
    std::function<int()> run;
    uint64_t event;
  };
  // The order matters for the last two cases: the map enters the range at 0x300000, and the unmap
  // after it has to remove that same range.
  const Case cases[] = {
      {"CCLEnqueueReadBuffer: clEnqueueReadBuffer can't be used with external memory",
       [&] {
         return Replay<VQ::CCLEnqueueReadBuffer>(H<cl_command_queue>(kQueue), H<cl_mem>(kExternal), cl_bool{1},
                                                 size_t{0}, size_t{8}, H<void*>(kHost), cl_uint{0}, kNone, Ev(0x7020));
       },
       0x7020},
      {"CCLEnqueueWriteBuffer: clEnqueueWriteBuffer can't be used with external memory",
       [&] {
         return Replay<VQ::CCLEnqueueWriteBuffer>(H<cl_command_queue>(kQueue), H<cl_mem>(kExternal), cl_bool{1},
                                                  size_t{0}, size_t{8}, H<const void*>(kHost), cl_uint{0}, kNone,
                                                  Ev(0x7021));
       },
       0x7021},
      {"CCLEnqueueCopyBufferToImage: clEnqueueCopyBufferToImage can't be used with external memory",
       [&] {
         // The source is an ordinary buffer here; an external destination is enough for the copy
         // to be skipped.
         return Replay<VQ::CCLEnqueueCopyBufferToImage>(H<cl_command_queue>(kQueue), H<cl_mem>(kBuf),
                                                        H<cl_mem>(kExternal), size_t{0}, kOrigin, kRegion, cl_uint{0},
                                                        kNone, Ev(0x7022));
       },
       0x7022},
      {"CCLEnqueueMapBuffer: clEnqueueMapBuffer can't be used with external memory",
       [&] {
         return Replay<VQ::CCLEnqueueMapBuffer>(H<cl_command_queue>(kQueue), H<cl_mem>(kExternal), cl_bool{1},
                                                cl_map_flags{CL_MAP_READ}, size_t{0}, size_t{64}, cl_uint{0}, kNone,
                                                Ev(0x7023), H<void*>(0x300000));
       },
       0x7023},
      {"CCLEnqueueUnmapMemObject: clEnqueueUnmapMemObject can't be used with external memory",
       [&] {
         return Replay<VQ::CCLEnqueueUnmapMemObject>(H<cl_command_queue>(kQueue), H<cl_mem>(kExternal),
                                                     H<void*>(0x300000), cl_uint{0}, kNone, Ev(0x7024));
       },
       0x7024},
  };
  for (const Case& c : cases) {
    ASSERT_EQ(c.run(), 0) << c.warning;
    EXPECT_TRUE(Logged(log, kWarn, c.warning));
    // Although no transfer took place, the recorded event must have a live one behind it, since
    // later commands may name it in their wait lists.
    cl_event live = LiveEvent(c.event);
    ASSERT_NE(live, nullptr) << c.warning;
    cl_int state = 0;
    EXPECT_EQ(VQ::clGetEventInfo(live, CL_EVENT_COMMAND_EXECUTION_STATUS, sizeof(state), &state, nullptr), CL_SUCCESS);
    EXPECT_EQ(state, CL_COMPLETE);
    EXPECT_EQ(VQ::clWaitForEvents(1, &live), CL_SUCCESS) << "a later wait on the skipped transfer goes through";
    // Holds for the map case alone, the one that also records a mapped address.
    if (c.event == 0x7023) {
      // The mapped range is entered without live memory: no address in it
      // translates, not its start and not beyond.
      const VQ::CBufferMap::_Buffer* range = m_kContext.GetBufMap().GetEntry(0x300000);
      // The entry exists, so the later unmap has something to remove, but its live address is 0.
      ASSERT_NE(range, nullptr);
      EXPECT_EQ(range->m_lLive, 0);
      // Offset 8 is the telling case: adding it to a live address of 0 would give 8, which is not
      // null and would slip past a plain null test.
      for (uint64_t offset : {0, 8})
        EXPECT_EQ(
            (Replay<VQ::CCLEnqueueReadBuffer>(H<cl_command_queue>(kQueue), H<cl_mem>(kBuf), cl_bool{1}, size_t{0},
                                              size_t{1}, H<void*>(0x300000 + offset), cl_uint{0}, kNone, NoEvent())),
            21);
    }
  }
  // The unmap of external memory released the range without looking it up.
  EXPECT_EQ(m_kContext.GetBufMap().GetEntry(0x300000), nullptr);
}

TEST_F(MemoryRuns, MapEntersItsRangeAndUnmapReleasesIt) {
  ASSERT_EQ((Replay<VQ::CCLEnqueueMapBuffer>(H<cl_command_queue>(kQueue), H<cl_mem>(kBuf), cl_bool{1},
                                             cl_map_flags{CL_MAP_READ | CL_MAP_WRITE}, size_t{0}, size_t{256},
                                             cl_uint{0}, kNone, NoEvent(), H<void*>(0x400000))),
            0);
  // The driver chooses where the mapping lies, so the test reads the live start from the buffer
  // map and checks other addresses relative to it.
  void* start = VQBufMap_Get(m_kContext.GetBufMap(), H<void*>(0x400000));
  ASSERT_NE(start, nullptr);
  EXPECT_EQ(VQBufMap_Get(m_kContext.GetBufMap(), H<void*>(0x400000 + 100)), static_cast<uint8_t*>(start) + 100);
  // The four entries are those of SetUp: the context, the queue and the two buffers.
  EXPECT_TRUE(m_kContext.m_kResMap.m_kMap.size() == 4u) << "no event was recorded, none is entered";
  ASSERT_EQ((Replay<VQ::CCLEnqueueUnmapMemObject>(H<cl_command_queue>(kQueue), H<cl_mem>(kBuf), H<void*>(0x400000),
                                                  cl_uint{0}, kNone, NoEvent())),
            0);
  // Looks up an address inside the range, so the whole range must be gone and not just its start.
  EXPECT_EQ(VQBufMap_Get(m_kContext.GetBufMap(), H<void*>(0x400000 + 100)), nullptr);
  // The unmap is merely enqueued; waiting for the queue lets it end before TearDown releases the
  // buffer.
  VQ::clFinish(ms_queue);
}

TEST_F(MemoryRuns, FailingMapQueuesNoJobAndChangesNeitherMap) {
  ClearProfileLog();
  LogCapture log;
  // The flag belongs to a process-wide instance, so it is switched on just around the replay.
  VQ::CConfig::GetInstance().m_bProfileCL = true;
  // Taken before the replay, so the later comparison shows whether any handle was entered,
  // whatever its key.
  size_t handles = m_kContext.m_kResMap.m_kMap.size();
  int status = Replay<VQ::CCLEnqueueMapBuffer>(H<cl_command_queue>(kQueue), H<cl_mem>(kBuf), cl_bool{1},
                                               cl_map_flags{CL_MAP_READ}, size_t{512}, size_t{256}, cl_uint{0}, kNone,
                                               Ev(0x7030), H<void*>(0x500000));
  VQ::CConfig::GetInstance().m_bProfileCL = false;
  EXPECT_EQ(status, 24);
  // The buffer holds 256 bytes and the map starts at 512, so the driver refuses it with -30,
  // CL_INVALID_VALUE. The replay logs that code and returns its own status, 24.
  EXPECT_TRUE(Logged(log, kError, "CCLEnqueueMapBuffer: clEnqueueMapBuffer is fail(-30)"));
  // Profile lines come from a worker, so an empty list proves something only after the worker has
  // had its turn.
  WaitForWorker();
  EXPECT_TRUE(ProfileLines().empty());
  EXPECT_EQ(m_kContext.m_kResMap.m_kMap.size(), handles);
  EXPECT_EQ(m_kContext.GetBufMap().GetEntry(0x500000), nullptr);
}

TEST_F(MemoryRuns, ProfiledMapWithARecordedEventKeepsItAndTimesIt) {
  ClearProfileLog();
  // Event timestamps need a queue created with profiling enabled, so that queue is entered under a
  // handle of its own, kQueue + 1.
  VQResMap_Set(m_kContext.m_kResMap, H<cl_command_queue>(kQueue + 1), ms_profilingQueue, 0);
  VQ::CConfig::GetInstance().m_bProfileCL = true;
  int status = Replay<VQ::CCLEnqueueMapBuffer>(H<cl_command_queue>(kQueue + 1), H<cl_mem>(kBuf), cl_bool{1},
                                               cl_map_flags{CL_MAP_READ}, size_t{0}, size_t{64}, cl_uint{0}, kNone,
                                               Ev(0x7031), H<void*>(0x600000));
  // Switched off before the first ASSERT, which would leave the test early and carry the setting
  // into the tests that follow.
  VQ::CConfig::GetInstance().m_bProfileCL = false;
  ASSERT_EQ(status, 0);
  // Profiling needs an event of its own accord, but here the recorded one must also stay usable.
  // TearDown releases it through its handle 0x7031.
  cl_event live = LiveEvent(0x7031);
  ASSERT_NE(live, nullptr);
  WaitForWorker();
  std::vector<std::string> lines = ProfileLines();
  // Exactly one line: the event serves both the profile and the recorded handle, and the map must
  // not be reported twice.
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_NE(lines[0].find("name=clEnqueueMapBuffer, option=None"), std::string::npos) << lines[0];
  // Removes the map's line, so that anything found after the unmap can come from the unmap alone.
  ClearProfileLog();
  ASSERT_EQ((Replay<VQ::CCLEnqueueUnmapMemObject>(H<cl_command_queue>(kQueue + 1), H<cl_mem>(kBuf), H<void*>(0x600000),
                                                  cl_uint{0}, kNone, NoEvent())),
            0);
  // Both waits are needed before the check: the queue has to finish the unmap, and the worker has
  // to handle any job it might have been given.
  VQ::clFinish(ms_profilingQueue);
  WaitForWorker();
  EXPECT_TRUE(ProfileLines().empty()) << "profiling was off for the unmap";
}

TEST_F(MemoryRuns, SvmAllocationAndFree) {
  LogCapture log(kAllLevels);
  EXPECT_EQ((Replay<VQ::CCLSVMAlloc>(H<cl_context>(kCtx), cl_svm_mem_flags{CL_MEM_READ_WRITE}, size_t{4096}, cl_uint{0},
                                     H<void*>(0))),
            0);
  // The recorded allocation returned null, so there is no address to bind, and the replay reports
  // success with a debug line.
  EXPECT_TRUE(Logged(log, kDebug, "CCLSVMAlloc: key m_ptr is null but no error."));
  // Freeing a pointer never allocated here: 21, before the (unknown) context.
  EXPECT_EQ((Replay<VQ::CCLSVMFree>(H<cl_context>(0x99), H<void*>(0x700000))), 21);
  EXPECT_TRUE(Logged(log, kError, "CCLSVMFree: ptr(0x700000, nullptr) is null"));
  // The context 0x99 is unknown as well; the absence of this message shows that the pointer is
  // tested first.
  EXPECT_EQ(CountLogged(log, "CCLSVMFree: context is null"), 0);
  ASSERT_EQ((Replay<VQ::CCLSVMAlloc>(H<cl_context>(kCtx), cl_svm_mem_flags{CL_MEM_READ_WRITE}, size_t{4096}, cl_uint{0},
                                     H<void*>(0x700000))),
            0);
  void* live = VQBufMap_Get(m_kContext.GetBufMap(), H<void*>(0x700000));
  ASSERT_NE(live, nullptr);
  // An address inside the allocation keeps its offset. The allocation ends at 4096, so the map
  // below, with 4000 bytes from offset 100, would reach 4100 and is refused.
  EXPECT_EQ(VQBufMap_Get(m_kContext.GetBufMap(), H<void*>(0x700000 + 100)), static_cast<uint8_t*>(live) + 100);
  // An SVM map must lie inside the allocation.
  EXPECT_EQ((Replay<VQ::CCLEnqueueSVMMap>(H<cl_command_queue>(kQueue), cl_bool{1}, cl_map_flags{CL_MAP_READ},
                                          H<void*>(0x700000 + 100), size_t{4000}, cl_uint{0}, kNone, NoEvent())),
            21);
  // Frees through an address 100 bytes into the allocation and still succeeds, so the replay finds
  // the range that contains the address instead of requiring its start.
  EXPECT_EQ((Replay<VQ::CCLSVMFree>(H<cl_context>(kCtx), H<void*>(0x700000 + 100))), 0);
  // The lookup that succeeded before the free now gives null, so the range was removed from the
  // map as well.
  EXPECT_EQ(VQBufMap_Get(m_kContext.GetBufMap(), H<void*>(0x700000 + 100)), nullptr);
}

TEST_F(MemoryRuns, CreationsRecordedAsFailedStillCallButEnterNothing) {
  LogCapture log;
  size_t handles = m_kContext.m_kResMap.m_kMap.size();
  EXPECT_EQ((Replay<VQ::CCLCreateBuffer>(H<cl_context>(kCtx), cl_mem_flags{CL_MEM_READ_WRITE}, size_t{0}, H<void*>(0),
                                         H<cl_mem>(0))),
            24);
  // A size of 0 makes the driver answer -61, CL_INVALID_BUFFER_SIZE. That code in the log shows
  // that the driver was called, although the recorded handle was 0.
  EXPECT_TRUE(Logged(log, kError, "CCLCreateBuffer: clCreateBuffer is fail(-61)"));
  // A handle of 0 must not become a key, or later commands with a null handle would find an entry.
  EXPECT_EQ(m_kContext.m_kResMap.m_kMap.size(), handles);
}

TEST_F(MemoryRuns, ImageMadeFromABufferUsesTheLiveBuffer) {
  if (!SupportsImages()) GTEST_SKIP() << "the device has no image support";
  const cl_image_format format{CL_R, CL_UNSIGNED_INT8};
  cl_image_desc desc{};
  desc.image_type = CL_MEM_OBJECT_IMAGE1D_BUFFER;
  // One byte per pixel (CL_R with CL_UNSIGNED_INT8) and 256 pixels take 256 bytes, exactly the
  // size of the buffer.
  desc.image_width = 256;
  // The description holds the recorded handle, which the driver does not know. The replay has to
  // put the live buffer in its place before the call.
  desc.buffer = H<cl_mem>(kBuf);
  ASSERT_EQ((Replay<VQ::CCLCreateImage>(H<cl_context>(kCtx), cl_mem_flags{CL_MEM_READ_WRITE}, &format,
                                        static_cast<const cl_image_desc*>(&desc), H<void*>(0), H<cl_mem>(0x1d))),
            0);
  cl_mem image = VQResMap_Get(m_kContext.m_kResMap, H<cl_mem>(0x1d));
  ASSERT_NE(image, nullptr);
  cl_mem from = nullptr;
  // Asks the driver which buffer the image was made from, so the check does not rest on the
  // replay's own records.
  EXPECT_EQ(VQ::clGetImageInfo(image, CL_IMAGE_BUFFER, sizeof(from), &from, nullptr), CL_SUCCESS);
  EXPECT_EQ(from, m_buffer);
  // Handle 0x1d is outside the range TearDown releases, so the image is released here, ahead of
  // the buffer it was made from.
  VQ::clReleaseMemObject(image);
}

}  // namespace
