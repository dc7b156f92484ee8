// The public functions: tree nodes and the recording stack, handles, save
// and load, binding, run and reset, settings and the driver check.
#include <pthread.h>

#include <algorithm>
#include <climits>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "Bool.h"
#include "Config.h"
#include "ContextLocal.h"
#include "ContextTls.h"
#include "Debug.h"
#include "DynamicData.h"
#include "ExportGuard.h"
#include "InitOrder.h"
#include "InputTensors.h"
#include "JsonLog.h"
#include "MemoryCopy.h"
#include "OutputTensors.h"
#include "Program.h"
#include "StaticData.h"
#include "Status.h"
#include "Stream.h"
#include "UpdateBool.h"
#include "api/handle.h"
#include "api/scope_lock.h"
#include "api/tarvAttachCL.h"
#include "cl/CLAttach.h"
#include "cl/CLUtils.h"
#include "cl/OpenCL.h"
#include "cl/ReplayObjects.h"
// Declared once more as clients see them, so the two cannot disagree.
#define TARV_INTERNAL_TYPES
#include "tarv/tarv.h"

using VQ::CProgram;

namespace {

// Logged as a warning by Tarv_Run and Tarv_SetFunc4Fd, so a client's log shows which build it ran.
constexpr const char* kBuildVersion = "Tarv-1.0.0.96ea6d0_2020082018";

// Handles are addresses of slots inside this object, so it has to be constructed before the first
// public call and stay in place while a client holds a handle.
HandleManager _ghTarvH VQ_INIT_ORDER(VQ_INIT_HANDLE_TABLE);
// One mutex for all handles, because an insertion into one handle also looks at the lists of the
// others. It is statically initialised and not recursive: code that holds it must not call a
// public function that takes it again. The file-local helpers that read or change a handle's list
// take no lock and count on their caller for it.
pthread_mutex_t _stMutex = PTHREAD_MUTEX_INITIALIZER;

// Expanded in the function body and not in the guarded lambda, where __func__ would read
// "operator()" instead of the public name.
#define TARV_API_ENTRY() VQ_LOG(VQ_LOG_VERBOSE, "Api", "%s", __func__)

// The argument check: "invalid parameter" and 17.
#define TARV_REFUSE_IF(refused)               \
  do {                                        \
    if (refused) {                            \
      VQ_LOG_INVALID_PARAMETER();             \
      return E_TARV_STATUS_INVALID_PARAMETER; \
    }                                         \
  } while (0)

// Returns from the enclosing lambda. The check compares addresses without reading through the
// pointer, so a stale or foreign handle may be passed and is answered with a status.
#define TARV_REQUIRE_HANDLE(handle) \
  if (!_ghTarvH.isHandleExist(handle)) return E_TARV_STATUS_INVALID_HANDLE

// A null node is answered as "not a program" too, so functions that want 17 for null run
// TARV_REFUSE_IF first.
#define TARV_REQUIRE_PROGRAM(node) \
  if (!IsProgram(node)) return E_TARV_STATUS_NOT_PROGRAM

// True for an object of class CProgram itself (a program looks at itself first).
bool IsProgram(CProgram* node) {
  // The lookup reads the object, so node must be null or a live object. Null is answered with
  // false before anything is read.
  VQ::CObject* object = node;
  return object && object->GetObjectByNameRTTI(nullptr, &CProgram::ms_kRTTI, false) != nullptr;
}

// The first object of exactly class T in the tree, the root first, then
// the slots in order, depth first.
template <class T>
T* FindFirst(CProgram* tree) {
  // The result is borrowed and is null when the tree holds no such object, so callers test it
  // before use.
  return VQ::ObjectCast<T>(tree->GetObjectByNameRTTI(nullptr, &T::ms_kRTTI, false));
}

// Every object of exactly class T in the tree, in the same order.
template <class T>
std::vector<T*> FindAll(CProgram* tree) {
  // The lookup fills a list of base pointers, which is then cast one by one. Neither list takes a
  // reference here, so the results are good only while the tree keeps its objects.
  std::vector<VQ::CObject*> found;
  tree->GetAllObjectsByNameRTTI(found, nullptr, &T::ms_kRTTI, false);
  std::vector<T*> typed;
  for (VQ::CObject* object : found) typed.push_back(VQ::ObjectCast<T>(object));
  return typed;
}

// Appends a command made here; the node then holds its only reference.
int AttachNew(CProgram* node, VQ::CCommand* command) {
  // Holds a reference across the attach. When the scope ends the node's reference is the one left,
  // and a command the node did not take is freed here.
  VQ::CPointer<VQ::CCommand> held(command);
  return node->AttachCommand(command);
}

// Compares addresses only; the handle's list must not change meanwhile, so the caller holds
// _stMutex.
bool IsListed(const Tarv_Handle_s* handle, const CProgram* node) {
  for (const Tarv_ProgramEntry& entry : handle->kProgramList)
    if (entry.program == node) return true;
  return false;
}

// The cached pointers hold no references, so nothing is released. They must go when a program
// leaves the list: a later program could be allocated at the same address and be taken for the
// cached one.
void ClearCache(Tarv_Handle_s* handle) {
  handle->m_pkCachedProgram = nullptr;
  handle->m_pkCachedInputTensors = nullptr;
  handle->m_pkCachedOutputTensors = nullptr;
}

// Creates the context on first use and stores it in the entry, which owns it until
// Tarv_RemoveTreeNode or Tarv_ReleaseHandle deletes it. Called under _stMutex, since two threads
// finding it null together would each make one and lose the other.
VQ::CContextLocal* ContextOf(Tarv_ProgramEntry& entry) {
  if (!entry.context) entry.context = new VQ::CContextLocal();
  return entry.context;
}

}  // namespace

// ---- Tree nodes and the recording stack ----

