/* libtarv: record OpenCL work into command trees, keep the trees in
   handles, save and load them, bind them to new memory and replay them.
   Includable from C and C++. Every function answers a status code
   (E_TARV_STATUS_SUCCESS on success) unless stated otherwise. */
#ifndef TARV_TARV_H
#define TARV_TARV_H

/* The OpenCL target is the client's own choice: the declarations below use
   only types that the OpenCL headers of every target define (a type that
   only some targets define is written as the type it stands for). */
#include <CL/cl.h>
#include <CL/cl_ext.h>
#include <stddef.h>
#include <stdint.h>
#include <tarv/tarv_status.h>
#ifndef __cplusplus
#include <stdbool.h>
#endif

#ifdef __cplusplus
#define TARV_API extern "C" __attribute__((visibility("default")))
namespace VQ {
class CCommand;
class CProgram;
}  // namespace VQ
/* A tree node (a program of commands) and any command of a tree. */
typedef VQ::CProgram Tarv_TreeNode;
typedef VQ::CCommand Tarv_Command;
#else
#define TARV_API extern __attribute__((visibility("default")))
typedef struct Tarv_TreeNode Tarv_TreeNode;
typedef struct Tarv_Command Tarv_Command;
#endif

/* Defined by the OpenCL headers of targets 1.2 and later (cl_image_desc). */
struct _cl_image_desc;

/* A handle: one of the 128 slots of the library's handle table. */
typedef struct Tarv_Handle_s Tarv_Handle_s;

/* The library's own build defines this itself. */
#ifndef TARV_INTERNAL_TYPES

/* Kinds of program, as a bit mask: a program runs when its mask and the
   mask asked for share a bit. */
typedef int32_t VQProgramType;
enum { VQ_PROGRAM_INIT = 1, VQ_PROGRAM_EXECUTE = 2, VQ_PROGRAM_END = 4, VQ_PROGRAM_ANY = 0xFFFF };
#endif

/* Which tensors a host pointer or file descriptor is for; 0 and negative
   values bind nothing, 3 and above are refused. */
typedef enum E_TARV_HOST_SOURCE { E_TARV_HOST_SOURCE_INPUT = 1, E_TARV_HOST_SOURCE_OUTPUT = 2 } E_TARV_HOST_SOURCE;

/* A strided copy: copyLength bytes per block, over up to four dimensions. */
typedef struct Tarv_MemoryCopy_s {
  uint64_t copyLength;
  uint64_t dstStride[4];
  uint64_t srcStride[4];
  uint64_t dimension[4];
} Tarv_MemoryCopy_s;

/* Working-memory callbacks for recorded buffers that have no bound memory:
   a new dma-buf descriptor of a size (negative on failure), whether a
   descriptor's memory is protected, and the release of a descriptor. */
typedef int (*Tarv_AllocFunc)(size_t size, void* user);
typedef bool (*Tarv_IsProtectedFunc)(int fd, void* user);
typedef void (*Tarv_FreeFunc)(int fd, void* user);

/* ---- Tree nodes and the calling thread's recording stack ---- */

/* *out = a new program of that type; the caller holds its one reference. */
TARV_API int Tarv_TreeNodeCreate(VQProgramType type, Tarv_TreeNode** out);
/* Drops the caller's reference. */
TARV_API int Tarv_TreeNodeRelease(Tarv_TreeNode* node);
/* Appends a command (or a nested program) to node, which takes its own
   reference; a node never holds itself (E_TARV_STATUS_INVALID_PARAMETER). */
TARV_API int Tarv_TreeNodeAttachNode(Tarv_TreeNode* node, Tarv_Command* command);
TARV_API int Tarv_TreeNodeDeAttachNode(Tarv_TreeNode* node, Tarv_Command* command);
/* Marks the tensor of that order of a source at ptr, size bytes; a replay
   binds new memory to it by source and order (Tarv_SetHostPtr, Tarv_SetFd).
   Mark memory before the first OpenCL call that uses it (before
   Tarv_TreeNodePushStack, or at least before that call): the first mark of
   a source appends the source's tensor command to node, which all later
   marks of that source join, and a replay binds the new memory only from
   that command on. A call recorded before it finds its memory unbound:
   the save succeeds, and the replay stops there with every tensor bound
   (E_TARV_STATUS_NO_LIVE_ADDRESS for a read or write of the memory,
   E_TARV_STATUS_OPERATION_FAILED for a buffer made on it with
   CL_MEM_USE_HOST_PTR, which the driver refuses with CL_INVALID_HOST_PTR). */
