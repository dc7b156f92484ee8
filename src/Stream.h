// The record stream: saves the object graph reachable from its top-level
// objects to a file or buffer and rebuilds it through the factory registry.
#pragma once
#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "Export.h"
#include "Version.h"

namespace VQ {

class CObject;
class CRTTI;

class VQ_EXPORT CStream {
 public:
  // One per object rebuilt by a load: the saved identities of the objects it
  // refers to, taken back in the same order by its Link.
  class VQ_EXPORT CMemberLink {
   public:
    explicit CMemberLink(CObject* object) : m_pkObject(object) {}
    void AddMemberLink(CObject* identity);
    // As above, naming the kind of object the reference must resolve to.
    void AddMemberLink(CObject* identity, const CRTTI* expected);
    CObject* GetMemberLink() {
      return m_iCursor < static_cast<int>(m_kIdentities.size()) ? m_kIdentities[m_iCursor++] : nullptr;
    }
    CObject* GetObject() const { return m_pkObject; }
    const std::vector<CObject*>& GetIdentities() const { return m_kIdentities; }
    const std::vector<const CRTTI*>& GetExpected() const { return m_kExpected; }
    // Search state of the loader's cycle check: 0 new, 1 on the path, 2 done;
    // and, once done, the longest chain of references below the object.
    char m_cVisit = 0;
    int m_iHeight = 0;

   private:
    int m_iCursor = 0;
    CObject* m_pkObject;
    std::vector<CObject*> m_kIdentities;
    std::vector<const CRTTI*> m_kExpected;
  };

  static const char* const ms_szTopLevel;
  // The deepest nesting of references a load accepts: the objects' own
  // runs, dumps and destructions recurse once per level.
  static constexpr int ms_iMaxNesting = 1000;

  CStream();
  virtual ~CStream();
  CStream(const CStream&) = delete;
  CStream& operator=(const CStream&) = delete;

  bool Insert(CObject* object);
  bool Remove(CObject* object);
  void RemoveAll();
  int GetObjectCount() const { return static_cast<int>(m_kTopLevel.size()); }
  CObject* GetObjectAt(int index) const;
  bool IsTopLevel(CObject* object) const;

  // Size of the record stream of the graph as it is now; -1 when it would not
  // fit a 32-bit size.
  int Size();
  bool Save(char*& buffer, int& size);
  bool SaveToBuffer(char* buffer, int size);
  bool Save(const char* path);
  bool Load(const char* buffer, int size, int offset);
  bool Load(const char* path);

  void ReadDynamicString(char*& text);
  void ReadDynamicString(std::string& text);
  void WriteDynamicString(const char* text);
  void WriteDynamicString(const std::string& text);

  // A new member link for an object being rebuilt; the stream owns it.
  CMemberLink* CreateMemberLink(CObject* object);
  bool InsertInLinkMap(CObject* key, void* value);
  CObject* GetObjectFromLinkMap(CObject* identity);
  void InsertInOrdered(CObject* object);

  const CVersion& GetVersion() const { return m_kVersion; }

  // Raw access for the field primitives. A read past the end marks the stream
  // failed and yields zero bytes; a failed stream reads nothing more.
  void WriteBytes(const void* data, size_t count);
  bool ReadBytes(void* data, size_t count);
  bool CanRead(uint64_t count) const { return !m_bFailed && count <= static_cast<uint64_t>(m_iSize - m_iPosition); }
  // Points at count unread bytes and skips them; null (stream failed) when
  // fewer are left.
  const char* ReadInPlace(size_t count);
  void Fail() { m_bFailed = true; }
  bool Failed() const { return m_bFailed; }
  int GetPosition() const { return m_iPosition; }
  bool IsLoading() const { return m_bLoading; }

 private:
  VQ_HIDDEN int64_t Register();
  VQ_HIDDEN bool WriteRecords(char* buffer, int size);
  VQ_HIDDEN void ClearRegistration();
  VQ_HIDDEN bool LoadRecords();
  VQ_HIDDEN bool ValidateLinks();
  VQ_HIDDEN void LinkAll();
  VQ_HIDDEN void HoldRebuilt(CObject* object);
  VQ_HIDDEN void ReleaseRebuilt();

  CVersion m_kVersion;
  std::vector<CObject*> m_kTopLevel;
  std::map<CObject*, void*> m_kLinkMap;
  std::vector<CObject*> m_kOrdered;
  int m_iSize = 0;
  int m_iPosition = 0;
  char* m_pBuffer = nullptr;
  bool m_bFailed = false;
  bool m_bLoading = false;
  std::vector<std::unique_ptr<CMemberLink>> m_kMemberLinks;  // all links of a load
};

}  // namespace VQ
