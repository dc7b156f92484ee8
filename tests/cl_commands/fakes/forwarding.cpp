// A stand-in driver that passes every call on to the real driver (opened by
// its own file name) and adds what the real driver lacks: the Arm memory
// import, over a descriptor mapped into memory or a host pointer, handed to
// the real driver as host memory; chosen profiling timestamps; a chosen
// width of device addresses; and failures on request. Every call is counted
// by name (device queries also by what they ask), and the events and all
// other objects the library holds are counted: made by a call, retained,
// released (SVM allocations made and freed).
#include <CL/cl.h>
#include <CL/cl_ext.h>
#include <dlfcn.h>
#include <sys/mman.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <mutex>
#include <string>
#include <type_traits>
#include <vector>

#define FAKE_EXPORT extern "C" __attribute__((visibility("default")))

namespace {

enum EntryIndex {
#define CL_ENTRY(shape, ret, name, params, args, ...) k_##name,
#include "CLEntryPoints.def"
#undef CL_ENTRY
  kEntryCount
};

const char* const kEntryNames[] = {
#define CL_ENTRY(shape, ret, name, params, args, ...) #name,
#include "CLEntryPoints.def"
#undef CL_ENTRY
};

std::mutex g_lock;
int g_calls[kEntryCount];
std::map<cl_device_info, int> g_deviceInfoCalls;

void Count(int index) {
  std::lock_guard<std::mutex> guard(g_lock);
  ++g_calls[index];
}

// The library's references to each live event, and to each live object of
// any kind (events included).
std::map<cl_event, int> g_events;
std::map<const void*, int> g_objects;

template <class K>
void Change(std::map<K, int>& counts, K object, int change) {
  int& count = counts[object];
  count += change;
  if (count <= 0) counts.erase(object);
}

void EventReferences(cl_event event, int change) {
  std::lock_guard<std::mutex> guard(g_lock);
  Change(g_events, event, change);
  Change<const void*>(g_objects, event, change);
}

// An OpenCL object handle, as the calls return them.
template <class T>
constexpr bool kIsObject =
    std::is_same_v<T, cl_context> || std::is_same_v<T, cl_command_queue> || std::is_same_v<T, cl_mem> ||
    std::is_same_v<T, cl_program> || std::is_same_v<T, cl_kernel> || std::is_same_v<T, cl_sampler>;

template <class T>
void References(T object, int change) {
  if constexpr (std::is_same_v<T, cl_event>) {
    EventReferences(object, change);
  } else {
    std::lock_guard<std::mutex> guard(g_lock);
    Change<const void*>(g_objects, object, change);
  }
}

// The event out-pointer of a call: cleared before it, and the event that
// the call stored through it (or returned) counted after it.
class EventOuts {
 public:
  template <class... A>
  explicit EventOuts(A... args) {
    (Take(args), ...);
  }
  template <class F>
  auto Call(F call) {
    if constexpr (std::is_void_v<decltype(call())>) {
      call();
      Note();
    } else {
      auto result = call();
      if constexpr (std::is_same_v<decltype(result), cl_event> || kIsObject<decltype(result)>)
        if (result) References(result, 1);
      Note();
      return result;
    }
  }

 private:
  void Take(cl_event* out) {
    if (!out) return;
    *out = nullptr;
    m_pOut = out;
  }
  template <class T>
  void Take(T) {}
  void Note() {
    if (m_pOut && *m_pOut) EventReferences(*m_pOut, 1);
  }
  cl_event* m_pOut = nullptr;
};

void* Real(const char* name) {
  static void* library = dlopen("libOpenCL.so.1", RTLD_NOW | RTLD_LOCAL);
  void* symbol = library ? dlsym(library, name) : nullptr;
  if (!symbol) {
    std::fprintf(stderr, "forwarding driver: the real driver lacks %s\n", name);
    std::abort();
  }
  return symbol;
}

// What the tests asked for.
struct Settings {
  bool fakeTimes = false;
  cl_ulong times[3] = {0, 0, 0};  // queued, start, end
  int timeFailMask = 0;           // bit 0 queued, 1 start, 2 end
  bool failWait = false;
  void (*mapProbe)() = nullptr;  // called at the start of each buffer map
  std::string failRetain;        // the retain call that fails
  std::vector<cl_import_properties_arm> importProperties;
  cl_mem_flags importFlags = 0;
  void* importMemory = nullptr;
  cl_int importError = CL_SUCCESS;
  cl_uint addressBits = 0;  // 0: as the real driver reports them
} g_settings;

}  // namespace