TARV_API int Tarv_TreeNodeAttachHostPtr(Tarv_TreeNode* node, int source, int order, const void* ptr, size_t size);
/* Appends a copy of size bytes at ptr, taken now; a replay uses the copy
   for the memory at ptr from this command on, so it too is attached
   before the first OpenCL call that uses that memory. */
TARV_API int Tarv_TreeNodeAttachStaticData(Tarv_TreeNode* node, const void* ptr, size_t size);
/* Kind 0 appends a host memory copy; kind 1 answers E_TARV_STATUS_NOT_IMPLEMENTED. */
TARV_API int Tarv_TreeNodeAttachDataCopy(Tarv_TreeNode* node, int kind, void* dst, const void* src,
                                         const Tarv_MemoryCopy_s* desc);
/* Kind 0: appends to node the release of the first command queue and of
   the first context that program created (E_TARV_STATUS_NOT_FOUND when
   program created none).
   Kind 1: makes node run once: node gets a new run condition, false at
   first, under which node runs, and a last command that sets it true, so
   node runs at its first run only; Tarv_Reset sets the condition false
   again and node runs once more. A run that fails before the last command
   leaves node to run again. A node saved after it has run is saved as not
   run yet: it runs once in every process that loads it. program is not
   looked at beyond its null test.
   Negative kinds do nothing. */
TARV_API int Tarv_TreeNodeAttachCommands(Tarv_TreeNode* node, int kind, Tarv_TreeNode* program);
/* Writes what node holds, command by command, as JSON to path: a look at a
   recording before it is saved shows whether the calls it needs are in it. */
TARV_API int Tarv_TreeNodeDumpJsonFile(Tarv_TreeNode* node, const char* path);
/* While node stands on top of the calling thread's stack, the library's
   OpenCL entry points record into it. Refused while recording is disabled
   (E_TARV_STATUS_RECORD_DISABLED).
   Only calls that reach the library's own entry points are recorded: link
   the library in place of the OpenCL library (-lOpenCL, OpenCL::OpenCL) or
   ahead of it, or preload it. An application whose OpenCL calls bind to the
   system's OpenCL loader records nothing: its saves succeed and only the
   replay finds the calls missing. */
TARV_API int Tarv_TreeNodePushStack(Tarv_TreeNode* node);
TARV_API int Tarv_TreeNodePopStack(void);
/* *out = the calling thread's recording top (no reference), or null. */
TARV_API int Tarv_TreeNodeGetTop(Tarv_TreeNode** out);

/* ---- Handles, save and load ---- */

/* Threads. Handles may be created and released, and different handles
   used, from any threads at once. On one handle, insertions, removals,
   loads, saves, sizes, counts, lookups, bindings and settings may also come
   from several threads at once: each takes the library's lock for its
   short work. Tarv_Run holds no lock while it replays, so runs of different
   handles go on in parallel; the caller must keep a run apart from every
   other call on the same handle (above all an insertion or removal, and a
   release) and from any use of the programs it runs. A node is recorded
   into, and a tree changed, by one thread at a time. */

/* A recording is a program: replaying it compiles and runs its kernels
   inside the caller's process (natively, on a CPU driver), with sizes and
   addresses taken from the recording. Load only recordings you trust. */

/* *out = a new handle; E_TARV_STATUS_NO_FREE_HANDLE when 128 are live. */
TARV_API int Tarv_CreateHandle(Tarv_Handle_s** out);
/* Frees the handle's replay contexts and drops its references. */
TARV_API int Tarv_ReleaseHandle(Tarv_Handle_s* handle);
/* Appends node to the handle. The handle takes over the caller's reference;
   when another handle lists node already, this handle takes a reference of
   its own. A node already in this handle is refused
   (E_TARV_STATUS_INVALID_PARAMETER). */
