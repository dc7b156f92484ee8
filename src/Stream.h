// The record stream: saves the object graph reachable from its top-level
// objects to a file or buffer and rebuilds it through the factory registry.
#pragma once
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "Export.h"
#include "LinkMap.h"
#include "Version.h"

namespace VQ {

class CObject;
class CRTTI;
class CStream;
using FactoryFunction = CObject* (*)(CStream&);

class VQ_EXPORT CStream {
 public:
  // One per object rebuilt by a load: the saved identities of the objects it
  // refers to, taken back in the same order by its Link. The stream keeps
  // the links in a pool and their identities in one list of its own.
  class VQ_EXPORT CMemberLink {
   public:
    void AddMemberLink(CObject* identity) { AddMemberLink(identity, nullptr); }
    // As above, naming the kind of object the reference must resolve to.
    void AddMemberLink(CObject* identity, const CRTTI* expected);
    // Adds count identities of 8 bytes each, as the stream holds them at
    // identities, all of the kind expected.
    void AddMemberLinks(const char* identities, size_t count, const CRTTI* expected);
    CObject* GetMemberLink();
    CObject* GetObject() const { return m_pkObject; }

   private:
    friend class CStream;
    CMemberLink() = default;
    VQ_HIDDEN void MoveToEnd();

    // Search state of the loader's cycle check: 0 new, 1 on the path, 2 done;
    // and, once done, the longest chain of references below the object.
    char m_cVisit = 0;
    // Whether a reference (or the top-level marker) already leads here.
    bool m_bReferred = false;
    int m_iHeight = 0;

    CStream* m_pkStream = nullptr;
    CObject* m_pkObject = nullptr;
    // The link's identities: m_uCount of the stream's list from m_uFirst.
    uint32_t m_uFirst = 0;
    uint32_t m_uCount = 0;
    uint32_t m_uCursor = 0;
  };

  static const char* const ms_szTopLevel;
  // The widths of the record frame, which the frame's writer, its readers
  // and its size all take from here: each record starts with its class name
  // (a dynamic string: a count, then the bytes), its identity and its name
  // (a dynamic string).
  static constexpr size_t ms_uCountBytes = 4;
  static constexpr size_t ms_uIdentityBytes = 8;
  static constexpr size_t ms_uFrameFixedBytes = ms_uCountBytes + ms_uIdentityBytes + ms_uCountBytes;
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
  void WriteDynamicString(const char* text) { WriteCounted(text, text ? std::strlen(text) : 0); }
  void WriteDynamicString(const std::string& text) { WriteCounted(text.data(), text.size()); }
  // The frame every record starts with: the class name, the identity and the
  // object's name, the bytes of the three written one after the other.
  void WriteFrame(const char* className, size_t classLength, uint64_t identity, const char* name, size_t count) {
    size_t room = static_cast<size_t>(m_iSize - m_iPosition);
    if (__builtin_expect(m_bFailed || classLength > kShortRun || count > kShortRun ||
                             classLength + count + ms_uFrameFixedBytes > room,
                         0))
      return WriteFrameSlow(className, classLength, identity, name, count);
    char* out = m_pBuffer + m_iPosition;
    out += PutCounted(out, className, classLength);
    std::memcpy(out, &identity, ms_uIdentityBytes);
    out += ms_uIdentityBytes;
    out += PutCounted(out, name, count);
    m_iPosition = static_cast<int>(out - m_pBuffer);
  }

  // The frame's three parts written one by one.
  VQ_HIDDEN void WriteFrameSlow(const char* className, size_t classLength, uint64_t identity, const char* name,
                                size_t count);

  // A new member link for an object being rebuilt; the stream owns it.
  CMemberLink* CreateMemberLink(CObject* object) {
    size_t block = m_uLinkCount / kLinkBlock;
    if (__builtin_expect(block == m_kLinkBlocks.size(), 0)) AddLinkBlock();
    CMemberLink* link = &m_kLinkBlocks[block][m_uLinkCount % kLinkBlock];
    ++m_uLinkCount;
    *link = CMemberLink();
    link->m_pkStream = this;
    link->m_pkObject = object;
    link->m_uFirst = static_cast<uint32_t>(m_kReferences.size());
    return link;
  }
  // Enters a saved identity under the member link of its record (a load).
  // false when the identity is entered already.
  bool InsertInLinkMap(CObject* key, void* value) { return m_kLinkMap.Insert(key, value); }
  // Registers an object for the save: false when it is registered already.
  // While a registration left in place is checked again, answers instead
  // whether the object is the one registered next.
  // (Defined with CObject, in Object.h.)
  inline bool RegisterObject(CObject* object);
  // Whether the save writes each record as its walk meets the object
  // (a save that checks the registration the size query left), and the
  // write of the object just met.
  bool IsWriting() const { return m_bWriting; }
  inline void WriteMet(CObject* object);
  CObject* GetObjectFromLinkMap(CObject* identity);
  // Takes link's next identity: the object it resolves to when that is of
  // the kind expected (or a kind derived from it), else null. In the link
  // phase the answer is the one the loader's check already found.
  CObject* TakeLinkedObject(CMemberLink* link, const CRTTI* expected) {
    if (link && link == m_pkLinking && link->m_uCursor < link->m_uCount) {
      const CReference& reference = m_kReferences[link->m_uFirst + link->m_uCursor];
      if (!reference.m_pkTarget || reference.m_pkExpected == expected) {
        ++link->m_uCursor;
        return reference.m_pkTarget ? reference.m_pkTarget->m_pkObject : nullptr;
      }
    }
    return TakeLinkedObjectChecked(link, expected);
  }
  // Lists an object a load rebuilt.
  void InsertInOrdered(CObject* object) { m_kOrdered.push_back(object); }
  // Adds a registered object's record size to the size of the save.
  void AddRegisteredBytes(int64_t bytes) { m_iRegisteredBytes += bytes; }

