// A shared flag: the run condition of programs, set by condition updates.
#pragma once
#include "FieldList.h"
#include "Object.h"

namespace VQ {

// A flag's value and the value it is saved with. A flag that the program it
// conditions switches off (a run-once program) keeps the value it had
// before, its start state, and is saved with that: a process that loads
// the program runs it as the first run here did.
struct CFlagValue {
  bool m_bValue = false;
  bool m_bKeepsStart = false;
  bool m_bStart = false;
  bool Saved() const { return m_bKeepsStart ? m_bStart : m_bValue; }
};

template <>
struct FieldCodec<CFlagValue> {
  static constexpr size_t kMinBytes = 1;
  static void Write(CStream& stream, const CFlagValue& value) { FieldCodec<bool>::Write(stream, value.Saved()); }
  static void Read(CStream& stream, CFlagValue& value, CStream::CMemberLink* link) {
    FieldCodec<bool>::Read(stream, value.m_bValue, link);
  }
  static int64_t Size(const CFlagValue&) { return 1; }
  static std::string Text(const CFlagValue& value, Json format) {
    return FieldCodec<bool>::Text(value.m_bValue, format);
  }
  static void Dump(CJsonLog& log, const char* key, const CFlagValue& value, Json format) {
    FieldCodec<bool>::Dump(log, key, value.m_bValue, format);
  }
};

class CBool : public CObject {
  VQ_DECLARE_RTTI()
  VQ_DECLARE_FACTORY(CBool)
  VQ_DECLARE_FIELDS()
 public:
  bool Get() const { return m_kValue.m_bValue; }
  void Set(bool value) { m_kValue.m_bValue = value; }
  // From now on the flag is saved with start, whatever its value.
  void KeepStartState(bool start) {
    m_kValue.m_bKeepsStart = true;
    m_kValue.m_bStart = start;
  }

  template <class A>
  void Fields(A& a) {
    a("m_bValue", m_kValue, Json::Int);
  }

 private:
  CFlagValue m_kValue;
};

}  // namespace VQ
