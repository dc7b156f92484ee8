// A copy of a block of host memory carried inside the program; on replay the
// copy itself is the live memory of the recorded range. Also the container
// for golden data and for buffer contents read back from the driver.
#pragma once
#include <cstddef>
#include <cstdint>
#include <type_traits>

#include "Command.h"
#include "FieldList.h"

namespace VQ {

class CStaticData : public CCommand {
  VQ_DECLARE_RTTI()
  VQ_DECLARE_FACTORY(CStaticData)
  VQ_DECLARE_FIELDS()
 public:
  CStaticData() = default;
  // A copy takes the name only: no bytes, no range.
  CStaticData(const CStaticData& other) : CCommand(other) {}

  CObject* CopyConstructTo() const override { return new CStaticData(*this); }
  int GetMemoryUsed() const override;
  int Run(VQProgramType type, CContextLocal* context) override;
  using CCommand::Run;

  int Record(const void* ptr, size_t size);
  // Resizes the copy (new bytes zero), leaving the recorded range alone.
  int Allocate(size_t size);

  const void* GetPtr() const { return m_ptr; }
  uint64_t GetSize() const { return m_size; }
  unsigned char* GetData() { return m_kBuffer.m_kBytes.data(); }
  const unsigned char* GetData() const { return m_kBuffer.m_kBytes.data(); }
  size_t GetDataSize() const { return m_kBuffer.m_kBytes.size(); }

  template <class A>
  void Fields(A& a) {
    a("m_ptr    ", m_ptr, Json::Ptr);
    a("m_size   ", m_size, Json::Int);
    a("m_kBuffer", m_kBuffer, Json::Ptr);
  }
  // A recorded range must be backed by exactly its bytes. A size of 0 maps
  // nothing: such a container may hold any bytes.
  bool LoadCheck() const { return m_size == 0 || m_size == m_kBuffer.m_kBytes.size(); }

 private:
  const void* m_ptr = nullptr;
  uint64_t m_size = 0;
  CByteBlock m_kBuffer;
};

}  // namespace VQ
