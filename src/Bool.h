// A shared flag: the run condition of programs, set by condition updates.
#pragma once
#include "FieldList.h"
#include "Object.h"

namespace VQ {

class CBool : public CObject {
  VQ_DECLARE_RTTI()
  VQ_DECLARE_FACTORY(CBool)
  VQ_DECLARE_FIELDS()
 public:
  bool Get() const { return m_bValue; }
  void Set(bool value) { m_bValue = value; }

  template <class A>
  void Fields(A& a) {
    a("m_bValue", m_bValue, Json::Int);
  }

 private:
  bool m_bValue = false;
};

}  // namespace VQ
