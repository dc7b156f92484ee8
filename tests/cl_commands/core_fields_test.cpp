// The records of the context, queue, reference-count, synchronisation and
// memory-copy commands: every field reads back as saved, the size a command
// reports is the size it writes, and counts from a file are not trusted.
#include <android/trace_capture.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "Arena.h"
#include "Config.h"
#include "JsonLog.h"
#include "Stream.h"
#include "StreamBytes.h"
#include "cl/CLCreateCommandQueue.h"
#include "cl/CLCreateContext.h"
#include "cl/CLEnqueueMarker.h"
#include "cl/CLEnqueueMarkerWithWaitList.h"
#include "cl/CLEnqueueMemoryCopy.h"
#include "cl/CLFinish.h"
#include "cl/CLFlush.h"
#include "cl/CLPrepareMemoryCopy.h"
#include "cl/CLRefCount.h"
#include "cl/CLSetKernelArg.h"
#include "cl/CLWaitForEvents.h"

namespace {

using VQ::CObject;
using VQ::CPointer;
using VQ::CStream;

// Recorded handles: values of another process, never given to a driver.
template <class T>
T H(uintptr_t value) {
  return reinterpret_cast<T>(value);
}

std::vector<char> SaveOne(CObject* object) {
  CStream stream;
  stream.Insert(object);
  return SaveBytes(stream);
}

CPointer<CObject> LoadOne(const std::vector<char>& bytes) {
  CStream stream;
  if (!stream.Load(bytes.data(), static_cast<int>(bytes.size()), 0) || stream.GetObjectCount() != 1) return nullptr;
  return stream.GetObjectAt(0);
}

// Where the field bytes sit in a saved stream; npos when absent.
size_t Find(const std::vector<char>& haystack, const std::vector<char>& needle) {
  auto it = std::search(haystack.begin(), haystack.end(), needle.begin(), needle.end());
  return it == haystack.end() ? std::string::npos : static_cast<size_t>(it - haystack.begin());
}

struct Row {
  const char* name;
  std::function<CObject*()> make;  // a recorded command
  Bytes fields;                    // what its save writes after the frame
};

template <class C, class... Args>
std::function<CObject*()> Recorded(Args... args) {
  return [=]() -> CObject* {
    C* command = new C();
    command->Record(args...);
    return command;
  };
}

cl_uint gs_dst[4] = {4, 40, 400, 4000};
cl_uint gs_src[4] = {8, 80, 800, 8000};
cl_uint gs_dim[4] = {2, 3, 1, 4};
const cl_event gs_events[3] = {H<cl_event>(0xe1), H<cl_event>(0), H<cl_event>(0xe3)};
const cl_device_id gs_devices[2] = {H<cl_device_id>(0xd1), H<cl_device_id>(0xd2)};
const cl_context_properties gs_props[] = {CL_CONTEXT_PLATFORM, 0x9a, 0};
const unsigned char gs_value[12] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12};

