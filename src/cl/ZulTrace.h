// Kernel trace markers written into the ftrace marker file, the map of
// kernel names they use, and the flush-then-finish hook. Each hook has an
// active and a do-nothing variant; the driver table holds the one in force.
#pragma once
#include <CL/cl.h>
#include "cl/Layer.h"

#include <string>

// Writes one marker; 0 on success, -1 when the marker was dropped.
int cl_write(const char* text);

void clClearKernelNameMap();
void clSaveKernelName(cl_kernel kernel, const char* name);
// The name stored for the kernel; a kernel without one gets an empty entry.
// The text stays valid while the entry is neither replaced nor removed.
const char* clGetKernelName(cl_kernel kernel);
// Removes the kernel's entry: a replay gave the kernel back to the driver.
void clForgetKernelName(cl_kernel kernel);
// The handle as text: "0x" and lowercase hexadecimal, "0x0" for null.
std::string clGetKernelAddress(cl_kernel kernel);

void handleCreateKernelProfile(cl_kernel kernel, const char* kernel_name);
void handleCreateKernelNULL(cl_kernel kernel, const char* kernel_name);
void handleEnqueueNDRangeKernelProfile(cl_kernel kernel, cl_uint work_dim);
void handleEnqueueNDRangeKernelNULL(cl_kernel kernel, cl_uint work_dim);
cl_int handleFlushFinishReal(cl_command_queue queue, cl_int status);
cl_int handleFlushFinishNULL(cl_command_queue queue, cl_int status);