TARV_API int Tarv_InsertTreeNode(Tarv_Handle_s* handle, Tarv_TreeNode* node);
/* Takes node out of the handle and hands the entry's reference to the caller. */
TARV_API int Tarv_RemoveTreeNode(Tarv_Handle_s* handle, Tarv_TreeNode* node);
/* A file holds a 17-byte version header and the record stream. */
TARV_API int Tarv_SaveToFile(Tarv_Handle_s* handle, const char* path);
/* A buffer holds the record stream alone. */
TARV_API int Tarv_GetBufferSize(Tarv_Handle_s* handle, uint32_t* size);
TARV_API int Tarv_SaveToBuffer(Tarv_Handle_s* handle, void* buffer, uint32_t size);
/* Appends the loaded programs; a stream holding anything but programs is
   refused (E_TARV_STATUS_STREAM_ERROR) and the handle left unchanged. */
TARV_API int Tarv_LoadByFile(Tarv_Handle_s* handle, const char* path);
TARV_API int Tarv_LoadByBuffer(Tarv_Handle_s* handle, const void* buffer, uint32_t size);
TARV_API int Tarv_GetTreeNodeCount(Tarv_Handle_s* handle, uint32_t* count);
/* *out = the program of entry index (no reference). */
TARV_API int Tarv_GetTreeNode(Tarv_Handle_s* handle, uint32_t index, Tarv_TreeNode** out);

/* ---- Binding, run and reset ---- */

/* The memory bound to a tensor must hold the size the recording gave that
   tensor: Tarv_SetHostPtr takes no size, and the replay uses the whole. */
TARV_API int Tarv_SetHostPtr(Tarv_Handle_s* handle, Tarv_TreeNode* node, int source, int order, void* ptr);
TARV_API int Tarv_SetFd(Tarv_Handle_s* handle, Tarv_TreeNode* node, int source, int order, int fd, bool isProtected);
/* Replays node, an entry of the handle, with a program-type mask.
   Non-blocking work the recording leaves unfinished (an enqueue without a
   later finish or wait) may still run after Tarv_Run returns. */
TARV_API int Tarv_Run(Tarv_Handle_s* handle, VQProgramType type, Tarv_TreeNode* node);
/* Sets the run conditions of node's tree false, so run-once programs run again. */
TARV_API int Tarv_Reset(Tarv_Handle_s* handle, Tarv_TreeNode* node);

/* ---- Settings and the driver-compatibility check ---- */

TARV_API int Tarv_GetEnable(bool* enable);
TARV_API int Tarv_SetEnable(bool enable);
/* Level 0 to 5: errors only up to everything; the default is 2 (errors
   and warnings). At 2 every OpenCL call made while recording that is not
   recorded writes a warning line; 1 leaves the warnings out. */
TARV_API int Tarv_SetDebugLevel(int level);
/* Sets (value not 0) or clears control bit number bit (0 to 31); unused is
   not looked at. */
TARV_API int Tarv_SetControl(void* unused, uint32_t bit, uint64_t value);
/* Extra properties for the contexts that node (every entry when null)
   re-creates; count values, a terminating 0 added when missing. */
TARV_API int Tarv_SetCLContextExtendedProp(Tarv_Handle_s* handle, const cl_context_properties* properties, int count,
                                           Tarv_TreeNode* node);
TARV_API int Tarv_SetFunc4Fd(Tarv_Handle_s* handle, Tarv_AllocFunc alloc_func, Tarv_IsProtectedFunc is_protected_func,
                             Tarv_FreeFunc free_func, void* user, Tarv_TreeNode* node);
/* Compares the devices node recorded with the current ones: names and
   driver version numbers must all agree (E_TARV_STATUS_DEVICE_MISMATCH). */
TARV_API int Tarv_CheckDriverCompatibility(Tarv_Handle_s* handle, Tarv_TreeNode* node);