namespace {

// The tensor command of a source in the node's tree, made at the end of the
// node when the tree holds none.
// A new one is appended only once it holds the tensor.
template <class Tensors>
int AddHostTensor(CProgram* node, int order, const void* ptr, size_t size) {
  // One tensor command per source serves the whole tree: the first call makes it, and later calls
  // add their records to the one found, even when it sits in a nested program.
  VQ::CPointer<Tensors> tensors(FindFirst<Tensors>(node));
  if (tensors) return tensors->AddRecord(order, ptr, size, nullptr);
  tensors = new Tensors();
  int status = tensors->AddRecord(order, ptr, size, nullptr);
  node->AttachCommand(tensors);
  return status;
}

// Appends the recorded release of program's first queue and first context.
int AttachReleases(CProgram* node, CProgram* program) {
  // The values released are those recorded at creation. The queue's release is attached before the
  // context's, because an OpenCL queue is created in a context.
  VQ::CCLCreateCommandQueue* queue = FindFirst<VQ::CCLCreateCommandQueue>(program);
  if (!queue) return E_TARV_STATUS_NOT_FOUND;
  int status = Tarv_AttachclReleaseCommandQueue(node, VQ::RecordedQueue(*queue));
  if (status != E_TARV_STATUS_SUCCESS) return status;
  VQ::CCLCreateContext* context = FindFirst<VQ::CCLCreateContext>(program);
  if (!context) return E_TARV_STATUS_NOT_FOUND;
  return Tarv_AttachclReleaseContext(node, VQ::RecordedContext(*context));
}

// Makes the node run once: it runs while its new flag is false, and its
// last command sets the flag, until a reset clears it again.
int AttachRunOnce(CProgram* node) {
  // The condition and the update command share this one flag. First run: the flag is false, the
  // node runs and its last command sets it to true. Second run: true differs from the wanted
  // false, so the node is skipped. Tarv_Reset makes it run again.
  VQ::CPointer<VQ::CBool> flag(new VQ::CBool());
  node->SetBooleanCondition(flag, false);
  return AttachNew(node, new VQ::CUpdateBool(flag, true));
}

}  // namespace

// The output is nulled before the allocation, so a call that fails later leaves null there and not
// an old pointer.
int Tarv_TreeNodeCreate(VQProgramType type, CProgram** out) {
  TARV_API_ENTRY();
  return VQ::ExportGuarded(__func__, [&]() -> int {
    TARV_REFUSE_IF(!out);
    *out = nullptr;
    CProgram* node = new CProgram(type);
    // This reference belongs to the caller, who gives it up with Tarv_TreeNodeRelease or hands it
    // over by inserting the node into a first handle.
    node->IncrementReferences();
    *out = node;
    return E_TARV_STATUS_SUCCESS;
  });
}

// Gives up one reference, after which the caller may not use the node. A node whose reference went
// to a handle through Tarv_InsertTreeNode must not be released here as well: that would take away
// the reference the handle counts on.
int Tarv_TreeNodeRelease(CProgram* node) {
  TARV_API_ENTRY();
  return VQ::ExportGuarded(__func__, [&]() -> int {
    TARV_REFUSE_IF(!node);
    TARV_REQUIRE_PROGRAM(node);
    node->DecrementReferences();
    return E_TARV_STATUS_SUCCESS;
  });
}

// The parent has to be a program, while the child may be a command of another class. Null for
// either is refused before the class check reads the parent.
int Tarv_TreeNodeAttachNode(CProgram* node, VQ::CCommand* command) {
  TARV_API_ENTRY();
  return VQ::ExportGuarded(__func__, [&]() -> int {
    TARV_REFUSE_IF(!node || !command);
    TARV_REQUIRE_PROGRAM(node);
    return node->AttachCommand(command);
  });
}

int Tarv_TreeNodeDeAttachNode(CProgram* node, VQ::CCommand* command) {
  TARV_API_ENTRY();
  return VQ::ExportGuarded(__func__, [&]() -> int {
    TARV_REFUSE_IF(!node || !command);
    TARV_REQUIRE_PROGRAM(node);
    return node->DetachCommand(command);
  });
}

// The tensor goes into the tree's input or output command under the given order, the number by
// which Tarv_SetHostPtr and Tarv_SetFd later find it. A source within range that is neither input
// nor output succeeds and records nothing.
int Tarv_TreeNodeAttachHostPtr(CProgram* node, int source, int order, const void* ptr, size_t size) {
  TARV_API_ENTRY();
  return VQ::ExportGuarded(__func__, [&]() -> int {
    TARV_REFUSE_IF(!node || source >= 3 || !ptr || size == 0 || VQ::RangeWraps(ptr, size));
    TARV_REQUIRE_PROGRAM(node);
    if (source == E_TARV_HOST_SOURCE_OUTPUT) return AddHostTensor<VQ::COutputTensors>(node, order, ptr, size);
    if (source == E_TARV_HOST_SOURCE_INPUT) return AddHostTensor<VQ::CInputTensors>(node, order, ptr, size);
    return E_TARV_STATUS_SUCCESS;
  });
}

// The node gets a copy of the bytes, so the caller's memory is not needed after the call. Size 0
// and null are refused before the node is looked at.
int Tarv_TreeNodeAttachStaticData(CProgram* node, const void* ptr, size_t size) {
  TARV_API_ENTRY();
  return VQ::ExportGuarded(__func__, [&]() -> int {
    TARV_REFUSE_IF(!node || !ptr || size == 0 || VQ::CopyRefused(ptr, size));
    TARV_REQUIRE_PROGRAM(node);
    // Appended once it holds its copy: a copy that cannot be made adds nothing.
    VQ::CPointer<VQ::CStaticData> data(new VQ::CStaticData());
    int status = data->Record(ptr, size);
    node->AttachCommand(data);
    return status;
  });
}

