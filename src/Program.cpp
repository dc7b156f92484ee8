/*
 * Keeps a program's ordered command slots and runs them in turn. Slots hold counted references,
 * and each attached command links back to one program, so code that fills or empties slots must
 * update that link too. AttachCommand, SetCommand and PickCommandFrom refuse a command whose
 * subtree holds this program, since a cycle would make the recursive Run endless. Searches and
 * memory counts go through VisitEachOnce and meet a shared command once, whereas Run runs it once
 * for every slot that holds it.
 */
#include "Program.h"

#include <unordered_set>

#include "Debug.h"
#include "JsonLog.h"
#include "ProgramExpansion.h"
#include "Status.h"

namespace VQ {

VQ_IMPLEMENT_RTTI(CProgram, CCommand)
VQ_IMPLEMENT_FACTORY(CProgram, "Tree")
VQ_IMPLEMENT_FIELDS(CProgram, CCommand, "Tree", true)

const char* ProgramTypeName(VQProgramType type) {
  switch (type) {
    case VQ_PROGRAM_INIT:
      return "VQ_PROGRAM_INIT";
    case VQ_PROGRAM_EXECUTE:
      return "VQ_PROGRAM_EXECUTE";
    case VQ_PROGRAM_END:
      return "VQ_PROGRAM_END";
    case VQ_PROGRAM_ANY:
      return "VQ_PROGRAM_ANY";
    default:
      return "Unknown";
  }
}

CProgram::CProgram(const CProgram& other) : CCommand(other), m_eType(other.m_eType), m_bCondition(other.m_bCondition) {
  m_kCommands.resize(other.m_kCommands.size());
  for (size_t i = 0; i < other.m_kCommands.size(); ++i) {
    // Nested programs are copied in depth, so a command held by two slots becomes two separate
    // copies. Empty slots stay empty, which keeps the indices equal.
    if (other.m_kCommands[i]) m_kCommands[i] = static_cast<CCommand*>(other.m_kCommands[i]->CopyConstructTo());
  }
}

CProgram::~CProgram() {
  // Commands may outlive the program through other references, so their links to it are cleared
  // first.
  ClearCommands();
  m_kCondition = nullptr;
}

void CProgram::EmptySlotsHolding(CCommand* command) {
  CPointer<CCommand> hold(command);  // keeps it alive until every slot is emptied
  for (CPointer<CCommand>& slot : m_kCommands) {
    if (slot == command) {
      // A command shared with another program may link to that one instead; such a link is left
      // alone.
      if (command->GetAttachedProgram() == this) command->SetAttachedProgram(nullptr);
      slot = nullptr;
    }
  }
}

// Searches down from command rather than up from this program, because a command links back to one
// program only but may sit in slots of several.
bool CProgram::WouldContainItself(const CCommand* command) const {
  if (command == this) return true;
  const CProgram* program = ObjectCast<CProgram>(command);
  if (!program) return false;
  // Iterative walk of the command's subtree looking for this program; a
  // program shared by several parents is walked once.
  std::vector<const CProgram*> pending{program};
  std::unordered_set<const CProgram*> seen{program};
  while (!pending.empty()) {
    const CProgram* next = pending.back();
    pending.pop_back();
    for (const CPointer<CCommand>& slot : next->m_kCommands) {
      if (!slot) continue;
      if (slot.Get() == this) return true;
      const CProgram* nested = ObjectCast<CProgram>(slot.Get());
      if (nested && seen.insert(nested).second) pending.push_back(nested);
    }
  }
  return false;
}

int CProgram::AttachCommand(CCommand* command) {
  if (!command) return RefuseNullCommand();
  if (WouldContainItself(command)) {
    VQ_LOG(VQ_LOG_ERROR, nullptr, "AttachCommand: a program cannot contain itself");
    return E_TARV_STATUS_INVALID_PARAMETER;
  }
  // The temporary takes a reference of its own, which moves into the slot; the caller's references
  // are untouched.
  AppendInSlots(CPointer<CCommand>(command));
  return E_TARV_STATUS_SUCCESS;
}

int CProgram::RefuseNullCommand() {
  VQ_LOG(VQ_LOG_WARNING, nullptr, "AttachCommand is null");
  return E_TARV_STATUS_INVALID_PARAMETER;
}

// Called when no empty slot is left at the end. Attaching A, B and C to an empty program gives [A,
// -], [A, B], then [A, B, C, -], so GetCommandCount also counts empty slots.
void CProgram::AppendTwoSlots(CPointer<CCommand>&& command) {
  const size_t size = m_kCommands.size();
  if (m_kCommands.capacity() - size < 2) m_kCommands.reserve(2 * size + 2);
  m_kCommands.emplace_back(std::move(command));
  m_kCommands.emplace_back();
}

int CProgram::DetachCommand(CCommand* command) {
  if (!command) return E_TARV_STATUS_INVALID_PARAMETER;
  // Slots are emptied, not erased, so the other commands keep their indices. A command that is not
  // held still gives success.
  EmptySlotsHolding(command);
  return E_TARV_STATUS_SUCCESS;
}

CPointer<CCommand> CProgram::DetachCommandAt(int index) {
  if (index < 0 || index >= GetCommandCount()) return nullptr;
  // The second reference keeps the command alive once its slot is emptied.
  CPointer<CCommand> taken = m_kCommands[static_cast<size_t>(index)];
  if (!taken) return nullptr;
  m_kCommands[static_cast<size_t>(index)] = nullptr;
  taken->SetAttachedProgram(nullptr);
  return taken;
}

// A null command empties the slot. Null is returned for a refused call as well as for a slot that
// was empty before.
CPointer<CCommand> CProgram::SetCommand(int index, CCommand* command) {
  if (index < 0) return nullptr;
  if (command && WouldContainItself(command)) {
    VQ_LOG(VQ_LOG_ERROR, nullptr, "SetCommand: a program cannot contain itself");
    return nullptr;
  }
  return StoreCommand(index, command);
}

CPointer<CCommand> CProgram::StoreCommand(int index, CCommand* command) {
  size_t slot = static_cast<size_t>(index);
  // Storing at index 5 in a program of two slots makes six, with 2 to 4 left empty.
  if (slot >= m_kCommands.size()) m_kCommands.resize(slot + 1);
  CPointer<CCommand> previous = m_kCommands[slot];
  // The old link is cleared before the new one is set, so storing the same command again still
  // ends with it linked to this program.
  if (previous) previous->SetAttachedProgram(nullptr);
  m_kCommands[slot] = command;
  if (command) command->SetAttachedProgram(this);
  return previous;
}

CPointer<CCommand> CProgram::GetCommand(int index) const {
  if (index < 0 || index >= GetCommandCount()) return nullptr;
  return m_kCommands[static_cast<size_t>(index)];
}

int CProgram::GetCommandIndex(CCommand* command) const {
  if (!command) return -1;
  for (size_t i = 0; i < m_kCommands.size(); ++i)
    if (m_kCommands[i] == command) return static_cast<int>(i);
  return -1;
}

void CProgram::ClearCommands() {
  // The list is empty before any reference is dropped; the references go when held leaves scope,
  // after the links are cleared.
  CommandSlots held;
  held.swap(m_kCommands);
  for (CPointer<CCommand>& command : held)
    if (command && command->GetAttachedProgram() == this) command->SetAttachedProgram(nullptr);
}

int CProgram::PickCommandFrom(CProgram* another, const char* name, const CRTTI* rtti, bool derived) {
  if (!another) {
    VQ_LOG(VQ_LOG_ERROR, nullptr, "PickCommandFrom pkAnother is nullptr");
    return E_TARV_STATUS_INVALID_PARAMETER;
  }
  // The search begins with another itself, so it can be the match, and otherwise takes the first
  // one depth first.
  CCommand* found = ObjectCast<CCommand>(another->GetObjectByNameRTTI(name, rtti, derived));
  if (!found) {
    VQ_LOG(VQ_LOG_ERROR, nullptr, "PickCommandFrom %s not found", rtti ? rtti->GetName() : "(any class)");
    return E_TARV_STATUS_NOT_FOUND;
  }
  // Checked before detaching, so a refusal leaves the command where it was.
  if (WouldContainItself(found)) {
    VQ_LOG(VQ_LOG_ERROR, nullptr, "PickCommandFrom: a program cannot contain itself");
    return E_TARV_STATUS_INVALID_PARAMETER;
  }
  // Detaching may drop the last slot reference, so this one carries the command over to
  // AttachCommand.
  CPointer<CCommand> hold(found);
  // The owner may be a program nested below another, and all its slots holding the command are
  // emptied.
  if (CProgram* owner = found->GetAttachedProgram()) owner->DetachCommand(found);
  return AttachCommand(found);
}

// ---- stream -------------------------------------------------------------------

int CProgram::OwnMemoryUsed() const {
  // Counts only the bytes CProgram adds to CCommand, and the slots by size, not by spare capacity.
  return CCommand::GetMemoryUsed() + static_cast<int>(sizeof(CProgram) - sizeof(CCommand)) +
         static_cast<int>(m_kCommands.size() * sizeof(CPointer<CCommand>));
}

// A command held by several slots, or shared between nested programs, is
// counted once.
int CProgram::GetMemoryUsed() const {
  int used = 0;
  VisitEachOnce(const_cast<CProgram*>(this), [&used](CCommand* command) {
    const CProgram* program = ObjectCast<CProgram>(command);
    // The walk reaches a nested program's commands by itself; calling GetMemoryUsed on that
    // program would count them again.
    used += program ? program->OwnMemoryUsed() : command->GetMemoryUsed();
    return false;
  });
  return used;
}

// ---- searches, dump, run ---------------------------------------------------------

// The searches walk a shared command once: a first match is found on its
// first path, and every match is listed once.
CObject* CProgram::MatchOne(CCommand* command, const char* name, const CRTTI* rtti, bool derived) {
  // The qualified call bypasses CProgram's override, which would start another walk of the whole
  // subtree.
  if (CProgram* program = ObjectCast<CProgram>(command))
    return program->CCommand::GetObjectByNameRTTI(name, rtti, derived);
  return command->GetObjectByNameRTTI(name, rtti, derived);
}

CObject* CProgram::GetObjectByNameRTTI(const char* name, const CRTTI* rtti, bool derived) {
  CObject* found = nullptr;
  VisitEachOnce(this, [&](CCommand* command) {
    found = MatchOne(command, name, rtti, derived);
    return found != nullptr;
  });
  return found;
}

void CProgram::GetAllObjectsByNameRTTI(std::vector<CObject*>& found, const char* name, const CRTTI* rtti,
                                       bool derived) {
  VisitEachOnce(this, [&](CCommand* command) {
    if (ObjectCast<CProgram>(command))
      command->CCommand::GetAllObjectsByNameRTTI(found, name, rtti, derived);
    else
      command->GetAllObjectsByNameRTTI(found, name, rtti, derived);
    return false;
  });
}

int CProgram::Run(VQProgramType type, CContextLocal* context) {
  VQ_LOG(VQ_LOG_VERBOSE, "Tree", "Run");
  // A program whose mask shares no bit with type, or whose condition does not hold, counts as
  // success, so a parent goes on to its next slot.
  if ((m_eType & type) == 0) return E_TARV_STATUS_SUCCESS;
  if (!IsRunnable()) return E_TARV_STATUS_SUCCESS;
  for (size_t i = 0; i < m_kCommands.size(); ++i) {
    CCommand* command = m_kCommands[i];
    if (!command) continue;
    int status = command->Run(type, context);
    // The first failing status skips the remaining commands and passes up through every enclosing
    // program.
    if (status != E_TARV_STATUS_SUCCESS) return status;
  }
  return E_TARV_STATUS_SUCCESS;
}

}  // namespace VQ
