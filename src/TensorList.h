// The part shared by a program's input and output tensor lists: one
// dynamic-data command per tensor id, in ascending id order.
#pragma once
#include <cstddef>
#include <cstdint>
#include <map>

#include "Command.h"
#include "DynamicData.h"
#include "FieldList.h"

namespace VQ {

class CTensorList : public CCommand {
 public:
  CTensorList() = default;
  // A copy takes the name only.
  CTensorList(const CTensorList& other) : CCommand(other) {}

  int GetMemoryUsed() const override;

  // Records tensor id, replacing what was stored under it.
  virtual int AddRecord(int id, const void* ptr, size_t size, const int* fdPtr);

  // The record of a tensor id, or null; never adds one.
  CDynamicData* FindRecord(int id) const;
  const std::map<int32_t, CPointer<CDynamicData>>& GetRecords() const { return m_kDynamicData.m_kRecords; }

  template <class A>
  void Fields(A& a) {
    a("DynamicData", m_kDynamicData, Json::Ptr);
  }

 protected:
  // Runs each tensor's command in id order; the first failure is logged with
  // failFormat and the tensor id, and returned.
  int RunTensors(VQProgramType type, CContextLocal* context, const char* failFormat);

  CRecordsById<CDynamicData> m_kDynamicData;
};

}  // namespace VQ