int Tarv_TreeNodeAttachDataCopy(CProgram* node, int kind, void* dst, const void* src, const Tarv_MemoryCopy_s* desc) {
  TARV_API_ENTRY();
  return VQ::ExportGuarded(__func__, [&]() -> int {
    TARV_REFUSE_IF(!node || kind >= 2 || !dst || !src || !desc);
    TARV_REQUIRE_PROGRAM(node);
    // Kind 1 passes the argument check but has no implementation; kind 0 is the one that gets
    // recorded.
    if (kind != 0) return E_TARV_STATUS_NOT_IMPLEMENTED;
    // The descriptor is const and holds four entries per array. Record works on these local
    // copies, so nothing it does to them reaches the caller's descriptor.
    size_t dstStride[4], srcStride[4], dimension[4];
    std::copy(desc->dstStride, desc->dstStride + 4, dstStride);
    std::copy(desc->srcStride, desc->srcStride + 4, srcStride);
    std::copy(desc->dimension, desc->dimension + 4, dimension);
    VQ::CPointer<VQ::CMemoryCopy> copy(new VQ::CMemoryCopy());
    node->AttachCommand(copy);
    return copy->Record(dst, src, desc->copyLength, dstStride, srcStride, dimension);
  });
}

// Kind 0 appends to node the releases of what program created. Kind 1 makes node run once and does
// not use program, which must still be non-null to pass the check.
int Tarv_TreeNodeAttachCommands(CProgram* node, int kind, CProgram* program) {
  TARV_API_ENTRY();
  return VQ::ExportGuarded(__func__, [&]() -> int {
    TARV_REFUSE_IF(!node || kind >= 2 || !program);
    TARV_REQUIRE_PROGRAM(node);
    if (kind == 0) return AttachReleases(node, program);
    if (kind == 1) return AttachRunOnce(node);
    return E_TARV_STATUS_SUCCESS;
  });
}

int Tarv_TreeNodeDumpJsonFile(CProgram* node, const char* path) {
  TARV_API_ENTRY();
  return VQ::ExportGuarded(__func__, [&]() -> int {
    TARV_REFUSE_IF(!node);
    TARV_REQUIRE_PROGRAM(node);
    // Tested after the class of the node, so a wrong node is reported as such even when the path
    // is null too.
    TARV_REFUSE_IF(!path);
    VQ::CJsonLog log;
    node->DumpLog(log);
    // The path is first used here, after the whole tree has been dumped into the log, so a dump
    // that does not finish leaves the file alone.
    return log.Save(path) ? E_TARV_STATUS_SUCCESS : E_TARV_STATUS_JSON_FAILED;
  });
}

// The recording switch is tested before the arguments: while it is off, even a null node gets
// "record disabled". Nothing is pushed then, so a caller must pop only for a push that succeeded,
// or it removes an earlier entry.
int Tarv_TreeNodePushStack(CProgram* node) {
  TARV_API_ENTRY();
  return VQ::ExportGuarded(__func__, [&]() -> int {
    if (!VQ::CConfig::GetInstance().m_bRecordEnable.load(std::memory_order_relaxed))
      return E_TARV_STATUS_RECORD_DISABLED;
    TARV_REFUSE_IF(!node);
    TARV_REQUIRE_PROGRAM(node);
    VQ::CContextTls::GetInstance()->m_kProgramStack.Push(node);
    return E_TARV_STATUS_SUCCESS;
  });
}

// Ignores the recording switch, so a push made while recording was on can still be undone after it
// is turned off. A thread that has no context yet has nothing to pop and gets success.
int Tarv_TreeNodePopStack() {
  TARV_API_ENTRY();
  return VQ::ExportGuarded(__func__, [&]() -> int {
    VQ::CContextTls* context = VQ::CContextTls::GetIfCreated();
    if (context) context->m_kProgramStack.Pop();
    return E_TARV_STATUS_SUCCESS;
  });
}

// A thread without a context gets null and success, and asking does not create one. No reference
// is added for the caller, who must take one to keep the node.
int Tarv_TreeNodeGetTop(CProgram** out) {
  TARV_API_ENTRY();
  return VQ::ExportGuarded(__func__, [&]() -> int {
    TARV_REFUSE_IF(!out);
    VQ::CContextTls* context = VQ::CContextTls::GetIfCreated();
    *out = context ? context->m_kProgramStack.GetTop() : nullptr;
    return E_TARV_STATUS_SUCCESS;
  });
}

// ---- Handles, save and load ----

