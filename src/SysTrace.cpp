/*
 * Looks up three trace functions in libandroid.so and forwards section begin and end to them. A
 * static object runs the lookup at load and undoes it at unload; Begin and End share the pointers
 * it fills. While a pointer they need is null, they log an error and do nothing else.
 */
#include "SysTrace.h"

#include <dlfcn.h>

#include <cstdarg>
#include <cstdio>

#include "Debug.h"
#include "InitOrder.h"

namespace {

using BeginFn = void (*)(const char*);
using EndFn = void (*)();
using IsEnabledFn = bool (*)();

// Constant initialisation makes these null before any constructor runs, so it can't wipe what
// gs_kSysTrace looks up.
void* gHandle = nullptr;
BeginFn ATrace_beginSection = nullptr;
EndFn ATrace_endSection = nullptr;
IsEnabledFn ATrace_isEnabled = nullptr;

struct CSysTraceInitTerm {
  CSysTraceInitTerm() { VQSysTrace_Init(); }
  ~CSysTraceInitTerm() { VQSysTrace_Exit(); }
};

CSysTraceInitTerm gs_kSysTrace VQ_INIT_ORDER(VQ_INIT_SYSTRACE);

}  // namespace

void VQSysTrace_Init() {
  gHandle = dlopen("libandroid.so", RTLD_LAZY | RTLD_GLOBAL);
  if (!gHandle) {
    // Read once into a variable, since dlerror clears the message and a second call would return
    // null.
    const char* error = dlerror();
    VQ_LOG(VQ_LOG_ERROR, nullptr, "Can't load libandroid.so: %s", error ? error : "unknown error");
    return;
  }
  ATrace_beginSection = reinterpret_cast<BeginFn>(dlsym(gHandle, "ATrace_beginSection"));
  ATrace_endSection = reinterpret_cast<EndFn>(dlsym(gHandle, "ATrace_endSection"));
  ATrace_isEnabled = reinterpret_cast<IsEnabledFn>(dlsym(gHandle, "ATrace_isEnabled"));
  if (!ATrace_beginSection || !ATrace_endSection || !ATrace_isEnabled)
    VQ_LOG(VQ_LOG_ERROR, nullptr, "Can't find ATrace_XXXX symbol");
}

void VQSysTrace_Exit() {
  if (!gHandle) return;
  dlclose(gHandle);
  gHandle = nullptr;
  // The code may be unmapped after dlclose; null makes later calls log instead of jumping there.
  ATrace_beginSection = nullptr;
  ATrace_endSection = nullptr;
  ATrace_isEnabled = nullptr;
}

bool VQ::SysTraceCanBegin() { return ATrace_isEnabled && ATrace_beginSection; }

void VQSysTrace_Begin(const char* format, ...) {
  char name[128];
  va_list args;
  va_start(args, format);
  std::vsnprintf(name, sizeof(name), format, args);  // cut to 127 characters
  va_end(args);
  if (VQ::SysTraceCanBegin())
    ATrace_beginSection(name);
  else
    VQ_LOG(VQ_LOG_ERROR, nullptr, "Trace function not ready");
}

void VQSysTrace_End() {
  if (ATrace_endSection)
    ATrace_endSection();
  else
    VQ_LOG(VQ_LOG_ERROR, nullptr, "Trace function not ready");
}