  const CVersion& GetVersion() const { return m_kVersion; }

  // Raw access for the field primitives. A read past the end marks the stream
  // failed and yields zero bytes; a failed stream reads nothing more.
  void WriteBytes(const void* data, size_t count) {
    if (__builtin_expect(m_bFailed || count > static_cast<size_t>(m_iSize - m_iPosition), 0))
      return WriteBeyond(data, count);
    if (count) std::memcpy(m_pBuffer + m_iPosition, data, count);
    m_iPosition += static_cast<int>(count);
  }
  // Where count bytes can be written straight into the buffer, or null when
  // fewer are left (or the stream failed); the writer then moves the
  // stream to the end of what it wrote (MoveTo).
  char* WritePlace(int64_t count) {
    if (__builtin_expect(m_bFailed || count > static_cast<int64_t>(m_iSize - m_iPosition), 0)) return nullptr;
    return m_pBuffer + m_iPosition;
  }
  void MoveTo(char* end) { m_iPosition = static_cast<int>(end - m_pBuffer); }
  char* Cursor() const { return m_pBuffer + m_iPosition; }
  bool ReadBytes(void* data, size_t count) {
    if (__builtin_expect(!CanRead(count) || !Filled(count), 0)) {
      m_bFailed = true;
      std::memset(data, 0, count);
      return false;
    }
    if (count) std::memcpy(data, m_pBuffer + m_iPosition, count);
    m_iPosition += static_cast<int>(count);
    return true;
  }
  bool CanRead(uint64_t count) const { return !m_bFailed && count <= static_cast<uint64_t>(m_iSize - m_iPosition); }
  // Reads count bytes into data like ReadBytes; during a file load a long
  // run that is not in the window goes from the file straight to data.
  bool ReadInto(void* data, size_t count);
  // Points at count unread bytes and skips them; null (stream failed) when
  // fewer are left.
  const char* ReadInPlace(size_t count) {
    if (__builtin_expect(!CanRead(count) || !Filled(count), 0)) {
      m_bFailed = true;
      return nullptr;
    }
    const char* start = m_pBuffer + m_iPosition;
    m_iPosition += static_cast<int>(count);
    return start;
  }
  // The unread bytes in the buffer, for a reader that decodes a run of
  // fields from them at once: where they start, and in available how many
  // there are (0 once the stream failed). A file load first reads in at
  // least want of them, as far as the stream holds that many, one after the
  // other in the window. Nothing is read; Skip takes the bytes decoded.
  const char* InPlace(size_t want, size_t& available) {
    if (__builtin_expect(static_cast<size_t>(m_iFilled - m_iPosition) < want, 0)) FillAhead(want);
    available = m_bFailed ? 0 : static_cast<size_t>(m_iFilled - m_iPosition);
    return m_pBuffer + m_iPosition;
  }
  // Takes count bytes that InPlace offered.
  void Skip(size_t count) { m_iPosition += static_cast<int>(count); }
  void Fail() { m_bFailed = true; }
  bool Failed() const { return m_bFailed; }