namespace {

// A stream holding the handle's programs in list order, up to the first
// one it refuses; refused tells whether it refused one.
void Collect(Tarv_Handle_s* handle, VQ::CStream& stream, bool& refused) {
  // Stopping at the first refusal leaves a prefix of the list in the stream: with A, B and C
  // listed and B refused, it holds A alone.
  refused = false;
  for (const Tarv_ProgramEntry& entry : handle->kProgramList) {
    // Entries without a program are passed over here and in HoldsTheList alike; the two must skip
    // the same ones or a kept stream would not match its own list.
    if (!entry.program) continue;
    if (!stream.Insert(entry.program)) {
      refused = true;
      return;
    }
  }
}

// A stream holding references to a handle's programs, which are counted
// under the API lock: it is deleted, and drops them, under the lock.
struct DeleteUnderApiLock {
  void operator()(VQ::CStream* stream) const {
    ScoreLock api(&_stMutex);
    delete stream;
  }
};
using HeldStream = std::unique_ptr<VQ::CStream, DeleteUnderApiLock>;

// Drops the stream the last size query kept.
void DropSized(Tarv_Handle_s* handle) {
  // Deleting the stream gives back its references to the programs. The pointer is nulled so that a
  // later drop, or the release of the handle, does not delete it twice. Callers hold _stMutex.
  delete handle->m_pkSized;
  handle->m_pkSized = nullptr;
}

// Whether stream holds exactly the programs Collect would put into it.
bool HoldsTheList(const Tarv_Handle_s* handle, const VQ::CStream& stream) {
  // Counts the programs matched so far. A list of A, null, B against a stream of A, B ends at 2
  // and matches; against A, B, C it also ends at 2, but the stream's count is 3, so the final
  // comparison fails.
  int index = 0;
  for (const Tarv_ProgramEntry& entry : handle->kProgramList) {
    if (!entry.program) continue;
    if (stream.GetObjectAt(index++) != entry.program) return false;
  }
  return index == stream.GetObjectCount();
}

// Appends every top-level object of a loaded stream, each with a reference
// of its own; a stream holding anything but programs appends nothing.
int AppendLoaded(Tarv_Handle_s* handle, VQ::CStream& stream) {
  int count = stream.GetObjectCount();
  for (int i = 0; i < count; ++i) {
    VQ::CObject* object = stream.GetObjectAt(i);
    if (!object || object->GetRTTI() != &CProgram::ms_kRTTI) {
      VQ_LOG(VQ_LOG_ERROR, nullptr, "Tarv_Load: object %d of the stream is not a program", i);
      return E_TARV_STATUS_STREAM_ERROR;
    }
  }
  // Room first: the appends below cannot fail half-way.
  handle->kProgramList.reserve(handle->kProgramList.size() + static_cast<size_t>(count));
  if (count) DropSized(handle);
  for (int i = 0; i < count; ++i) {
    CProgram* program = static_cast<CProgram*>(stream.GetObjectAt(i));
    program->IncrementReferences();
    handle->kProgramList.push_back({program, nullptr});
  }
  stream.RemoveAll();
  return E_TARV_STATUS_SUCCESS;
}

// Deletes replay contexts taken out of a handle's entries, outside the API
// lock.
void DeleteReplayContexts(const std::vector<VQ::CContextLocal*>& contexts) {
  for (VQ::CContextLocal* context : contexts) VQ::DeleteReplayContext(context);
}

}  // namespace

int Tarv_CreateHandle(Tarv_Handle_s** out) {
  TARV_API_ENTRY();
  return VQ::ExportGuarded(__func__, [&]() -> int {
    ScoreLock api(&_stMutex);
    TARV_REFUSE_IF(!out);
    *out = nullptr;
    // With 128 live handles the 129th request ends here. The null test below gives the same answer
    // should no slot be found after all.
    if (_ghTarvH.isFull()) return E_TARV_STATUS_NO_FREE_HANDLE;
    *out = _ghTarvH.createHandleSet();
    return *out ? E_TARV_STATUS_SUCCESS : E_TARV_STATUS_NO_FREE_HANDLE;
  });
}

int Tarv_ReleaseHandle(Tarv_Handle_s* handle) {
  TARV_API_ENTRY();
  return VQ::ExportGuarded(__func__, [&]() -> int {
    // The replay contexts are taken out under the lock and deleted outside
    // it: their queues are finished first, which other handles' calls need
    // not wait for.
    std::vector<VQ::CContextLocal*> contexts;
    {
      ScoreLock api(&_stMutex);
      TARV_REQUIRE_HANDLE(handle);
      DropSized(handle);
      for (Tarv_ProgramEntry& entry : handle->kProgramList) {
        contexts.push_back(entry.context);
        entry.context = nullptr;
        if (entry.program) entry.program->DecrementReferences();
      }
      _ghTarvH.deleteHandleSet(handle);
    }
    DeleteReplayContexts(contexts);
    return E_TARV_STATUS_SUCCESS;
  });
}

// Reference counts by example: a new node has 1, which the first handle takes over. Inserting it
// into a second handle makes 2, and releasing either handle leaves 1 for the other. After the
// first insertion the caller no longer owns a reference.
int Tarv_InsertTreeNode(Tarv_Handle_s* handle, CProgram* node) {
  TARV_API_ENTRY();
  return VQ::ExportGuarded(__func__, [&]() -> int {
    TARV_REQUIRE_HANDLE(handle);
    TARV_REFUSE_IF(!node);
    TARV_REQUIRE_PROGRAM(node);
    // Taken before the list checks, so that no other insertion can come between finding the node
    // unlisted and adding it.
    ScoreLock api(&_stMutex);
    // One entry per program: a second one would be released twice.
    TARV_REFUSE_IF(IsListed(handle, node));
    // The first holder takes the caller's reference; another handle takes
    // one of its own, so releasing one handle leaves the other's intact.
    if (_ghTarvH.isProgramHeldElsewhere(node, handle)) node->IncrementReferences();
    // The kept stream describes the list as it was, so it goes before the list grows.
    DropSized(handle);
    handle->kProgramList.push_back({node, nullptr});
    return E_TARV_STATUS_SUCCESS;
  });
}

int Tarv_RemoveTreeNode(Tarv_Handle_s* handle, CProgram* node) {
  TARV_API_ENTRY();
  return VQ::ExportGuarded(__func__, [&]() -> int {
    TARV_REQUIRE_HANDLE(handle);
    TARV_REFUSE_IF(!node);
    TARV_REQUIRE_PROGRAM(node);
    std::vector<VQ::CContextLocal*> contexts;
    {
      ScoreLock api(&_stMutex);
      DropSized(handle);
      std::vector<Tarv_ProgramEntry>& list = handle->kProgramList;
      for (auto it = list.begin(); it != list.end();) {
        if (it->program != node) {
          ++it;
          continue;
        }
        contexts.push_back(it->context);
        it = list.erase(it);
      }
      ClearCache(handle);
    }
    DeleteReplayContexts(contexts);
    return E_TARV_STATUS_SUCCESS;
  });
}

