// Reference-counted objects with their own run-time type records, and the
// class-name factory registry that rebuilds them from a record stream.
#pragma once
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "Arena.h"
#include "Export.h"
#include "Stream.h"

namespace VQ {

class CJsonLog;

class CRTTI {
 public:
  constexpr CRTTI(const char* name, const CRTTI* parent)
      : m_szName(name), m_pkParent(parent), m_uNameLength(std::char_traits<char>::length(name)) {}
  const char* GetName() const { return m_szName; }
  // The name's length, counted once when the record is made.
  size_t GetNameLength() const { return m_uNameLength; }
  const CRTTI* GetParent() const { return m_pkParent; }

 private:
  const char* m_szName;
  const CRTTI* m_pkParent;
  size_t m_uNameLength;
};

using FactoryFunction = CObject* (*)(CStream&);
using FactoryMap = std::map<std::string, FactoryFunction>;

class CObject {
 public:
  static const CRTTI ms_kRTTI;
  static FactoryMap* ms_pkFactory;

  CObject() = default;
  CObject(const CObject& other) : m_pkName(other.m_pkName ? new std::string(*other.m_pkName) : nullptr) {}
  CObject& operator=(const CObject&) = delete;

  // Objects come from the arena (Arena.h) and are deleted by their counts
  // (DecrementReferences); the sized delete receives the size of the
  // deleted object's own class through the virtual destructor.
  static void* operator new(size_t bytes) { return ArenaAllocate(bytes); }
  static void operator delete(void* memory, size_t bytes) { ArenaFree(memory, bytes); }

  // Virtual operations, in this slot order.
  virtual const CRTTI* GetRTTI() const { return &ms_kRTTI; }
  virtual CObject* CopyConstructTo() const { return nullptr; }
  virtual void Load(CStream& stream, CStream::CMemberLink* link);
  virtual void Link(CStream& stream, CStream::CMemberLink* link) {}
  virtual bool RegisterUniqueObject(CStream& stream);
  virtual void Save(CStream& stream);
  virtual int GetMemoryUsed() const;
  virtual int GetDiskUsed() const;
  virtual void DumpLog(CJsonLog& log) const;
  virtual ~CObject();
  virtual CObject* GetObjectByNameRTTI(const char* name, const CRTTI* rtti, bool derived);
  virtual void GetAllObjectsByNameRTTI(std::vector<CObject*>& found, const char* name, const CRTTI* rtti, bool derived);
  virtual void Log(CJsonLog& log) const;

  const char* GetRTTIName() const { return GetRTTI()->GetName(); }
  bool IsDerivedFromClass(const CRTTI* rtti) const {
    for (const CRTTI* record = GetRTTI(); rtti && record; record = record->GetParent())
      if (record == rtti) return true;
    return false;
  }
  CObject* DynamicCast(const CRTTI* rtti) const {
    return IsDerivedFromClass(rtti) ? const_cast<CObject*>(this) : nullptr;
  }

  const std::string& GetName() const { return m_pkName ? *m_pkName : NoName(); }
  size_t GetNameLength() const { return m_pkName ? m_pkName->size() : 0; }
  void SetName(const char* name);

  void IncrementReferences() { ++m_iReferences; }
  void DecrementReferences() {
    if (--m_iReferences == 0) delete this;
  }
  int GetReferences() const { return m_iReferences; }

  static void Initialize();
  static void Terminate();
  static CObject* Factory(CStream& stream);
  // Enters a factory under a class name (replacing an earlier one).
  static void AddFactory(const char* name, FactoryFunction factory);
  // The factory for a class name, or null.
  static FactoryFunction FindFactory(const std::string& name);