// The calls this driver answers itself are generated under another name and
// reached through it.
// The reference-count pairs this driver counts, one row each.
#define FAKE_REFERENCE_KINDS(X)     \
  X(cl_context, Context)            \
  X(cl_command_queue, CommandQueue) \
  X(cl_mem, MemObject)              \
  X(cl_program, Program)            \
  X(cl_kernel, Kernel)              \
  X(cl_event, Event)
#define clWaitForEvents real_clWaitForEvents
#define clGetEventProfilingInfo real_clGetEventProfilingInfo
#define clRetainContext real_clRetainContext
#define clReleaseContext real_clReleaseContext
#define clRetainCommandQueue real_clRetainCommandQueue
#define clReleaseCommandQueue real_clReleaseCommandQueue
#define clRetainMemObject real_clRetainMemObject
#define clReleaseMemObject real_clReleaseMemObject
#define clRetainProgram real_clRetainProgram
#define clReleaseProgram real_clReleaseProgram
#define clRetainKernel real_clRetainKernel
#define clReleaseKernel real_clReleaseKernel
#define clRetainEvent real_clRetainEvent
#define clReleaseEvent real_clReleaseEvent
#define clCreateKernelsInProgram real_clCreateKernelsInProgram
#define clSVMAlloc real_clSVMAlloc
#define clSVMFree real_clSVMFree
#define clImportMemoryARM unused_clImportMemoryARM
#define clEnqueueMapBuffer real_clEnqueueMapBuffer
#define clGetDeviceInfo real_clGetDeviceInfo
#define clEnqueueNDRangeKernel real_clEnqueueNDRangeKernel

