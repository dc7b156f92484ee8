// The library's static objects are built in a fixed order at load and torn
// down in the reverse order: the object arena's tear-down (so that it runs
// after everything else has released its objects), the handle table, the
// kernel-name map, the factory registry, then the trace functions.
#pragma once

#define VQ_INIT_ORDER(n) __attribute__((init_priority(n)))

#define VQ_INIT_ARENA 1000
#define VQ_INIT_HANDLE_TABLE 1001
#define VQ_INIT_KERNEL_NAMES 1002
#define VQ_INIT_OBJECT 1003
#define VQ_INIT_REGISTER_FACTORY 1004
#define VQ_INIT_SYSTRACE 1005