int Tarv_SaveToFile(Tarv_Handle_s* handle, const char* path) {
  TARV_API_ENTRY();
  return VQ::ExportGuarded(__func__, [&]() -> int {
    TARV_REQUIRE_HANDLE(handle);
    TARV_REFUSE_IF(!path);
    // The stream takes its references to the programs under the lock; the
    // file is written and synced outside it, so that other handles' calls
    // do not wait for the disk.
    HeldStream stream;
    {
      ScoreLock api(&_stMutex);
      if (handle->kProgramList.empty()) return E_TARV_STATUS_STREAM_ERROR;
      stream.reset(new VQ::CStream());
      bool refused;
      Collect(handle, *stream, refused);
    }
    return stream->Save(path) ? E_TARV_STATUS_SUCCESS : E_TARV_STATUS_STREAM_ERROR;
  });
}

int Tarv_GetBufferSize(Tarv_Handle_s* handle, uint32_t* size) {
  TARV_API_ENTRY();
  return VQ::ExportGuarded(__func__, [&]() -> int {
    TARV_REQUIRE_HANDLE(handle);
    TARV_REFUSE_IF(!size);
    // Collected under the lock and measured outside it, as a file save is.
    HeldStream stream;
    bool refused;
    {
      ScoreLock api(&_stMutex);
      if (handle->kProgramList.empty()) return E_TARV_STATUS_STREAM_ERROR;
      DropSized(handle);
      stream.reset(new VQ::CStream());
      Collect(handle, *stream, refused);
    }
    int bytes = stream->Size();
    if (bytes < 0) return E_TARV_STATUS_STREAM_ERROR;
    *size = static_cast<uint32_t>(bytes);
    if (refused) return E_TARV_STATUS_STREAM_ERROR;
    // The save that follows finds the graph registered already.
    ScoreLock api(&_stMutex);
    DropSized(handle);
    handle->m_pkSized = stream.release();
    return E_TARV_STATUS_SUCCESS;
  });
}

int Tarv_SaveToBuffer(Tarv_Handle_s* handle, void* buffer, uint32_t size) {
  TARV_API_ENTRY();
  return VQ::ExportGuarded(__func__, [&]() -> int {
    TARV_REQUIRE_HANDLE(handle);
    TARV_REFUSE_IF(!buffer || size == 0);
    // The stream is chosen under the lock and written outside it, as a file
    // save is.
    HeldStream stream;
    {
      ScoreLock api(&_stMutex);
      if (handle->kProgramList.empty()) return E_TARV_STATUS_STREAM_ERROR;
      // The stream of the size query when it still holds the handle's
      // programs (its save checks that their graph is still the one it
      // registered).
      if (handle->m_pkSized && HoldsTheList(handle, *handle->m_pkSized)) {
        stream.reset(handle->m_pkSized);
        handle->m_pkSized = nullptr;
      } else {
        DropSized(handle);
        stream.reset(new VQ::CStream());
        bool refused;
        Collect(handle, *stream, refused);
      }
    }
    // A buffer larger than any stream can be is used up to the stream's limit.
    int usable = static_cast<int>(std::min<uint32_t>(size, INT_MAX));
    return stream->SaveToBuffer(static_cast<char*>(buffer), usable) ? E_TARV_STATUS_SUCCESS
                                                                    : E_TARV_STATUS_STREAM_ERROR;
  });
}

int Tarv_LoadByFile(Tarv_Handle_s* handle, const char* path) {
  TARV_API_ENTRY();
  return VQ::ExportGuarded(__func__, [&]() -> int {
    TARV_REQUIRE_HANDLE(handle);
    TARV_REFUSE_IF(!path);
    // Read outside the lock, as a buffer is: the objects are new and the
    // handle's list changes only in the appending.
    VQ::CStream stream;
    if (!stream.Load(path)) return E_TARV_STATUS_STREAM_ERROR;
    ScoreLock api(&_stMutex);
    return AppendLoaded(handle, stream);
  });
}

int Tarv_LoadByBuffer(Tarv_Handle_s* handle, const void* buffer, uint32_t size) {
  TARV_API_ENTRY();
  return VQ::ExportGuarded(__func__, [&]() -> int {
    TARV_REQUIRE_HANDLE(handle);
    TARV_REFUSE_IF(!buffer || size == 0);
    // A size the stream's signed parameter cannot hold, from 2147483648 up, is answered as a
    // stream error and not as 17.
    if (size > INT_MAX) return E_TARV_STATUS_STREAM_ERROR;
    VQ::CStream stream;
    // Parsing needs nothing from the handle, so it runs outside the lock and a long load does not
    // hold up other clients.
    if (!stream.Load(static_cast<const char*>(buffer), static_cast<int>(size), 0)) return E_TARV_STATUS_STREAM_ERROR;
    // The list is read by insertions into other handles: changed under the lock.
    ScoreLock api(&_stMutex);
    return AppendLoaded(handle, stream);
  });
}

int Tarv_GetTreeNodeCount(Tarv_Handle_s* handle, uint32_t* count) {
  TARV_API_ENTRY();
  return VQ::ExportGuarded(__func__, [&]() -> int {
    TARV_REQUIRE_HANDLE(handle);
    TARV_REFUSE_IF(!count);
    ScoreLock api(&_stMutex);
    *count = static_cast<uint32_t>(handle->kProgramList.size());
    return E_TARV_STATUS_SUCCESS;
  });
}

// Indexes run from 0 to the count less one and shift when an entry is removed. The program is lent
// without a new reference, so it is good only as long as something else holds it.
int Tarv_GetTreeNode(Tarv_Handle_s* handle, uint32_t index, CProgram** out) {
  TARV_API_ENTRY();
  return VQ::ExportGuarded(__func__, [&]() -> int {
    TARV_REQUIRE_HANDLE(handle);
    TARV_REFUSE_IF(!out);
    ScoreLock api(&_stMutex);
    // Leaves the caller's pointer unwritten.
    if (index >= handle->kProgramList.size()) return E_TARV_STATUS_INVALID_PARAMETER;
    *out = handle->kProgramList[index].program;
    return E_TARV_STATUS_SUCCESS;
  });
}

