#include "cl/CLPrepareMemoryCopy.h"

#include "cl/OpenCL.h"

#include <string>

#include "ContextLocal.h"
#include "Status.h"

namespace VQ {

namespace {

// Copies copyLength bytes for every block (g0, g1, g2, w) of the range and
// its fourth-dimension loop; offsets are 32-bit signed, as the launch checks.
const char kKernelCode[] = R"CLC(
#pragma OPENCL EXTENSION cl_arm_printf : enable

#define VLOAD_WIDTH(n) vload##n
#define VLOAD(n) VLOAD_WIDTH(n)
#define VSTORE_WIDTH(n) vstore##n
#define VSTORE(n) VSTORE_WIDTH(n)

// Dimension 0 is C, 1 is W, 2 is H and 3 is N.
__kernel void memory_stride_copy(__global char* Dst, __global const char* Src, uint copyLength, uint4 dstStride,
                                 uint4 srcStride, uint4 dimension) {
  int c = get_global_id(0);
  int w = get_global_id(1);
  int h = get_global_id(2);
  for (uint n = 0; n < dimension.w; ++n) {
    int idxSrc = c * srcStride.x + w * srcStride.y + h * srcStride.z + n * srcStride.w;
    int idxDst = c * dstStride.x + w * dstStride.y + h * dstStride.z + n * dstStride.w;
#ifdef VEC_SIZE
    uint vectors = copyLength / VEC_SIZE;
    uint k = 0;
    for (; k < vectors; ++k)
      VSTORE(VEC_SIZE)(VLOAD(VEC_SIZE)(0, Src + idxSrc + k * VEC_SIZE), 0, Dst + idxDst + k * VEC_SIZE);
    uint tail = copyLength % VEC_SIZE;
    for (uint i = 0; i < tail; ++i) Dst[idxDst + k * VEC_SIZE + i] = Src[idxSrc + k * VEC_SIZE + i];
#else
    for (uint i = 0; i < copyLength; ++i) Dst[idxDst + i] = Src[idxSrc + i];
#endif
    // Check of the copied bytes, kept for debugging:
    // printf("memory_stride_copy %d %d %d %u: %d -> %d\n", c, w, h, n, idxSrc, idxDst);
  }
}
)CLC";

}  // namespace

VQ_IMPLEMENT_CL_COMMAND(CCLPrepareMemoryCopy)

CCLPrepareMemoryCopy::~CCLPrepareMemoryCopy() { ReleaseBuilt(); }

// The source is handed to the driver as it stands. Its VLOAD and VSTORE macros go through a second
// macro so that VEC_SIZE is replaced by its number before it is pasted onto the function name.
const char* CCLPrepareMemoryCopy::GetCLKernelCode() { return kKernelCode; }

int CCLPrepareMemoryCopy::Record(cl_context context, cl_uint num_devices, const cl_device_id* device_list,
                                 cl_kernel kernel) {
  VQ_CL_RECORD_BEGIN();
  m_context = context;
  m_num_devices = num_devices;
  m_kernel = kernel;
  // The count is stored even without a list; LiveDevices then treats the devices as missing.
  if (num_devices != 0 && device_list) CopyList(device_list, num_devices, m_devices);
  return E_TARV_STATUS_SUCCESS;
}

// Can be called with nothing built, or twice in a row: null handles are skipped, and all three
// members are cleared even when a release fails, so no handle is released again.
void CCLPrepareMemoryCopy::ReleaseBuilt() {
  if (m_liveKernel) {
    cl_int error = VQ::clReleaseKernel(m_liveKernel);
    if (error != CL_SUCCESS) VQ_LOG(VQ_LOG_ERROR, nullptr, "CCLPrepareMemoryCopy: clReleaseKernel is fail(%d)", error);
  }
  if (m_liveProgram) {
    cl_int error = VQ::clReleaseProgram(m_liveProgram);
    if (error != CL_SUCCESS) VQ_LOG(VQ_LOG_ERROR, nullptr, "CCLPrepareMemoryCopy: clReleaseProgram is fail(%d)", error);
  }
  m_liveKernel = nullptr;
  m_liveProgram = nullptr;
  m_liveContext = nullptr;
}

int CCLPrepareMemoryCopy::LiveDevices(const CContextLocal& context, std::vector<cl_device_id>& live) const {
  // Entries beyond the recorded list are missing, and at least one is needed.
  size_t count = m_num_devices == 0 ? 1 : m_num_devices;
  for (size_t i = 0; i < count; ++i) {
    bool recorded = i < m_devices.size() && i < m_num_devices;
    cl_device_id device = recorded ? Live(context, m_devices[i]) : nullptr;
    if (!device) {
      VQ_LOG(VQ_LOG_ERROR, nullptr, "CCLPrepareMemoryCopy: deviceIDs[%d] is null", static_cast<int>(i));
      return E_TARV_STATUS_NO_LIVE_HANDLE;
    }
    live.push_back(device);
  }
  return E_TARV_STATUS_SUCCESS;
}

