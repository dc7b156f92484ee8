// What the recorded buffer read and write share: their members, record
// fields and dump keys (only the blocking flag's key differs), and their
// replay.
#pragma once
#include "cl/CLCommand.h"
#include "cl/CLMemoryReplay.h"

namespace VQ {

// HostPtr is the host pointer's type in the OpenCL call: void* for a
// read, const void* for a write.
template <class HostPtr>
class CCLBufferTransferCommand : public CCLCommand {
 public:
  using Enqueue = cl_int (*)(cl_command_queue, cl_mem, cl_bool, size_t, size_t, HostPtr, cl_uint, const cl_event*,
                             cl_event*);

  const std::vector<cl_event>& GetEventWaitList() const { return m_kEventWaitList; }
  cl_event GetEvent() const { return m_event; }
  HostPtr GetPtr() const { return m_ptr; }

 protected:
  CCLBufferTransferCommand() = default;
  // Only the base part is carried over: the copy's own members start from their defaults, with
  // null handles, zero sizes and an empty wait list.
  CCLBufferTransferCommand(const CCLBufferTransferCommand& other) : CCLCommand(other) {}

  void RecordTransfer(cl_command_queue command_queue, cl_mem buffer, cl_bool blocking, size_t offset, size_t cb,
                      HostPtr ptr, cl_uint num_events_in_wait_list, const cl_event* event_wait_list, cl_event event) {
    m_cmdQueue = command_queue;
    m_clMem = buffer;
    m_bBlocking = blocking;
    m_offset = offset;
    m_cb = cb;
    m_ptr = ptr;
    // The elements are copied because the caller's array need only last for the call. The host
    // pointer above is kept as an address alone; its bytes are not read here.
    CopyList(event_wait_list, num_events_in_wait_list, m_kEventWaitList);
    m_event = event;
  }

  // The trailing blanks are part of the key text, so trimming them changes the keys. The derived
  // class passes the whole key of the blocking flag, padding included.
  template <class A>
  void TransferFields(A& a, const char* blockingKey) {
    a("m_cmdQueue      ", m_cmdQueue, Json::Ptr);
    a("m_clMem         ", m_clMem, Json::Ptr);
    a(blockingKey, m_bBlocking, Json::Flag);
    a("m_offset        ", m_offset, Json::Int);
    a("m_cb            ", m_cb, Json::Int);
    a("m_ptr           ", m_ptr, Json::Ptr);
    a("m_kEventWaitList", m_kEventWaitList, Json::Ptr);
    a("m_event         ", m_event, Json::Ptr);
  }

  // Bundles the recorded handles, size, host pointer and events for RunBufferTransfer, which calls
  // back with the queue, buffer, host address and wait list to use.
  int RunTransfer(CContextLocal& context, const char* owner, const char* call, bool hostFirst, Enqueue enqueue) {
    CBufferTransfer transfer{owner, call, hostFirst, m_cmdQueue, m_clMem, m_cb, m_ptr, m_kEventWaitList, m_event};
    return RunBufferTransfer(
        context, transfer,
        [&](cl_command_queue queue, cl_mem mem, void* host, cl_uint count, const cl_event* list, cl_event* event) {
          // Blocking flag, offset and size come straight from the recording, since they hold no
          // handle or address that needs translating.
          return enqueue(queue, mem, m_bBlocking, m_offset, m_cb, host, count, list, event);
        });
  }

 private:
  cl_command_queue m_cmdQueue = nullptr;
  cl_mem m_clMem = nullptr;
  cl_uint m_bBlocking = 0;
  size_t m_offset = 0;
  size_t m_cb = 0;
  HostPtr m_ptr = nullptr;
  std::vector<cl_event> m_kEventWaitList;
  cl_event m_event = nullptr;
};

}  // namespace VQ
