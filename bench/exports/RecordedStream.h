// A recording of N set-argument + launch pairs made through the exported
// entry points, in a handle as made and saved to a buffer: the workload of
// the save and load benchmarks and of count_stream.sh.
#pragma once

#include <cstdint>
#include <vector>

#include "exports/RecordedPairs.h"
#include "tarv/tarv.h"

namespace clbench {

// The driver objects the recordings launch on, made once, unrecorded.
inline Workload* SharedDriverWork() {
  static Workload workload;
  static const bool made = workload.Make();
  return made ? &workload : nullptr;
}

// A handle's programs saved the way a client does: the size, then the save
// into a buffer of that size.
inline bool SaveHandle(Tarv_Handle_s* handle, std::vector<char>& bytes) {
  uint32_t size = 0;
  if (Tarv_GetBufferSize(handle, &size) != 0) return false;
  bytes.resize(size);
  return Tarv_SaveToBuffer(handle, bytes.data(), size) == 0;
}

class RecordedStream {
 public:
  RecordedStream() = default;
  RecordedStream(const RecordedStream&) = delete;
  RecordedStream& operator=(const RecordedStream&) = delete;
  ~RecordedStream() {
    if (m_made) Tarv_ReleaseHandle(m_made);
  }

  // Records pairs set-argument + launch pairs into one node held by a
  // handle and saves it once.
  bool Make(int64_t pairs) {
    Workload* work = SharedDriverWork();
    Tarv_TreeNode* node = nullptr;
    if (!work || Tarv_TreeNodeCreate(VQ_PROGRAM_ANY, &node) != 0) return false;
    if (Tarv_TreeNodePushStack(node) != 0) return false;
    work->Launches(2 * pairs);
    Tarv_TreeNodePopStack();
    if (Tarv_CreateHandle(&m_made) != 0 || Tarv_InsertTreeNode(m_made, node) != 0) return false;
    return SaveHandle(m_made, m_bytes);
  }
  Tarv_Handle_s* Made() const { return m_made; }
  const std::vector<char>& Bytes() const { return m_bytes; }

 private:
  Tarv_Handle_s* m_made = nullptr;
  std::vector<char> m_bytes;
};

}  // namespace clbench