// Asks for the size first and the text second. It only serves diagnosis, so a failed query, an
// empty log or one above the limit is dropped without an error.
void CCLPrepareMemoryCopy::LogBuildLog(cl_program program, cl_device_id device) const {
  size_t size = 0;
  if (VQ::clGetProgramBuildInfo(program, device, CL_PROGRAM_BUILD_LOG, 0, nullptr, &size) != CL_SUCCESS) return;
  if (size == 0 || size > ms_uiMaxBuildLog) return;
  std::string text(size, '\0');
  if (VQ::clGetProgramBuildInfo(program, device, CL_PROGRAM_BUILD_LOG, size, text.data(), nullptr) != CL_SUCCESS)
    return;
  // The reported size includes the terminating zero: for "error" it is 6, and the text is cut to 5
  // characters.
  text.resize(strnlen(text.c_str(), size));
  VQ_LOG(VQ_LOG_DEBUG, nullptr, "CCLPrepareMemoryCopy: CL_PROGRAM_BUILD_LOG is %s", text.c_str());
}

// Builds the program and the kernel; on any failure nothing is kept.
int CCLPrepareMemoryCopy::Build(cl_context liveContext, const std::vector<cl_device_id>& devices) {
  const char* sources[] = {GetCLKernelCode()};
  cl_int error = CL_SUCCESS;
  cl_program program = VQ::clCreateProgramWithSource(liveContext, 1, sources, nullptr, &error);
  if (error != CL_SUCCESS || !program) {
    VQ_LOG(VQ_LOG_ERROR, nullptr, "CCLPrepareMemoryCopy: clCreateProgramWithSource is fail(%d)", error);
    return E_TARV_STATUS_OPERATION_FAILED;
  }
  // Defining VEC_SIZE selects the vector branch of the kernel; without it the bytes are copied one
  // at a time. The number has to be a width that vloadn and vstoren exist for. At a width of 16,
  // for example, a copyLength of 35 gives 2 vector copies and a tail of 3 bytes.
  std::string options = "-DVEC_SIZE=" + std::to_string(ms_iVectorSize);
  VQ_LOG(VQ_LOG_INFO, nullptr, "CCLPrepareMemoryCopy: clBuildProgram compile options(%s)", options.c_str());
  error = VQ::clBuildProgram(program, static_cast<cl_uint>(devices.size()), devices.data(), options.c_str(), nullptr,
                             nullptr);
  if (error != CL_SUCCESS) {
    VQ_LOG(VQ_LOG_ERROR, nullptr, "CCLPrepareMemoryCopy: clBuildProgram is fail(%d)", error);
    // The log is read from the program, so this has to come before the release. Only the first
    // device's log is shown.
    LogBuildLog(program, devices.front());
    VQ::clReleaseProgram(program);
    return E_TARV_STATUS_OPERATION_FAILED;
  }
  // The name must match the __kernel function in the source text above.
  cl_kernel kernel = VQ::clCreateKernel(program, "memory_stride_copy", &error);
  if (error != CL_SUCCESS || !kernel) {
    VQ_LOG(VQ_LOG_ERROR, nullptr, "CCLPrepareMemoryCopy: clCreateKernel is fail(%d)", error);
    VQ::clReleaseProgram(program);
    return E_TARV_STATUS_OPERATION_FAILED;
  }
  // The members are set only once both objects exist, so a kernel that is not null implies its
  // program and context.
  m_liveProgram = program;
  m_liveKernel = kernel;
  m_liveContext = liveContext;
  return E_TARV_STATUS_SUCCESS;
}

// The kernel is built once per live context: a run in the context it was
// built for only enters it again, a run in another context builds anew.
int CCLPrepareMemoryCopy::Run(VQProgramType, CContextLocal* context) {
  VQ_CL_RUN_BEGIN(context);
  cl_context liveContext = Required(*context, m_context, "CCLPrepareMemoryCopy: context is null");
  if (!liveContext) return E_TARV_STATUS_NO_LIVE_HANDLE;
  if (!m_liveKernel || liveContext != m_liveContext) {
    std::vector<cl_device_id> devices;
    int status = LiveDevices(*context, devices);
    if (status != E_TARV_STATUS_SUCCESS) return status;
    VQ_LOG(VQ_LOG_INFO, nullptr,
           "CCLPrepareMemoryCopy \n                 \t context     (%p, %p)         \n                 \t "
           "num_devices (%d)             \n                 \t devices[0]  (%p, %p)         \n",
           static_cast<void*>(m_context), static_cast<void*>(liveContext), static_cast<int>(m_num_devices),
           static_cast<void*>(m_devices.front()), static_cast<void*>(devices.front()));
    ReleaseBuilt();
    status = Build(liveContext, devices);
    if (status != E_TARV_STATUS_SUCCESS) return status;
  }
  EnterBorrowed(*context, m_kernel, m_liveKernel);
  return E_TARV_STATUS_SUCCESS;
}

}  // namespace VQ