// ---- Binding, run and reset ----

namespace {

// Binds the dynamic-data command of a tensor order. The tensor command is
// searched in the node each time (a cached pointer could outlive it) and
// then noted in the handle's cache.
template <class Tensors, class Binding>
int BindTensor(Tarv_Handle_s* handle, CProgram* node, int order, Tensors*& cached, const char* name, Binding bind) {
  // The first tensor command in the tree is used, the same one AddHostTensor adds its records to,
  // so orders given while recording are found again here.
  Tensors* tensors = FindFirst<Tensors>(node);
  if (!tensors) {
    VQ_LOG(VQ_LOG_ERROR, nullptr, "%s not found", name);
    return E_TARV_STATUS_STREAM_ERROR;
  }
  // A reference to the handle's input or output field, so this assignment updates the cache
  // directly.
  cached = tensors;
  VQ::CDynamicData* data = tensors->FindRecord(order);
  if (!data) {
    VQ_LOG(VQ_LOG_ERROR, nullptr, "CDynamicData not found, %s order(%d) is incorrect", name, order);
    return E_TARV_STATUS_STREAM_ERROR;
  }
  bind(data);
  // Set only after a successful bind. If the first bind of a node fails, the cached program still
  // differs from it, and the next call clears the cache before searching again.
  handle->m_pkCachedProgram = node;
  return E_TARV_STATUS_SUCCESS;
}

// Shared by Tarv_SetHostPtr and Tarv_SetFd: the lookup is the same and the passed lambda does the
// actual setting. Moving to another node clears the cache first, so it does not mix tensor
// commands of two programs.
template <class Binding>
int BindSource(Tarv_Handle_s* handle, CProgram* node, int source, int order, Binding bind) {
  if (handle->m_pkCachedProgram != node) ClearCache(handle);
  if (source == E_TARV_HOST_SOURCE_OUTPUT)
    return BindTensor(handle, node, order, handle->m_pkCachedOutputTensors, "COutputTensors", bind);
  if (source == E_TARV_HOST_SOURCE_INPUT)
    return BindTensor(handle, node, order, handle->m_pkCachedInputTensors, "CInputTensors", bind);
  handle->m_pkCachedProgram = node;
  return E_TARV_STATUS_SUCCESS;
}

// The result points into the vector and is good only until the list changes, so it must be used up
// under the same lock.
Tarv_ProgramEntry* FindEntry(Tarv_Handle_s* handle, CProgram* node) {
  for (Tarv_ProgramEntry& entry : handle->kProgramList)
    if (entry.program == node) return &entry;
  return nullptr;
}

}  // namespace

// There is no null test for node, so null is answered as "not a program" and not as 17. A source
// that is neither input nor output binds nothing and succeeds.
int Tarv_SetHostPtr(Tarv_Handle_s* handle, CProgram* node, int source, int order, void* ptr) {
  TARV_API_ENTRY();
  return VQ::ExportGuarded(__func__, [&]() -> int {
    TARV_REQUIRE_HANDLE(handle);
    TARV_REFUSE_IF(source >= 3 || !ptr);
    TARV_REQUIRE_PROGRAM(node);
    ScoreLock api(&_stMutex);
    return BindSource(handle, node, source, order, [ptr](VQ::CDynamicData* data) { data->SetHostPtr(ptr); });
  });
}

// Descriptor 0 is accepted and negative ones are refused. The lambda copies fd and the protection
// flag and hands both to the record of the given order.
int Tarv_SetFd(Tarv_Handle_s* handle, CProgram* node, int source, int order, int fd, bool isProtected) {
  TARV_API_ENTRY();
  return VQ::ExportGuarded(__func__, [&]() -> int {
    TARV_REQUIRE_HANDLE(handle);
    TARV_REFUSE_IF(source >= 3 || fd < 0);
    TARV_REQUIRE_PROGRAM(node);
    ScoreLock api(&_stMutex);
    if (source == E_TARV_HOST_SOURCE_OUTPUT) VQ_LOG(VQ_LOG_DEBUG, nullptr, "Tarv_SetFd: E_TARV_HOST_SOURCE_OUTPUT");
    if (source == E_TARV_HOST_SOURCE_INPUT) VQ_LOG(VQ_LOG_DEBUG, nullptr, "Tarv_SetFd: E_TARV_HOST_SOURCE_INPUT");
    return BindSource(handle, node, source, order, [=](VQ::CDynamicData* data) { data->SetFd(fd, isProtected); });
  });
}

int Tarv_Run(Tarv_Handle_s* handle, VQProgramType type, CProgram* node) {
  TARV_API_ENTRY();
  return VQ::ExportGuarded(__func__, [&]() -> int {
    TARV_REQUIRE_HANDLE(handle);
    TARV_REFUSE_IF(!node);
    TARV_REQUIRE_PROGRAM(node);
    VQ_LOG(VQ_LOG_WARNING, nullptr, "LIBRARY_BUILD_VERSION (%s)", kBuildVersion);
    // Only these two types ask for OpenCL up front; other types go straight to the lookup.
    if ((type == VQ_PROGRAM_INIT || type == VQ_PROGRAM_ANY) && !VQ::opencl_is_available())
      return E_TARV_STATUS_OPENCL_UNAVAILABLE;
    // The entry's context is found under the lock; the run itself takes
    // none, so runs of different handles go on in parallel.
    VQ::CContextLocal* context = nullptr;
    {
      ScoreLock api(&_stMutex);
      Tarv_ProgramEntry* entry = FindEntry(handle, node);
      // A program can be run only through a handle that lists it, since its replay context lives
      // in the entry.
      if (!entry) return E_TARV_STATUS_STREAM_ERROR;
      // The context pointer is taken out, not the entry: a later insertion may move the entries,
      // but the context keeps its address. Removing the node or releasing the handle deletes the
      // context, so neither may overlap with the run.
      context = ContextOf(*entry);
    }
    return node->Run(type, context);
  });
}

