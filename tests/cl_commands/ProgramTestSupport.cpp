/*
 * Opens the driver's first device with a context and a profiling queue, creates buffers there and
 * reads floats back, and passes objects through CStream record streams in memory or on disk. Open
 * must succeed before Buffer or Read, which use the context and queue it stored, and Close
 * releases both.
 */
#include "ProgramTestSupport.h"

#include "JsonLog.h"
#include "Stream.h"

namespace progtest {

bool Device::Open() {
  cl_int error = CL_SUCCESS;
  if (VQ::clGetPlatformIDs(1, &platform, nullptr) != CL_SUCCESS ||
      VQ::clGetDeviceIDs(platform, CL_DEVICE_TYPE_ALL, 1, &device, nullptr) != CL_SUCCESS) {
    ADD_FAILURE() << "the real driver must be installed";
    return false;
  }
  context = VQ::clCreateContext(nullptr, 1, &device, nullptr, nullptr, &error);
  // The queue is tried only once the context exists, so error keeps the first failure and the
  // check below covers both calls.
  if (error == CL_SUCCESS) queue = VQ::clCreateCommandQueue(context, device, CL_QUEUE_PROFILING_ENABLE, &error);
  EXPECT_EQ(error, CL_SUCCESS);
  return error == CL_SUCCESS;
}

void Device::Close() {
  if (queue) VQ::clReleaseCommandQueue(queue);
  if (context) VQ::clReleaseContext(context);
  queue = nullptr;
  context = nullptr;
}

cl_mem Device::Buffer(size_t bytes, const void* data) const {
  cl_int error = CL_SUCCESS;
  // CL_MEM_COPY_HOST_PTR is set only with data, because OpenCL rejects that flag with a null host
  // pointer.
  cl_mem_flags flags = CL_MEM_READ_WRITE | (data ? CL_MEM_COPY_HOST_PTR : 0);
  cl_mem buffer = VQ::clCreateBuffer(context, flags, bytes, const_cast<void*>(data), &error);
  EXPECT_EQ(error, CL_SUCCESS);
  return buffer;
}

std::vector<float> Device::Read(cl_mem buffer, size_t count) const {
  std::vector<float> values(count, -1.0f);
  // The blocking read (CL_TRUE) has filled values before they are returned; after a failed read,
  // untouched elements still show -1.
  EXPECT_EQ(
      VQ::clEnqueueReadBuffer(queue, buffer, CL_TRUE, 0, count * sizeof(float), values.data(), 0, nullptr, nullptr),
      CL_SUCCESS);
  return values;
}

std::vector<VQ::CPointer<VQ::CObject>> SaveAndLoad(const std::vector<VQ::CObject*>& objects) {
  std::vector<char> bytes;
  {
    VQ::CStream out;
    for (VQ::CObject* object : objects) out.Insert(object);
    char* buffer = nullptr;
    int size = 0;
    if (!out.Save(buffer, size)) return {};
    // The bytes are copied out because the buffer Save hands back belongs to the caller and is
    // freed on the next line.
    bytes.assign(buffer, buffer + size);
    delete[] buffer;
  }
  VQ::CStream in;
  if (!in.Load(bytes.data(), static_cast<int>(bytes.size()), 0)) return {};
  std::vector<VQ::CPointer<VQ::CObject>> loaded;
  // Counted pointers are taken while the local stream still exists, so the objects can outlive it.
  for (int i = 0; i < in.GetObjectCount(); ++i) loaded.emplace_back(in.GetObjectAt(i));
  return loaded;
}

bool SaveFile(VQ::CObject* object, const std::string& path) {
  VQ::CStream out;
  out.Insert(object);
  return out.Save(path.c_str());
}

VQ::CPointer<VQ::CProgram> LoadProgramFile(const std::string& path) {
  VQ::CStream in;
  if (!in.Load(path.c_str()) || in.GetObjectCount() != 1) return nullptr;
  return VQ::ObjectCast<VQ::CProgram>(in.GetObjectAt(0));
}

std::string Dump(const VQ::CObject* object) {
  VQ::CJsonLog log;
  object->DumpLog(log);
  return log.GetText().GetText();
}

}  // namespace progtest