 private:
  // A saved identity a member link holds, the kind it must resolve to, and,
  // once the loader has checked the links, the link it resolves to.
  struct CReference {
    CObject* m_pkIdentity;
    const CRTTI* m_pkExpected;
    CMemberLink* m_pkTarget;
  };
  static constexpr size_t kLinkBlock = 256;  // member links per pool block
  VQ_HIDDEN void AddLinkBlock();
  // A 32-bit count and the bytes; short runs are copied as words.
  void WriteCounted(const void* data, size_t count) {
    size_t room = static_cast<size_t>(m_iSize - m_iPosition);
    if (__builtin_expect(m_bFailed || count > kShortRun || count + ms_uCountBytes > room, 0))
      return WriteCountedSlow(data, count);
    m_iPosition += static_cast<int>(PutCounted(m_pBuffer + m_iPosition, data, count));
  }
  void WriteCountedSlow(const void* data, size_t count) {
    int32_t length = static_cast<int32_t>(count);
    WriteBytes(&length, ms_uCountBytes);
    WriteBytes(data, count);
  }
  // Copies count (at most kShortRun) bytes as a few overlapping words.
  static void PutShort(char* out, const char* in, size_t count) {
    if (count >= 16) {
      CopyWords<16>(out, in, count);
    } else if (count >= 8) {
      CopyWords<8>(out, in, count);
    } else if (count >= 4) {
      CopyWords<4>(out, in, count);
    } else {
      for (size_t i = 0; i < count; ++i) out[i] = in[i];
    }
  }
  // The first and the last Width bytes of a run of Width to 2 * Width bytes.
  template <size_t Width>
  static void CopyWords(char* out, const char* in, size_t count) {
    char head[Width], tail[Width];
    std::memcpy(head, in, Width);
    std::memcpy(tail, in + count - Width, Width);
    std::memcpy(out, head, Width);
    std::memcpy(out + count - Width, tail, Width);
  }
  // Writes a count and a short run at out; the bytes written.
  static size_t PutCounted(char* out, const void* data, size_t count) {
    int32_t length = static_cast<int32_t>(count);
    std::memcpy(out, &length, ms_uCountBytes);
    PutShort(out + ms_uCountBytes, static_cast<const char*>(data), count);
    return ms_uCountBytes + count;
  }
  static constexpr size_t kShortRun = 32;
  VQ_HIDDEN void WriteBeyond(const void* data, size_t count);
  VQ_HIDDEN int64_t Register();
  VQ_HIDDEN int64_t RegisterTopLevel(bool checking);
  // Whether object is among the first count registered: its mark names its
  // place, and the place must hold it. A mark left by another stream's save
  // names another place or one past the list. Exact while no other
  // registration runs, which the registration lock sees to.
  inline bool IsRegistered(const CObject* object, size_t count) const;
  // Whether key stands at the place the walk has reached; a key met before
  // in this walk answers false, and any other one marks the registration
  // stale.
  inline bool CheckRegistered(CObject* key);
  // The places of the top-level objects' records, in record order; while
  // the registration lock is held.
  VQ_HIDDEN void FindTopPlaces();
  VQ_HIDDEN int64_t Prepare();
  VQ_HIDDEN bool WriteRecords(char* buffer, int size, int64_t total);
  VQ_HIDDEN bool WriteWhileChecking(char* buffer, int size);
  VQ_HIDDEN bool FlushWindow();
  VQ_HIDDEN void ClearRegistration();
  VQ_HIDDEN bool LoadRecords();
  CObject* TakeLinkedObjectChecked(CMemberLink* link, const CRTTI* expected);
  // Reads a dynamic string in place: its bytes and length, 0 when it is
  // empty; false when the stream ran out.
  bool ReadClassName(const char*& name, int32_t& length) {
    length = 0;
    name = nullptr;
    if (__builtin_expect(!CanRead(ms_uCountBytes) || !Filled(ms_uCountBytes), 0)) return ReadClassNameShort();
    std::memcpy(&length, m_pBuffer + m_iPosition, ms_uCountBytes);
    m_iPosition += static_cast<int>(ms_uCountBytes);
    if (length < 1) {
      length = 0;
      return true;
    }
    name = ReadInPlace(static_cast<size_t>(length));
    return name != nullptr;
  }
  VQ_HIDDEN bool ReadClassNameShort();
  // True when the next count bytes (count no more than the stream has
  // left) are in the buffer. A file load reads the file through a window:
  // the buffer holds the file's bytes from m_pkWindow's base on, those up to
  // m_iFilled read in; the rest are read when they are needed, the window
  // moving on past the bytes read (false when the file has shrunk).
  bool Filled(size_t count) {
    return __builtin_expect(count <= static_cast<size_t>(m_iFilled - m_iPosition), 1) || FillFor(count);
  }
  VQ_HIDDEN bool FillFor(size_t count);
  VQ_HIDDEN void FillAhead(size_t want);
  struct CFileWindow;
  VQ_HIDDEN void MoveWindow(size_t count);
  VQ_HIDDEN bool LoadFilled(const char* buffer, int size, int offset, CFileWindow* window, int filled);
  VQ_HIDDEN FactoryFunction FindFactory(const char* name, int32_t length);
  VQ_HIDDEN FactoryFunction FindOtherFactory(const char* name, size_t size);
  VQ_HIDDEN bool ResolveLinks(bool& forward);
  VQ_HIDDEN bool SearchGraph();
  VQ_HIDDEN void NoteTopLevel(CObject* object);
  VQ_HIDDEN bool RunsNeedCounting() const;
  VQ_HIDDEN bool ValidateLinks();
  VQ_HIDDEN void LinkAll();
  inline void HoldRebuilt(CObject* object);
  VQ_HIDDEN void MakeRoomToHold(CObject* object);
  VQ_HIDDEN void ReleaseRebuilt();
  VQ_HIDDEN void EndLoad() noexcept;
  VQ_HIDDEN void Presize(size_t objects);

