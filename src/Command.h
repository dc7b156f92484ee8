// A runnable object: what a program's slots hold.
#pragma once
#include <cstdint>

#include "Object.h"

// Kinds of program, as a bit mask; a program runs when its mask and the
// requested mask share a bit.
enum VQProgramType : int32_t {
  VQ_PROGRAM_INIT = 1,
  VQ_PROGRAM_EXECUTE = 2,
  VQ_PROGRAM_END = 4,
  VQ_PROGRAM_ANY = 0xFFFF,
};

namespace VQ {

class CProgram;
class CContextLocal;

class CCommand : public CObject {
  VQ_DECLARE_RTTI()
 public:
  CCommand() = default;
  CCommand(const CCommand& other) : CObject(other) {}

  int GetMemoryUsed() const override { return CObject::GetMemoryUsed() + 8; }
  virtual int Run() { return Run(VQ_PROGRAM_ANY, nullptr); }
  virtual int Run(VQProgramType type, CContextLocal* context) = 0;

  CProgram* GetAttachedProgram() const { return m_pkAttachedProgram; }
  void SetAttachedProgram(CProgram* program) { m_pkAttachedProgram = program; }

 private:
  CProgram* m_pkAttachedProgram = nullptr;
};

}  // namespace VQ
