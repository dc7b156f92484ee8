// The part shared by a program's input and output tensor lists: one
// dynamic-data command per tensor id, in ascending id order.
#pragma once
#include <cstddef>
#include <cstdint>
#include <map>

#include "Command.h"
#include "DynamicData.h"

namespace VQ {

class CTensorList : public CCommand {
 public:
  CTensorList() = default;
  // A copy takes the name only.
  CTensorList(const CTensorList& other) : CCommand(other) {}

  int GetMemoryUsed() const override;
  void Log(CJsonLog& log) const override;

  // Records tensor id, replacing what was stored under it.
  virtual int AddRecord(int id, const void* ptr, size_t size, const int* fdPtr);

  // The record of a tensor id, or null; never adds one.
  CDynamicData* FindRecord(int id) const;
  const std::map<int32_t, CPointer<CDynamicData>>& GetRecords() const { return m_kDynamicData; }

 protected:
  // The tensors' part of the record: count, then (id, identity) pairs.
  int GetTensorDiskUsed() const { return 4 + 12 * static_cast<int>(m_kDynamicData.size()); }
  void SaveTensors(CStream& stream) const;
  void LoadTensors(CStream& stream, CStream::CMemberLink* link);
  void LinkTensors(CStream& stream, CStream::CMemberLink* link);
  void RegisterTensors(CStream& stream);
  // Runs each tensor's command in id order; the first failure is logged with
  // failFormat and the tensor id, and returned.
  int RunTensors(VQProgramType type, CContextLocal* context, const char* failFormat);

  std::map<int32_t, CPointer<CDynamicData>> m_kDynamicData;

 private:
  // Tensor references read by a load, resolved by its link.
  int32_t m_iPendingTensors = 0;
};

// (id, identity) pairs of a list: a 32-bit count, then 12 bytes a pair.
// Reads the count, checked against the bytes left; -1 when the stream failed.
int32_t ReadTensorPairs(CStream& stream, CStream::CMemberLink* link, const CRTTI* expected, std::vector<int32_t>* ids);
void WriteTensorPair(CStream& stream, int32_t id, const CObject* object);

}  // namespace VQ