  CVersion m_kVersion;
  std::vector<CObject*> m_kTopLevel;
  // The link map, and (for the link phase) its entries' indices in
  // ascending key order.
  CLinkMap m_kLinkMap;
  // The objects a save registered, in record order (each one's mark is its
  // place here), and the bytes of their records.
  std::vector<CObject*> m_kRegistered;
  int64_t m_iRegisteredBytes = 0;
  std::vector<uint32_t> m_kSorted;
  // The objects a load rebuilt, in record order.
  std::vector<CObject*> m_kOrdered;
  // The places among the entries of a save's top-level objects, ascending.
  std::vector<size_t> m_kTopPlaces;
  // In a file load, positions, the size and m_iFilled count from the
  // window's start.
  int m_iSize = 0;
  int m_iPosition = 0;
  int m_iFilled = 0;
  CFileWindow* m_pkWindow = nullptr;
  char* m_pBuffer = nullptr;
  bool m_bFailed = false;
  bool m_bLoading = false;
  // The member links of a load, in fixed blocks so that their addresses hold,
  // and the identities they noted.
  std::vector<std::unique_ptr<CMemberLink[]>> m_kLinkBlocks;
  size_t m_uLinkCount = 0;
  std::vector<CReference> m_kReferences;
  // Set while the link phase calls a link's object, whose references the
  // loader has already resolved.
  CMemberLink* m_pkLinking = nullptr;
  // Whether some record of the load is reached twice (two references, or a
  // reference and the top-level marker), so its programs may share parts.
  bool m_bReachedTwice = false;
  // Class names a load has already looked up, with their factories.
  struct CKnownClass {
    std::string m_kName;
    FactoryFunction m_pfnFactory;
  };
  std::vector<CKnownClass> m_kKnownClasses;
  // The two classes found last, the last first: where each stands in the
  // list, its name and its factory (null while none is found).
  struct CRecentClass {
    size_t m_uIndex = 0;
    const char* m_pcName = nullptr;
    size_t m_uLength = 0;
    FactoryFunction m_pfnFactory = nullptr;
  };
  CRecentClass m_kRecent[2];
  size_t m_uLastRegistered = 0;
  // A registration in place (left by Size or a refused SaveToBuffer); and,
  // while the next save walks the graph again to check it, the registered
  // objects met so far and whether the graph differs.
  bool m_bRegistered = false;
  bool m_bChecking = false;
  bool m_bStale = false;
  size_t m_uChecked = 0;
  // Set while that walk writes the records; the top-level markers written.
  bool m_bWriting = false;
  size_t m_uNextTop = 0;
  // A file save's file, the bytes already written to it and the stream's size.
  FILE* m_pkFile = nullptr;
  int64_t m_iFlushed = 0;
  int64_t m_iFileTotal = 0;
};

inline void CStream::CMemberLink::AddMemberLink(CObject* identity, const CRTTI* expected) {
  std::vector<CReference>& list = m_pkStream->m_kReferences;
  if (__builtin_expect(m_uFirst + m_uCount != list.size(), 0)) MoveToEnd();
  list.push_back({identity, expected, nullptr});
  ++m_uCount;
}

inline void CStream::CMemberLink::AddMemberLinks(const char* identities, size_t count, const CRTTI* expected) {
  std::vector<CReference>& list = m_pkStream->m_kReferences;
  if (__builtin_expect(m_uFirst + m_uCount != list.size(), 0)) MoveToEnd();
  // Grown as push_back would grow it, however many lists come one by one.
  if (list.capacity() - list.size() < count) {
    const size_t doubled = 2 * list.capacity();
    list.reserve(list.size() + count > doubled ? list.size() + count : doubled);
  }
  for (size_t i = 0; i < count; ++i) {
    uint64_t identity;
    std::memcpy(&identity, identities + 8 * i, 8);
    list.push_back({reinterpret_cast<CObject*>(static_cast<uintptr_t>(identity)), expected, nullptr});
  }
  m_uCount += static_cast<uint32_t>(count);
}

inline CObject* CStream::CMemberLink::GetMemberLink() {
  if (m_uCursor >= m_uCount) return nullptr;
  return m_pkStream->m_kReferences[m_uFirst + m_uCursor++].m_pkIdentity;
}

}  // namespace VQ