 private:
  static const std::string& NoName();
  // Most objects have no name: the text is kept apart, null while empty.
  std::string* m_pkName = nullptr;
  int m_iReferences = 0;
  // Where the last save that registered the object put it (CStream).
  friend class CStream;
  uint32_t m_uSaveMark = 0;
};

inline bool CStream::IsRegistered(const CObject* object, size_t count) const {
  const uint32_t mark = object->m_uSaveMark;
  return mark < count && m_kRegistered[mark] == object;
}

inline bool CStream::CheckRegistered(CObject* key) {
  if (m_uChecked < m_kRegistered.size() && m_kRegistered[m_uChecked] == key) {
    key->m_uSaveMark = static_cast<uint32_t>(m_uChecked++);
    return true;
  }
  if (!IsRegistered(key, m_uChecked)) m_bStale = true;
  return false;
}

inline bool CStream::RegisterObject(CObject* object) {
  if (m_bChecking) return CheckRegistered(object);
  if (IsRegistered(object, m_kRegistered.size())) return false;
  object->m_uSaveMark = static_cast<uint32_t>(m_kRegistered.size());
  m_kRegistered.push_back(object);
  return true;
}

// The object's record, the marker first when it is a top-level object's.
inline void CStream::WriteMet(CObject* object) {
  if (m_uNextTop < m_kTopPlaces.size() && m_kTopPlaces[m_uNextTop] + 1 == m_uChecked) {
    WriteDynamicString(ms_szTopLevel);
    ++m_uNextTop;
  }
  object->Save(*this);
}

// Defined here, where the compiler sees them through the classes' own
// versions, which call them first.
inline __attribute__((always_inline)) bool CObject::RegisterUniqueObject(CStream& stream) {
  // The order of registration is the records' order.
  if (!stream.RegisterObject(this)) return false;
  // A save that writes while it checks writes the whole record now, ahead
  // of the objects it refers to; otherwise each class of the chain adds
  // its own fields' bytes (VQ_IMPLEMENT_FIELDS).
  if (stream.IsWriting())
    stream.WriteMet(this);
  else
    stream.AddRegisteredBytes(CObject::GetDiskUsed());
  return true;
}

inline void CObject::Save(CStream& stream) {
  const CRTTI* rtti = GetRTTI();
  stream.WriteFrame(rtti->GetName(), rtti->GetNameLength(), static_cast<uint64_t>(reinterpret_cast<uintptr_t>(this)),
                    m_pkName ? m_pkName->data() : "", GetNameLength());
}

inline int CObject::GetDiskUsed() const {
  return static_cast<int>(CStream::ms_uFrameFixedBytes + GetRTTI()->GetNameLength() + GetNameLength());
}

// Narrowing by the library's own type records: T* or null.
template <class T>
T* ObjectCast(const CObject* object) {
  return object ? static_cast<T*>(object->DynamicCast(&T::ms_kRTTI)) : nullptr;
}

// True when the record is rtti itself or one of its bases.
bool IsRTTIDerivedFrom(const CRTTI* own, const CRTTI* rtti);

// Counted pointer over the intrusive reference count.
template <class T>
class CPointer {
 public:
  CPointer(T* object = nullptr) : m_pObject(object) {  // NOLINT: implicit by design
    if (m_pObject) m_pObject->IncrementReferences();
  }
  CPointer(const CPointer& other) : CPointer(other.m_pObject) {}
  // A move hands the reference over: no count changes, so a growing list
  // of counted pointers moves its elements without touching the objects.
  CPointer(CPointer&& other) noexcept : m_pObject(other.m_pObject) { other.m_pObject = nullptr; }
  ~CPointer() {
    if (m_pObject) m_pObject->DecrementReferences();
  }
  CPointer& operator=(T* object) {
    if (object != m_pObject) {
      if (object) object->IncrementReferences();
      T* old = m_pObject;
      m_pObject = object;
      if (old) old->DecrementReferences();
    }
    return *this;
  }
  CPointer& operator=(const CPointer& other) { return *this = other.m_pObject; }
  CPointer& operator=(CPointer&& other) noexcept {
    if (&other != this) {
      T* old = m_pObject;
      m_pObject = other.m_pObject;
      other.m_pObject = nullptr;
      if (old) old->DecrementReferences();
    }
    return *this;
  }

  operator T*() const { return m_pObject; }  // NOLINT: implicit by design
  T* operator->() const { return m_pObject; }
  T& operator*() const { return *m_pObject; }
  T* Get() const { return m_pObject; }

 private:
  T* m_pObject;
};

}  // namespace VQ

// Declares the type record and the type query of a class.
#define VQ_DECLARE_RTTI()          \
 public:                           \
  static const VQ::CRTTI ms_kRTTI; \
  const VQ::CRTTI* GetRTTI() const override { return &ms_kRTTI; }

#define VQ_IMPLEMENT_RTTI(Class, Base) const VQ::CRTTI Class::ms_kRTTI(#Class, &Base::ms_kRTTI);

// The factory every registered class uses: create, note the member link,
// read the rest of the record.
#define VQ_DECLARE_FACTORY(Class)                                                     \
 public:                                                                              \
  static void RegisterFactory() { VQ::CObject::AddFactory(#Class, &Class::Factory); } \
  static VQ::CObject* Factory(VQ::CStream& stream);

#define VQ_IMPLEMENT_FACTORY(Class, SubTag) VQ_IMPLEMENT_FACTORY_TAGS(Class, SubTag, SubTag)

// The same with a sub-tag of its own for each phase word. An object whose
// record throws while it is read (an allocation that fails) is deleted.
#define VQ_IMPLEMENT_FACTORY_TAGS(Class, FactoryTag, LoadTag)               \
  VQ::CObject* Class::Factory(VQ::CStream& stream) {                        \
    VQ_LOG(VQ_LOG_VERBOSE, FactoryTag, "Factory");                          \
    std::unique_ptr<Class> object(new Class());                             \
    VQ::CStream::CMemberLink* link = stream.CreateMemberLink(object.get()); \
    VQ_LOG(VQ_LOG_VERBOSE, LoadTag, "Load");                                \
    object->Load(stream, link);                                             \
    return object.release();                                                \
  }