/* ---- Attach functions ----
   Each records one OpenCL call into node. The parameters after node are the
   call's arguments in order, without errcode_ret, callbacks and their user
   data, and the out-counts num_devices_ret, num_kernels_ret, binary_status
   and old_properties; the event the call returned (0 when none) in place of
   its event pointer, the values stored through image_row_pitch and
   image_slice_pitch in place of those pointers; last the created object or
   the returned pointer. 37 record the call; the others answer
   E_TARV_STATUS_NOT_IMPLEMENTED. A refused argument answers
   E_TARV_STATUS_INVALID_PARAMETER, a null node too; an object that is not a
   program E_TARV_STATUS_NOT_PROGRAM.

   Recorded (37): clCreateContext, clRetainContext, clReleaseContext,
   clCreateCommandQueue, clRetainCommandQueue, clReleaseCommandQueue,
   clCreateBuffer, clCreateImage, clRetainMemObject, clReleaseMemObject,
   clSVMAlloc, clSVMFree, clCreateProgramWithSource, clCreateProgramWithBinary,
   clRetainProgram, clReleaseProgram, clBuildProgram, clCreateKernel,
   clCreateKernelsInProgram, clRetainKernel, clReleaseKernel, clSetKernelArg,
   clRetainEvent, clReleaseEvent, clWaitForEvents, clFlush, clFinish,
   clEnqueueReadBuffer, clEnqueueWriteBuffer, clEnqueueCopyBufferToImage,
   clEnqueueMapBuffer, clEnqueueUnmapMemObject, clEnqueueNDRangeKernel,
   clEnqueueMarker, clEnqueueMarkerWithWaitList, clEnqueueSVMMap,
   clEnqueueSVMUnmap.

   Answer E_TARV_STATUS_NOT_IMPLEMENTED (43): made while recording, such a
   call reaches the driver but leaves nothing in the node, and a replay that
   needs what it made stops (E_TARV_STATUS_NO_LIVE_HANDLE, for one):
   clCreateSubDevices, clRetainDevice, clReleaseDevice,
   clCreateContextFromType, clCreateCommandQueueWithProperties,
   clSetCommandQueueProperty, clCreateSubBuffer, clCreateImage2D,
   clCreateImage3D, clCreatePipe, clImportMemoryARM, clCreateSampler,
   clCreateSamplerWithProperties, clRetainSampler, clReleaseSampler,
   clCreateProgramWithBuiltInKernels, clCompileProgram, clLinkProgram,
   clUnloadCompiler, clUnloadPlatformCompiler, clSetKernelArgSVMPointer,
   clSetKernelExecInfo, clCreateUserEvent, clSetUserEventStatus,
   clEnqueueReadBufferRect, clEnqueueWriteBufferRect, clEnqueueFillBuffer,
   clEnqueueCopyBuffer, clEnqueueCopyBufferRect, clEnqueueReadImage,
   clEnqueueWriteImage, clEnqueueFillImage, clEnqueueCopyImage,
   clEnqueueCopyImageToBuffer, clEnqueueMapImage, clEnqueueMigrateMemObjects,
   clEnqueueTask, clEnqueueBarrier, clEnqueueBarrierWithWaitList,
   clEnqueueWaitForEvents, clEnqueueSVMFree, clEnqueueSVMMemFill,
   clEnqueueSVMMemcpy.

   The other OpenCL calls (the clGet queries, clSetMemObjectDestructorCallback,
   clSetEventCallback, clEnqueueNativeKernel) have no attach function and
   are never recorded. */
TARV_API int Tarv_AttachclCreateContext(Tarv_TreeNode* node, const cl_context_properties* properties,
                                        cl_uint num_devices, const cl_device_id* devices, cl_context context);
TARV_API int Tarv_AttachclRetainContext(Tarv_TreeNode* node, cl_context context);
TARV_API int Tarv_AttachclReleaseContext(Tarv_TreeNode* node, cl_context context);
TARV_API int Tarv_AttachclCreateCommandQueue(Tarv_TreeNode* node, cl_context context, cl_device_id device,
                                             cl_command_queue_properties properties, cl_command_queue command_queue);
TARV_API int Tarv_AttachclRetainCommandQueue(Tarv_TreeNode* node, cl_command_queue command_queue);
TARV_API int Tarv_AttachclReleaseCommandQueue(Tarv_TreeNode* node, cl_command_queue command_queue);
TARV_API int Tarv_AttachclCreateBuffer(Tarv_TreeNode* node, cl_context context, cl_mem_flags flags, size_t size,
                                       void* host_ptr, cl_mem buffer);
TARV_API int Tarv_AttachclCreateImage(Tarv_TreeNode* node, cl_context context, cl_mem_flags flags,
                                      const cl_image_format* image_format, const struct _cl_image_desc* image_desc,
                                      void* host_ptr, cl_mem image);
TARV_API int Tarv_AttachclRetainMemObject(Tarv_TreeNode* node, cl_mem memobj);
TARV_API int Tarv_AttachclReleaseMemObject(Tarv_TreeNode* node, cl_mem memobj);
TARV_API int Tarv_AttachclSVMAlloc(Tarv_TreeNode* node, cl_context context, cl_bitfield flags, size_t size,
                                   cl_uint alignment, void* svm_pointer);
