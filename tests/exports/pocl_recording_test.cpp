// Recording through the exported entry points on the real driver: what each
// kind of call leaves in the pushed node and in the log, and eight threads
// recording at once, each into its own node.
#include <CL/cl.h>
#include <android/log.h>
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <thread>
#include <vector>

#include "LogCapture.h"
#include "Program.h"
#include "cl/CLCreateBuffer.h"
#include "cl/CLEnqueueNDRangeKernel.h"
#include "cl/OpenCL.h"
#include "cl/VQProgramCL.h"
#define TARV_INTERNAL_TYPES
#include "Status.h"
#include "tarv/tarv.h"

namespace {

// Makes OpenCL calls while a node is on the recording stack, then compares the node's command
// classes, the stored handles and the captured log with what is expected. The fixture shares one
// device, context and built program among the tests and gives each test a fresh pushed node. Calls
// a test wants kept out of the node are made between a pop and a push, and the stack must be back
// to one pushed node when the test ends, because TearDown pops it. The last test gives eight
// threads a node each and reads the nodes after joining them.
const char* kSource = "__kernel void inc(__global int* a, int k) { a[get_global_id(0)] += k; }\n";

// The first recorded command of class C in node, or null.
template <typename C>
C* First(VQ::CProgram* node) {
  // Commands of other classes make the cast yield null and are passed over. The result is a plain
  // pointer, so the node must stay alive while a test uses it.
  for (int i = 0; i < node->GetCommandCount(); ++i)
    if (C* command = VQ::ObjectCast<C>(node->GetCommand(i).Get())) return command;
  return nullptr;
}

// The class names in recording order. Tests compare the whole list, so a missing, extra or
// misplaced command fails them.
std::vector<std::string> Recorded(VQ::CProgram* node) {
  std::vector<std::string> classes;
  for (int i = 0; i < node->GetCommandCount(); ++i)
    if (VQ::CPointer<VQ::CCommand> command = node->GetCommand(i)) classes.push_back(command->GetRTTIName());
  return classes;
}

class PoclRecording : public ::testing::Test {
 protected:
  // Runs once, before a node is pushed by SetUp, so the shared context and program do not appear
  // in a test's node.
  static void SetUpTestSuite() {
    cl_platform_id platform = nullptr;
    ASSERT_EQ(clGetPlatformIDs(1, &platform, nullptr), CL_SUCCESS);
    ASSERT_EQ(clGetDeviceIDs(platform, CL_DEVICE_TYPE_ALL, 1, &ms_device, nullptr), CL_SUCCESS);
    cl_int status = CL_SUCCESS;
    ms_context = clCreateContext(nullptr, 1, &ms_device, nullptr, nullptr, &status);
    ASSERT_EQ(status, CL_SUCCESS);
    ms_program = clCreateProgramWithSource(ms_context, 1, &kSource, nullptr, &status);
    ASSERT_EQ(status, CL_SUCCESS);
    ASSERT_EQ(clBuildProgram(ms_program, 1, &ms_device, "", nullptr, nullptr), CL_SUCCESS);
  }
  static void TearDownTestSuite() {
    clReleaseProgram(ms_program);
    clReleaseContext(ms_context);
  }
  // The push comes last: from here on, the calls of the test body are recorded into node_.
  void SetUp() override {
    ASSERT_EQ(Tarv_TreeNodeCreate(VQ_PROGRAM_ANY, &node_), 0);
    ASSERT_EQ(Tarv_TreeNodePushStack(node_), 0);
  }
  // Popped before it is released, so the stack does not keep a node that the test has given up.
  void TearDown() override {
    Tarv_TreeNodePopStack();
    Tarv_TreeNodeRelease(node_);
  }

