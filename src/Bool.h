// A shared flag: the run condition of programs, set by condition updates.
#pragma once
#include "Object.h"
#include "StreamIO.h"

namespace VQ {

class CBool : public CObject {
  VQ_DECLARE_RTTI()
  VQ_DECLARE_FACTORY(CBool)
  VQ_STREAM_FIELDS(CObject, "Other")
 public:
  bool Get() const { return m_bValue; }
  void Set(bool value) { m_bValue = value; }
  void Log(CJsonLog& log) const override;

  template <class A>
  void Fields(A& a) {
    a(m_bValue);
  }

 private:
  bool m_bValue = false;
};

}  // namespace VQ