TARV_API int Tarv_AttachclSVMFree(Tarv_TreeNode* node, cl_context context, void* svm_pointer);
TARV_API int Tarv_AttachclCreateProgramWithSource(Tarv_TreeNode* node, cl_context context, cl_uint count,
                                                  const char** strings, const size_t* lengths, cl_program program);
TARV_API int Tarv_AttachclCreateProgramWithBinary(Tarv_TreeNode* node, cl_context context, cl_uint num_devices,
                                                  const cl_device_id* device_list, const size_t* lengths,
                                                  const unsigned char** binaries, cl_program program);
TARV_API int Tarv_AttachclRetainProgram(Tarv_TreeNode* node, cl_program program);
TARV_API int Tarv_AttachclReleaseProgram(Tarv_TreeNode* node, cl_program program);
TARV_API int Tarv_AttachclBuildProgram(Tarv_TreeNode* node, cl_program program, cl_uint num_devices,
                                       const cl_device_id* device_list, const char* options);
TARV_API int Tarv_AttachclCreateKernel(Tarv_TreeNode* node, cl_program program, const char* kernel_name,
                                       cl_kernel kernel);
TARV_API int Tarv_AttachclCreateKernelsInProgram(Tarv_TreeNode* node, cl_program program, cl_uint num_kernels,
                                                 cl_kernel* kernels);
TARV_API int Tarv_AttachclRetainKernel(Tarv_TreeNode* node, cl_kernel kernel);
TARV_API int Tarv_AttachclReleaseKernel(Tarv_TreeNode* node, cl_kernel kernel);
TARV_API int Tarv_AttachclSetKernelArg(Tarv_TreeNode* node, cl_kernel kernel, cl_uint arg_index, size_t arg_size,
                                       const void* arg_value);
TARV_API int Tarv_AttachclRetainEvent(Tarv_TreeNode* node, cl_event event);
TARV_API int Tarv_AttachclReleaseEvent(Tarv_TreeNode* node, cl_event event);
TARV_API int Tarv_AttachclWaitForEvents(Tarv_TreeNode* node, cl_uint num_events, const cl_event* event_list);
TARV_API int Tarv_AttachclFlush(Tarv_TreeNode* node, cl_command_queue command_queue);
TARV_API int Tarv_AttachclFinish(Tarv_TreeNode* node, cl_command_queue command_queue);
TARV_API int Tarv_AttachclEnqueueReadBuffer(Tarv_TreeNode* node, cl_command_queue command_queue, cl_mem buffer,
                                            cl_bool blocking_read, size_t offset, size_t size, void* ptr,
                                            cl_uint num_events_in_wait_list, const cl_event* event_wait_list,
                                            cl_event event);
TARV_API int Tarv_AttachclEnqueueWriteBuffer(Tarv_TreeNode* node, cl_command_queue command_queue, cl_mem buffer,
                                             cl_bool blocking_write, size_t offset, size_t size, const void* ptr,
                                             cl_uint num_events_in_wait_list, const cl_event* event_wait_list,
                                             cl_event event);
TARV_API int Tarv_AttachclEnqueueCopyBufferToImage(Tarv_TreeNode* node, cl_command_queue command_queue,
                                                   cl_mem src_buffer, cl_mem dst_image, size_t src_offset,
                                                   const size_t* dst_origin, const size_t* region,
                                                   cl_uint num_events_in_wait_list, const cl_event* event_wait_list,
                                                   cl_event event);
TARV_API int Tarv_AttachclEnqueueMapBuffer(Tarv_TreeNode* node, cl_command_queue command_queue, cl_mem buffer,
                                           cl_bool blocking_map, cl_map_flags map_flags, size_t offset, size_t size,
                                           cl_uint num_events_in_wait_list, const cl_event* event_wait_list,
                                           cl_event event, void* mapped_ptr);
TARV_API int Tarv_AttachclEnqueueUnmapMemObject(Tarv_TreeNode* node, cl_command_queue command_queue, cl_mem memobj,
                                                void* mapped_ptr, cl_uint num_events_in_wait_list,
                                                const cl_event* event_wait_list, cl_event event);
