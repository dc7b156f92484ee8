// The attach functions, through the public header. No driver is reached:
// every handle here is a made-up value that only refusals or recordings
// without driver queries see.
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include "ApiTest.h"
#include "TempFolder.h"

using apitest::Case;
using apitest::Log;
using apitest::Node;

namespace {

// The values are distinct and non-null, so a case that nulls one handle is refused for that
// argument and not for another. They must not reach a driver, which would take them for real
// objects.
const cl_context ctx = reinterpret_cast<cl_context>(0x1000);
const cl_device_id dev = reinterpret_cast<cl_device_id>(0x2000);
const cl_command_queue queue = reinterpret_cast<cl_command_queue>(0x3000);
const cl_mem mem = reinterpret_cast<cl_mem>(0x4000);
const cl_program prog = reinterpret_cast<cl_program>(0x5000);
const cl_kernel kern = reinterpret_cast<cl_kernel>(0x6000);
const cl_event ev = reinterpret_cast<cl_event>(0x7000);

// Calls an attach function with every argument after the node zero.
template <class... A>
int WithZeros(int (*attach)(Tarv_TreeNode*, A...), Tarv_TreeNode* node) {
  // A is deduced from the signature of the attach function, so the call fits whatever parameters
  // it has: A{} gives 0 for an integer and null for a pointer, a handle or a callback.
  return attach(node, A{}...);
}

// How many times a class name appears in the node's JSON dump.
int Recorded(Tarv_TreeNode* node, const std::string& className) {
  TempFolder folder;
  const std::string path = folder.File("attach.json");
  EXPECT_EQ(Tarv_TreeNodeDumpJsonFile(node, path.c_str()), 0);
  std::ifstream file(path);
  std::string text((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
  int count = 0;
  const std::string quoted = "\"" + className + "\"";
  for (size_t at = text.find(quoted); at != std::string::npos; at = text.find(quoted, at + 1)) ++count;
  return count;
}

}  // namespace

// Each case spoils one argument and keeps the others acceptable, so a 17 can be traced to the
// check of that argument. When a new refusal is added to an attach function, a row of the same
// form belongs here.
TEST(AttachArguments, EveryRefusedArgumentOfTheRecordingFunctions) {
  Node n;
  // A property list ends with a zero, so this is a valid list with no properties, not a missing
  // one.
  cl_context_properties props[] = {0};
  // One source string of one character; length below states the same size, so neither the string
  // nor its length gives a reason of its own for a refusal.
  const char* src = "k";
  size_t length = 1;
  // One byte of made-up binary, matching the length of 1 that the binary cases pass. It is not a
  // program a driver could load.
  const unsigned char* bin = reinterpret_cast<const unsigned char*>("b");
  cl_image_format format = {};
  cl_image_desc desc = {};
  // The origin is all zeros and the region one element in each direction. The global size has one
  // entry, which fits the work_dim of 1 in the kernel launches below; a larger work_dim would need
  // a longer array.
  size_t origin[3] = {}, region[3] = {1, 1, 1}, global[1] = {1};
  // Left without a value: the one case that passes it also passes a null program, and the expected
  // refusal comes before the element matters.
  cl_kernel kernels[1];
  // Four bytes, the size that the buffer and argument cases name, so a transfer described by a
  // case stays within this array.
  char host[4];
  void* ptr = host;
  // The lambdas capture the locals by reference and run later, inside RunCases. The table must
  // therefore be used before this scope ends. The text of a row is printed with a failure and
  // tells which argument was at fault.
  std::vector<Case> cases = {
      {"CreateContext num_devices 0", [&] { return Tarv_AttachclCreateContext(n, props, 0, &dev, ctx); }, 17},
      {"CreateContext devices null", [&] { return Tarv_AttachclCreateContext(n, props, 1, nullptr, ctx); }, 17},
      {"CreateContext context null", [&] { return Tarv_AttachclCreateContext(n, props, 1, &dev, nullptr); }, 17},
      {"RetainContext null", [&] { return Tarv_AttachclRetainContext(n, nullptr); }, 17},
      {"ReleaseContext null", [&] { return Tarv_AttachclReleaseContext(n, nullptr); }, 17},
      {"CreateCommandQueue context", [&] { return Tarv_AttachclCreateCommandQueue(n, nullptr, dev, 0, queue); }, 17},
      {"CreateCommandQueue device", [&] { return Tarv_AttachclCreateCommandQueue(n, ctx, nullptr, 0, queue); }, 17},
      {"CreateCommandQueue queue", [&] { return Tarv_AttachclCreateCommandQueue(n, ctx, dev, 0, nullptr); }, 17},
      {"RetainCommandQueue null", [&] { return Tarv_AttachclRetainCommandQueue(n, nullptr); }, 17},
      {"ReleaseCommandQueue null", [&] { return Tarv_AttachclReleaseCommandQueue(n, nullptr); }, 17},
      {"CreateBuffer context", [&] { return Tarv_AttachclCreateBuffer(n, nullptr, 0, 4, nullptr, mem); }, 17},
      {"CreateBuffer size 0", [&] { return Tarv_AttachclCreateBuffer(n, ctx, 0, 0, nullptr, mem); }, 17},
      {"CreateBuffer buffer", [&] { return Tarv_AttachclCreateBuffer(n, ctx, 0, 4, nullptr, nullptr); }, 17},
      {"CreateImage context", [&] { return Tarv_AttachclCreateImage(n, nullptr, 0, &format, &desc, ptr, mem); }, 17},
      {"CreateImage format", [&] { return Tarv_AttachclCreateImage(n, ctx, 0, nullptr, &desc, ptr, mem); }, 17},
      {"CreateImage desc", [&] { return Tarv_AttachclCreateImage(n, ctx, 0, &format, nullptr, ptr, mem); }, 17},
      {"CreateImage image", [&] { return Tarv_AttachclCreateImage(n, ctx, 0, &format, &desc, ptr, nullptr); }, 17},
      {"RetainMemObject null", [&] { return Tarv_AttachclRetainMemObject(n, nullptr); }, 17},
      {"ReleaseMemObject null", [&] { return Tarv_AttachclReleaseMemObject(n, nullptr); }, 17},
      {"SVMAlloc context", [&] { return Tarv_AttachclSVMAlloc(n, nullptr, 1, 4, 0, ptr); }, 17},
      {"SVMAlloc size 0", [&] { return Tarv_AttachclSVMAlloc(n, ctx, 1, 0, 0, ptr); }, 17},
      {"SVMAlloc pointer", [&] { return Tarv_AttachclSVMAlloc(n, ctx, 1, 4, 0, nullptr); }, 17},
      {"SVMFree context", [&] { return Tarv_AttachclSVMFree(n, nullptr, ptr); }, 17},
      {"SVMFree pointer", [&] { return Tarv_AttachclSVMFree(n, ctx, nullptr); }, 17},
      {"Source context", [&] { return Tarv_AttachclCreateProgramWithSource(n, nullptr, 1, &src, &length, prog); }, 17},
      {"Source count 0", [&] { return Tarv_AttachclCreateProgramWithSource(n, ctx, 0, &src, &length, prog); }, 17},
      {"Source strings", [&] { return Tarv_AttachclCreateProgramWithSource(n, ctx, 1, nullptr, &length, prog); }, 17},
      {"Source program", [&] { return Tarv_AttachclCreateProgramWithSource(n, ctx, 1, &src, &length, nullptr); }, 17},
      {"Binary context", [&] { return Tarv_AttachclCreateProgramWithBinary(n, nullptr, 1, &dev, &length, &bin, prog); },
       17},
      {"Binary num_devices 0",
       [&] { return Tarv_AttachclCreateProgramWithBinary(n, ctx, 0, &dev, &length, &bin, prog); }, 17},
      {"Binary device_list",
       [&] { return Tarv_AttachclCreateProgramWithBinary(n, ctx, 1, nullptr, &length, &bin, prog); }, 17},
      {"Binary lengths", [&] { return Tarv_AttachclCreateProgramWithBinary(n, ctx, 1, &dev, nullptr, &bin, prog); },
       17},
      {"Binary binaries", [&] { return Tarv_AttachclCreateProgramWithBinary(n, ctx, 1, &dev, &length, nullptr, prog); },
       17},
      {"Binary program", [&] { return Tarv_AttachclCreateProgramWithBinary(n, ctx, 1, &dev, &length, &bin, nullptr); },
       17},
      {"RetainProgram null", [&] { return Tarv_AttachclRetainProgram(n, nullptr); }, 17},
      {"ReleaseProgram null", [&] { return Tarv_AttachclReleaseProgram(n, nullptr); }, 17},
      {"BuildProgram null", [&] { return Tarv_AttachclBuildProgram(n, nullptr, 1, &dev, ""); }, 17},
      {"CreateKernel program", [&] { return Tarv_AttachclCreateKernel(n, nullptr, "k", kern); }, 17},
      {"CreateKernel name", [&] { return Tarv_AttachclCreateKernel(n, prog, nullptr, kern); }, 17},
      {"CreateKernel kernel", [&] { return Tarv_AttachclCreateKernel(n, prog, "k", nullptr); }, 17},
      {"KernelsInProgram program", [&] { return Tarv_AttachclCreateKernelsInProgram(n, nullptr, 1, kernels); }, 17},
      {"KernelsInProgram kernels", [&] { return Tarv_AttachclCreateKernelsInProgram(n, prog, 1, nullptr); }, 17},
      {"RetainKernel null", [&] { return Tarv_AttachclRetainKernel(n, nullptr); }, 17},
      {"ReleaseKernel null", [&] { return Tarv_AttachclReleaseKernel(n, nullptr); }, 17},
      {"SetKernelArg kernel", [&] { return Tarv_AttachclSetKernelArg(n, nullptr, 0, 4, host); }, 17},
      {"SetKernelArg size 0", [&] { return Tarv_AttachclSetKernelArg(n, kern, 0, 0, host); }, 17},
      {"RetainEvent null", [&] { return Tarv_AttachclRetainEvent(n, nullptr); }, 17},
      {"ReleaseEvent null", [&] { return Tarv_AttachclReleaseEvent(n, nullptr); }, 17},
      {"WaitForEvents count 0", [&] { return Tarv_AttachclWaitForEvents(n, 0, &ev); }, 17},
      {"WaitForEvents list", [&] { return Tarv_AttachclWaitForEvents(n, 1, nullptr); }, 17},
      {"Flush null", [&] { return Tarv_AttachclFlush(n, nullptr); }, 17},
      {"Finish null", [&] { return Tarv_AttachclFinish(n, nullptr); }, 17},
      {"Read queue", [&] { return Tarv_AttachclEnqueueReadBuffer(n, nullptr, mem, 1, 0, 4, host, 0, nullptr, ev); },
       17},
      {"Read buffer", [&] { return Tarv_AttachclEnqueueReadBuffer(n, queue, nullptr, 1, 0, 4, host, 0, nullptr, ev); },
       17},
      {"Read size 0", [&] { return Tarv_AttachclEnqueueReadBuffer(n, queue, mem, 1, 0, 0, host, 0, nullptr, ev); }, 17},
      {"Read ptr", [&] { return Tarv_AttachclEnqueueReadBuffer(n, queue, mem, 1, 0, 4, nullptr, 0, nullptr, ev); }, 17},
      {"Write queue", [&] { return Tarv_AttachclEnqueueWriteBuffer(n, nullptr, mem, 1, 0, 4, host, 0, nullptr, ev); },
       17},
      {"Write buffer",
       [&] { return Tarv_AttachclEnqueueWriteBuffer(n, queue, nullptr, 1, 0, 4, host, 0, nullptr, ev); }, 17},
      {"Write size 0", [&] { return Tarv_AttachclEnqueueWriteBuffer(n, queue, mem, 1, 0, 0, host, 0, nullptr, ev); },
       17},
      {"Write ptr", [&] { return Tarv_AttachclEnqueueWriteBuffer(n, queue, mem, 1, 0, 4, nullptr, 0, nullptr, ev); },
       17},
      {"ToImage queue",
       [&] { return Tarv_AttachclEnqueueCopyBufferToImage(n, nullptr, mem, mem, 0, origin, region, 0, nullptr, ev); },
       17},
      {"ToImage src",
       [&] { return Tarv_AttachclEnqueueCopyBufferToImage(n, queue, nullptr, mem, 0, origin, region, 0, nullptr, ev); },
       17},
      {"ToImage dst",
       [&] { return Tarv_AttachclEnqueueCopyBufferToImage(n, queue, mem, nullptr, 0, origin, region, 0, nullptr, ev); },
       17},
      {"ToImage origin",
       [&] { return Tarv_AttachclEnqueueCopyBufferToImage(n, queue, mem, mem, 0, nullptr, region, 0, nullptr, ev); },
       17},
      {"ToImage region",
       [&] { return Tarv_AttachclEnqueueCopyBufferToImage(n, queue, mem, mem, 0, origin, nullptr, 0, nullptr, ev); },
       17},
      {"Map queue", [&] { return Tarv_AttachclEnqueueMapBuffer(n, nullptr, mem, 1, 1, 0, 4, 0, nullptr, ev, ptr); },
       17},
      {"Map buffer", [&] { return Tarv_AttachclEnqueueMapBuffer(n, queue, nullptr, 1, 1, 0, 4, 0, nullptr, ev, ptr); },
       17},
      {"Map size 0", [&] { return Tarv_AttachclEnqueueMapBuffer(n, queue, mem, 1, 1, 0, 0, 0, nullptr, ev, ptr); }, 17},
      {"Map pointer", [&] { return Tarv_AttachclEnqueueMapBuffer(n, queue, mem, 1, 1, 0, 4, 0, nullptr, ev, nullptr); },
       17},
      {"Unmap queue", [&] { return Tarv_AttachclEnqueueUnmapMemObject(n, nullptr, mem, ptr, 0, nullptr, ev); }, 17},
      {"Unmap memobj", [&] { return Tarv_AttachclEnqueueUnmapMemObject(n, queue, nullptr, ptr, 0, nullptr, ev); }, 17},
      {"Unmap pointer", [&] { return Tarv_AttachclEnqueueUnmapMemObject(n, queue, mem, nullptr, 0, nullptr, ev); }, 17},
      {"NDRange queue",
       [&] { return Tarv_AttachclEnqueueNDRangeKernel(n, nullptr, kern, 1, nullptr, global, nullptr, 0, nullptr, ev); },
       17},
      {"NDRange kernel",
       [&] {
         // The null kernel is the only bad argument: the queue is set, work_dim is 1 and the
         // global size is given. The null offset and local size are values OpenCL allows, so they
         // are not what is refused.
         return Tarv_AttachclEnqueueNDRangeKernel(n, queue, nullptr, 1, nullptr, global, nullptr, 0, nullptr, ev);
       },
       17},
      {"NDRange work_dim 0",
       [&] { return Tarv_AttachclEnqueueNDRangeKernel(n, queue, kern, 0, nullptr, global, nullptr, 0, nullptr, ev); },
       17},
      {"NDRange global",
       [&] { return Tarv_AttachclEnqueueNDRangeKernel(n, queue, kern, 1, nullptr, nullptr, nullptr, 0, nullptr, ev); },
       17},
      {"Marker queue", [&] { return Tarv_AttachclEnqueueMarker(n, nullptr, ev); }, 17},
      {"Marker event", [&] { return Tarv_AttachclEnqueueMarker(n, queue, nullptr); }, 17},
      {"MarkerWithWaitList queue", [&] { return Tarv_AttachclEnqueueMarkerWithWaitList(n, nullptr, 0, nullptr, ev); },
       17},
      {"SVMMap queue", [&] { return Tarv_AttachclEnqueueSVMMap(n, nullptr, 1, 1, ptr, 4, 0, nullptr, ev); }, 17},
      {"SVMMap pointer", [&] { return Tarv_AttachclEnqueueSVMMap(n, queue, 1, 1, nullptr, 4, 0, nullptr, ev); }, 17},
      {"SVMMap size 0", [&] { return Tarv_AttachclEnqueueSVMMap(n, queue, 1, 1, ptr, 0, 0, nullptr, ev); }, 17},
      {"SVMUnmap queue", [&] { return Tarv_AttachclEnqueueSVMUnmap(n, nullptr, ptr, 0, nullptr, ev); }, 17},
      {"SVMUnmap pointer", [&] { return Tarv_AttachclEnqueueSVMUnmap(n, queue, nullptr, 0, nullptr, ev); }, 17},
  };
  // The cases share the node n, so a command recorded by mistake in one of them would still be
  // there for the checks that follow. RunCases also expects exactly one "invalid parameter" line
  // for each 17.
  apitest::RunCases(cases);
  // Nothing of it reached the node.
  EXPECT_EQ(Recorded(n, "CCLCreateBuffer"), 0);
  // The node itself appears once in its own dump. This shows that the dump has content, so the 0
  // above means that nothing was recorded and not that the text was empty.
  EXPECT_EQ(Recorded(n, "CProgram"), 1);
}

// Pairs a bad node with a good and then a bad argument. If the argument were tested first, the
// last row would answer 17 instead of 19.
TEST(AttachArguments, NodeIsTestedBeforeTheArguments) {
  // Its command is passed where a node is expected. The command is held by the holder node, so
  // this object has to outlive the calls in the table.
  apitest::NotProgramHolder other;
  std::vector<Case> cases = {
      {"null node", [&] { return Tarv_AttachclFlush(nullptr, queue); }, 17},
      {"null node, null queue", [&] { return Tarv_AttachclFlush(nullptr, nullptr); }, 17},
      {"command as node", [&] { return Tarv_AttachclFlush(other.command, queue); }, 19},
      {"command as node, null queue", [&] { return Tarv_AttachclFlush(other.command, nullptr); }, 19},
  };
  // The row with both node and queue null must log one "invalid parameter" line, not two: the
  // function stops at its first refusal. The rows answering 19 must log no such line.
  apitest::RunCases(cases);
}

// These functions record nothing and answer 3 whatever they are given. One that gains a recording
// must leave this table, and its refusals then belong in the table of the first test.
TEST(AttachNotRecorded, FortyThreeAnswerThreeWithoutLookingAtAnything) {
  using Fn = int (*)(Tarv_TreeNode*);
  // The functions differ in their parameters, so each is wrapped in a lambda that takes the node
  // alone. The lambdas capture nothing, which is what lets them convert to the plain function
  // pointer Fn.
  std::vector<Fn> all = {
      [](Tarv_TreeNode* n) { return WithZeros(Tarv_AttachclCreateSubDevices, n); },
      [](Tarv_TreeNode* n) { return WithZeros(Tarv_AttachclRetainDevice, n); },
      [](Tarv_TreeNode* n) { return WithZeros(Tarv_AttachclReleaseDevice, n); },
      [](Tarv_TreeNode* n) { return WithZeros(Tarv_AttachclCreateContextFromType, n); },
      [](Tarv_TreeNode* n) { return WithZeros(Tarv_AttachclCreateCommandQueueWithProperties, n); },
      [](Tarv_TreeNode* n) { return WithZeros(Tarv_AttachclSetCommandQueueProperty, n); },
      [](Tarv_TreeNode* n) { return WithZeros(Tarv_AttachclCreateSubBuffer, n); },
      [](Tarv_TreeNode* n) { return WithZeros(Tarv_AttachclCreateImage2D, n); },
      [](Tarv_TreeNode* n) { return WithZeros(Tarv_AttachclCreateImage3D, n); },
      [](Tarv_TreeNode* n) { return WithZeros(Tarv_AttachclCreatePipe, n); },
      [](Tarv_TreeNode* n) { return WithZeros(Tarv_AttachclImportMemoryARM, n); },
      [](Tarv_TreeNode* n) { return WithZeros(Tarv_AttachclCreateSampler, n); },
      [](Tarv_TreeNode* n) { return WithZeros(Tarv_AttachclCreateSamplerWithProperties, n); },
      [](Tarv_TreeNode* n) { return WithZeros(Tarv_AttachclRetainSampler, n); },
      [](Tarv_TreeNode* n) { return WithZeros(Tarv_AttachclReleaseSampler, n); },
      [](Tarv_TreeNode* n) { return WithZeros(Tarv_AttachclCreateProgramWithBuiltInKernels, n); },
      [](Tarv_TreeNode* n) { return WithZeros(Tarv_AttachclCompileProgram, n); },
      [](Tarv_TreeNode* n) { return WithZeros(Tarv_AttachclLinkProgram, n); },
      [](Tarv_TreeNode* n) { return Tarv_AttachclUnloadCompiler(n); },
      [](Tarv_TreeNode* n) { return WithZeros(Tarv_AttachclUnloadPlatformCompiler, n); },
      [](Tarv_TreeNode* n) { return WithZeros(Tarv_AttachclSetKernelArgSVMPointer, n); },
      [](Tarv_TreeNode* n) { return WithZeros(Tarv_AttachclSetKernelExecInfo, n); },
      [](Tarv_TreeNode* n) { return WithZeros(Tarv_AttachclCreateUserEvent, n); },
      [](Tarv_TreeNode* n) { return WithZeros(Tarv_AttachclSetUserEventStatus, n); },
      [](Tarv_TreeNode* n) { return WithZeros(Tarv_AttachclEnqueueReadBufferRect, n); },
      [](Tarv_TreeNode* n) { return WithZeros(Tarv_AttachclEnqueueWriteBufferRect, n); },
      [](Tarv_TreeNode* n) { return WithZeros(Tarv_AttachclEnqueueFillBuffer, n); },
      [](Tarv_TreeNode* n) { return WithZeros(Tarv_AttachclEnqueueCopyBuffer, n); },
      [](Tarv_TreeNode* n) { return WithZeros(Tarv_AttachclEnqueueCopyBufferRect, n); },
      [](Tarv_TreeNode* n) { return WithZeros(Tarv_AttachclEnqueueReadImage, n); },
      [](Tarv_TreeNode* n) { return WithZeros(Tarv_AttachclEnqueueWriteImage, n); },
      [](Tarv_TreeNode* n) { return WithZeros(Tarv_AttachclEnqueueFillImage, n); },
      [](Tarv_TreeNode* n) { return WithZeros(Tarv_AttachclEnqueueCopyImage, n); },
      [](Tarv_TreeNode* n) { return WithZeros(Tarv_AttachclEnqueueCopyImageToBuffer, n); },
      [](Tarv_TreeNode* n) { return WithZeros(Tarv_AttachclEnqueueMapImage, n); },
      [](Tarv_TreeNode* n) { return WithZeros(Tarv_AttachclEnqueueMigrateMemObjects, n); },
      [](Tarv_TreeNode* n) { return WithZeros(Tarv_AttachclEnqueueTask, n); },
      [](Tarv_TreeNode* n) { return WithZeros(Tarv_AttachclEnqueueBarrier, n); },
      [](Tarv_TreeNode* n) { return WithZeros(Tarv_AttachclEnqueueBarrierWithWaitList, n); },
      [](Tarv_TreeNode* n) { return WithZeros(Tarv_AttachclEnqueueWaitForEvents, n); },
      [](Tarv_TreeNode* n) { return WithZeros(Tarv_AttachclEnqueueSVMFree, n); },
      [](Tarv_TreeNode* n) { return WithZeros(Tarv_AttachclEnqueueSVMMemFill, n); },
      [](Tarv_TreeNode* n) { return WithZeros(Tarv_AttachclEnqueueSVMMemcpy, n); },
  };
  // Catches an entry that was dropped or added without adjusting the test. ASSERT ends the test
  // here, before the loop runs over a wrong table.
  ASSERT_EQ(all.size(), 43u);
  // Shared by the whole loop, so that one check at the end covers what any of the functions might
  // have left in it.
  Node node;
  for (size_t i = 0; i < all.size(); ++i) {
    // A new log for each round keeps the count to the function at i. It is destroyed at the end of
    // the round, before the next one starts its own capture.
    Log log(2);
    // A null node gives 3 here, while a recording function such as Tarv_AttachclFlush answers 17
    // to it: the node is not tested either.
    EXPECT_EQ(all[i](nullptr), 3) << i;
    EXPECT_EQ(all[i](node), 3) << i;
    // Two calls, two lines: one for the null node and one for the real one. The message is
    // expected on both, so it does not depend on the node.
    EXPECT_EQ(log.Count("no implementation for recording"), 2) << i;
  }
  // Created after the loop, when the last log of level 2 is gone, since the destructor of a Log
  // stops the capture and sets the debug level back to 2.
  Log verbose(5);
  // Mixes set handles with a null node and a null format, and still expects 3: neither kind of
  // argument changes the answer.
  EXPECT_EQ(Tarv_AttachclCreateImage2D(nullptr, ctx, 0, nullptr, 1, 1, 0, nullptr, mem), 3);
  // Count counts lines, not occurrences, so at level 5 exactly one line of the call may contain
  // the function's name.
  EXPECT_EQ(verbose.Count("Tarv_AttachclCreateImage2D"), 1);
  // After all the calls the dump still holds just the one program, the node itself.
  EXPECT_EQ(Recorded(node, "CProgram"), 1);
}

// The counterpart of the refusals: zeros and nulls that look like missing arguments but have a
// meaning in OpenCL. A stricter check added to one of these functions would make this test fail.
TEST(AttachRecorded, ValuesOpenClAcceptsAreRecorded) {
  // Flags 0 (read-write) for an allocation or a mapping, a null value of a
  // local-memory argument, an empty wait list with no event.
  Node node;
  // Sixteen bytes, the size given to the allocation and the two mappings below. The address stands
  // in for the pointer those calls would have returned or been given.
  char host[16];
  // Flags 0, size 16, alignment 0. An alignment of 0 asks OpenCL for its default, so it is
  // accepted, whereas a size of 0 is refused.
  EXPECT_EQ(Tarv_AttachclSVMAlloc(node, ctx, 0, 16, 0, host), 0);
  // The 1 is the blocking flag and the 0 after it the map flags; then come offset 0 and size 16.
  // The event may be null, but the mapped pointer may not.
  EXPECT_EQ(Tarv_AttachclEnqueueMapBuffer(node, queue, mem, 1, 0, 0, 16, 0, nullptr, nullptr, host), 0);
  EXPECT_EQ(Tarv_AttachclEnqueueSVMMap(node, queue, 1, 0, host, 16, 0, nullptr, nullptr), 0);
  // Argument 2 gets 256 bytes of local memory, which OpenCL expresses as a size with a null value.
  // The size is what must not be 0, as the refusal test shows.
  EXPECT_EQ(Tarv_AttachclSetKernelArg(node, kern, 2, 256, nullptr), 0);
  // A wait count of 0 goes with a null list, and the event is optional here.
  // Tarv_AttachclEnqueueMarker differs: it refuses a null event.
  EXPECT_EQ(Tarv_AttachclEnqueueMarkerWithWaitList(node, queue, 0, nullptr, nullptr), 0);
  // A result of 0 from the attach call says only that it was accepted; the dump confirms that one
  // command of the expected class is in the node.
  EXPECT_EQ(Recorded(node, "CCLSVMAlloc"), 1);
  EXPECT_EQ(Recorded(node, "CCLEnqueueMapBuffer"), 1);
  EXPECT_EQ(Recorded(node, "CCLEnqueueSVMMap"), 1);
  EXPECT_EQ(Recorded(node, "CCLSetKernelArg"), 1);
  EXPECT_EQ(Recorded(node, "CCLEnqueueMarkerWithWaitList"), 1);
}

// Two flushes with a finish between them on one queue. The checks count the commands of each class
// in the dump.
TEST(AttachRecorded, CommandsFollowInCallOrder) {
  Node node;
  // Level 5, at which a line naming the called function is expected for each attach call.
  Log log(5);
  EXPECT_EQ(Tarv_AttachclFlush(node, queue), 0);
  EXPECT_EQ(Tarv_AttachclFinish(node, queue), 0);
  // Same node and same queue as the first flush: a repeated call is recorded again and not merged
  // with the earlier one.
  EXPECT_EQ(Tarv_AttachclFlush(node, queue), 0);
  // One line for each of the two flush calls; the finish has a different name and does not count.
  EXPECT_EQ(log.Count("Tarv_AttachclFlush"), 2);
  // Two flush commands and one finish, the same numbers as the calls made above.
  EXPECT_EQ(Recorded(node, "CCLFlush"), 2);
  EXPECT_EQ(Recorded(node, "CCLFinish"), 1);
}

// Kind 0 derives release commands from the creations recorded in the last argument and attaches
// them to the first. Both calls here lack a context creation and answer 26; they differ in whether
// a queue creation is there.
TEST(AttachRecorded, KindZeroAttachesTheReleasesOfQueueThenContext) {
  // made is the source of the first call; withoutContext and end receive the releases. Separate
  // targets keep the counts of the two calls apart.
  Node made, withoutContext, end;
  // Records a queue creation alone. The context it names is just an argument and does not count as
  // a context creation. ASSERT is used because the checks below mean nothing without this command.
  ASSERT_EQ(Tarv_AttachclCreateCommandQueue(made, ctx, dev, 0, queue), 0);
  // Without a context creation: the queue release stays, 26.
  EXPECT_EQ(Tarv_TreeNodeAttachCommands(withoutContext, 0, made), 26);
  // The answer 26 does not undo what was attached before it: a caller that gets it may already
  // have the queue release in its node.
  EXPECT_EQ(Recorded(withoutContext, "CCLReleaseCommandQueue"), 1);
  // No context creation was recorded, so there is no handle to release and no such command.
  EXPECT_EQ(Recorded(withoutContext, "CCLReleaseContext"), 0);
  Node none;
  // With an empty source neither handle is found. The answer is again 26, so the return value
  // alone does not tell whether a queue release was attached.
  EXPECT_EQ(Tarv_TreeNodeAttachCommands(end, 0, none), 26);
  // Nothing is attached in place of the missing queue, unlike the first call, which left one
  // release.
  EXPECT_EQ(Recorded(end, "CCLReleaseCommandQueue"), 0);
}
