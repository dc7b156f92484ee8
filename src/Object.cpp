#include "Object.h"

#include <cstring>
#include <utility>

#include "InitOrder.h"
#include "JsonLog.h"
#include "StreamIO.h"

namespace VQ {

const CRTTI CObject::ms_kRTTI("CObject", nullptr);
FactoryMap* CObject::ms_pkFactory = nullptr;

// Records are compared by address, starting with own itself, so a class counts as derived from
// itself.
bool IsRTTIDerivedFrom(const CRTTI* own, const CRTTI* rtti) {
  if (!rtti) return false;
  for (const CRTTI* record = own; record; record = record->GetParent())
    if (record == rtti) return true;
  return false;
}

CObject::~CObject() { delete m_pkName; }

const std::string& CObject::NoName() {
  static const std::string gs_kNoName;
  return gs_kNoName;
}

// Null leaves the name as it is; an empty string removes it, so that an unnamed object holds no
// string.
void CObject::SetName(const char* name) {
  if (!name) return;
  if (!*name) {
    delete m_pkName;
    m_pkName = nullptr;
  } else if (m_pkName) {
    m_pkName->assign(name);
  } else {
    m_pkName = new std::string(name);
  }
}

namespace {

// The identity and the name of a record read field by field, for a record
// whose bytes are not all in the buffer yet (or not in the stream at all):
// the name, null when it is empty.
std::string* ReadFramePiecewise(CStream& stream, CStream::CMemberLink* link) {
  CObject* identity = nullptr;
  StreamRead(stream, identity);
  stream.InsertInLinkMap(identity, link);
  std::string name;
  stream.ReadDynamicString(name);
  return name.empty() ? nullptr : new std::string(std::move(name));
}

}  // namespace

void CObject::Load(CStream& stream, CStream::CMemberLink* link) {
  delete m_pkName;
  m_pkName = nullptr;
  // The identity and the name's length, and the name's bytes when they are
  // in already (a file load reads names this long ahead), are read where
  // they stand.
  constexpr size_t kLength = CStream::ms_uIdentityBytes;
  constexpr size_t kName = kLength + CStream::ms_uCountBytes;
  constexpr size_t kUsualName = 32;
  size_t available = 0;
  const char* in = stream.InPlace(kName + kUsualName, available);
  const int32_t length = available >= kName ? ScalarAt<int32_t>(in + kLength) : 0;
  const size_t bytes = length > 0 ? static_cast<size_t>(length) : 0;
  if (available < kName || bytes > available - kName) {
    m_pkName = ReadFramePiecewise(stream, link);
    return;
  }
  stream.InsertInLinkMap(ScalarAt<CObject*>(in), link);
  if (bytes) m_pkName = new std::string(in + kName, bytes);
  stream.Skip(kName + bytes);
}

int CObject::GetMemoryUsed() const { return static_cast<int>(sizeof(CObject) + GetNameLength()); }

void CObject::DumpLog(CJsonLog& log) const {
  log.EnterObjectScope();
  Log(log);
  log.LeaveObjectScope();
}

CObject* CObject::GetObjectByNameRTTI(const char* name, const CRTTI* rtti, bool derived) {
  // A null rtti or name sets no condition, so with both null the object itself is returned.
  if (rtti && !(derived ? IsDerivedFromClass(rtti) : GetRTTI() == rtti)) return nullptr;
  if (name && GetName() != name) return nullptr;
  return this;
}

void CObject::GetAllObjectsByNameRTTI(std::vector<CObject*>& found, const char* name, const CRTTI* rtti, bool derived) {
  // The qualified call bypasses overrides and tests this object alone.
  if (CObject::GetObjectByNameRTTI(name, rtti, derived)) found.push_back(this);
}

void CObject::Log(CJsonLog& log) const {
  log.Log("Object  ", "%p", static_cast<const void*>(this));
  log.Log("RTTI    ", "%s", GetRTTIName());
  log.Log("Name    ", "%s", m_pkName ? m_pkName->c_str() : "none");
}

// ---- factory registry ---------------------------------------------------------

void CObject::AddFactory(const char* name, FactoryFunction factory) {
  // Made on first use, so registering a factory does not depend on Initialize having run.
  if (!ms_pkFactory) ms_pkFactory = new FactoryMap();
  (*ms_pkFactory)[name] = factory;
}

FactoryFunction CObject::FindFactory(const std::string& name) {
  if (!ms_pkFactory) return nullptr;
  auto it = ms_pkFactory->find(name);
  return it == ms_pkFactory->end() ? nullptr : it->second;
}

void CObject::Initialize() { AddFactory("CObject", &CObject::Factory); }

void CObject::Terminate() {
  delete ms_pkFactory;
  // Null again, so a later FindFactory returns null instead of reading the freed map.
  ms_pkFactory = nullptr;
}

CObject* CObject::Factory(CStream&) { return nullptr; }

namespace {

struct _ObjectInitTerm {
  _ObjectInitTerm() { CObject::Initialize(); }
  ~_ObjectInitTerm() { CObject::Terminate(); }
};

_ObjectInitTerm _forceObjectInitTerm VQ_INIT_ORDER(VQ_INIT_OBJECT);

}  // namespace
}  // namespace VQ