TARV_API int Tarv_AttachclEnqueueNDRangeKernel(Tarv_TreeNode* node, cl_command_queue command_queue, cl_kernel kernel,
                                               cl_uint work_dim, const size_t* global_work_offset,
                                               const size_t* global_work_size, const size_t* local_work_size,
                                               cl_uint num_events_in_wait_list, const cl_event* event_wait_list,
                                               cl_event event);
TARV_API int Tarv_AttachclEnqueueMarker(Tarv_TreeNode* node, cl_command_queue command_queue, cl_event event);
TARV_API int Tarv_AttachclEnqueueMarkerWithWaitList(Tarv_TreeNode* node, cl_command_queue command_queue,
                                                    cl_uint num_events_in_wait_list, const cl_event* event_wait_list,
                                                    cl_event event);
TARV_API int Tarv_AttachclEnqueueSVMMap(Tarv_TreeNode* node, cl_command_queue command_queue, cl_bool blocking_map,
                                        cl_map_flags flags, void* svm_ptr, size_t size, cl_uint num_events_in_wait_list,
                                        const cl_event* event_wait_list, cl_event event);
TARV_API int Tarv_AttachclEnqueueSVMUnmap(Tarv_TreeNode* node, cl_command_queue command_queue, void* svm_ptr,
                                          cl_uint num_events_in_wait_list, const cl_event* event_wait_list,
                                          cl_event event);
TARV_API int Tarv_AttachclCreateSubDevices(Tarv_TreeNode* node, cl_device_id in_device, const intptr_t* properties,
                                           cl_uint num_devices, cl_device_id* out_devices);
TARV_API int Tarv_AttachclRetainDevice(Tarv_TreeNode* node, cl_device_id device);
TARV_API int Tarv_AttachclReleaseDevice(Tarv_TreeNode* node, cl_device_id device);
TARV_API int Tarv_AttachclCreateContextFromType(Tarv_TreeNode* node, const cl_context_properties* properties,
                                                cl_device_type device_type, cl_context context);
TARV_API int Tarv_AttachclCreateCommandQueueWithProperties(Tarv_TreeNode* node, cl_context context, cl_device_id device,
                                                           const cl_bitfield* properties,
                                                           cl_command_queue command_queue);
TARV_API int Tarv_AttachclSetCommandQueueProperty(Tarv_TreeNode* node, cl_command_queue command_queue,
                                                  cl_command_queue_properties properties, cl_bool enable);
TARV_API int Tarv_AttachclCreateSubBuffer(Tarv_TreeNode* node, cl_mem buffer, cl_mem_flags flags,
                                          cl_uint buffer_create_type, const void* buffer_create_info,
                                          cl_mem sub_buffer);
TARV_API int Tarv_AttachclCreateImage2D(Tarv_TreeNode* node, cl_context context, cl_mem_flags flags,
                                        const cl_image_format* image_format, size_t image_width, size_t image_height,
                                        size_t image_row_pitch, void* host_ptr, cl_mem image);
TARV_API int Tarv_AttachclCreateImage3D(Tarv_TreeNode* node, cl_context context, cl_mem_flags flags,
                                        const cl_image_format* image_format, size_t image_width, size_t image_height,
                                        size_t image_depth, size_t image_row_pitch, size_t image_slice_pitch,
                                        void* host_ptr, cl_mem image);
TARV_API int Tarv_AttachclCreatePipe(Tarv_TreeNode* node, cl_context context, cl_mem_flags flags,
                                     cl_uint pipe_packet_size, cl_uint pipe_max_packets, const intptr_t* properties,
                                     cl_mem pipe);
TARV_API int Tarv_AttachclImportMemoryARM(Tarv_TreeNode* node, cl_context context, cl_mem_flags flags,
                                          const cl_import_properties_arm* properties, void* memory, size_t size,
                                          cl_mem mem);
TARV_API int Tarv_AttachclCreateSampler(Tarv_TreeNode* node, cl_context context, cl_bool normalized_coords,
                                        cl_addressing_mode addressing_mode, cl_filter_mode filter_mode,
                                        cl_sampler sampler);
TARV_API int Tarv_AttachclCreateSamplerWithProperties(Tarv_TreeNode* node, cl_context context,
                                                      const cl_bitfield* sampler_properties, cl_sampler sampler);