int Tarv_Reset(Tarv_Handle_s* handle, CProgram* node) {
  TARV_API_ENTRY();
  return VQ::ExportGuarded(__func__, [&]() -> int {
    TARV_REQUIRE_HANDLE(handle);
    TARV_REFUSE_IF(!node);
    TARV_REQUIRE_PROGRAM(node);
    // Nested programs have flags of their own, so the whole tree is walked. After this a program
    // set up by AttachRunOnce runs once more.
    for (CProgram* program : FindAll<CProgram>(node)) program->ResetUpdateBoolean();
    return E_TARV_STATUS_SUCCESS;
  });
}

// ---- Settings and the driver-compatibility check ----

namespace {

// The entries a setting concerns, each given its replay context: every
// entry for a null node, else the entries of the node; empty when none.
std::vector<Tarv_ProgramEntry*> SelectEntries(Tarv_Handle_s* handle, CProgram* node) {
  // These pointers lead into the handle's list, so the caller keeps _stMutex until it has finished
  // with them.
  std::vector<Tarv_ProgramEntry*> selected;
  for (Tarv_ProgramEntry& entry : handle->kProgramList)
    if (!node || entry.program == node) selected.push_back(&entry);
  // Filling in a context changes an entry in place and does not move it, so the selected pointers
  // stay good.
  for (Tarv_ProgramEntry* entry : selected) ContextOf(*entry);
  return selected;
}

// Plain pointer distance, 2 for the third entry. The entry must belong to this handle's list; the
// result is used for log lines.
size_t IndexOf(Tarv_Handle_s* handle, const Tarv_ProgramEntry* entry) {
  return static_cast<size_t>(entry - handle->kProgramList.data());
}

// Every recorded device against every current one: names and driver
// version numbers must all agree.
int CompareDevices(const std::map<std::string, std::string>& recorded,
                   const std::map<std::string, std::string>& current) {
  // Each pair is compared, so one differing name is enough to fail: recorded A against current A
  // and B passes the first pair and fails at the second.
  VQ::CLUtils utils;
  for (const auto& record : recorded) {
    for (const auto& now : current) {
      VQ_LOG(VQ_LOG_WARNING, nullptr, "The device names: record(%s), current(%s)", record.first.c_str(),
             now.first.c_str());
      if (record.first != now.first) {
        VQ_LOG(VQ_LOG_ERROR, nullptr, "The device name is not matched(%s, %s)", record.first.c_str(),
               now.first.c_str());
        return E_TARV_STATUS_DEVICE_MISMATCH;
      }
      // Only the number extracted from each version text is compared, so texts that differ
      // elsewhere still agree.
      std::string recordNumber = utils.GetOpenCLDriverVersionNumber(record.second);
      std::string nowNumber = utils.GetOpenCLDriverVersionNumber(now.second);
      VQ_LOG(VQ_LOG_WARNING, nullptr, "The driver version number: record(%s), current(%s)", recordNumber.c_str(),
             nowNumber.c_str());
      if (recordNumber != nowNumber) {
        VQ_LOG(VQ_LOG_ERROR, nullptr, "The driver version number is not matched(%s, %s)", recordNumber.c_str(),
               nowNumber.c_str());
        return E_TARV_STATUS_DEVICE_MISMATCH;
      }
    }
  }
  return E_TARV_STATUS_SUCCESS;
}

int CheckContext(VQ::CCLCreateContext* context) {
  // Maps a device name to its driver version text, the same shape as the current devices below.
  std::map<std::string, std::string> recorded = VQ::RecordedDeviceVersions(*context);
  // A context recorded without devices cannot be re-created on any.
  if (recorded.empty()) {
    VQ_LOG(VQ_LOG_ERROR, nullptr, "The recorded context has no device");
    return E_TARV_STATUS_DEVICE_MISMATCH;
  }
  std::map<std::string, std::string> current;
  int status = VQ::CLUtils().GetOpenCLDeviceInfo(current);
  if (status != E_TARV_STATUS_SUCCESS) {
    VQ_LOG(VQ_LOG_ERROR, nullptr, "Current OpenCL device info is not found(%d)", status);
    return status;
  }
  return CompareDevices(recorded, current);
}

}  // namespace

// One switch for the whole process, read without a handle. Relaxed order is enough because the
// flag does not announce any other data.
int Tarv_GetEnable(bool* enable) {
  TARV_API_ENTRY();
  return VQ::ExportGuarded(__func__, [&]() -> int {
    TARV_REFUSE_IF(!enable);
    *enable = VQ::CConfig::GetInstance().m_bRecordEnable.load(std::memory_order_relaxed);
    return E_TARV_STATUS_SUCCESS;
  });
}

int Tarv_SetEnable(bool enable) {
  TARV_API_ENTRY();
  return VQ::ExportGuarded(__func__, [&]() -> int {
    VQ::CConfig::GetInstance().m_bRecordEnable.store(enable, std::memory_order_relaxed);
    return E_TARV_STATUS_SUCCESS;
  });
}

int Tarv_SetDebugLevel(int level) {
  TARV_API_ENTRY();
  return VQ::ExportGuarded(__func__, [&]() -> int {
    TARV_REFUSE_IF(level < 0 || level > 5);
    // Sets the lowest level + 1 bits, so a level includes those below it: level 0 gives 1, level 2
    // gives 7 and level 5 gives 63.
    VQDebug_SetLevel((uint64_t{1} << (level + 1)) - 1);
    return E_TARV_STATUS_SUCCESS;
  });
}

