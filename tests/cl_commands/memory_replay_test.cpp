// Memory objects, transfers, mappings and SVM on the real driver: recorded
// in this process, replayed in a fresh one with new host memory bound, where
// the recorded handles and addresses really are foreign.
#include <gtest/gtest.h>

#include <cstring>
#include <numeric>
#include <string>
#include <vector>

#include "Config.h"
#include "MemoryTestSupport.h"
#include "Status.h"
#include "VQFunctions.h"
#include "cl/CLCommands.h"

namespace {

using namespace memtest;

// A 16x16 image with one byte per pixel also holds exactly 256 bytes, so the image test below can
// compare its pixels with the whole input.
constexpr size_t kBytes = 256;
// Passed together with kOnce to VQProgram_AttachMemoryCopy for copies of one unbroken run of
// bytes, which the child tests check as a plain slice.
const size_t kFlat[4] = {0, 0, 0, 0};
const size_t kOnce[4] = {1, 1, 1, 1};

// The recording half. Each test makes real driver calls, adds a matching command holding the
// returned handles to a Recording, and passes that on with a list of raw values. The
// MemoryReplayChild test of the same name replays it and reads the values by index, so their order
// is a contract between the two: Common() fills 0 to 2 and a test's own values start at 3.
class MemoryReplay : public ReplayParent {
 protected:
  // Puts the child fixture's name in front, giving for example
  // "MemoryReplayChild.ImageTakesABufferCopy". The string must match an existing child test, so
  // rename both halves together.
  void Exchange(const Recording& recording, const std::vector<uint64_t>& values, const char* child) {
    ReplayParent::Exchange(recording, values, std::string("MemoryReplayChild.") + child);
  }
};
class MemoryReplayChild : public ReplayChild {};

// Byte i is seed + 7 * i modulo 256: with seed 3, byte 16 is 115 and byte 40 is 283 - 256 = 27.
// Since 7 is odd, 256 bytes in a row are all different, so a slice taken at a wrong offset cannot
// compare equal.
std::vector<uint8_t> Pattern(size_t n, uint8_t seed) {
  std::vector<uint8_t> bytes(n);
  for (size_t i = 0; i < n; ++i) bytes[i] = static_cast<uint8_t>(seed + 7 * i);
  return bytes;
}

// Copies bytes from up to from + n without a bounds check, so the caller keeps from + n within the
// vector.
std::vector<uint8_t> Slice(const std::vector<uint8_t>& bytes, size_t from, size_t n) {
  return std::vector<uint8_t>(bytes.begin() + static_cast<long>(from), bytes.begin() + static_cast<long>(from + n));
}

// Recorded memory the tests bind anew on replay, kept apart from anything
// the recording process maps so the recorded ranges cannot collide.
std::vector<uint8_t> gs_recordedIn(kBytes), gs_recordedOut(kBytes);

// ---- buffers: host pointers, writes and reads ------------------------------

TEST_F(MemoryReplay, BuffersMoveTheBoundBytes) {
  Recording rec;
  uint8_t* in = gs_recordedIn.data();
  uint8_t* out = gs_recordedOut.data();
  // The attached ranges are what the child rebinds by index 0. Every host pointer recorded below
  // lies inside one of them.
  VQProgram_AttachInputTensor(rec.Program(), 0, in, kBytes, nullptr);
  VQProgram_AttachOutputTensor(rec.Program(), 0, out, kBytes, nullptr);
  cl_mem plain = NewBuffer(CL_MEM_READ_WRITE, kBytes);
  // The last argument is the handle the driver returned here. The child finds its own buffer under
  // that value.
  rec.Add<VQ::CCLCreateBuffer>(ms_context, CL_MEM_READ_WRITE, kBytes, nullptr, plain);
  // Made from the input 64 bytes in: replayed from the bound memory there.
  cl_mem copied = NewBuffer(CL_MEM_READ_WRITE | CL_MEM_COPY_HOST_PTR, 128, in + 64);
  rec.Add<VQ::CCLCreateBuffer>(ms_context, CL_MEM_READ_WRITE | CL_MEM_COPY_HOST_PTR, size_t{128}, in + 64, copied);
  cl_event written = nullptr;
  // The write does not block, so it hands out an event for the next read to wait on. Its source is
  // a global vector and outlives the call.
  ASSERT_EQ(VQ::clEnqueueWriteBuffer(ms_queue, plain, CL_FALSE, 0, kBytes, in, 0, nullptr, &written), CL_SUCCESS);
  rec.Add<VQ::CCLEnqueueWriteBuffer>(ms_queue, plain, cl_bool{CL_FALSE}, size_t{0}, kBytes,
                                     static_cast<const void*>(in), cl_uint{0}, static_cast<const cl_event*>(nullptr),
                                     written);
  // Reads bytes 16 to 143 of the buffer into the first half of the output. The nonzero offset
  // shows up in the child if it is lost.
  ASSERT_EQ(VQ::clEnqueueReadBuffer(ms_queue, plain, CL_TRUE, 16, 128, out, 1, &written, nullptr), CL_SUCCESS);
  rec.Add<VQ::CCLEnqueueReadBuffer>(ms_queue, plain, cl_bool{CL_TRUE}, size_t{16}, size_t{128}, static_cast<void*>(out),
                                    cl_uint{1}, static_cast<const cl_event*>(&written), static_cast<cl_event>(nullptr));
  // Fills the second half, output bytes 128 to 255, so the two reads never overlap and each can be
  // checked alone.
  ASSERT_EQ(VQ::clEnqueueReadBuffer(ms_queue, copied, CL_TRUE, 0, 128, out + 128, 0, nullptr, nullptr), CL_SUCCESS);
  rec.Add<VQ::CCLEnqueueReadBuffer>(ms_queue, copied, cl_bool{CL_TRUE}, size_t{0}, size_t{128},
                                    static_cast<void*>(out + 128), cl_uint{0}, static_cast<const cl_event*>(nullptr),
                                    static_cast<cl_event>(nullptr));
  std::vector<uint64_t> values = Common();
  // These become values 3, 4 and 5 in the child.
  values.insert(values.end(), {Raw(plain), Raw(copied), Raw(written)});
  Exchange(rec, values, "BuffersMoveTheBoundBytes");
  VQ::clReleaseEvent(written);
  VQ::clReleaseMemObject(copied);
  VQ::clReleaseMemObject(plain);
}

TEST_F(MemoryReplayChild, BuffersMoveTheBoundBytes) {
  // The recording process leaves its input all zero, so pattern bytes in the output can only have
  // come from the vector bound here.
  std::vector<uint8_t> in = Pattern(kBytes, 3), out(kBytes, 0);
  ASSERT_EQ(VQProgram_SetInputHostPtr(m_pkProgram, 0, in.data()), 0);
  ASSERT_EQ(VQProgram_SetOutputHostPtr(m_pkProgram, 0, out.data()), 0);
  ASSERT_EQ(Run(), 0);
  // Output byte 0 must be input byte 16, which is 3 + 7 * 16 = 115.
  EXPECT_EQ(Slice(out, 0, 128), Slice(in, 16, 128));
  EXPECT_EQ(Slice(out, 128, 128), Slice(in, 64, 128));
  // The buffers and the write's event are live objects of this process.
  cl_mem plain = Live<cl_mem>(3);
  ASSERT_NE(plain, nullptr);
  // A live handle unlike the recorded one shows that the replay made its own buffer and entered it
  // under the recorded value.
  EXPECT_NE(Raw(plain), m_kValues[3]);
  // The write covered all 256 bytes, so the whole buffer must equal the input, beyond the 128
  // bytes the replayed read returned.
  EXPECT_EQ(ReadAll(plain, kBytes), in);
  cl_event written = Live<cl_event>(5);
  ASSERT_NE(written, nullptr);
  EXPECT_EQ(VQ::clWaitForEvents(1, &written), CL_SUCCESS);
  VQ::clReleaseEvent(written);
  VQ::clReleaseMemObject(Live<cl_mem>(4));
  VQ::clReleaseMemObject(plain);
}

// ---- mapping: the mapped range stands for the recorded addresses ------------

TEST_F(MemoryReplay, MappedRangeServesHostCopiesUntilUnmapped) {
  Recording rec;
  uint8_t* in = gs_recordedIn.data();
  uint8_t* out = gs_recordedOut.data();
  VQProgram_AttachInputTensor(rec.Program(), 0, in, kBytes, nullptr);
  VQProgram_AttachOutputTensor(rec.Program(), 0, out, kBytes, nullptr);
  // The buffer starts as a copy of the input, so whatever the mapping shows can be traced back to
  // input bytes.
  cl_mem buffer = NewBuffer(CL_MEM_READ_WRITE | CL_MEM_COPY_HOST_PTR, kBytes, in);
  rec.Add<VQ::CCLCreateBuffer>(ms_context, CL_MEM_READ_WRITE | CL_MEM_COPY_HOST_PTR, kBytes, static_cast<void*>(in),
                               buffer);
  // Starts at 1, which is not CL_SUCCESS, so the check below passes only if the driver really
  // wrote its answer.
  cl_int error = 1;
  // The map blocks, so the range can be read as soon as the call returns. The returned address is
  // recorded as the command's result.
  void* mapped = VQ::clEnqueueMapBuffer(ms_queue, buffer, CL_TRUE, CL_MAP_READ | CL_MAP_WRITE, 0, kBytes, 0, nullptr,
                                        nullptr, &error);
  ASSERT_EQ(error, CL_SUCCESS);
  rec.Add<VQ::CCLEnqueueMapBuffer>(ms_queue, buffer, cl_bool{CL_TRUE}, cl_map_flags{CL_MAP_READ | CL_MAP_WRITE},
                                   size_t{0}, kBytes, cl_uint{0}, static_cast<const cl_event*>(nullptr),
                                   static_cast<cl_event>(nullptr), mapped);
  // A host copy out of the mapping, 32 bytes in.
  VQProgram_AttachMemoryCopy(rec.Program(), out, static_cast<uint8_t*>(mapped) + 32, 64, kFlat, kFlat, kOnce);
  // The same copy done for real, while the range is still mapped. After the unmap the pointer must
  // not be read.
  std::memcpy(out, static_cast<uint8_t*>(mapped) + 32, 64);
  cl_event unmapped = nullptr;
  ASSERT_EQ(VQ::clEnqueueUnmapMemObject(ms_queue, buffer, mapped, 0, nullptr, &unmapped), CL_SUCCESS);
  rec.Add<VQ::CCLEnqueueUnmapMemObject>(ms_queue, buffer, mapped, cl_uint{0}, static_cast<const cl_event*>(nullptr),
                                        unmapped);
  std::vector<uint64_t> values = Common();
  // The mapped address travels as value 4 so that the child can look it up after the replay.
  values.insert(values.end(), {Raw(buffer), Raw(mapped), Raw(unmapped)});
  Exchange(rec, values, "MappedRangeServesHostCopiesUntilUnmapped");
  // The unmap may still be under way, so it is waited for before its event and the buffer are let
  // go.
  VQ::clWaitForEvents(1, &unmapped);
  VQ::clReleaseEvent(unmapped);
  VQ::clReleaseMemObject(buffer);
}

TEST_F(MemoryReplayChild, MappedRangeServesHostCopiesUntilUnmapped) {
  std::vector<uint8_t> in = Pattern(kBytes, 11), out(kBytes, 0);
  ASSERT_EQ(VQProgram_SetInputHostPtr(m_pkProgram, 0, in.data()), 0);
  ASSERT_EQ(VQProgram_SetOutputHostPtr(m_pkProgram, 0, out.data()), 0);
  ASSERT_EQ(Run(), 0);
  // The bytes travel from the input to the buffer, through the mapping and into the output. Output
  // byte 0 is input byte 32, which is 11 + 7 * 32 = 235.
  EXPECT_EQ(Slice(out, 0, 64), Slice(in, 32, 64));
  // The unmap released the range: the recorded mapped address is bound no more.
  const void* mapped = Handle<const void*>(m_kValues[4]);
  EXPECT_EQ(VQBufMap_Get(m_kContext.GetBufMap(), mapped), nullptr);
  cl_event unmapped = Live<cl_event>(5);
  ASSERT_NE(unmapped, nullptr);
  EXPECT_EQ(VQ::clWaitForEvents(1, &unmapped), CL_SUCCESS);
  VQ::clReleaseEvent(unmapped);
  VQ::clReleaseMemObject(Live<cl_mem>(3));
}

// ---- SVM: allocation, map, host copies, unmap, free --------------------------

TEST_F(MemoryReplay, SvmAllocationIsMappedCopiedAndFreed) {
  // Leaves the test before anything is recorded, so no child is started for a device without the
  // feature.
  if (!SupportsFineGrainSvm()) GTEST_SKIP() << "the device offers no fine-grain SVM";
  Recording rec;
  uint8_t* in = gs_recordedIn.data();
  uint8_t* out = gs_recordedOut.data();
  VQProgram_AttachInputTensor(rec.Program(), 0, in, kBytes, nullptr);
  VQProgram_AttachOutputTensor(rec.Program(), 0, out, kBytes, nullptr);
  const cl_svm_mem_flags flags = CL_MEM_READ_WRITE | CL_MEM_SVM_FINE_GRAIN_BUFFER;
  // An alignment of 0 asks for the device's default.
  void* svm = VQ::clSVMAlloc(ms_context, flags, kBytes, 0);
  ASSERT_NE(svm, nullptr);
  rec.Add<VQ::CCLSVMAlloc>(ms_context, flags, kBytes, cl_uint{0}, svm);
  ASSERT_EQ(VQ::clEnqueueSVMMap(ms_queue, CL_TRUE, CL_MAP_WRITE, svm, kBytes, 0, nullptr, nullptr), CL_SUCCESS);
  rec.Add<VQ::CCLEnqueueSVMMap>(ms_queue, cl_bool{CL_TRUE}, cl_map_flags{CL_MAP_WRITE}, svm, kBytes, cl_uint{0},
                                static_cast<const cl_event*>(nullptr), static_cast<cl_event>(nullptr));
  // Both host copies are only recorded, not carried out here. The contents of this process's SVM
  // do not matter, because the child checks the bytes of its own.
  VQProgram_AttachMemoryCopy(rec.Program(), svm, in, kBytes, kFlat, kFlat, kOnce);
  // Reads back from the range the previous copy filled, so the replay must keep the two in order.
  // It takes SVM bytes 16 to 115.
  VQProgram_AttachMemoryCopy(rec.Program(), out, static_cast<uint8_t*>(svm) + 16, 100, kFlat, kFlat, kOnce);
  cl_event unmapped = nullptr;
  ASSERT_EQ(VQ::clEnqueueSVMUnmap(ms_queue, svm, 0, nullptr, &unmapped), CL_SUCCESS);
  rec.Add<VQ::CCLEnqueueSVMUnmap>(ms_queue, svm, cl_uint{0}, static_cast<const cl_event*>(nullptr), unmapped);
  // The free is recorded now, but the real one comes last, after the unmap has completed:
  // clSVMFree does not wait for queued commands that still use the memory.
  rec.Add<VQ::CCLSVMFree>(ms_context, svm);
  std::vector<uint64_t> values = Common();
  values.insert(values.end(), {Raw(svm), Raw(unmapped)});
  Exchange(rec, values, "SvmAllocationIsMappedCopiedAndFreed");
  VQ::clWaitForEvents(1, &unmapped);
  VQ::clReleaseEvent(unmapped);
  VQ::clSVMFree(ms_context, svm);
}

TEST_F(MemoryReplayChild, SvmAllocationIsMappedCopiedAndFreed) {
  std::vector<uint8_t> in = Pattern(kBytes, 29), out(kBytes, 0);
  ASSERT_EQ(VQProgram_SetInputHostPtr(m_pkProgram, 0, in.data()), 0);
  ASSERT_EQ(VQProgram_SetOutputHostPtr(m_pkProgram, 0, out.data()), 0);
  ASSERT_EQ(Run(), 0);
  // Holds only if both copies ran on the replay's own allocation, in order and before it was
  // freed.
  EXPECT_EQ(Slice(out, 0, 100), Slice(in, 16, 100));
  // Freed: the recorded SVM address is bound no more.
  EXPECT_EQ(VQBufMap_Get(m_kContext.GetBufMap(), Handle<const void*>(m_kValues[3])), nullptr);
  // Value 3 is the SVM address and value 4 the event. Only the event is left to release, since the
  // replay has freed the memory itself.
  cl_event unmapped = Live<cl_event>(4);
  ASSERT_NE(unmapped, nullptr);
  VQ::clReleaseEvent(unmapped);
}

// ---- images: made from a buffer's bytes --------------------------------------

TEST_F(MemoryReplay, ImageTakesABufferCopy) {
  if (!SupportsImages()) GTEST_SKIP() << "the device has no image support";
  Recording rec;
  uint8_t* in = gs_recordedIn.data();
  VQProgram_AttachInputTensor(rec.Program(), 0, in, kBytes, nullptr);
  cl_mem source = NewBuffer(CL_MEM_READ_WRITE | CL_MEM_COPY_HOST_PTR, kBytes, in);
  rec.Add<VQ::CCLCreateBuffer>(ms_context, CL_MEM_READ_WRITE | CL_MEM_COPY_HOST_PTR, kBytes, static_cast<void*>(in),
                               source);
  // One channel of 8 bits gives one byte per pixel, which makes the image exactly as large as the
  // source buffer.
  const cl_image_format format{CL_R, CL_UNSIGNED_INT8};
  // The zeroed fields matter: with a null host pointer OpenCL requires both pitches to be 0.
  cl_image_desc desc{};
  desc.image_type = CL_MEM_OBJECT_IMAGE2D;
  desc.image_width = 16;
  desc.image_height = 16;
  cl_int error = 1;
  cl_mem image = VQ::clCreateImage(ms_context, CL_MEM_READ_WRITE, &format, &desc, nullptr, &error);
  ASSERT_EQ(error, CL_SUCCESS);
  rec.Add<VQ::CCLCreateImage>(ms_context, cl_mem_flags{CL_MEM_READ_WRITE}, &format,
                              static_cast<const cl_image_desc*>(&desc), static_cast<void*>(nullptr), image);
  // A two-dimensional image still takes three region values, the last of which must be 1.
  const size_t origin[3] = {0, 0, 0}, region[3] = {16, 16, 1};
  ASSERT_EQ(VQ::clEnqueueCopyBufferToImage(ms_queue, source, image, 0, origin, region, 0, nullptr, nullptr),
            CL_SUCCESS);
  rec.Add<VQ::CCLEnqueueCopyBufferToImage>(ms_queue, source, image, size_t{0}, static_cast<const size_t*>(origin),
                                           static_cast<const size_t*>(region), cl_uint{0},
                                           static_cast<const cl_event*>(nullptr), static_cast<cl_event>(nullptr));
  std::vector<uint64_t> values = Common();
  // The image comes before its source here, so the child finds it at 3 and the source buffer at 4.
  values.insert(values.end(), {Raw(image), Raw(source)});
  Exchange(rec, values, "ImageTakesABufferCopy");
  // The copy was queued without an event, so finishing the queue is how the test knows it is done
  // before releasing both objects.
  VQ::clFinish(ms_queue);
  VQ::clReleaseMemObject(image);
  VQ::clReleaseMemObject(source);
}

TEST_F(MemoryReplayChild, ImageTakesABufferCopy) {
  std::vector<uint8_t> in = Pattern(kBytes, 41), pixels(kBytes, 0);
  ASSERT_EQ(VQProgram_SetInputHostPtr(m_pkProgram, 0, in.data()), 0);
  ASSERT_EQ(Run(), 0);
  cl_mem image = Live<cl_mem>(3);
  ASSERT_NE(image, nullptr);
  const size_t origin[3] = {0, 0, 0}, region[3] = {16, 16, 1};
  // A row pitch of 0 means tightly packed rows of 16 bytes, so the pixels can be compared with the
  // input as one flat array.
  ASSERT_EQ(VQ::clEnqueueReadImage(ms_queue, image, CL_TRUE, origin, region, 0, 0, pixels.data(), 0, nullptr, nullptr),
            CL_SUCCESS);
  EXPECT_EQ(pixels, in);
  VQ::clReleaseMemObject(image);
  VQ::clReleaseMemObject(Live<cl_mem>(4));
}

// ---- profiling: timed maps write their lines ---------------------------------

TEST_F(MemoryReplay, ProfiledMapsWriteTheirLines) {
  Recording rec;
  cl_mem buffer = NewBuffer(CL_MEM_READ_WRITE, kBytes);
  rec.Add<VQ::CCLCreateBuffer>(ms_context, CL_MEM_READ_WRITE, kBytes, static_cast<void*>(nullptr), buffer);
  cl_int error = 1;
  // Mapped on the profiling queue, because timestamps can only be read from events of a queue
  // created with profiling enabled.
  void* mapped =
      VQ::clEnqueueMapBuffer(ms_profilingQueue, buffer, CL_TRUE, CL_MAP_WRITE, 0, kBytes, 0, nullptr, nullptr, &error);
  ASSERT_EQ(error, CL_SUCCESS);
  rec.Add<VQ::CCLEnqueueMapBuffer>(ms_profilingQueue, buffer, cl_bool{CL_TRUE}, cl_map_flags{CL_MAP_WRITE}, size_t{0},
                                   kBytes, cl_uint{0}, static_cast<const cl_event*>(nullptr),
                                   static_cast<cl_event>(nullptr), mapped);
  ASSERT_EQ(VQ::clEnqueueUnmapMemObject(ms_profilingQueue, buffer, mapped, 0, nullptr, nullptr), CL_SUCCESS);
  rec.Add<VQ::CCLEnqueueUnmapMemObject>(ms_profilingQueue, buffer, mapped, cl_uint{0},
                                        static_cast<const cl_event*>(nullptr), static_cast<cl_event>(nullptr));
  std::vector<uint64_t> values = Common();
  values.push_back(Raw(buffer));
  Exchange(rec, values, "ProfiledMapsWriteTheirLines");
  VQ::clFinish(ms_profilingQueue);
  VQ::clReleaseMemObject(buffer);
}

TEST_F(MemoryReplayChild, ProfiledMapsWriteTheirLines) {
  ClearProfileLog();
  // The flag is global, so it is switched off again before the status is asserted. Otherwise a
  // failed run would leave profiling on for later tests.
  VQ::CConfig::GetInstance().m_bProfileCL = true;
  int status = Run();
  VQ::CConfig::GetInstance().m_bProfileCL = false;
  ASSERT_EQ(status, 0);
  // The lines are written by the job worker, not by the replay itself, so they are complete only
  // once it has caught up.
  WaitForWorker();
  std::vector<std::string> lines = ProfileLines();
  // One line for the map and one for the unmap. The buffer's creation is replayed as well but is
  // not timed.
  ASSERT_EQ(lines.size(), 2u);
  const std::string tail[] = {"name=clEnqueueMapBuffer, option=None\n", "name=clEnqueueUnmapMemObject, option=None\n"};
  for (size_t i = 0; i < 2; ++i) {
    // A match at position 0 means the line starts with this text. The times come from a real
    // device, so only the parts around them are compared.
    EXPECT_EQ(lines[i].rfind("queued=", 0), 0u) << lines[i];
    EXPECT_NE(lines[i].find(", program=" + Pointer(nullptr) + ", kernel=" + Pointer(nullptr) + ", " + tail[i]),
              std::string::npos)
        << lines[i];
  }
  // No event was recorded: the runs gave their own references back and
  // entered none.
  EXPECT_EQ(m_kContext.m_kResMap.m_kMap.size(), 4u);
  VQ::clReleaseMemObject(Live<cl_mem>(3));
  ClearProfileLog();
}

}  // namespace