TARV_API int Tarv_AttachclRetainSampler(Tarv_TreeNode* node, cl_sampler sampler);
TARV_API int Tarv_AttachclReleaseSampler(Tarv_TreeNode* node, cl_sampler sampler);
TARV_API int Tarv_AttachclCreateProgramWithBuiltInKernels(Tarv_TreeNode* node, cl_context context, cl_uint num_devices,
                                                          const cl_device_id* device_list, const char* kernel_names,
                                                          cl_program program);
TARV_API int Tarv_AttachclCompileProgram(Tarv_TreeNode* node, cl_program program, cl_uint num_devices,
                                         const cl_device_id* device_list, const char* options,
                                         cl_uint num_input_headers, const cl_program* input_headers,
                                         const char** header_include_names);
TARV_API int Tarv_AttachclLinkProgram(Tarv_TreeNode* node, cl_context context, cl_uint num_devices,
                                      const cl_device_id* device_list, const char* options, cl_uint num_input_programs,
                                      const cl_program* input_programs, cl_program program);
TARV_API int Tarv_AttachclUnloadCompiler(Tarv_TreeNode* node);
TARV_API int Tarv_AttachclUnloadPlatformCompiler(Tarv_TreeNode* node, cl_platform_id platform);
TARV_API int Tarv_AttachclSetKernelArgSVMPointer(Tarv_TreeNode* node, cl_kernel kernel, cl_uint arg_index,
                                                 const void* arg_value);
TARV_API int Tarv_AttachclSetKernelExecInfo(Tarv_TreeNode* node, cl_kernel kernel, cl_uint param_name,
                                            size_t param_value_size, const void* param_value);
TARV_API int Tarv_AttachclCreateUserEvent(Tarv_TreeNode* node, cl_context context, cl_event event);
TARV_API int Tarv_AttachclSetUserEventStatus(Tarv_TreeNode* node, cl_event event, cl_int execution_status);
TARV_API int Tarv_AttachclEnqueueReadBufferRect(Tarv_TreeNode* node, cl_command_queue command_queue, cl_mem buffer,
                                                cl_bool blocking_read, const size_t* buffer_origin,
                                                const size_t* host_origin, const size_t* region,
                                                size_t buffer_row_pitch, size_t buffer_slice_pitch,
                                                size_t host_row_pitch, size_t host_slice_pitch, void* ptr,
                                                cl_uint num_events_in_wait_list, const cl_event* event_wait_list,
                                                cl_event event);
TARV_API int Tarv_AttachclEnqueueWriteBufferRect(Tarv_TreeNode* node, cl_command_queue command_queue, cl_mem buffer,
                                                 cl_bool blocking_write, const size_t* buffer_origin,
                                                 const size_t* host_origin, const size_t* region,
                                                 size_t buffer_row_pitch, size_t buffer_slice_pitch,
                                                 size_t host_row_pitch, size_t host_slice_pitch, const void* ptr,
                                                 cl_uint num_events_in_wait_list, const cl_event* event_wait_list,
                                                 cl_event event);
TARV_API int Tarv_AttachclEnqueueFillBuffer(Tarv_TreeNode* node, cl_command_queue command_queue, cl_mem buffer,
                                            const void* pattern, size_t pattern_size, size_t offset, size_t size,
                                            cl_uint num_events_in_wait_list, const cl_event* event_wait_list,
                                            cl_event event);
TARV_API int Tarv_AttachclEnqueueCopyBuffer(Tarv_TreeNode* node, cl_command_queue command_queue, cl_mem src_buffer,
                                            cl_mem dst_buffer, size_t src_offset, size_t dst_offset, size_t size,
                                            cl_uint num_events_in_wait_list, const cl_event* event_wait_list,
                                            cl_event event);
TARV_API int Tarv_AttachclEnqueueCopyBufferRect(Tarv_TreeNode* node, cl_command_queue command_queue, cl_mem src_buffer,
                                                cl_mem dst_buffer, const size_t* src_origin, const size_t* dst_origin,
                                                const size_t* region, size_t src_row_pitch, size_t src_slice_pitch,
                                                size_t dst_row_pitch, size_t dst_slice_pitch,
                                                cl_uint num_events_in_wait_list, const cl_event* event_wait_list,
                                                cl_event event);
TARV_API int Tarv_AttachclEnqueueReadImage(Tarv_TreeNode* node, cl_command_queue command_queue, cl_mem image,
                                           cl_bool blocking_read, const size_t* origin, const size_t* region,
                                           size_t row_pitch, size_t slice_pitch, void* ptr,
                                           cl_uint num_events_in_wait_list, const cl_event* event_wait_list,
                                           cl_event event);