  static cl_device_id ms_device;
  static cl_context ms_context;
  static cl_program ms_program;
  Tarv_TreeNode* node_ = nullptr;
};

cl_device_id PoclRecording::ms_device = nullptr;
cl_context PoclRecording::ms_context = nullptr;
cl_program PoclRecording::ms_program = nullptr;

TEST_F(PoclRecording, ACreatedBufferIsRecordedAndReturned) {
  LogCapture log;
  // Starts at a value other than CL_SUCCESS, so the check below also proves that the call wrote
  // the status.
  cl_int status = 1;
  cl_mem buffer = clCreateBuffer(ms_context, CL_MEM_READ_WRITE, 64, nullptr, &status);
  ASSERT_EQ(status, CL_SUCCESS);
  size_t size = 0;
  EXPECT_EQ(clGetMemObjectInfo(buffer, CL_MEM_SIZE, sizeof(size), &size, nullptr), CL_SUCCESS);
  EXPECT_EQ(size, 64u);
  EXPECT_EQ(Recorded(node_), (std::vector<std::string>{"CCLCreateBuffer"}));
  // With the driver's values.
  VQ::CCLCreateBuffer* created = First<VQ::CCLCreateBuffer>(node_);
  ASSERT_NE(created, nullptr);
  EXPECT_EQ(created->GetMem(), buffer);
  EXPECT_EQ(created->GetContext(), ms_context);
  EXPECT_EQ(created->GetSize(), 64u);
  // The query is answered, and said not to be recorded, at warning level.
  const std::vector<platform_log::Entry> lines = log.Entries();
  // One line in total: the successful create adds none, so the line must come from the query.
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_NE(lines[0].text.find("'clGetMemObjectInfo' will not be implemented in Tarv."), std::string::npos);
  EXPECT_EQ(lines[0].prio, ANDROID_LOG_WARN);
  EXPECT_EQ(clReleaseMemObject(buffer), CL_SUCCESS);
  // The release is appended after the create. The size query made between them leaves no command.
  EXPECT_EQ(Recorded(node_), (std::vector<std::string>{"CCLCreateBuffer", "CCLReleaseMemObject"}));
}

TEST_F(PoclRecording, ACallThatCannotBeRecordedSaysWhy) {
  const cl_image_format format = {CL_RGBA, CL_UNORM_INT8};
  struct Case {
    const char* what;
    cl_mem (*call)(cl_context context, const cl_image_format* format, cl_int* status);
    cl_int status;
    // The whole log of the call is compared with this, so the reason must come first, then the
    // line that names the entry point.
    std::vector<std::string> messages;  // in logging order
  };
  const Case cases[] = {
      {"a create the driver fails",
       [](cl_context context, const cl_image_format*, cl_int* status) {
         // A buffer of size 0 is refused by the driver, so there is no object to record.
         return clCreateBuffer(context, CL_MEM_READ_WRITE, 0, nullptr, status);
       },
       CL_INVALID_BUFFER_SIZE,
       {"invalid parameter", "'clCreateBuffer' record failed (17)."}},
      {"a call without recording",
       [](cl_context context, const cl_image_format* f, cl_int* status) {
         // Here the driver succeeds and the caller gets a usable image; only the recording is
         // refused.
         return clCreateImage2D(context, CL_MEM_READ_WRITE, f, 4, 4, 0, nullptr, status);
       },
       CL_SUCCESS,
       {"no implementation for recording", "'clCreateImage2D' record failed (3)."}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    LogCapture log;
    cl_int status = 1;
    cl_mem made = c.call(ms_context, &format, &status);
    EXPECT_EQ(status, c.status);
    // An object must come back exactly when the driver succeeded, whether or not the call was
    // recorded.
    EXPECT_EQ(made != nullptr, c.status == CL_SUCCESS);
    EXPECT_EQ(log.Messages(), c.messages);
    if (made) clReleaseMemObject(made);
  }
  // Neither create is in the node. The single release is that of the image, since the failed
  // buffer gave nothing to release.
  EXPECT_EQ(Recorded(node_), (std::vector<std::string>{"CCLReleaseMemObject"}));
}

TEST_F(PoclRecording, ALaunchWithoutEventPointerIsRecorded) {
  cl_int status = CL_SUCCESS;
  cl_command_queue queue = clCreateCommandQueue(ms_context, ms_device, 0, &status);
  ASSERT_EQ(status, CL_SUCCESS);
  cl_kernel kernel = clCreateKernel(ms_program, "inc", &status);
  ASSERT_EQ(status, CL_SUCCESS);
  cl_mem buffer = clCreateBuffer(ms_context, CL_MEM_READ_WRITE, 4 * sizeof(int), nullptr, &status);
  const int k = 2;
  ASSERT_EQ(clSetKernelArg(kernel, 0, sizeof(buffer), &buffer), CL_SUCCESS);
  ASSERT_EQ(clSetKernelArg(kernel, 1, sizeof(k), &k), CL_SUCCESS);
  const size_t global = 4;
  // Capture starts after the setup calls, so the messages compared below come from the launch, the
  // marker and the finish.
  LogCapture log;
  EXPECT_EQ(clEnqueueNDRangeKernel(queue, kernel, 1, nullptr, &global, nullptr, 0, nullptr, nullptr), CL_SUCCESS);
  // A marker without an event pointer has no event to record: refused;
  // the caller gets what the driver answers.
  EXPECT_EQ(clEnqueueMarker(queue, nullptr), VQ::clEnqueueMarker(queue, nullptr));
  EXPECT_EQ(clFinish(queue), CL_SUCCESS);
  EXPECT_EQ(log.Messages(), (std::vector<std::string>{"invalid parameter", "'clEnqueueMarker' record failed (17)."}));
  VQ::CCLEnqueueNDRangeKernel* launch = First<VQ::CCLEnqueueNDRangeKernel>(node_);
  ASSERT_NE(launch, nullptr);
  EXPECT_EQ(launch->GetCLKernel(), kernel);
  EXPECT_EQ(launch->GetCLEvent(), nullptr);
  // The setup calls are in the list because they were made with the node pushed. The refused
  // marker is absent between the launch and the finish.
  EXPECT_EQ(Recorded(node_),
            (std::vector<std::string>{"CCLCreateCommandQueue", "CCLCreateKernel", "CCLCreateBuffer", "CCLSetKernelArg",
                                      "CCLSetKernelArg", "CCLEnqueueNDRangeKernel", "CCLFinish"}));
  // The clean-up is done unrecorded, then the node is pushed again so that the pop in TearDown has
  // its match.
  Tarv_TreeNodePopStack();
  clReleaseMemObject(buffer);
  clReleaseKernel(kernel);
  clReleaseCommandQueue(queue);
  Tarv_TreeNodePushStack(node_);
}

// Each launch records its own kernel's program, also when a kernel released
// between launches leaves its handle to a kernel of another program.
TEST_F(PoclRecording, ALaunchRecordsTheProgramOfTheKernelItLaunches) {
  cl_int status = CL_SUCCESS;
  cl_command_queue queue = clCreateCommandQueue(ms_context, ms_device, 0, &status);
  ASSERT_EQ(status, CL_SUCCESS);
  cl_program other = clCreateProgramWithSource(ms_context, 1, &kSource, nullptr, &status);
  ASSERT_EQ(status, CL_SUCCESS);
  ASSERT_EQ(clBuildProgram(other, 1, &ms_device, "", nullptr, nullptr), CL_SUCCESS);
  cl_mem buffer = clCreateBuffer(ms_context, CL_MEM_READ_WRITE, 4 * sizeof(int), nullptr, &status);
  ASSERT_EQ(status, CL_SUCCESS);
  const size_t global = 4;
  const int k = 1;
  std::vector<cl_program> launched;
  bool reused = false;
  cl_kernel last = nullptr;
  for (int i = 0; i < 16; ++i) {
    cl_program program = i % 2 ? other : ms_program;
    cl_kernel kernel = clCreateKernel(program, "inc", &status);
    ASSERT_EQ(status, CL_SUCCESS);
    reused = reused || kernel == last;
    last = kernel;
    ASSERT_EQ(clSetKernelArg(kernel, 0, sizeof(buffer), &buffer), CL_SUCCESS);
    ASSERT_EQ(clSetKernelArg(kernel, 1, sizeof(k), &k), CL_SUCCESS);
    for (int twice = 0; twice < 2; ++twice) {
      ASSERT_EQ(clEnqueueNDRangeKernel(queue, kernel, 1, nullptr, &global, nullptr, 0, nullptr, nullptr), CL_SUCCESS);
      launched.push_back(program);
    }
    // Finished first: the queue keeps the kernel until its launches ran.
    ASSERT_EQ(clFinish(queue), CL_SUCCESS);
    ASSERT_EQ(clReleaseKernel(kernel), CL_SUCCESS);
  }
  std::vector<cl_program> recorded;
  for (int i = 0; i < node_->GetCommandCount(); ++i)
    if (auto* launch = VQ::ObjectCast<VQ::CCLEnqueueNDRangeKernel>(node_->GetCommand(i).Get()))
      recorded.push_back(launch->GetCLProgram());
  EXPECT_EQ(recorded, launched);
  if (!reused) std::printf("note: the driver gave no released kernel's handle to the next kernel\n");
  Tarv_TreeNodePopStack();
  clReleaseMemObject(buffer);
  clReleaseProgram(other);
  clReleaseCommandQueue(queue);
  Tarv_TreeNodePushStack(node_);
}

// A launch of four dimensions is refused by its recording: on each road into
// a node the refusal is answered (and logged by the entry point) and the
// node gains nothing.
TEST_F(PoclRecording, ARefusedRecordLeavesTheNodeUnchanged) {
  Tarv_TreeNodePopStack();  // the queue and the kernel are made unrecorded
  cl_command_queue queue = clCreateCommandQueue(ms_context, ms_device, 0, nullptr);
  cl_kernel kernel = clCreateKernel(ms_program, "inc", nullptr);
  Tarv_TreeNodePushStack(node_);
  // Checked after the node is pushed again, so a failure that leaves the test here still leaves
  // the stack as TearDown expects it.
  ASSERT_TRUE(queue && kernel);
  const size_t global[4] = {1, 1, 1, 1};
  // Taken after the unrecorded setup, as the state that each road must leave untouched.
  const std::vector<std::string> before = Recorded(node_);
  struct Road {
    const char* what;
    int (*call)(VQ::CProgram* node, cl_command_queue queue, cl_kernel kernel, const size_t* global);
    int answer;   // the driver's answer on the entry road, the attach status on the others
    bool logged;  // the entry point's record-failed message
  };
  // The first road ignores its node argument and records through the pushed node; the other two
  // are handed the node directly. The lambdas capture nothing, so they convert to the plain
  // function pointer in Road.
  const Road roads[] = {
      {"entry point",
       [](VQ::CProgram*, cl_command_queue q, cl_kernel k, const size_t* g) -> int {
         return clEnqueueNDRangeKernel(q, k, 4, nullptr, g, nullptr, 0, nullptr, nullptr);
       },
       CL_INVALID_WORK_DIMENSION, true},
      {"Tarv_Attachcl",
       [](VQ::CProgram* n, cl_command_queue q, cl_kernel k, const size_t* g) {
         return Tarv_AttachclEnqueueNDRangeKernel(n, q, k, 4, nullptr, g, nullptr, 0, nullptr, nullptr);
       },
       E_TARV_STATUS_INVALID_PARAMETER, false},
      {"VQProgram_AttachCL",
       [](VQ::CProgram* n, cl_command_queue q, cl_kernel k, const size_t* g) {
         return VQProgram_AttachCLEnqueueNDRangeKernel(n, q, k, 4, nullptr, g, nullptr, 0, nullptr, nullptr);
       },
       E_TARV_STATUS_INVALID_PARAMETER, false},
  };
  for (const Road& road : roads) {
    SCOPED_TRACE(road.what);
    // A new capture for each road, so the message of the entry point road cannot be counted for
    // the roads after it.
    LogCapture log;
    EXPECT_EQ(road.call(node_, queue, kernel, global), road.answer);
    EXPECT_EQ(Recorded(node_), before);
    // Compared with the flag, not just looked for: the attach roads must not log this message.
    EXPECT_EQ(log.Contains("'clEnqueueNDRangeKernel' record failed (17)."), road.logged);
  }
  Tarv_TreeNodePopStack();
  clReleaseKernel(kernel);
  clReleaseCommandQueue(queue);
  Tarv_TreeNodePushStack(node_);
}

// A kernels-in-program call the driver refuses (the program is not built)
// records nothing, whatever the caller's array holds.
TEST_F(PoclRecording, AFailedKernelsInProgramRecordsNothing) {
  cl_int status = CL_SUCCESS;
  cl_program unbuilt = clCreateProgramWithSource(ms_context, 1, &kSource, nullptr, &status);
  ASSERT_EQ(status, CL_SUCCESS);
  // Taken after the unbuilt program is made, so the comparison does not depend on what that call
  // recorded.
  const std::vector<std::string> before = Recorded(node_);
  cl_kernel kernels[4];
  // Filled with a value that is not null, so a recording that trusted the array after the failure
  // would find entries that look like kernels.
  for (cl_kernel& kernel : kernels) kernel = reinterpret_cast<cl_kernel>(uintptr_t{0xdead});
  LogCapture log;
  EXPECT_EQ(clCreateKernelsInProgram(unbuilt, 4, kernels, nullptr), CL_INVALID_PROGRAM_EXECUTABLE);
  EXPECT_EQ(Recorded(node_), before);
  EXPECT_TRUE(log.Contains("'clCreateKernelsInProgram' record failed (17)."));
  Tarv_TreeNodePopStack();
  clReleaseProgram(unbuilt);
  Tarv_TreeNodePushStack(node_);
}

// Thread t records t + 1 launches into its own node; no command is lost
// and none lands in another thread's node.
TEST_F(PoclRecording, EightThreadsRecordAtOnce) {
  // node_ is off the stack while the threads run, so their work is meant for their own nodes
  // alone.
  Tarv_TreeNodePopStack();
  constexpr int kThreads = 8;
  std::vector<Tarv_TreeNode*> nodes(kThreads, nullptr);
  // The vectors have their full size before the threads start and each thread writes only element
  // t, so no lock is needed. They are read after the joins. A result left at -1 would match no
  // expected sum.
  std::vector<int> results(kThreads, -1);
  std::vector<cl_mem> buffers(kThreads, nullptr);
  std::vector<cl_kernel> kernels(kThreads, nullptr);
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    // t is captured by value because the loop goes on changing it while the thread runs; the
    // vectors are captured by reference and outlive the joins.
    threads.emplace_back([t, &nodes, &results, &buffers, &kernels] {
      Tarv_TreeNodeCreate(VQ_PROGRAM_ANY, &nodes[t]);
      Tarv_TreeNodePushStack(nodes[t]);
      cl_int status = CL_SUCCESS;
      cl_command_queue queue = clCreateCommandQueue(ms_context, ms_device, 0, &status);
      cl_kernel kernel = clCreateKernel(ms_program, "inc", &status);
      cl_mem buffer = clCreateBuffer(ms_context, CL_MEM_READ_WRITE, 16 * sizeof(int), nullptr, &status);
      const int zero[16] = {};
      // A new buffer has no defined contents, so it is zeroed before the launches add to it.
      clEnqueueWriteBuffer(queue, buffer, CL_TRUE, 0, sizeof(zero), zero, 0, nullptr, nullptr);
      const size_t global = 16;
      for (int i = 0; i <= t; ++i) {
        clSetKernelArg(kernel, 0, sizeof(buffer), &buffer);
        // The launch takes the argument values set at the time it is enqueued, so changing i for
        // the next round does not affect launches already queued.
        clSetKernelArg(kernel, 1, sizeof(i), &i);
        clEnqueueNDRangeKernel(queue, kernel, 1, nullptr, &global, nullptr, 0, nullptr, nullptr);
      }
      int out[16] = {};
      // The queue runs in order and the read blocks, so the launches before it have finished when
      // out is used.
      clEnqueueReadBuffer(queue, buffer, CL_TRUE, 0, sizeof(out), out, 0, nullptr, nullptr);
      // Popped before the releases below, which is why the expected list ends with the read.
      Tarv_TreeNodePopStack();
      results[t] = out[5];
      buffers[t] = buffer;
      kernels[t] = kernel;
      clReleaseMemObject(buffer);
      clReleaseKernel(kernel);
      clReleaseCommandQueue(queue);
    });
  }
  for (std::thread& thread : threads) thread.join();
  for (int t = 0; t < kThreads; ++t) {
    SCOPED_TRACE(t);
    // The launches add 0 to t to every element, so element 5 ends at their sum: 0 for thread 0,
    // and 28 for thread 7.
    EXPECT_EQ(results[t], t * (t + 1) / 2);
    std::vector<std::string> expected = {"CCLCreateCommandQueue", "CCLCreateKernel", "CCLCreateBuffer",
                                         "CCLEnqueueWriteBuffer"};
    // Two arguments and a launch per round: thread 0 has 4 + 3 + 1 = 8 commands, thread 7 has 4 +
    // 24 + 1 = 29.
    for (int i = 0; i <= t; ++i)
      expected.insert(expected.end(), {"CCLSetKernelArg", "CCLSetKernelArg", "CCLEnqueueNDRangeKernel"});
    expected.push_back("CCLEnqueueReadBuffer");
    EXPECT_EQ(Recorded(nodes[t]), expected);
    // Each node holds its own thread's objects.
    ASSERT_NE(First<VQ::CCLCreateBuffer>(nodes[t]), nullptr);
    // The buffer was released by its thread, so the handle is compared as a value and not used in
    // a call.
    EXPECT_EQ(First<VQ::CCLCreateBuffer>(nodes[t])->GetMem(), buffers[t]);
    for (int i = 0; i < nodes[t]->GetCommandCount(); ++i) {
      if (auto* launch = VQ::ObjectCast<VQ::CCLEnqueueNDRangeKernel>(nodes[t]->GetCommand(i).Get())) {
        // Checked for every launch in the node, so one that came from another thread would show
        // its different kernel.
        EXPECT_EQ(launch->GetCLKernel(), kernels[t]);
      }
    }
    Tarv_TreeNodeRelease(nodes[t]);
  }
  // Restores the push made by SetUp, to be undone by TearDown.
  Tarv_TreeNodePushStack(node_);
}

}  // namespace
