// The library's OpenCL entry points, one per entry of the driver table: each
// forwards the call to the driver and, while the calling thread has a
// recording top, hands the call and its result to its attach function.
// What reaches the application is always exactly what the driver answered.
#include <CL/cl.h>
#include <CL/cl_ext.h>

#include <atomic>
#include <cstdlib>

#include "Config.h"
#include "ContextGlobal.h"
#include "ContextTls.h"
#include "Debug.h"
#include "Export.h"
#include "ExportGuard.h"
#include "api/tarvAttachCL.h"
#include "cl/OpenCL.h"
#include "tarv/tarv.h"

namespace {

// Set once the process exits (or the library is unloaded) and the library
// begins to tear down its singletons: calls made after that, for example by
// another library's exit handler, are forwarded and never handed over, as
// recording would reach the destroyed process-wide state.
std::atomic<bool> gs_bTornDown{false};

void TearDownBegins() { gs_bTornDown.store(true, std::memory_order_relaxed); }

// Exit handlers run in the reverse order of their registration, so the
// handler registered after the singletons that recording uses were made
// runs before any of them is destroyed.
void WatchTearDown() {
  static const bool gs_bWatching = [] {
    VQ::CConfig::GetInstance();
    VQ::CContextGlobal::GetInstance();
    VQ::CLSymbols::get();
    return std::atexit(TearDownBegins) == 0;
  }();
  (void)gs_bWatching;
}

// The top query through the public function, which writes its own entry
// trace.
__attribute__((noinline)) VQ::CProgram* TracedTop() {
  VQ::CProgram* top = nullptr;
  return Tarv_TreeNodeGetTop(&top) == 0 ? top : nullptr;
}

// The calling thread's recording top, or null. With verbose logging off,
// the same answer is read straight from the thread's context.
inline VQ::CProgram* RecordingTop() {
  VQ::CProgram* top = nullptr;
  if (__builtin_expect(VQ::DebugLevelPasses(VQ_LOG_VERBOSE), 0)) {
    top = TracedTop();
  } else if (const VQ::CContextTls* const context = VQ::CContextTls::GetIfCreated()) {
    top = context->m_kProgramStack.GetTop();
  }
  if (!top) return nullptr;
  WatchTearDown();
  return gs_bTornDown.load(std::memory_order_relaxed) ? nullptr : top;
}

// False when the call can be forwarded alone: verbose logging is off and
// the calling thread has nothing on its recording stack.
inline bool MayRecordOrTrace() {
  if (VQ::DebugLevelPasses(VQ_LOG_VERBOSE)) return true;
  const VQ::CContextTls* const context = VQ::CContextTls::GetIfCreated();
  return context && !context->m_kProgramStack.IsEmpty();
}

// The log lines of the entry points, written from here so that they carry
// this file's name; each entry point passes its own message literal. The
// level test comes first, inline.
__attribute__((noinline, cold)) void WriteTraceEntry(const char* name) {
  VQDebug_Printf(VQ_LOG_VERBOSE, "Wrapper", __FILE__, __LINE__, "%s", name);
}
inline void TraceEntry(const char* name) {
  if (__builtin_expect(VQ::DebugLevelPasses(VQ_LOG_VERBOSE), 0)) WriteTraceEntry(name);
}
__attribute__((noinline, cold)) void LogRecordFailed(const char* message, int status) {
  VQ_LOG(VQ_LOG_ERROR, nullptr, message, status);
}
__attribute__((noinline, cold)) void LogNeverRecorded(const char* message) {
  VQ_LOG(VQ_LOG_WARNING, nullptr, "%s", message);
}

// What the driver stored through an out-pointer of a call: nothing is read
// through a null pointer, nor after a failed call, which stores nothing.
template <typename T>
inline T Stored(const T* pointer, bool ok) {
  return pointer && ok ? *pointer : T{};
}

// An array the driver fills: handed over only after a call that succeeded.
template <typename T>
inline T* Filled(T* array, bool ok) {
  return ok ? array : nullptr;
}

}  // namespace

// The call, with its result held as `result` (a void call has none).
#define VQ_CALL_QUERY(ret, name, args) ret const result = VQ::name args;
#define VQ_CALL_STATUS VQ_CALL_QUERY
#define VQ_CALL_CREATE VQ_CALL_QUERY
#define VQ_CALL_MAP VQ_CALL_QUERY
#define VQ_CALL_SVM_ALLOC VQ_CALL_QUERY
#define VQ_CALL_SVM_FREE(ret, name, args) VQ::name args;
#define VQ_RETURN_QUERY return result;
#define VQ_RETURN_STATUS VQ_RETURN_QUERY
#define VQ_RETURN_CREATE VQ_RETURN_QUERY
#define VQ_RETURN_MAP VQ_RETURN_QUERY
#define VQ_RETURN_SVM_ALLOC VQ_RETURN_QUERY
#define VQ_RETURN_SVM_FREE

// The attach call: the top node, then the entry's attach arguments.
#define VQ_WITH_TOP(...) (top __VA_OPT__(, ) __VA_ARGS__)
#define VQ_ATTACH(name, attach)                                                  \
  {                                                                              \
    const int status = Tarv_Attach##name VQ_WITH_TOP attach;                     \
    if (status != 0) LogRecordFailed("'" #name "' record failed (%d).", status); \
  }
#define VQ_HAND_OVER_ATTACH VQ_ATTACH
#define VQ_HAND_OVER_NEVER(name, attach) LogNeverRecorded("'" #name "' will not be implemented in Tarv.");

// The forwarding call throws nothing; a recording that fails for want of
// memory is only logged, and the caller gets the driver's answer.
// The common road, while the thread records nothing and verbose logging is
// off, is the forwarding call alone: a thread whose recording stack is empty
// before the call has no top after it unless the driver called back into
// the application during the call and a node was pushed there; that node
// takes the calls that follow. Everything else, including the trace lines,
// takes the full road: the call, the top query and the hand-over.
// clang-format off
#define CL_ENTRY(shape, ret, name, params, args, kind, attach)            \
  namespace {                                                             \
  __attribute__((noinline)) ret name##_full params {                      \
    TraceEntry(#name);                                                    \
    VQ_CALL_##shape(ret, name, args)                                      \
    VQ::ExportGuardedVoid(#name, [&] {                                    \
      if (VQ::CProgram* const top = RecordingTop()) {                     \
        VQ_HAND_OVER_##kind(name, attach)                         \
      }                                                                   \
    });                                                                   \
    VQ_RETURN_##shape                                                     \
  }                                                                       \
  }                                                                       \
  VQ_API ret CL_API_CALL name params {                                    \
    if (__builtin_expect(MayRecordOrTrace(), 0)) return name##_full args; \
    return VQ::name args;                                                 \
  }
// clang-format on
#include "cl/CLEntryPoints.def"
#undef CL_ENTRY