TARV_API int Tarv_AttachclEnqueueWriteImage(Tarv_TreeNode* node, cl_command_queue command_queue, cl_mem image,
                                            cl_bool blocking_write, const size_t* origin, const size_t* region,
                                            size_t input_row_pitch, size_t input_slice_pitch, const void* ptr,
                                            cl_uint num_events_in_wait_list, const cl_event* event_wait_list,
                                            cl_event event);
TARV_API int Tarv_AttachclEnqueueFillImage(Tarv_TreeNode* node, cl_command_queue command_queue, cl_mem image,
                                           const void* fill_color, const size_t* origin, const size_t* region,
                                           cl_uint num_events_in_wait_list, const cl_event* event_wait_list,
                                           cl_event event);
TARV_API int Tarv_AttachclEnqueueCopyImage(Tarv_TreeNode* node, cl_command_queue command_queue, cl_mem src_image,
                                           cl_mem dst_image, const size_t* src_origin, const size_t* dst_origin,
                                           const size_t* region, cl_uint num_events_in_wait_list,
                                           const cl_event* event_wait_list, cl_event event);
TARV_API int Tarv_AttachclEnqueueCopyImageToBuffer(Tarv_TreeNode* node, cl_command_queue command_queue,
                                                   cl_mem src_image, cl_mem dst_buffer, const size_t* src_origin,
                                                   const size_t* region, size_t dst_offset,
                                                   cl_uint num_events_in_wait_list, const cl_event* event_wait_list,
                                                   cl_event event);
TARV_API int Tarv_AttachclEnqueueMapImage(Tarv_TreeNode* node, cl_command_queue command_queue, cl_mem image,
                                          cl_bool blocking_map, cl_map_flags map_flags, const size_t* origin,
                                          const size_t* region, size_t image_row_pitch, size_t image_slice_pitch,
                                          cl_uint num_events_in_wait_list, const cl_event* event_wait_list,
                                          cl_event event, void* mapped_ptr);
TARV_API int Tarv_AttachclEnqueueMigrateMemObjects(Tarv_TreeNode* node, cl_command_queue command_queue,
                                                   cl_uint num_mem_objects, const cl_mem* mem_objects,
                                                   cl_bitfield flags, cl_uint num_events_in_wait_list,
                                                   const cl_event* event_wait_list, cl_event event);
TARV_API int Tarv_AttachclEnqueueTask(Tarv_TreeNode* node, cl_command_queue command_queue, cl_kernel kernel,
                                      cl_uint num_events_in_wait_list, const cl_event* event_wait_list, cl_event event);
TARV_API int Tarv_AttachclEnqueueBarrier(Tarv_TreeNode* node, cl_command_queue command_queue);
TARV_API int Tarv_AttachclEnqueueBarrierWithWaitList(Tarv_TreeNode* node, cl_command_queue command_queue,
                                                     cl_uint num_events_in_wait_list, const cl_event* event_wait_list,
                                                     cl_event event);
TARV_API int Tarv_AttachclEnqueueWaitForEvents(Tarv_TreeNode* node, cl_command_queue command_queue, cl_uint num_events,
                                               const cl_event* event_list);
TARV_API int Tarv_AttachclEnqueueSVMFree(Tarv_TreeNode* node, cl_command_queue command_queue, cl_uint num_svm_pointers,
                                         void* svm_pointers[], cl_uint num_events_in_wait_list,
                                         const cl_event* event_wait_list, cl_event event);
TARV_API int Tarv_AttachclEnqueueSVMMemFill(Tarv_TreeNode* node, cl_command_queue command_queue, void* svm_ptr,
                                            const void* pattern, size_t pattern_size, size_t size,
                                            cl_uint num_events_in_wait_list, const cl_event* event_wait_list,
                                            cl_event event);
TARV_API int Tarv_AttachclEnqueueSVMMemcpy(Tarv_TreeNode* node, cl_command_queue command_queue, cl_bool blocking_copy,
                                           void* dst_ptr, const void* src_ptr, size_t size,
                                           cl_uint num_events_in_wait_list, const cl_event* event_wait_list,
                                           cl_event event);

#endif /* TARV_TARV_H */
