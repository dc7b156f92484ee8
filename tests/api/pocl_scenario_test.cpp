// A tree recorded through the attach functions on the real driver, kept in
// a handle, saved to a file and to a buffer, and replayed in fresh
// processes: compatibility, binding to new memory, runs and a reset.
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include "ApiTest.h"
#include "ClDriver.h"
#include "TempFolder.h"

using apitest::ClDriver;
using apitest::Handle;
using apitest::Log;
using apitest::Node;

namespace {

// 256 items in groups of 64 make four work-groups, so a mistake in the group offset shows up from
// the second group on.
constexpr size_t kCount = 256;
// Has to agree with kLocalLast in the build options, which is this value minus one.
constexpr size_t kLocal = 64;
constexpr float kFactor = 3.0f;
// The barrier is essential: each item reads a local slot that another item of its group wrote, and
// without it the slot might not be filled yet.
const char* const kSource =
    "__kernel void scale(__global const float* in, __global float* out, __local float* tmp, float k) {\n"
    "  size_t g = get_global_id(0), l = get_local_id(0);\n"
    "  tmp[l] = in[g] * k;\n"
    "  barrier(CLK_LOCAL_MEM_FENCE);\n"
    "  out[g] = tmp[kLocalLast - l];\n"
    "}\n";
// Each work-group reverses its block through local memory.
const char* const kBuildOptions = "-DkLocalLast=63";

float Expected(const std::vector<float>& in, size_t i) {
  size_t group = i / kLocal * kLocal;
  return in[group + (kLocal - 1 - i % kLocal)] * kFactor;
}

#define CL_OK(call) ASSERT_EQ((call), CL_SUCCESS)

// Records the tree: an init program (run once) that builds everything, an
// execute program that writes the input, launches and reads the output,
// and an end program that releases it all.
class Recording {
 public:
  Node root{VQ_PROGRAM_ANY};
  Node init{VQ_PROGRAM_INIT};
  Node exec{VQ_PROGRAM_EXECUTE};
  Node end{VQ_PROGRAM_END};
  // Members rather than locals of Record, because their addresses are recorded as the bound input
  // and output and should stay valid as long as the Recording does.
  std::vector<float> in = std::vector<float>(kCount), out = std::vector<float>(kCount);

