// The twelve retain and release commands, generated from one list: each
// holds the one handle its call names and repeats the call on replay, moving
// the count of the handle's entry in the replay context by one.
#pragma once
#include "cl/CLCommand.h"

#include <optional>
#include <type_traits>

#include "ContextGlobal.h"
#include "ScopedTrace.h"
#include "cl/OpenCL.h"

namespace VQ {

#define CL_REFCOUNT(Class, Handle, member, call, step, traced, argument)         \
  class Class final : public CCLCommand {                                        \
    VQ_CL_COMMAND(Class)                                                         \
   public:                                                                       \
    using HandleType = Handle;                                                   \
    static constexpr int ms_iStep = step;                                        \
    static constexpr bool ms_bTraced = traced;                                   \
    static constexpr const char* ms_szNoLive = #Class ": " argument " is null";  \
    static constexpr const char* ms_szFailed = #Class ": " #call " is fail(%d)"; \
    static cl_int Call(Handle live) { return VQ::call(live); }                   \
                                                                                 \
    Class() = default;                                                           \
    Class(const Class& other) : CCLCommand(other) {}                             \
    int Record(Handle handle);                                                   \
    int Run(VQProgramType type, CContextLocal* context) override;                \
    Handle GetHandle() const { return member; }                                  \
                                                                                 \
    template <class A>                                                           \
    void Fields(A& a) {                                                          \
      a(#member, member, Json::Ptr);                                             \
    }                                                                            \
                                                                                 \
   private:                                                                      \
    Handle member = nullptr;                                                     \
    void SetHandle(Handle handle) { member = handle; }                           \
    template <class C>                                                           \
    friend int RecordRefCount(C& command, typename C::HandleType handle);        \
  };
#include "cl/CLRefCount.def"
#undef CL_REFCOUNT

// Stores the handle; the memory-object pair also keeps the recorded-memory
// map of the process up to date.
template <class C>
int RecordRefCount(C& command, typename C::HandleType handle) {
  command.SetHandle(handle);
  if constexpr (std::is_same_v<typename C::HandleType, cl_mem>) {
    CContextGlobal::GetInstance().UseResMap([&](CResourceMap& map) {
      if (C::ms_iStep > 0)
        VQResMap_IncrementReferences(map, handle);
      else
        VQResMap_DecrementReferences(map, handle);
    });
  }
  return E_TARV_STATUS_SUCCESS;
}

// The replay of every class but the memory-object release: the call on the
// live handle, then the entry's count moved by the class's step.
template <class C>
int RunRefCount(const C& command, CContextLocal& context) {
  typename C::HandleType live = CCLCommand::Live(context, command.GetHandle());
  if (!live) {
    VQ_LOG(VQ_LOG_ERROR, nullptr, "%s", C::ms_szNoLive);
    return E_TARV_STATUS_NO_LIVE_HANDLE;
  }
  if (C::ms_iStep < 0)
    ForgetBeforeLastRelease(context.m_kResMap, ResourceKey(command.GetHandle()),
                            ResourceKind<typename C::HandleType>());
  cl_int error = C::Call(live);
  if (error != CL_SUCCESS) {
    VQ_LOG(VQ_LOG_ERROR, nullptr, C::ms_szFailed, error);
    return E_TARV_STATUS_OPERATION_FAILED;
  }
  if (C::ms_iStep > 0)
    VQResMap_IncrementReferences(context.m_kResMap, command.GetHandle());
  else
    VQResMap_DecrementReferences(context.m_kResMap, command.GetHandle());
  return E_TARV_STATUS_SUCCESS;
}

}  // namespace VQ

// Record and Run of one of the twelve, expanded in the class's own source
// file so that its trace lines name that file. The memory-object release
// writes its own Run.
#define VQ_CL_REFCOUNT_RECORD(Class)      \
  int Class::Record(HandleType handle) {  \
    VQ_CL_RECORD_BEGIN();                 \
    return RecordRefCount(*this, handle); \
  }
#define VQ_CL_REFCOUNT_RUN(Class)                         \
  int Class::Run(VQProgramType, CContextLocal* context) { \
    std::optional<CScopedTrace> trace;                    \
    if (ms_bTraced) trace.emplace(#Class);                \
    VQ_CL_RUN_BEGIN(context);                             \
    return RunRefCount(*this, *context);                  \
  }
