// System trace sections through the platform's trace functions, looked up
// in libandroid.so when the library is loaded.
#pragma once
#include "Export.h"

VQ_API void VQSysTrace_Begin(const char* format, ...) __attribute__((format(printf, 1, 2)));
VQ_API void VQSysTrace_End();
// Run by the library itself at load and unload.
VQ_EXPORT void VQSysTrace_Init();
VQ_EXPORT void VQSysTrace_Exit();

namespace VQ {
// Whether a section can be begun (begin and is-enabled were both found).
bool SysTraceCanBegin();
}  // namespace VQ
