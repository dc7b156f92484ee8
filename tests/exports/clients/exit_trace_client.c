/* Turns the kernel trace markers on, then, from an exit handler that runs
   after libtarv's teardown (it is registered before the library is loaded),
   creates and launches a kernel: the hooks must not reach the kernel-name
   map, which is gone by then. Prints the driver's answers. */
#include <CL/cl.h>
#include <dlfcn.h>
#include <stdio.h>
#include <stdlib.h>

/* Loads the library named by its one argument with dlopen, sets a control and runs a node, then
   builds a program and makes a kernel through entry points found with dlsym. main leaves the
   library handle and the program in statics for create_late, so neither is closed or released. The
   order of atexit, dlopen and the OpenCL work matters: exit handlers run in reverse order of
   registration, so create_late comes after those the library registers while it loads. */
typedef cl_kernel (*CreateKernelFn)(cl_program, const char*, cl_int*);
typedef cl_int (*ReleaseFn)(void*);

static void* gs_library;
static cl_program gs_program;

static void create_late(void) {
  /* The lookups still work during exit because the library is never closed: its exit handlers may
     have run, but its code stays mapped. */
  CreateKernelFn create = (CreateKernelFn)dlsym(gs_library, "clCreateKernel");
  ReleaseFn release_kernel = (ReleaseFn)dlsym(gs_library, "clReleaseKernel");
  cl_int status = CL_SUCCESS;
  cl_kernel kernel = create(gs_program, "noop", &status);
  /* A null kernel is not released, and -1 is printed in place of a release status. main's result
     is already fixed by now, so a refused call shows in the printed pair, not in the exit code. */
  cl_int released = kernel ? release_kernel(kernel) : -1;
  printf("late kernel (%d %d)\n", status, released);
  fflush(stdout);
}

int main(int argc, char** argv) {
  if (argc != 2) return 2;
  atexit(create_late);
  gs_library = dlopen(argv[1], RTLD_NOW);
  if (!gs_library) return 3;
  /* Found by name rather than linked, since a linked library would be loaded before main, and so
     before atexit could be called. */
  int (*set_control)(void*, unsigned, unsigned long long) =
      (int (*)(void*, unsigned, unsigned long long))dlsym(gs_library, "Tarv_SetControl");
  int (*node_create)(int, void**) = (int (*)(int, void**))dlsym(gs_library, "Tarv_TreeNodeCreate");
  int (*handle_create)(void**) = (int (*)(void**))dlsym(gs_library, "Tarv_CreateHandle");
  int (*insert)(void*, void*) = (int (*)(void*, void*))dlsym(gs_library, "Tarv_InsertTreeNode");
  int (*run)(void*, int, void*) = (int (*)(void*, int, void*))dlsym(gs_library, "Tarv_Run");
  void* node = NULL;
  void* handle = NULL;
  /* Bit 1: kernel trace markers, chosen by a run of the init programs. */
  if (set_control(NULL, 1, 1) || node_create(1, &node) || handle_create(&handle) || insert(handle, node)) return 4;
  if (run(handle, 1, node) != 0) return 5;
  int (*release_handle)(void*) = (int (*)(void*))dlsym(gs_library, "Tarv_ReleaseHandle");
  release_handle(handle);

  cl_int (*platforms)(cl_uint, cl_platform_id*, cl_uint*) =
      (cl_int(*)(cl_uint, cl_platform_id*, cl_uint*))dlsym(gs_library, "clGetPlatformIDs");
  cl_int (*devices)(cl_platform_id, cl_device_type, cl_uint, cl_device_id*, cl_uint*) =
      (cl_int(*)(cl_platform_id, cl_device_type, cl_uint, cl_device_id*, cl_uint*))dlsym(gs_library, "clGetDeviceIDs");
  cl_context (*context_create)(const cl_context_properties*, cl_uint, const cl_device_id*, void*, void*, cl_int*) =
      (cl_context(*)(const cl_context_properties*, cl_uint, const cl_device_id*, void*, void*, cl_int*))dlsym(
          gs_library, "clCreateContext");
  cl_program (*source)(cl_context, cl_uint, const char**, const size_t*, cl_int*) = (cl_program(*)(
      cl_context, cl_uint, const char**, const size_t*, cl_int*))dlsym(gs_library, "clCreateProgramWithSource");
  cl_int (*build)(cl_program, cl_uint, const cl_device_id*, const char*, void*, void*) = (cl_int(*)(
      cl_program, cl_uint, const cl_device_id*, const char*, void*, void*))dlsym(gs_library, "clBuildProgram");
  cl_platform_id platform;
  cl_device_id device;
  cl_int status = platforms(1, &platform, NULL);
  if (status == CL_SUCCESS) status = devices(platform, CL_DEVICE_TYPE_ALL, 1, &device, NULL);
  if (status != CL_SUCCESS) return 6;
  cl_context context = context_create(NULL, 1, &device, NULL, NULL, &status);
  const char* text = "kernel void noop(global int* data) {}";
  /* Kept in the static because the exit handler makes its kernel from this program. */
  if (status == CL_SUCCESS) gs_program = source(context, 1, &text, NULL, &status);
  if (status == CL_SUCCESS) status = build(gs_program, 1, &device, "", NULL, NULL);
  /* A kernel made now leaves its name in the map. */
  if (status == CL_SUCCESS) {
    /* The same two entry points as in create_late, here while the library is still whole. The
       status of this create becomes the program's result, so a failure gives exit code 1. */
    CreateKernelFn create = (CreateKernelFn)dlsym(gs_library, "clCreateKernel");
    ReleaseFn release_kernel = (ReleaseFn)dlsym(gs_library, "clReleaseKernel");
    cl_kernel kernel = create(gs_program, "noop", &status);
    if (kernel) release_kernel(kernel);
  }
  printf("program built: %d\n", status);
  fflush(stdout);
  return status == CL_SUCCESS ? 0 : 1;
}