std::vector<Row> Rows() {
  std::vector<Row> rows;
#define CL_REFCOUNT(Class, Handle, member, call, step, traced, argument) \
  rows.push_back({#Class, Recorded<VQ::Class>(H<Handle>(0x51)), Bytes().I64(0x51)});
#include "cl/CLRefCount.def"
#undef CL_REFCOUNT
  rows.push_back({"CCLCreateContext empty",
                  Recorded<VQ::CCLCreateContext>(static_cast<const cl_context_properties*>(nullptr), 0u,
                                                 static_cast<const cl_device_id*>(nullptr), H<cl_context>(0xc0)),
                  Bytes().I32(0).I32(0).I64(0xc0)});
  rows.push_back(
      {"CCLCreateContext properties",
       Recorded<VQ::CCLCreateContext>(gs_props, 0u, static_cast<const cl_device_id*>(nullptr), H<cl_context>(0xc0)),
       Bytes().I32(3).I64(CL_CONTEXT_PLATFORM).I64(0x9a).I64(0).I32(0).I64(0xc0)});
  rows.push_back({"CCLCreateCommandQueue",
                  Recorded<VQ::CCLCreateCommandQueue>(H<cl_context>(0xc0), H<cl_device_id>(0xd1),
                                                      cl_command_queue_properties{2}, H<cl_command_queue>(0xa0)),
                  Bytes().I64(0xc0).I64(2).I64(0xd1).I64(0xa0)});
  rows.push_back({"CCLEnqueueMarker", Recorded<VQ::CCLEnqueueMarker>(H<cl_command_queue>(0xa0), H<cl_event>(0xe9)),
                  Bytes().I64(0xa0).I64(0xe9)});
  rows.push_back({"CCLEnqueueMarkerWithWaitList empty",
                  Recorded<VQ::CCLEnqueueMarkerWithWaitList>(H<cl_command_queue>(0xa0), 3u,
                                                             static_cast<const cl_event*>(nullptr), H<cl_event>(0)),
                  Bytes().I64(0xa0).I32(0).I64(0)});
  rows.push_back(
      {"CCLEnqueueMarkerWithWaitList three",
       Recorded<VQ::CCLEnqueueMarkerWithWaitList>(H<cl_command_queue>(0xa0), 3u, gs_events, H<cl_event>(0xe9)),
       Bytes().I64(0xa0).I32(3).I64(0xe1).I64(0).I64(0xe3).I64(0xe9)});
  rows.push_back({"CCLFinish", Recorded<VQ::CCLFinish>(H<cl_command_queue>(0xa0)), Bytes().I64(0xa0)});
  rows.push_back({"CCLFlush", Recorded<VQ::CCLFlush>(H<cl_command_queue>(0xa0)), Bytes().I64(0xa0)});
  rows.push_back({"CCLWaitForEvents empty", Recorded<VQ::CCLWaitForEvents>(0u, static_cast<const cl_event*>(nullptr)),
                  Bytes().I32(0)});
  rows.push_back(
      {"CCLWaitForEvents two", Recorded<VQ::CCLWaitForEvents>(2u, gs_events), Bytes().I32(2).I64(0xe1).I64(0)});
  rows.push_back({"CCLPrepareMemoryCopy empty",
                  Recorded<VQ::CCLPrepareMemoryCopy>(H<cl_context>(0xc0), 0u, static_cast<const cl_device_id*>(nullptr),
                                                     H<cl_kernel>(0x77)),
                  Bytes().I64(0xc0).I32(0).I32(0).I64(0x77)});
  rows.push_back({"CCLPrepareMemoryCopy two",
                  Recorded<VQ::CCLPrepareMemoryCopy>(H<cl_context>(0xc0), 2u, gs_devices, H<cl_kernel>(0x77)),
                  Bytes().I64(0xc0).I32(2).I32(2).I64(0xd1).I64(0xd2).I64(0x77)});
  // Argument values kept inside the command and on the heap.
  for (size_t size : {size_t{4}, size_t{3}, size_t{8}, size_t{12}}) {
    rows.push_back({"CCLSetKernelArg bytes",
                    Recorded<VQ::CCLSetKernelArg>(H<cl_kernel>(0x77), 2u, size, static_cast<const void*>(gs_value)),
                    Bytes().I64(0x77).I32(2).I64(size).I32(static_cast<int32_t>(size)).Raw(gs_value, size).I64(0)});
  }
  rows.push_back({"CCLSetKernelArg local",
                  Recorded<VQ::CCLSetKernelArg>(H<cl_kernel>(0x77), 1u, size_t{256}, static_cast<const void*>(nullptr)),
                  Bytes().I64(0x77).I32(1).I64(256).I32(0).I64(0)});
  Bytes copy;
  copy.I64(0xa0).I64(0x77).I32(1).I64(0x61).I64(0x62).I32(10);
  for (cl_uint v : gs_dst) copy.I32(v);
  for (cl_uint v : gs_src) copy.I32(v);
  for (cl_uint v : gs_dim) copy.I32(v);
  rows.push_back({"CCLEnqueueMemoryCopy",
                  Recorded<VQ::CCLEnqueueMemoryCopy>(H<cl_command_queue>(0xa0), H<cl_kernel>(0x77), 1u, H<cl_mem>(0x61),
                                                     H<cl_mem>(0x62), 10u, gs_dst, gs_src, gs_dim),
                  copy});
  Bytes zeros;
  zeros.I64(0xa0).I64(0x77).I32(0).I64(0x61).I64(0x62).I32(3);
  for (int i = 0; i < 12; ++i) zeros.I32(0);
  rows.push_back({"CCLEnqueueMemoryCopy null arrays",
                  Recorded<VQ::CCLEnqueueMemoryCopy>(H<cl_command_queue>(0xa0), H<cl_kernel>(0x77), 0u, H<cl_mem>(0x61),
                                                     H<cl_mem>(0x62), 3u, static_cast<cl_uint*>(nullptr),
                                                     static_cast<cl_uint*>(nullptr), static_cast<cl_uint*>(nullptr)),
                  zeros});
  return rows;
}

}  // namespace

// Every field reads back as saved: a loaded command saves the same fields,
// they are the expected bytes, and the size it reports for them is
// the number of bytes written.
TEST(CommandRecords, ReadBackAndSizeMatchWhatIsWritten) {
  for (const Row& row : Rows()) {
    SCOPED_TRACE(row.name);
    CPointer<CObject> original = row.make();
    std::vector<char> bytes = SaveOne(original);
    ASSERT_FALSE(bytes.empty());
    size_t at = Find(bytes, row.fields.data);
    ASSERT_NE(at, std::string::npos) << "field bytes not found";
    const VQ::CCommand* command = static_cast<const VQ::CCommand*>(original.Get());
    EXPECT_EQ(original->GetDiskUsed() - command->VQ::CCommand::GetDiskUsed(), static_cast<int>(row.fields.data.size()));
    CPointer<CObject> loaded = LoadOne(bytes);
    ASSERT_NE(loaded.Get(), nullptr);
    EXPECT_STREQ(loaded->GetRTTIName(), original->GetRTTIName());
    // Saved again, only the identity of the object differs: the fields are
    // where they were and are the same bytes to the end.
    std::vector<char> again = SaveOne(loaded);
    ASSERT_EQ(again.size(), bytes.size());
    EXPECT_EQ(Find(again, row.fields.data), at);
    EXPECT_TRUE(std::equal(bytes.begin() + static_cast<long>(at), bytes.end(), again.begin() + static_cast<long>(at)));
    EXPECT_EQ(loaded->GetDiskUsed(), original->GetDiskUsed());
  }
}

// The fields of each class are the last bytes of its record.
TEST(CommandRecords, FieldsEndTheRecord) {
  for (const Row& row : Rows()) {
    SCOPED_TRACE(row.name);
    CPointer<CObject> original = row.make();
    std::vector<char> bytes = SaveOne(original);
    size_t at = Find(bytes, row.fields.data);
    ASSERT_NE(at, std::string::npos);
    // A record cut inside its fields does not load.
    std::vector<char> cut(bytes.begin(), bytes.begin() + static_cast<long>(at + row.fields.data.size() - 1));
    EXPECT_EQ(LoadOne(cut).Get(), nullptr);
  }
}

std::vector<char> ContextWithCount(int32_t count) {
  CPointer<CObject> context =
      Recorded<VQ::CCLCreateContext>(gs_props, 0u, static_cast<const cl_device_id*>(nullptr), H<cl_context>(0xc0))();
  std::vector<char> bytes = SaveOne(context);
  Bytes tail;
  tail.I32(0).I64(0xc0);
  size_t at = Find(bytes, tail.data);
  std::memcpy(&bytes[at], &count, 4);
  return bytes;
}

// The device count of a context record is checked against the bytes left:
// each device needs at least a name with its handle and a name with its
// version.
TEST(CommandRecords, ContextDeviceCountFromTheFileIsBounded) {
  EXPECT_NE(LoadOne(ContextWithCount(0)).Get(), nullptr);
  EXPECT_EQ(LoadOne(ContextWithCount(-1)).Get(), nullptr);
  EXPECT_EQ(LoadOne(ContextWithCount(1)).Get(), nullptr);
  EXPECT_EQ(LoadOne(ContextWithCount(0x7fffffff)).Get(), nullptr);
}

TEST(CommandRecords, ListCountsFromTheFileAreBounded) {
  CPointer<CObject> wait = Recorded<VQ::CCLWaitForEvents>(2u, gs_events)();
  std::vector<char> bytes = SaveOne(wait);
  size_t at = Find(bytes, Bytes().I32(2).I64(0xe1).data);
  for (int32_t count : {-1, 3, 0x10000000}) {
    std::vector<char> patched = bytes;
    std::memcpy(&patched[at], &count, 4);
    EXPECT_EQ(LoadOne(patched).Get(), nullptr) << count;
  }
}

// An argument record holds its value either as bytes or as a memory
// handle; one holding both does not load.
TEST(CommandRecords, ArgumentWithBytesAndMemoryDoesNotLoad) {
  CPointer<CObject> argument =
      Recorded<VQ::CCLSetKernelArg>(H<cl_kernel>(0x77), 2u, size_t{4}, static_cast<const void*>(gs_value))();
  std::vector<char> bytes = SaveOne(argument);
  ASSERT_NE(LoadOne(bytes).Get(), nullptr);
  const uint64_t memory = 0x61;
  std::memcpy(&bytes[bytes.size() - 8], &memory, 8);
  EXPECT_EQ(LoadOne(bytes).Get(), nullptr);
}

// The count of an argument's value bytes comes from the file: one that is
// negative or runs into the memory handle or past the end does not load.
TEST(CommandRecords, ArgumentValueCountFromTheFileIsBounded) {
  CPointer<CObject> argument =
      Recorded<VQ::CCLSetKernelArg>(H<cl_kernel>(0x77), 2u, size_t{4}, static_cast<const void*>(gs_value))();
  std::vector<char> bytes = SaveOne(argument);
  size_t at = Find(bytes, Bytes().I32(4).Raw(gs_value, 4).I64(0).data);
  ASSERT_NE(at, std::string::npos);
  for (int32_t count : {-1, 5, 12, 0x7fffffff}) {
    std::vector<char> patched = bytes;
    std::memcpy(&patched[at], &count, 4);
    EXPECT_EQ(LoadOne(patched).Get(), nullptr) << count;
  }
}

// Commands made on a thread outlive it and are released on another; the
// memory they came from goes back once the last of them is released (the
// room left in the thread's last chunk waits in the pool for other threads
// until the pool lets go of it).
TEST(CommandArena, CommandsOutliveTheirThreadAndAreReleasedOnAnother) {
  VQ::ArenaReleasePooled();
  const size_t held = VQ::ArenaBytesHeld();
  std::vector<CPointer<CObject>> commands;
  std::thread maker([&commands] {
    for (uintptr_t i = 1; i <= 20000; ++i) commands.push_back(Recorded<VQ::CCLFlush>(H<cl_command_queue>(i))());
  });
  maker.join();
  ASSERT_EQ(commands.size(), 20000u);
  std::vector<char> last = SaveOne(commands.back());
  EXPECT_EQ(Find(last, Bytes().I64(20000).data), last.size() - 8);
  commands.clear();
  EXPECT_EQ(VQ::ArenaBytesHeld(), held + VQ::kArenaChunkBytes);
  VQ::ArenaReleasePooled();
  EXPECT_EQ(VQ::ArenaBytesHeld(), held);
}

std::string Dump(CObject* object) {
  VQ::CJsonLog log;
  object->DumpLog(log);
  return log.GetText().GetText();
}

TEST(CommandRecords, DumpKeysAndFormats) {
  CPointer<CObject> queue = Recorded<VQ::CCLCreateCommandQueue>(
      H<cl_context>(0xc0), H<cl_device_id>(0xd1), cl_command_queue_properties{2}, H<cl_command_queue>(0xa0))();
  std::string text = Dump(queue);
  size_t context = text.find("\"m_context   \" : \"0xc0\"");
  size_t cmdQueue = text.find("\"m_cmdQueue  \" : \"0xa0\"");
  size_t properties = text.find("\"m_properties\" : \"0x2\"");
  EXPECT_NE(context, std::string::npos) << text;
  EXPECT_LT(context, cmdQueue) << text;
  EXPECT_LT(cmdQueue, properties) << text;
  EXPECT_NE(properties, std::string::npos) << text;
  EXPECT_EQ(text.find("m_device"), std::string::npos) << text;

  CPointer<CObject> copy =
      Recorded<VQ::CCLEnqueueMemoryCopy>(H<cl_command_queue>(0xa0), H<cl_kernel>(0x77), 1u, H<cl_mem>(0x61),
                                         H<cl_mem>(0x62), 10u, gs_dst, gs_src, gs_dim)();
  text = Dump(copy);
  EXPECT_NE(text.find("\"m_bBlocking \" : \"true\""), std::string::npos) << text;
  EXPECT_NE(text.find("\"m_copyLength\" : \"10\""), std::string::npos) << text;
  EXPECT_NE(text.find("\"m_dimension \" : \n[\n\"2\",\n\"3\",\n\"1\",\n\"4\"\n]"), std::string::npos) << text;

  CPointer<CObject> marker =
      Recorded<VQ::CCLEnqueueMarkerWithWaitList>(H<cl_command_queue>(0xa0), 3u, gs_events, H<cl_event>(0xe9))();
  text = Dump(marker);
  EXPECT_NE(text.find("\"DiskUsed\""), std::string::npos) << text;
  EXPECT_NE(text.find("\"m_kEventWaitList\" : \n[\n\"0xe1\",\n\"(nil)\",\n\"0xe3\"\n]"), std::string::npos) << text;
  EXPECT_NE(text.find("\"m_event         \" : \"0xe9\""), std::string::npos) << text;
}

TEST(CommandRecords, PropertyListStopsAtTheFirstKeyThatIsNotPositive) {
  VQ::CCLCreateContext context;
  EXPECT_EQ(context.GetPropertyCount(nullptr), 0);
  const cl_context_properties one[] = {CL_CONTEXT_PLATFORM, 5, 0};
  EXPECT_EQ(context.GetPropertyCount(one), 3);
  const cl_context_properties negative[] = {CL_CONTEXT_PLATFORM, 5, -1, 7, 0};
  EXPECT_EQ(context.GetPropertyCount(negative), 3);
}

TEST(CommandRecords, PlatformValueIsReplacedOnlyAtKeyPositions) {
  VQ::CCLCreateContext context;
  // The platform key appears once as a value (position 1) and once as a key.
  const cl_context_properties props[] = {0x1085, CL_CONTEXT_PLATFORM, CL_CONTEXT_PLATFORM, 0x9a, 0};
  context.Record(props, 0, nullptr, nullptr);
  cl_platform_id platform = H<cl_platform_id>(0x1234);
  context.ReplacePropertyContext(platform);
  std::vector<cl_context_properties> expected = {0x1085, CL_CONTEXT_PLATFORM, CL_CONTEXT_PLATFORM, 0x1234, 0};
  EXPECT_EQ(context.GetProperties(), expected);
}

// A context record whose version half names one device twice: a save writes
// one version for each device it lists, an empty one where none was read,
// so its single count describes both halves again.
TEST(CommandRecords, ContextWritesOneVersionPerDevice) {
  std::vector<char> bytes = ContextWithCount(0);
  Bytes tail;
  tail.I32(0).I64(0xc0);
  size_t at = Find(bytes, tail.data);
  Bytes devices;
  devices.I32(2).Str("alpha").I64(0xd1).Str("beta").I64(0xd2);
  devices.Str("alpha").Str("OpenCL 1.2").Str("alpha").Str("OpenCL 3.0").I64(0xc0);
  bytes.resize(at);
  bytes.insert(bytes.end(), devices.data.begin(), devices.data.end());
  CPointer<CObject> loaded = LoadOne(bytes);
  ASSERT_NE(loaded.Get(), nullptr);
  auto* context = VQ::ObjectCast<VQ::CCLCreateContext>(loaded.Get());
  EXPECT_EQ(context->GetDeviceIds().size(), 2u);
  EXPECT_EQ(context->GetDeviceVersion(), (std::map<std::string, std::string>{{"alpha", "OpenCL 3.0"}}));

  // Dumped: the context, then each map as name and value in name order.
  std::string text = Dump(loaded);
  size_t contextKey = text.find("\"m_context\" : \"0xc0\"");
  size_t ids = text.find("\"m_deviceIds\" : \n[\n\"alpha\",\n\"0xd1\",\n\"beta\",\n\"0xd2\"\n]");
  size_t versions = text.find("\"m_deviceVersions\" : \n[\n\"alpha\",\n\"OpenCL 3.0\"\n]");
  EXPECT_NE(contextKey, std::string::npos) << text;
  EXPECT_NE(ids, std::string::npos) << text;
  EXPECT_NE(versions, std::string::npos) << text;
  EXPECT_LT(contextKey, ids);
  EXPECT_LT(ids, versions);
  EXPECT_EQ(text.find("m_kProperties"), std::string::npos) << text;

  std::vector<char> saved = SaveOne(loaded);
  Bytes expected;
  expected.I32(2).Str("alpha").I64(0xd1).Str("beta").I64(0xd2);
  expected.Str("alpha").Str("OpenCL 3.0").Str("beta").Str("").I64(0xc0);
  EXPECT_NE(Find(saved, expected.data), std::string::npos);
  const auto* command = static_cast<const VQ::CCommand*>(loaded.Get());
  EXPECT_EQ(loaded->GetDiskUsed() - command->VQ::CCommand::GetDiskUsed(),
            static_cast<int>(4 + 24 + expected.data.size()));
  CPointer<CObject> again = LoadOne(saved);
  ASSERT_NE(again.Get(), nullptr);
  EXPECT_EQ(VQ::ObjectCast<VQ::CCLCreateContext>(again.Get())->GetDeviceVersion().size(), 2u);
}

// With profiling on, the flush, wait and the memory-object and event
// releases run inside a trace section named after the class; the others
// open none. A run refused for want of a replay context still closes it.
TEST(CommandTraces, TracedClassesOpenOneSectionPerRun) {
  std::vector<std::pair<CPointer<CObject>, bool>> commands;
  commands.reserve(32);  // GCC 12 misreads the first growth of an empty list (-Warray-bounds)
#define CL_REFCOUNT(Class, Handle, member, call, step, traced, argument) commands.emplace_back(new VQ::Class(), traced);
#include "cl/CLRefCount.def"
#undef CL_REFCOUNT
  commands.emplace_back(new VQ::CCLFlush(), true);
  commands.emplace_back(new VQ::CCLWaitForEvents(), true);
  commands.emplace_back(new VQ::CCLFinish(), false);
  commands.emplace_back(new VQ::CCLEnqueueMarker(), false);
  commands.emplace_back(new VQ::CCLEnqueueMarkerWithWaitList(), false);
  commands.emplace_back(new VQ::CCLCreateContext(), false);
  commands.emplace_back(new VQ::CCLCreateCommandQueue(), false);
  commands.emplace_back(new VQ::CCLPrepareMemoryCopy(), false);
  commands.emplace_back(new VQ::CCLEnqueueMemoryCopy(), false);
  VQ::CConfig::GetInstance().m_bProfileCL = true;
  for (auto& [object, traced] : commands) {
    SCOPED_TRACE(object->GetRTTIName());
    platform_trace::Clear();
    EXPECT_EQ(static_cast<VQ::CCommand*>(object.Get())->Run(), E_TARV_STATUS_INVALID_PARAMETER);
    std::vector<std::string> expected;
    if (traced) expected = {std::string("B:") + object->GetRTTIName(), "E"};
    EXPECT_EQ(platform_trace::Events(), expected);
  }
  VQ::CConfig::GetInstance().m_bProfileCL = false;
}