#define CL_ENTRY(shape, ret, name, params, args, ...)                \
  FAKE_EXPORT ret name params {                                      \
    Count(k_##name);                                                 \
    static auto real = reinterpret_cast<ret(*) params>(Real(#name)); \
    return EventOuts args.Call([&] { return real args; });           \
  }
#include "CLEntryPoints.def"
#undef CL_ENTRY

#undef clWaitForEvents
#undef clGetEventProfilingInfo
#undef clRetainContext
#undef clReleaseContext
#undef clRetainCommandQueue
#undef clReleaseCommandQueue
#undef clRetainMemObject
#undef clReleaseMemObject
#undef clRetainProgram
#undef clReleaseProgram
#undef clRetainKernel
#undef clReleaseKernel
#undef clRetainEvent
#undef clReleaseEvent
#undef clCreateKernelsInProgram
#undef clSVMAlloc
#undef clSVMFree
#undef clImportMemoryARM
#undef clEnqueueMapBuffer
#undef clGetDeviceInfo
#undef clEnqueueNDRangeKernel

namespace {

bool RetainFails(const char* name) {
  std::lock_guard<std::mutex> guard(g_lock);
  return !g_settings.failRetain.empty() && g_settings.failRetain.find(name) != std::string::npos;
}

void CL_CALLBACK Unmap(cl_mem, void* mapping) {
  // The length was stored in front of the mapping's address by the import.
  auto* block = static_cast<size_t*>(mapping);
  munmap(reinterpret_cast<void*>(block[0]), block[1]);
  delete[] block;
}

bool IsDmaBuf(const cl_import_properties_arm* properties) {
  for (; properties && properties[0] != 0; properties += 2)
    if (properties[0] == CL_IMPORT_TYPE_ARM) return properties[1] == CL_IMPORT_TYPE_DMA_BUF_ARM;
  return false;
}

void NoteImport(cl_mem_flags flags, const cl_import_properties_arm* properties, void* memory) {
  std::lock_guard<std::mutex> guard(g_lock);
  g_settings.importFlags = flags;
  g_settings.importMemory = memory;
  g_settings.importProperties.clear();
  for (; properties && properties[0] != 0; ++properties) g_settings.importProperties.push_back(properties[0]);
  if (properties) g_settings.importProperties.push_back(0);
}

cl_mem Fail(cl_int error, cl_int* errcode_ret) {
  if (errcode_ret) *errcode_ret = error;
  return nullptr;
}

}  // namespace

// The overrides count only the calls they answer themselves; the others
// are counted by the forwarder they pass them to.
FAKE_EXPORT cl_int clWaitForEvents(cl_uint num_events, const cl_event* event_list) {
  {
    std::lock_guard<std::mutex> guard(g_lock);
    if (g_settings.failWait) {
      ++g_calls[k_clWaitForEvents];
      return CL_INVALID_EVENT;
    }
  }
  return real_clWaitForEvents(num_events, event_list);
}

static int TimestampSlot(cl_profiling_info name) {
  switch (name) {
    case CL_PROFILING_COMMAND_QUEUED:
      return 0;
    case CL_PROFILING_COMMAND_START:
      return 1;
    case CL_PROFILING_COMMAND_END:
      return 2;
    default:
      return -1;
  }
}

FAKE_EXPORT cl_int clGetEventProfilingInfo(cl_event event, cl_profiling_info param_name, size_t param_value_size,
                                           void* param_value, size_t* param_value_size_ret) {
  int slot = TimestampSlot(param_name);
  {
    std::lock_guard<std::mutex> guard(g_lock);
    if (g_settings.fakeTimes && slot >= 0) {
      ++g_calls[k_clGetEventProfilingInfo];
      if (g_settings.timeFailMask & (1 << slot)) return CL_PROFILING_INFO_NOT_AVAILABLE;
      if (!param_value || param_value_size < sizeof(cl_ulong)) return CL_INVALID_VALUE;
      std::memcpy(param_value, &g_settings.times[slot], sizeof(cl_ulong));
      if (param_value_size_ret) *param_value_size_ret = sizeof(cl_ulong);
      return CL_SUCCESS;
    }
  }
  return real_clGetEventProfilingInfo(event, param_name, param_value_size, param_value, param_value_size_ret);
}

FAKE_EXPORT void* clEnqueueMapBuffer(cl_command_queue command_queue, cl_mem buffer, cl_bool blocking_map,
                                     cl_map_flags map_flags, size_t offset, size_t size,
                                     cl_uint num_events_in_wait_list, const cl_event* event_wait_list, cl_event* event,
                                     cl_int* errcode_ret) {
  void (*probe)() = nullptr;
  {
    std::lock_guard<std::mutex> guard(g_lock);
    probe = g_settings.mapProbe;
  }
  if (probe) probe();
  return real_clEnqueueMapBuffer(command_queue, buffer, blocking_map, map_flags, offset, size, num_events_in_wait_list,
                                 event_wait_list, event, errcode_ret);
}

// Device queries are counted by what they ask too; the chosen address
// width is answered here.
FAKE_EXPORT cl_int clGetDeviceInfo(cl_device_id device, cl_device_info param_name, size_t param_value_size,
                                   void* param_value, size_t* param_value_size_ret) {
  cl_uint bits = 0;
  {
    std::lock_guard<std::mutex> guard(g_lock);
    ++g_deviceInfoCalls[param_name];
    bits = g_settings.addressBits;
  }
  if (bits == 0 || param_name != CL_DEVICE_ADDRESS_BITS)
    return real_clGetDeviceInfo(device, param_name, param_value_size, param_value, param_value_size_ret);
  Count(k_clGetDeviceInfo);
  if (!param_value || param_value_size < sizeof(bits)) return CL_INVALID_VALUE;
  std::memcpy(param_value, &bits, sizeof(bits));
  if (param_value_size_ret) *param_value_size_ret = sizeof(bits);
  return CL_SUCCESS;
}

// A device of the chosen address width refuses global sizes it cannot count
// (the real driver is not asked to run them).
FAKE_EXPORT cl_int clEnqueueNDRangeKernel(cl_command_queue command_queue, cl_kernel kernel, cl_uint work_dim,
                                          const size_t* global_work_offset, const size_t* global_work_size,
                                          const size_t* local_work_size, cl_uint num_events_in_wait_list,
                                          const cl_event* event_wait_list, cl_event* event) {
  cl_uint bits = 0;
  {
    std::lock_guard<std::mutex> guard(g_lock);
    bits = g_settings.addressBits;
  }
  if (bits != 0 && bits < 64 && global_work_size) {
    for (cl_uint i = 0; i < work_dim; ++i) {
      if (global_work_size[i] >> bits == 0) continue;
      Count(k_clEnqueueNDRangeKernel);
      return CL_INVALID_GLOBAL_WORK_SIZE;
    }
  }
  return real_clEnqueueNDRangeKernel(command_queue, kernel, work_dim, global_work_offset, global_work_size,
                                     local_work_size, num_events_in_wait_list, event_wait_list, event);
}

#define FAKE_REFERENCES(type, kind)                    \
  FAKE_EXPORT cl_int clRetain##kind(type object) {     \
    if (!RetainFails("clRetain" #kind)) {              \
      cl_int status = real_clRetain##kind(object);     \
      if (status == CL_SUCCESS) References(object, 1); \
      return status;                                   \
    }                                                  \
    Count(k_clRetain##kind);                           \
    return CL_OUT_OF_RESOURCES;                        \
  }                                                    \
  FAKE_EXPORT cl_int clRelease##kind(type object) {    \
    cl_int status = real_clRelease##kind(object);      \
    if (status == CL_SUCCESS) References(object, -1);  \
    return status;                                     \
  }
FAKE_REFERENCE_KINDS(FAKE_REFERENCES)
#undef FAKE_REFERENCES

FAKE_EXPORT cl_int clCreateKernelsInProgram(cl_program program, cl_uint num_kernels, cl_kernel* kernels,
                                            cl_uint* num_kernels_ret) {
  cl_uint made = 0;
  cl_int status = real_clCreateKernelsInProgram(program, num_kernels, kernels, &made);
  if (num_kernels_ret) *num_kernels_ret = made;
  if (status == CL_SUCCESS && kernels)
    for (cl_uint i = 0; i < made && i < num_kernels; ++i) References(kernels[i], 1);
  return status;
}

FAKE_EXPORT void* clSVMAlloc(cl_context context, cl_svm_mem_flags flags, size_t size, cl_uint alignment) {
  void* allocation = real_clSVMAlloc(context, flags, size, alignment);
  if (allocation) References(static_cast<const void*>(allocation), 1);
  return allocation;
}

FAKE_EXPORT void clSVMFree(cl_context context, void* allocation) {
  real_clSVMFree(context, allocation);
  if (allocation) References(static_cast<const void*>(allocation), -1);
}

// Imports a dma-buf (memory points to its descriptor) by mapping it, or
// host memory as it is; the real driver then uses that memory as the
// buffer's host memory.
FAKE_EXPORT cl_mem clImportMemoryARM(cl_context context, cl_mem_flags flags, const cl_import_properties_arm* properties,
                                     void* memory, size_t size, cl_int* errcode_ret) {
  Count(k_clImportMemoryARM);
  NoteImport(flags, properties, memory);
  {
    std::lock_guard<std::mutex> guard(g_lock);
    if (g_settings.importError != CL_SUCCESS) return Fail(g_settings.importError, errcode_ret);
  }
  if (!memory || size == 0) return Fail(CL_INVALID_VALUE, errcode_ret);
  void* host = memory;
  size_t* block = nullptr;
  if (IsDmaBuf(properties)) {
    host = mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_SHARED, *static_cast<int*>(memory), 0);
    if (host == MAP_FAILED) return Fail(CL_INVALID_VALUE, errcode_ret);
    block = new size_t[2]{reinterpret_cast<size_t>(host), size};
  }
  cl_int error = CL_SUCCESS;
  cl_mem buffer =
      clCreateBuffer(context, (flags & ~static_cast<cl_mem_flags>(0x38)) | CL_MEM_USE_HOST_PTR, size, host, &error);
  if (!buffer) {
    if (block) Unmap(nullptr, block);
    return Fail(error, errcode_ret);
  }
  if (block) clSetMemObjectDestructorCallback(buffer, &Unmap, block);
  if (errcode_ret) *errcode_ret = CL_SUCCESS;
  return buffer;
}

// For the tests.
FAKE_EXPORT int fake_calls(const char* name) {
  std::lock_guard<std::mutex> guard(g_lock);
  for (int i = 0; i < kEntryCount; ++i)
    if (std::strcmp(kEntryNames[i], name) == 0) return g_calls[i];
  return -1;
}

// Every call so far, whatever its name.
FAKE_EXPORT int fake_total_calls() {
  std::lock_guard<std::mutex> guard(g_lock);
  int total = 0;
  for (int calls : g_calls) total += calls;
  return total;
}

// The device queries so far that asked for name.
FAKE_EXPORT int fake_device_info_calls(cl_device_info name) {
  std::lock_guard<std::mutex> guard(g_lock);
  auto it = g_deviceInfoCalls.find(name);
  return it == g_deviceInfoCalls.end() ? 0 : it->second;
}

// Devices report addresses of bits from now on (0: as the real driver).
FAKE_EXPORT void fake_set_address_bits(cl_uint bits) {
  std::lock_guard<std::mutex> guard(g_lock);
  g_settings.addressBits = bits;
}

// The events the library holds references to.
FAKE_EXPORT int fake_live_events() {
  std::lock_guard<std::mutex> guard(g_lock);
  return static_cast<int>(g_events.size());
}

// The objects of every kind (SVM allocations included) the library holds
// references to.
FAKE_EXPORT int fake_live_objects() {
  std::lock_guard<std::mutex> guard(g_lock);
  return static_cast<int>(g_objects.size());
}

FAKE_EXPORT void fake_set_times(cl_ulong queued, cl_ulong start, cl_ulong end, int failMask) {
  std::lock_guard<std::mutex> guard(g_lock);
  g_settings.fakeTimes = true;
  g_settings.times[0] = queued;
  g_settings.times[1] = start;
  g_settings.times[2] = end;
  g_settings.timeFailMask = failMask;
}

FAKE_EXPORT void fake_use_real_times() {
  std::lock_guard<std::mutex> guard(g_lock);
  g_settings.fakeTimes = false;
}

FAKE_EXPORT void fake_fail_wait(int on) {
  std::lock_guard<std::mutex> guard(g_lock);
  g_settings.failWait = on != 0;
}

// The retain calls named (a list, say "clRetainKernel,clRetainEvent") fail
// from now on; an empty list: none fails.
FAKE_EXPORT void fake_fail_retain(const char* name) {
  std::lock_guard<std::mutex> guard(g_lock);
  g_settings.failRetain = name ? name : "";
}

// Called at the start of every buffer map from now on (null: none).
FAKE_EXPORT void fake_set_map_probe(void (*probe)()) {
  std::lock_guard<std::mutex> guard(g_lock);
  g_settings.mapProbe = probe;
}

FAKE_EXPORT void fake_fail_import(cl_int error) {
  std::lock_guard<std::mutex> guard(g_lock);
  g_settings.importError = error;
}

// The last import's properties (terminator included), flags and memory argument.
FAKE_EXPORT int fake_last_import(cl_import_properties_arm* properties, int capacity, cl_mem_flags* flags,
                                 void** memory) {
  std::lock_guard<std::mutex> guard(g_lock);
  int count = static_cast<int>(g_settings.importProperties.size());
  for (int i = 0; i < count && i < capacity; ++i) properties[i] = g_settings.importProperties[i];
  if (flags) *flags = g_settings.importFlags;
  if (memory) *memory = g_settings.importMemory;
  return count;
}
