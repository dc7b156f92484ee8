// The main road, in two processes. The first records an OpenCL workload
// through the library's OpenCL entry points while a node is pushed: a
// context, a queue, two buffers, a program built from source, a kernel with
// a local-memory argument, a launch and the reads; it marks the host memory
// it feeds in and reads back, writes what the node holds as JSON beside the
// recording, and saves the recording to a file. The second, knowing the
// workload only from that file, loads it, checks that the driver is the one
// it was recorded with, binds new input and output memory, runs it and
// checks the result.
//
//   tarv_example            record and save, then replay in a child process
//   tarv_example replay F   load F and replay it (what the child runs)
#include <CL/cl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <system_error>
#include <vector>

#include "tarv/tarv.h"

extern char** environ;

namespace {

constexpr size_t kCount = 256;
constexpr size_t kGroup = 64;
constexpr float kScale = 0.5f;

// Each work-group reverses its part of the input through local memory and
// scales it.
const char* kSource =
    "__kernel void reverse_scale(__global const float* in, __global float* out, float k, __local float* tile) {\n"
    "  size_t l = get_local_id(0), n = get_local_size(0);\n"
    "  tile[l] = in[get_global_id(0)];\n"
    "  barrier(CLK_LOCAL_MEM_FENCE);\n"
    "  out[get_global_id(0)] = tile[n - 1 - l] * k;\n"
    "}\n";

int Fail(const char* what, int status) {
  std::fprintf(stderr, "tarv_example: %s failed (%d)\n", what, status);
  return 1;
}

float Expected(const std::vector<float>& in, size_t i) {
  const size_t group = i / kGroup * kGroup;
  return in[group + kGroup - 1 - (i - group)] * kScale;
}

// The workload, as any OpenCL client issues it.
int Workload(cl_device_id device, const std::vector<float>& in, std::vector<float>& out) {
  cl_int status = CL_SUCCESS;
  cl_context context = clCreateContext(nullptr, 1, &device, nullptr, nullptr, &status);
  cl_command_queue queue = clCreateCommandQueue(context, device, 0, &status);
  const size_t bytes = kCount * sizeof(float);
  cl_mem inBuffer = clCreateBuffer(context, CL_MEM_READ_ONLY, bytes, nullptr, &status);
  cl_mem outBuffer = clCreateBuffer(context, CL_MEM_WRITE_ONLY, bytes, nullptr, &status);
  cl_program program = clCreateProgramWithSource(context, 1, &kSource, nullptr, &status);
  if (status == CL_SUCCESS) status = clBuildProgram(program, 1, &device, "", nullptr, nullptr);
  cl_kernel kernel = clCreateKernel(program, "reverse_scale", &status);
  if (status != CL_SUCCESS) return Fail("making the kernel", status);
  status = clSetKernelArg(kernel, 0, sizeof(cl_mem), &inBuffer);
  if (!status) status = clSetKernelArg(kernel, 1, sizeof(cl_mem), &outBuffer);
  if (!status) status = clSetKernelArg(kernel, 2, sizeof(kScale), &kScale);
  if (!status) status = clSetKernelArg(kernel, 3, kGroup * sizeof(float), nullptr);
  if (!status) status = clEnqueueWriteBuffer(queue, inBuffer, CL_TRUE, 0, bytes, in.data(), 0, nullptr, nullptr);
  const size_t global = kCount, local = kGroup;
  if (!status) status = clEnqueueNDRangeKernel(queue, kernel, 1, nullptr, &global, &local, 0, nullptr, nullptr);
  if (!status) status = clEnqueueReadBuffer(queue, outBuffer, CL_TRUE, 0, bytes, out.data(), 0, nullptr, nullptr);
  if (status) return Fail("running the kernel", status);
  clReleaseKernel(kernel);
  clReleaseProgram(program);
  clReleaseMemObject(outBuffer);
  clReleaseMemObject(inBuffer);
  clReleaseCommandQueue(queue);
  clReleaseContext(context);
  return 0;
}

int Record(const std::string& path) {
  cl_platform_id platform = nullptr;
  cl_device_id device = nullptr;
  if (clGetPlatformIDs(1, &platform, nullptr) != CL_SUCCESS ||
      clGetDeviceIDs(platform, CL_DEVICE_TYPE_ALL, 1, &device, nullptr) != CL_SUCCESS)
    return Fail("finding an OpenCL device", 1);

  std::vector<float> in(kCount), out(kCount);
  for (size_t i = 0; i < kCount; ++i) in[i] = static_cast<float>(i);
  Tarv_TreeNode* node = nullptr;
  int status = Tarv_TreeNodeCreate(VQ_PROGRAM_ANY, &node);
  // The tensors are marked first, so that a replay knows the new memory
  // before the first command that reaches it.
  if (!status) status = Tarv_TreeNodeAttachHostPtr(node, E_TARV_HOST_SOURCE_INPUT, 0, in.data(), kCount * 4);
  if (!status) status = Tarv_TreeNodeAttachHostPtr(node, E_TARV_HOST_SOURCE_OUTPUT, 0, out.data(), kCount * 4);
  if (!status) status = Tarv_TreeNodePushStack(node);
  if (status) return Fail("preparing the recording", status);
  const int failed = Workload(device, in, out);
  Tarv_TreeNodePopStack();
  if (failed) return failed;
  // What the node holds, before it is saved: the calls that reached the
  // library, one JSON object each.
  const std::string dump = path.substr(0, path.rfind('.')) + ".json";
  status = Tarv_TreeNodeDumpJsonFile(node, dump.c_str());
  if (status) return Fail("dumping the recording", status);

  Tarv_Handle_s* handle = nullptr;
  status = Tarv_CreateHandle(&handle);
  if (!status) status = Tarv_InsertTreeNode(handle, node);  // the handle takes the node's reference
  if (!status) status = Tarv_SaveToFile(handle, path.c_str());
  Tarv_ReleaseHandle(handle);
  if (status) return Fail("saving", status);
  std::printf("recorded in process %d: %g .. %g, saved %s, its contents in %s\n", static_cast<int>(getpid()),
              static_cast<double>(out[0]), static_cast<double>(out[kCount - 1]), path.c_str(), dump.c_str());
  std::fflush(stdout);
  return 0;
}

int Replay(const std::string& path) {
  Tarv_Handle_s* handle = nullptr;
  Tarv_TreeNode* node = nullptr;
  int status = Tarv_CreateHandle(&handle);
  if (!status) status = Tarv_LoadByFile(handle, path.c_str());
  if (!status) status = Tarv_GetTreeNode(handle, 0, &node);
  if (status) return Fail("loading", status);
  status = Tarv_CheckDriverCompatibility(handle, node);
  if (status) return Fail("checking the driver", status);

  std::vector<float> in(kCount), out(kCount, -1.0f);
  for (size_t i = 0; i < kCount; ++i) in[i] = 3.0f * static_cast<float>(i) + 1.0f;
  status = Tarv_SetHostPtr(handle, node, E_TARV_HOST_SOURCE_INPUT, 0, in.data());
  if (!status) status = Tarv_SetHostPtr(handle, node, E_TARV_HOST_SOURCE_OUTPUT, 0, out.data());
  if (status) return Fail("binding", status);
  status = Tarv_Run(handle, VQ_PROGRAM_ANY, node);
  Tarv_ReleaseHandle(handle);
  if (status) return Fail("replaying", status);

  size_t wrong = 0;
  for (size_t i = 0; i < kCount; ++i) wrong += out[i] != Expected(in, i);
  std::printf("replayed in process %d: %g %g .. %g, %zu of %zu values checked wrong\n", static_cast<int>(getpid()),
              static_cast<double>(out[0]), static_cast<double>(out[1]), static_cast<double>(out[kCount - 1]), wrong,
              kCount);
  return wrong == 0 ? 0 : Fail("checking the result", static_cast<int>(wrong));
}

// The example's folder, made new in the temporary folder (TMPDIR, else
// /tmp), and removed with everything in it (the recording and its JSON
// dump) on every way out of main.
class CScratchFolder {
 public:
  CScratchFolder() {
    const char* base = std::getenv("TMPDIR");
    m_szFolder = std::string(base && *base ? base : "/tmp") + "/tarv-example-XXXXXX";
    if (!mkdtemp(&m_szFolder[0])) m_szFolder.clear();
  }
  ~CScratchFolder() {
    std::error_code ignored;
    if (!m_szFolder.empty()) std::filesystem::remove_all(m_szFolder, ignored);
  }
  CScratchFolder(const CScratchFolder&) = delete;
  CScratchFolder& operator=(const CScratchFolder&) = delete;
  bool Made() const { return !m_szFolder.empty(); }
  std::string File() const { return m_szFolder + "/workload.tarv"; }

 private:
  std::string m_szFolder;
};

}  // namespace

int main(int argc, char** argv) {
  if (argc == 3 && std::string(argv[1]) == "replay") return Replay(argv[2]);

  CScratchFolder folder;
  if (!folder.Made()) return Fail("making a folder", 1);
  std::string path = folder.File();
  if (int failed = Record(path)) return failed;

  // The replay runs in a new process, which knows the workload only from the file.
  std::string self = "/proc/self/exe";
  char* childArgv[] = {const_cast<char*>(self.c_str()), const_cast<char*>("replay"), &path[0], nullptr};
  pid_t child = 0;
  if (posix_spawn(&child, self.c_str(), nullptr, nullptr, childArgv, environ) != 0) return Fail("spawning", 1);
  int wstatus = 0;
  waitpid(child, &wstatus, 0);
  return WIFEXITED(wstatus) ? WEXITSTATUS(wstatus) : 1;
}