int Tarv_SetControl(void* unused, uint32_t bit, uint64_t value) {
  TARV_API_ENTRY();
  return VQ::ExportGuarded(__func__, [&]() -> int {
    // The control word has 32 bits: a larger bit number names none of them.
    TARV_REFUSE_IF(bit >= 32);
    VQ::CConfig& config = VQ::CConfig::GetInstance();
    // Any nonzero value sets the bit and 0 clears it: bit 3 addresses the mask 8. The shift is
    // unsigned, so bit 31 works as well.
    config.SetControlBit(uint32_t{1} << bit, value != 0);
    VQ_LOG(VQ_LOG_DEBUG, nullptr, "Set control (0x%x), flags(%u), BIT(flags)(%u)",
           config.m_uiControl.load(std::memory_order_relaxed), bit, uint32_t{1} << bit);
    return E_TARV_STATUS_SUCCESS;
  });
}

// A null node applies the properties to each entry of the handle, else only to the entry of that
// node. Contexts that do not exist yet are created, so this can be called before the first run.
int Tarv_SetCLContextExtendedProp(Tarv_Handle_s* handle, const cl_context_properties* properties, int count,
                                  CProgram* node) {
  TARV_API_ENTRY();
  return VQ::ExportGuarded(__func__, [&]() -> int {
    TARV_REQUIRE_HANDLE(handle);
    // A negative count has to stop here, as the cast to size_t below would make it huge.
    TARV_REFUSE_IF(!properties || count <= 0);
    ScoreLock api(&_stMutex);
    std::vector<Tarv_ProgramEntry*> selected = SelectEntries(handle, node);
    if (selected.empty()) return E_TARV_STATUS_NOT_FOUND;
    // The array is handed on through a pointer cast, which would misread it if the two element
    // sizes differed; such a platform fails to compile.
    static_assert(sizeof(cl_context_properties) == sizeof(int64_t), "properties are 64-bit values");
    for (Tarv_ProgramEntry* entry : selected) {
      VQ_LOG(VQ_LOG_DEBUG, nullptr, "Tarv_SetCLContextExtendedProp: i(%d), pkContext(%p)",
             static_cast<int>(IndexOf(handle, entry)), static_cast<void*>(entry->context));
      entry->context->SetCLContextExtendedProp(reinterpret_cast<const int64_t*>(properties),
                                               static_cast<size_t>(count));
    }
    return E_TARV_STATUS_SUCCESS;
  });
}

// Sets the callbacks for one node's entry, or for each entry when node is null. Null callbacks are
// accepted and mean "none".
int Tarv_SetFunc4Fd(Tarv_Handle_s* handle, Tarv_AllocFunc alloc_func, Tarv_IsProtectedFunc is_protected_func,
                    Tarv_FreeFunc free_func, void* user, CProgram* node) {
  TARV_API_ENTRY();
  return VQ::ExportGuarded(__func__, [&]() -> int {
    TARV_REQUIRE_HANDLE(handle);
    VQ_LOG(VQ_LOG_WARNING, nullptr, "LIBRARY_BUILD_VERSION (%s)", kBuildVersion);
    ScoreLock api(&_stMutex);
    VQ_LOG(VQ_LOG_DEBUG, nullptr, "Tarv_SetFunc4Fd kProgramList size(%d), pkProgram(%p)",
           static_cast<int>(handle->kProgramList.size()), static_cast<void*>(node));
    std::vector<Tarv_ProgramEntry*> selected = SelectEntries(handle, node);
    if (selected.empty()) return E_TARV_STATUS_NOT_FOUND;
    for (Tarv_ProgramEntry* entry : selected) {
      VQ_LOG(VQ_LOG_DEBUG, nullptr, "Tarv_SetFunc4Fd: i(%d), pkContext(%p)", static_cast<int>(IndexOf(handle, entry)),
             static_cast<void*>(entry->context));
      VQ::CFunc4Fd& callbacks = entry->context->m_kFunc4Fd;
      // Cleared first so that each call replaces the whole set: a callback left null here removes
      // the one set earlier instead of keeping it.
      callbacks.alloc_func = nullptr;
      callbacks.is_protected_func = nullptr;
      callbacks.free_func = nullptr;
      if (alloc_func) callbacks.alloc_func = alloc_func;
      if (is_protected_func) callbacks.is_protected_func = is_protected_func;
      if (free_func) callbacks.free_func = free_func;
      callbacks.m_pUser = user;
    }
    return E_TARV_STATUS_SUCCESS;
  });
}

// Checks each context-creating command in the node's tree, nested programs included, against the
// devices of this machine. Nothing is run or changed; the first context that fails decides the
// status.
int Tarv_CheckDriverCompatibility(Tarv_Handle_s* handle, CProgram* node) {
  TARV_API_ENTRY();
  return VQ::ExportGuarded(__func__, [&]() -> int {
    TARV_REQUIRE_HANDLE(handle);
    TARV_REFUSE_IF(!node);
    TARV_REQUIRE_PROGRAM(node);
    std::vector<VQ::CCLCreateContext*> contexts = FindAll<VQ::CCLCreateContext>(node);
    VQ_LOG(VQ_LOG_DEBUG, nullptr, "CCLCreateContext node count(%d)", static_cast<int>(contexts.size()));
    // Without a recorded context there is nothing to compare, which is reported as "not found" and
    // not as compatible.
    if (contexts.empty()) {
      VQ_LOG(VQ_LOG_ERROR, nullptr, "CCLCreateContext is not found");
      return E_TARV_STATUS_NOT_FOUND;
    }
    for (VQ::CCLCreateContext* context : contexts) {
      int status = CheckContext(context);
      if (status != E_TARV_STATUS_SUCCESS) return status;
    }
    return E_TARV_STATUS_SUCCESS;
  });
}
