// A program: the node of a command tree, with ordered command slots, a mask
// of program kinds and an optional run condition.
#pragma once
#include <utility>
#include <vector>

#include "Arena.h"
#include "Bool.h"
#include "Command.h"
#include "FieldList.h"
#include "Status.h"

namespace VQ {

// The name the JSON dump gives a mask: one of the named values or "Unknown".
const char* ProgramTypeName(VQProgramType type);

// A mask is saved as any enumeration and dumped by its name.
template <>
struct FieldCodec<VQProgramType> : FieldCodec<int32_t> {
  static void Write(CStream& stream, VQProgramType type) { StreamWriteEnum(stream, type); }
  static void Read(CStream& stream, VQProgramType& type, CStream::CMemberLink*) { StreamReadEnum(stream, type); }
  static int64_t Size(VQProgramType) { return 4; }
  static void Dump(CJsonLog& log, const char* key, VQProgramType type, Json) {
    log.Log(key, "%s", ProgramTypeName(type));
  }
};

class CProgram final : public CCommand {
  VQ_DECLARE_RTTI()
  VQ_DECLARE_FACTORY(CProgram)
  VQ_DECLARE_FIELDS()
 public:
  explicit CProgram(VQProgramType type = VQ_PROGRAM_ANY) : m_eType(type) {}
  CProgram(const CProgram& other);
  ~CProgram() override;

  CObject* CopyConstructTo() const override { return new CProgram(*this); }
  int GetMemoryUsed() const override;
  CObject* GetObjectByNameRTTI(const char* name, const CRTTI* rtti, bool derived) override;
  void GetAllObjectsByNameRTTI(std::vector<CObject*>& found, const char* name, const CRTTI* rtti,
                               bool derived) override;
  int Run(VQProgramType type, CContextLocal* context) override;
  using CCommand::Run;

  int AttachCommand(CCommand* command);
  // AttachCommand for a command that holds no program (a command just
  // recorded), so it cannot make the program part of its own subtree; the
  // counted pointer's reference passes to the slot.
  int AttachLeafCommand(CPointer<CCommand>&& command) {
    if (!command) return RefuseNullCommand();
    AppendInSlots(std::move(command));
    return E_TARV_STATUS_SUCCESS;
  }
  int DetachCommand(CCommand* command);
  CPointer<CCommand> DetachCommandAt(int index);
  CPointer<CCommand> SetCommand(int index, CCommand* command);
  CPointer<CCommand> GetCommand(int index) const;
  int GetCommandIndex(CCommand* command) const;
  int GetCommandCount() const { return static_cast<int>(m_kCommands.size()); }
  void ClearCommands();
  int PickCommandFrom(CProgram* another, const char* name, const CRTTI* rtti, bool derived);

  void SetBooleanCondition(CBool* flag, bool value) {
    m_kCondition = flag;
    m_bCondition = value;
  }
  CBool* GetCondition() const { return m_kCondition; }
  bool GetConditionValue() const { return m_bCondition; }
  void ResetUpdateBoolean() {
    if (m_kCondition) m_kCondition->Set(false);
  }
  bool IsRunnable() const { return !m_kCondition || m_kCondition->Get() == m_bCondition; }

  VQProgramType GetType() const { return m_eType; }

  // Whether holding command would make this program part of its own subtree.
  bool WouldContainItself(const CCommand* command) const;

  template <class A>
  void Fields(A& a) {
    a("m_eType", m_eType, Json::Text);
    a("Commands", m_kCommands, Json::Ptr);
    a("m_bCondition", m_bCondition, Json::None);
    a("m_kCondition", m_kCondition, Json::None);
  }
  // Each loaded command learns its program; the loader has already refused
  // graphs with a cycle, so the subtree walk is left out.
  void AfterLink(CStream&) {
    for (CPointer<CCommand>& command : m_kCommands)
      if (command) command->SetAttachedProgram(this);
  }

 private:
  // "AttachCommand is null" and 17.
  static int RefuseNullCommand();
  // The program's own part of GetMemoryUsed, without its commands.
  int OwnMemoryUsed() const;
  // The object a search finds at command itself, not below it.
  static CObject* MatchOne(CCommand* command, const char* name, const CRTTI* rtti, bool derived);
  void EmptySlotsHolding(CCommand* command);
  // SetCommand without the self-containment check.
  CPointer<CCommand> StoreCommand(int index, CCommand* command);
  // The slot AttachCommand fills, after the last occupied one.
  void AppendInSlots(CPointer<CCommand>&& command) {
    command->SetAttachedProgram(this);
    const size_t size = m_kCommands.size();
    size_t slot = size;
    while (slot > 0 && !m_kCommands[slot - 1]) --slot;
    if (slot < size) {
      m_kCommands[slot] = std::move(command);
      return;
    }
    AppendTwoSlots(std::move(command));
  }
  // The command and one more empty slot at the end; the list's capacity
  // doubles when it is full.
  void AppendTwoSlots(CPointer<CCommand>&& command);

  using CommandSlots = std::vector<CPointer<CCommand>, CListAllocator<CPointer<CCommand>>>;
  VQProgramType m_eType;
  CommandSlots m_kCommands;
  bool m_bCondition = false;
  CPointer<CBool> m_kCondition;
};

}  // namespace VQ
