// One tensor whose memory is bound anew for every replay: a host pointer or
// a file descriptor with its protected flag.
#pragma once
#include <cstddef>
#include <cstdint>

#include "Command.h"
#include "FieldList.h"

namespace VQ {

class CDynamicData : public CCommand {
  VQ_DECLARE_RTTI()
  VQ_DECLARE_FACTORY(CDynamicData)
  VQ_DECLARE_FIELDS()
 public:
  CDynamicData() = default;
  CDynamicData(const CDynamicData& other) = default;

  CObject* CopyConstructTo() const override { return new CDynamicData(*this); }
  int GetMemoryUsed() const override;
  // Enters the recorded range with the bound host pointer, and the recorded
  // descriptor variable with the bound descriptor, in the replay context.
  int Run(VQProgramType type, CContextLocal* context) override;
  using CCommand::Run;

  virtual int Record(int id, const void* ptr, size_t size, const int* fdPtr);
  virtual void SetHostPtr(void* ptr) { m_pHostPtr = ptr; }
  virtual void SetFd(int fd, bool bProtected) {
    m_fd = fd;
    m_bProtected = bProtected;
  }

  int GetId() const { return m_id; }
  uint64_t GetSize() const { return m_size; }
  const void* GetPtr() const { return m_ptr; }
  void* GetHostPtr() const { return m_pHostPtr; }
  int GetFd() const { return m_fd; }
  bool IsProtected() const { return m_bProtected; }

  template <class A>
  void Fields(A& a) {
    a("m_id    ", m_id, Json::Int);
    a("m_ptr   ", m_ptr, Json::Ptr);
    a("m_fd_ptr", m_fd_ptr, Json::Ptr);
    a("m_size  ", m_size, Json::Int);
  }

 private:
  int32_t m_id = 0;
  uint64_t m_size = 0;
  const void* m_ptr = nullptr;
  const int* m_fd_ptr = nullptr;
  // Bound for replay; neither saved nor dumped.
  void* m_pHostPtr = nullptr;
  int m_fd = -1;
  bool m_bProtected = false;
};

}  // namespace VQ