  // Each step makes the real OpenCL call first and then attaches it with the same arguments and
  // the object the driver returned. Later attach calls refer to objects by those returned values,
  // so the order of recording must follow the order of the calls. deviceCount may be at most 2,
  // the size of the devices array.
  void Record(ClDriver& cl, cl_uint deviceCount = 1) {
    cl_platform_id platform;
    CL_OK(cl.clGetPlatformIDs(1, &platform, nullptr));
    cl_device_id devices[2];
    CL_OK(cl.clGetDeviceIDs(platform, CL_DEVICE_TYPE_ALL, deviceCount, devices, nullptr));
    // OpenCL reads the properties as pairs of name and value ending with a zero.
    cl_context_properties props[] = {CL_CONTEXT_PLATFORM, reinterpret_cast<cl_context_properties>(platform), 0};
    cl_int error = 0;
    cl_context context = cl.clCreateContext(props, deviceCount, devices, nullptr, nullptr, &error);
    CL_OK(error);
    ASSERT_EQ(Tarv_AttachclCreateContext(init, props, deviceCount, devices, context), 0);
    cl_command_queue queue = cl.clCreateCommandQueue(context, devices[0], 0, &error);
    CL_OK(error);
    ASSERT_EQ(Tarv_AttachclCreateCommandQueue(init, context, devices[0], 0, queue), 0);
    const size_t bytes = kCount * sizeof(float);
    cl_mem buffers[2];
    for (cl_mem& buffer : buffers) {
      buffer = cl.clCreateBuffer(context, CL_MEM_READ_WRITE, bytes, nullptr, &error);
      CL_OK(error);
      ASSERT_EQ(Tarv_AttachclCreateBuffer(init, context, CL_MEM_READ_WRITE, bytes, nullptr, buffer), 0);
    }
    const char* source = kSource;
    // The null lengths argument tells OpenCL that the source string ends at its terminator.
    cl_program program = cl.clCreateProgramWithSource(context, 1, &source, nullptr, &error);
    CL_OK(error);
    ASSERT_EQ(Tarv_AttachclCreateProgramWithSource(init, context, 1, &source, nullptr, program), 0);
    // Built for the first device only, even when the context holds two, because the queue uses
    // that device alone.
    CL_OK(cl.clBuildProgram(program, 1, devices, kBuildOptions, nullptr, nullptr));
    ASSERT_EQ(Tarv_AttachclBuildProgram(init, program, 1, devices, kBuildOptions), 0);
    cl_kernel kernel = cl.clCreateKernel(program, "scale", &error);
    CL_OK(error);
    ASSERT_EQ(Tarv_AttachclCreateKernel(init, program, "scale", kernel), 0);
    for (cl_uint i = 0; i < 2; ++i) {
      // A buffer argument is passed as the address of the cl_mem with the size of the handle, not
      // of the data behind it.
      CL_OK(cl.clSetKernelArg(kernel, i, sizeof(cl_mem), &buffers[i]));
      ASSERT_EQ(Tarv_AttachclSetKernelArg(init, kernel, i, sizeof(cl_mem), &buffers[i]), 0);
    }
    // Local memory: no value, only a size.
    CL_OK(cl.clSetKernelArg(kernel, 2, kLocal * sizeof(float), nullptr));
    ASSERT_EQ(Tarv_AttachclSetKernelArg(init, kernel, 2, kLocal * sizeof(float), nullptr), 0);
    CL_OK(cl.clSetKernelArg(kernel, 3, sizeof(float), &kFactor));
    ASSERT_EQ(Tarv_AttachclSetKernelArg(init, kernel, 3, sizeof(float), &kFactor), 0);
    ASSERT_EQ(Tarv_TreeNodeAttachCommands(init, 1, init), 0);

    for (size_t i = 0; i < kCount; ++i) in[i] = static_cast<float>(i);
    // Binds these address ranges as input 0 and output 0. The write and read recorded below use
    // the same addresses, which is what lets Execute point a replay at other memory through
    // Tarv_SetHostPtr.
    ASSERT_EQ(Tarv_TreeNodeAttachHostPtr(exec, E_TARV_HOST_SOURCE_INPUT, 0, in.data(), bytes), 0);
    ASSERT_EQ(Tarv_TreeNodeAttachHostPtr(exec, E_TARV_HOST_SOURCE_OUTPUT, 0, out.data(), bytes), 0);
    CL_OK(cl.clEnqueueWriteBuffer(queue, buffers[0], CL_TRUE, 0, bytes, in.data(), 0, nullptr, nullptr));
    ASSERT_EQ(
        Tarv_AttachclEnqueueWriteBuffer(exec, queue, buffers[0], CL_TRUE, 0, bytes, in.data(), 0, nullptr, nullptr), 0);
    size_t global = kCount, local = kLocal;
    // The read waits for this event, so the recording also covers an event made by one command and
    // consumed by another.
    cl_event launched = nullptr;
    CL_OK(cl.clEnqueueNDRangeKernel(queue, kernel, 1, nullptr, &global, &local, 0, nullptr, &launched));
    ASSERT_EQ(Tarv_AttachclEnqueueNDRangeKernel(exec, queue, kernel, 1, nullptr, &global, &local, 0, nullptr, launched),
              0);
    CL_OK(cl.clEnqueueReadBuffer(queue, buffers[1], CL_TRUE, 0, bytes, out.data(), 1, &launched, nullptr));
    ASSERT_EQ(
        Tarv_AttachclEnqueueReadBuffer(exec, queue, buffers[1], CL_TRUE, 0, bytes, out.data(), 1, &launched, nullptr),
        0);
    // Released only after the read that lists it, and the attach keeps that order for the replay.
    CL_OK(cl.clReleaseEvent(launched));
    ASSERT_EQ(Tarv_AttachclReleaseEvent(exec, launched), 0);
    CL_OK(cl.clFinish(queue));
    ASSERT_EQ(Tarv_AttachclFinish(exec, queue), 0);
    // Checks the live run first, so that a kernel or driver problem shows up here rather than as a
    // failed replay. With in[i] = i, out[0] must be 63 * 3 = 189.
    for (size_t i = 0; i < kCount; ++i) ASSERT_EQ(out[i], Expected(in, i)) << i;

    CL_OK(cl.clReleaseKernel(kernel));
    ASSERT_EQ(Tarv_AttachclReleaseKernel(end, kernel), 0);
    CL_OK(cl.clReleaseProgram(program));
    ASSERT_EQ(Tarv_AttachclReleaseProgram(end, program), 0);
    for (cl_mem buffer : buffers) {
      CL_OK(cl.clReleaseMemObject(buffer));
      ASSERT_EQ(Tarv_AttachclReleaseMemObject(end, buffer), 0);
    }
    ASSERT_EQ(Tarv_TreeNodeAttachCommands(end, 0, init), 0);
    // The queue and the context are released on the live driver without an attach call of their
    // own, unlike the kernel, program and buffers above.
    CL_OK(cl.clReleaseCommandQueue(queue));
    CL_OK(cl.clReleaseContext(context));

    // Once these are attached, a caller runs any of the three through the root by passing the
    // matching program type. They are passed with get(), so the Node members stay in charge of
    // their pointers.
    for (Tarv_TreeNode* part : {init.get(), exec.get(), end.get()})
      ASSERT_EQ(Tarv_TreeNodeAttachNode(root, reinterpret_cast<Tarv_Command*>(part)), 0);
  }
};

// Saves the handle's programs to path, as a file or as a bare buffer.
void Save(Tarv_Handle_s* handle, const std::string& path, bool asBuffer) {
  if (!asBuffer) {
    ASSERT_EQ(Tarv_SaveToFile(handle, path.c_str()), 0);
    return;
  }
  uint32_t size = 0;
  ASSERT_EQ(Tarv_GetBufferSize(handle, &size), 0);
  std::vector<char> buffer(size);
  ASSERT_EQ(Tarv_SaveToBuffer(handle, buffer.data(), size), 0);
  // The temporary stream is closed at the end of this statement, so the file is complete before a
  // child process opens it.
  std::ofstream(path, std::ios::binary).write(buffer.data(), size);
}

// Loads what Save wrote; the name tells which form it is.
void Load(Tarv_Handle_s* handle, const std::string& path) {
  // Searches the whole path instead of testing its ending, because TempPath puts the process id
  // after the extension, as in "scenario.buffer1234".
  if (path.find(".buffer") == std::string::npos) {
    ASSERT_EQ(Tarv_LoadByFile(handle, path.c_str()), 0);
    return;
  }
  std::ifstream file(path, std::ios::binary);
  std::vector<char> bytes((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
  ASSERT_EQ(Tarv_LoadByBuffer(handle, bytes.data(), static_cast<uint32_t>(bytes.size())), 0);
}

// Runs the loaded tree's execute program on new input and checks the output.
void Execute(Tarv_Handle_s* handle, Tarv_TreeNode* root, float offset) {
  // The output starts at -1, a value no expected result equals, so an element the replay failed to
  // write is noticed.
  std::vector<float> in(kCount), out(kCount, -1.0f);
  for (size_t i = 0; i < kCount; ++i) in[i] = offset + static_cast<float>(i) * 0.5f;
  // Both bindings point at vectors that die with this call. Every further execute run therefore
  // needs new bindings first, which is why they are set here each time and not once by the caller.
  ASSERT_EQ(Tarv_SetHostPtr(handle, root, E_TARV_HOST_SOURCE_INPUT, 0, in.data()), 0);
  ASSERT_EQ(Tarv_SetHostPtr(handle, root, E_TARV_HOST_SOURCE_OUTPUT, 0, out.data()), 0);
  ASSERT_EQ(Tarv_Run(handle, VQ_PROGRAM_EXECUTE, root), 0);
  for (size_t i = 0; i < kCount; ++i) ASSERT_EQ(out[i], Expected(in, i)) << i;
}

}  // namespace

class ApiScenario : public ::testing::Test {
 protected:
  // A fatal failure in SetUp keeps gtest from running the test body, so the tests can use cl
  // without checking it.
  void SetUp() override { ASSERT_TRUE(cl.Load()) << "no OpenCL loader"; }
  ClDriver cl;
};

TEST_F(ApiScenario, RecordSaveAndReplayInFreshProcesses) {
  if (!apitest::HalfRecord().empty()) GTEST_SKIP();
  Recording recording;
  ASSERT_NO_FATAL_FAILURE(recording.Record(cl));
  Handle handle;
  ASSERT_EQ(Tarv_InsertTreeNode(handle, recording.root.release()), 0);
  TempFolder folder;
  const std::string file = folder.File("scenario.tarv"), buffer = folder.File("scenario.buffer");
  ASSERT_NO_FATAL_FAILURE(Save(handle, file, false));
  ASSERT_NO_FATAL_FAILURE(Save(handle, buffer, true));

  EXPECT_EQ(apitest::RunHalf("ApiScenario.ReplayHalf", file, {apitest::kPoclLsan}), 0);
  EXPECT_EQ(apitest::RunHalf("ApiScenario.ReplayHalf", buffer, {apitest::kPoclLsan}), 0);
  // The same record on other devices: every recorded device is compared
  // with every current one, so any second device fails the check.
  EXPECT_EQ(
      apitest::RunHalf("ApiScenario.CheckHalf", file, {apitest::kPoclLsan, "POCL_DEVICES=basic", "EXPECT_STATUS=25"}),
      0);
  EXPECT_EQ(apitest::RunHalf("ApiScenario.CheckHalf", file,
                             {apitest::kPoclLsan, "POCL_DEVICES=basic pthread", "EXPECT_STATUS=25"}),
            0);
  EXPECT_EQ(apitest::RunHalf("ApiScenario.CheckHalf", file,
                             {apitest::kPoclLsan, "POCL_DEVICES=pthread pthread", "EXPECT_STATUS=25"}),
            0);
  EXPECT_EQ(
      apitest::RunHalf("ApiScenario.CheckHalf", file, {apitest::kPoclLsan, "POCL_DEVICES=pthread", "EXPECT_STATUS=0"}),
      0);
}

// The run-once init program, run here before the save, is saved as not run
// yet: the fresh process runs it once (and once more after a reset).
TEST_F(ApiScenario, ARunOnceNodeRunBeforeItsSaveRunsOnceWhereItIsLoaded) {
  if (!apitest::HalfRecord().empty()) GTEST_SKIP();
  Recording recording;
  ASSERT_NO_FATAL_FAILURE(recording.Record(cl));
  Handle handle;
  Tarv_TreeNode* root = recording.root.release();
  ASSERT_EQ(Tarv_InsertTreeNode(handle, root), 0);
  ASSERT_EQ(Tarv_Run(handle, VQ_PROGRAM_INIT, root), 0);
  ASSERT_NO_FATAL_FAILURE(Execute(handle, root, 3.0f));
  ASSERT_EQ(Tarv_Run(handle, VQ_PROGRAM_END, root), 0);
  TempFolder folder;
  const std::string file = folder.File("run-once.tarv");
  ASSERT_NO_FATAL_FAILURE(Save(handle, file, false));
  EXPECT_EQ(apitest::RunHalf("ApiScenario.ReplayHalf", file, {apitest::kPoclLsan}), 0);
}

// Zero-copy input: the bound input's host memory backs a host-pointer
// buffer. The input is written through the host memory, a part of the
// buffer is mapped and unmapped, then another part of the same input is
// written to a second buffer; both reach the output. Replayed in a fresh
// process on new memory, the output is the new input's.
constexpr size_t kPart = 16, kMappedAt = 64, kWrittenAt = 160;

TEST_F(ApiScenario, AMappedPartOfABoundInputLeavesTheInputBound) {
  if (!apitest::HalfRecord().empty()) GTEST_SKIP();
  Node node{VQ_PROGRAM_ANY};
  std::vector<float> in(kCount), out(2 * kPart, -1.0f);
  const size_t bytes = kCount * sizeof(float), part = kPart * sizeof(float);
  ASSERT_EQ(Tarv_TreeNodeAttachHostPtr(node, E_TARV_HOST_SOURCE_INPUT, 0, in.data(), bytes), 0);
  ASSERT_EQ(Tarv_TreeNodeAttachHostPtr(node, E_TARV_HOST_SOURCE_OUTPUT, 0, out.data(), 2 * part), 0);
  cl_platform_id platform;
  CL_OK(cl.clGetPlatformIDs(1, &platform, nullptr));
  cl_device_id device;
  CL_OK(cl.clGetDeviceIDs(platform, CL_DEVICE_TYPE_ALL, 1, &device, nullptr));
  cl_int error = 0;
  cl_context context = cl.clCreateContext(nullptr, 1, &device, nullptr, nullptr, &error);
  CL_OK(error);
  ASSERT_EQ(Tarv_AttachclCreateContext(node, nullptr, 1, &device, context), 0);
  cl_command_queue queue = cl.clCreateCommandQueue(context, device, 0, &error);
  CL_OK(error);
  ASSERT_EQ(Tarv_AttachclCreateCommandQueue(node, context, device, 0, queue), 0);
  const cl_mem_flags zeroCopy = CL_MEM_READ_WRITE | CL_MEM_USE_HOST_PTR;
  cl_mem input = cl.clCreateBuffer(context, zeroCopy, bytes, in.data(), &error);
  CL_OK(error);
  ASSERT_EQ(Tarv_AttachclCreateBuffer(node, context, zeroCopy, bytes, in.data(), input), 0);
  cl_mem other = cl.clCreateBuffer(context, CL_MEM_READ_WRITE, part, nullptr, &error);
  CL_OK(error);
  ASSERT_EQ(Tarv_AttachclCreateBuffer(node, context, CL_MEM_READ_WRITE, part, nullptr, other), 0);

  for (size_t i = 0; i < kCount; ++i) in[i] = static_cast<float>(i);
  const cl_map_flags flags = CL_MAP_READ | CL_MAP_WRITE;
  void* mapped =
      cl.clEnqueueMapBuffer(queue, input, CL_TRUE, flags, kMappedAt * sizeof(float), part, 0, nullptr, nullptr, &error);
  CL_OK(error);
  ASSERT_EQ(mapped, in.data() + kMappedAt);  // the driver maps the host memory itself
  ASSERT_EQ(Tarv_AttachclEnqueueMapBuffer(node, queue, input, CL_TRUE, flags, kMappedAt * sizeof(float), part, 0,
                                          nullptr, nullptr, mapped),
            0);
  CL_OK(cl.clEnqueueUnmapMemObject(queue, input, mapped, 0, nullptr, nullptr));
  ASSERT_EQ(Tarv_AttachclEnqueueUnmapMemObject(node, queue, input, mapped, 0, nullptr, nullptr), 0);
  const float* written = in.data() + kWrittenAt;
  CL_OK(cl.clEnqueueWriteBuffer(queue, other, CL_TRUE, 0, part, written, 0, nullptr, nullptr));
  ASSERT_EQ(Tarv_AttachclEnqueueWriteBuffer(node, queue, other, CL_TRUE, 0, part, written, 0, nullptr, nullptr), 0);
  CL_OK(cl.clEnqueueReadBuffer(queue, other, CL_TRUE, 0, part, out.data(), 0, nullptr, nullptr));
  ASSERT_EQ(Tarv_AttachclEnqueueReadBuffer(node, queue, other, CL_TRUE, 0, part, out.data(), 0, nullptr, nullptr), 0);
  const size_t at = kMappedAt * sizeof(float);
  CL_OK(cl.clEnqueueReadBuffer(queue, input, CL_TRUE, at, part, out.data() + kPart, 0, nullptr, nullptr));
  ASSERT_EQ(
      Tarv_AttachclEnqueueReadBuffer(node, queue, input, CL_TRUE, at, part, out.data() + kPart, 0, nullptr, nullptr),
      0);
  for (cl_mem buffer : {input, other}) {
    CL_OK(cl.clReleaseMemObject(buffer));
    ASSERT_EQ(Tarv_AttachclReleaseMemObject(node, buffer), 0);
  }
  ASSERT_EQ(Tarv_TreeNodeAttachCommands(node, 0, node), 0);
  CL_OK(cl.clReleaseCommandQueue(queue));
  CL_OK(cl.clReleaseContext(context));
  for (size_t j = 0; j < kPart; ++j) ASSERT_EQ(out[j], static_cast<float>(kWrittenAt + j)) << j;

  Handle handle;
  ASSERT_EQ(Tarv_InsertTreeNode(handle, node.release()), 0);
  TempFolder folder;
  const std::string file = folder.File("zero-copy.tarv");
  ASSERT_NO_FATAL_FAILURE(Save(handle, file, false));
  EXPECT_EQ(apitest::RunHalf("ApiScenario.ZeroCopyHalf", file, {apitest::kPoclLsan}), 0);
}

TEST_F(ApiScenario, ZeroCopyHalf) {
  REPLAY_HALF_ONLY();
  Handle handle;
  ASSERT_NO_FATAL_FAILURE(Load(handle, apitest::HalfRecord()));
  Tarv_TreeNode* node = handle.At(0);
  std::vector<float> in(kCount), out(2 * kPart, -1.0f);
  // Chosen to differ from the recorded values: in[160] is 1320 here and was 160 then, so data left
  // over from the recording cannot pass.
  for (size_t i = 0; i < kCount; ++i) in[i] = 1000.0f + 2.0f * static_cast<float>(i);
  ASSERT_EQ(Tarv_SetHostPtr(handle, node, E_TARV_HOST_SOURCE_INPUT, 0, in.data()), 0);
  ASSERT_EQ(Tarv_SetHostPtr(handle, node, E_TARV_HOST_SOURCE_OUTPUT, 0, out.data()), 0);
  // One run does everything, from creating the context to releasing it, because all of it was
  // recorded into this single program. The new memory must be bound before it, as the buffer is
  // created on the input.
  ASSERT_EQ(Tarv_Run(handle, VQ_PROGRAM_ANY, node), 0);
  for (size_t j = 0; j < kPart; ++j) {
    EXPECT_EQ(out[j], in[kWrittenAt + j]) << j;
    EXPECT_EQ(out[kPart + j], in[kMappedAt + j]) << j;
  }
}

TEST_F(ApiScenario, ReplayHalf) {
  REPLAY_HALF_ONLY();
  Handle handle;
  ASSERT_NO_FATAL_FAILURE(Load(handle, apitest::HalfRecord()));
  ASSERT_EQ(handle.Count(), 1u);
  Tarv_TreeNode* root = handle.At(0);
  ASSERT_EQ(Tarv_CheckDriverCompatibility(handle, root), 0);

  // Stays alive to the end of the test, so its counts add up over all the runs below.
  Log log(4);
  ASSERT_EQ(Tarv_Run(handle, VQ_PROGRAM_INIT, root), 0);
  ASSERT_NO_FATAL_FAILURE(Execute(handle, root, 1.0f));
  // A second execute on other input and memory, with no init between, shows that the created
  // objects persist and that the bindings can be replaced.
  ASSERT_NO_FATAL_FAILURE(Execute(handle, root, -7.0f));
  // The init program ran once: a second init run creates nothing.
  ASSERT_EQ(Tarv_Run(handle, VQ_PROGRAM_INIT, root), 0);
  EXPECT_EQ(log.Count("CCLCreateContext: context("), 1);
  ASSERT_EQ(Tarv_Run(handle, VQ_PROGRAM_END, root), 0);

  // After a reset the init program builds everything again.
  ASSERT_EQ(Tarv_Reset(handle, root), 0);
  ASSERT_EQ(Tarv_Run(handle, VQ_PROGRAM_INIT, root), 0);
  // One creation from before the reset and one after it.
  EXPECT_EQ(log.Count("CCLCreateContext: context("), 2);
  ASSERT_NO_FATAL_FAILURE(Execute(handle, root, 100.0f));
  ASSERT_EQ(Tarv_Run(handle, VQ_PROGRAM_END, root), 0);
}

TEST_F(ApiScenario, CheckHalf) {
  REPLAY_HALF_ONLY();
  Handle handle;
  ASSERT_NO_FATAL_FAILURE(Load(handle, apitest::HalfRecord()));
  // The parent test passes the status it expects through the environment, so this one half serves
  // all the device combinations.
  const char* expected = std::getenv("EXPECT_STATUS");
  ASSERT_NE(expected, nullptr);
  EXPECT_EQ(Tarv_CheckDriverCompatibility(handle, handle.At(0)), std::atoi(expected));
}

TEST_F(ApiScenario, RecordedOnTwoDevicesFailsTheStrictCheck) {
  if (!apitest::HalfRecord().empty()) GTEST_SKIP();
  EXPECT_EQ(apitest::RunHalf("ApiScenario.TwoDeviceHalf", "two", {apitest::kPoclLsan, "POCL_DEVICES=basic pthread"}),
            0);
}

TEST_F(ApiScenario, TwoDeviceHalf) {
  REPLAY_HALF_ONLY();
  Recording recording;
  // Recorded and checked in one process on the same two devices. It still has to fail, because the
  // first recorded device is also compared with the second current one, and those differ.
  ASSERT_NO_FATAL_FAILURE(recording.Record(cl, 2));
  Handle handle;
  Tarv_TreeNode* root = recording.root.release();
  ASSERT_EQ(Tarv_InsertTreeNode(handle, root), 0);
  Log log(2);
  EXPECT_EQ(Tarv_CheckDriverCompatibility(handle, root), 25);
  // The message is expected once, not once for every pair of devices that differs.
  EXPECT_EQ(log.Count("The device name is not matched"), 1);
}
