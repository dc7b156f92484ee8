// The base of the recorded OpenCL commands, with what every command class
// shares: its generated stream, dump and factory operations, the trace
// lines of its phases, and the translation of recorded handles, addresses
// and wait lists into live ones through the replay context.
#pragma once
#include "cl/Layer.h"

#include <CL/cl.h>

#include <cstddef>
#include <cstdint>
#include <vector>

#include "Command.h"
#include "ContextLocal.h"
#include "Debug.h"
#include "FieldList.h"
#include "Status.h"
#include "cl/ReplayObjects.h"

namespace VQ {

class CStaticData;

class CCLCommand : public CCommand {
  VQ_DECLARE_RTTI()
 public:
  CCLCommand() = default;
  CCLCommand(const CCLCommand& other) : CCommand(other) {}

  // Key "CCLCommand" with the base command's factory, which creates nothing;
  // not part of the registration at load.
  static void RegisterFactory();

  // The live value of a recorded handle: null for a recorded 0, a handle
  // not in the map, an entry made by an object of another kind than T, and
  // an entry whose live value is 0. The entry's tag is written only when the
  // handle is found.
  template <class T>
  static T Live(const CContextLocal& context, T recorded, uint32_t* tag = nullptr) {
    return VQResMap_Get(context.m_kResMap, recorded, tag);
  }
  // The live address and the live bytes from it to the end of its range;
  // false when no range covers it.
  static bool LiveRange(const CContextLocal& context, const void* recorded, void** live, uint64_t* available);
  // A wait list translated element by element: unknown events become null
  // elements, the list keeps its length and order.
  static void LiveWaitList(const CContextLocal& context, const std::vector<cl_event>& recorded,
                           std::vector<cl_event>& live);
  static cl_uint WaitListCount(const std::vector<cl_event>& list) { return static_cast<cl_uint>(list.size()); }
  static const cl_event* WaitListPtr(const std::vector<cl_event>& list) { return list.empty() ? nullptr : list.data(); }
  // Enters a handle a run created (an event it got back, null included),
  // count 1: the replay holds it from now on, and gives back the object an
  // earlier run left under the same recorded handle, which nothing can name
  // any more. One recorded as 0 cannot be named by a later command, so it
  // is given back at once. Every command that creates an object or gets an
  // event enters it through here.
  template <class T>
  static void Enter(CContextLocal& context, T recorded, T live, uint32_t tag = 0) {
    if (!recorded) return GiveBack(ResourceKind<T>(), ResourceKey(live));
    VQResMap_Set(context.m_kResMap, recorded, live, tag, true);
    ReleaseRetired(context);
  }
  // Enters a live value the replay does not hold: a device, or an object a
  // command keeps for itself.
  template <class T>
  static void EnterBorrowed(CContextLocal& context, T recorded, T live) {
    VQResMap_Set(context.m_kResMap, recorded, live, 0);
    ReleaseRetired(context);
  }

  // The tag of an entry for external memory (imported through a file
  // descriptor, or working memory), and the value Live leaves in a tag
  // variable for a handle without an entry.
  static constexpr uint32_t ms_uiExternalMemoryTag = 1;
  static constexpr uint32_t ms_uiNoEntry = UINT32_MAX;
  // The live value of a required handle; null with the class's level-2
  // message logged, under the caller's file and line.
  template <class T>
  static T Required(const CContextLocal& context, T recorded, const char* message, const char* file = __builtin_FILE(),
                    unsigned long line = __builtin_LINE()) {
    T live = Live(context, recorded);
    if (!live && DebugLevelPasses(VQ_LOG_ERROR)) VQDebug_Printf(VQ_LOG_ERROR, nullptr, file, line, "%s", message);
    return live;
  }
  // The live values of a list of required handles, in its order; false
  // with the class's message logged at the first entry without one. An
  // empty list gives an empty list.
  template <class T>
  static bool RequiredList(const CContextLocal& context, const std::vector<T>& recorded, std::vector<T>& live,
                           const char* message, const char* file = __builtin_FILE(),
                           unsigned long line = __builtin_LINE()) {
    live.clear();
    live.reserve(recorded.size());
    for (T handle : recorded) {
      T found = Required(context, handle, message, file, line);
      if (!found) return false;
      live.push_back(found);
    }
    return true;
  }
  // The replay of a call that takes only the queue: lookup, call, messages.
  static int RunOnQueue(const CContextLocal& context, cl_command_queue recorded, cl_int (*call)(cl_command_queue),
                        const char* noQueue, const char* failed);

  // A list given as a pointer and a count, element by element; null or 0
  // gives an empty list.
  template <class T, class U>
  static void CopyList(const U* values, size_t count, std::vector<T>& list) {
    list.clear();
    if (!values) return;
    list.reserve(count);
    for (size_t i = 0; i < count; ++i) list.push_back(static_cast<T>(values[i]));
  }
  // A zero-terminated property list up to and including its terminator:
  // the first key that is not positive ends it. Null gives an empty list.
  template <class T, class P>
  static void CopyPropertyList(const P* properties, std::vector<T>& list) {
    list.clear();
    if (!properties) return;
    size_t i = 0;
    while (static_cast<int64_t>(properties[i]) > 0) i += 2;
    list.reserve(i + 1);
    for (size_t k = 0; k <= i; ++k) list.push_back(static_cast<T>(properties[k]));
  }
};

// Copies the whole content of a live buffer into a static-data command.
int SaveMemObjectsData(cl_command_queue queue, cl_mem mem, CStaticData* data);

}  // namespace VQ

// In a command class's body: type record, factory, the field-list
// operations, copying and memory accounting. The class writes its
// constructors, Record, Run and its Fields list.
#define VQ_CL_COMMAND(Class)                                                                           \
  VQ_DECLARE_RTTI()                                                                                    \
  VQ_DECLARE_FACTORY(Class)                                                                            \
  VQ_DECLARE_FIELDS()                                                                                  \
 public:                                                                                               \
  VQ::CObject* CopyConstructTo() const override { return new Class(*this); }                           \
  int GetMemoryUsed() const override {                                                                 \
    return VQ::CCLCommand::GetMemoryUsed() + static_cast<int>(sizeof(Class) - sizeof(VQ::CCLCommand)); \
  }                                                                                                    \
  using VQ::CCommand::Run;

// In the class's source file, so the phase trace lines carry its file and
// line: "Factory" then "Load" for a loaded command, "Save" for a save.
#define VQ_IMPLEMENT_CL_COMMAND(Class)                \
  VQ_IMPLEMENT_RTTI(Class, VQ::CCLCommand)            \
  VQ_IMPLEMENT_FACTORY_TAGS(Class, "Factory", "Load") \
  VQ_IMPLEMENT_FIELDS(Class, VQ::CCLCommand, "Save", true)

// First in Record: the "Record" trace line.
#define VQ_CL_RECORD_BEGIN() VQ_LOG(VQ_LOG_VERBOSE, "Record", "Record")

// First in Run: the "Run" trace line; a run without a replay context is
// refused.
#define VQ_CL_RUN_BEGIN(context)                                           \
  VQ_LOG(VQ_LOG_VERBOSE, "Run", "Run");                                    \
  if (!(context)) {                                                        \
    VQ_LOG(VQ_LOG_ERROR, nullptr, "%s: no replay context", GetRTTIName()); \
    return E_TARV_STATUS_INVALID_PARAMETER;                                \
  }
