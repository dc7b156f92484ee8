#include "Stream.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <new>

#include "Debug.h"
#include "LargeBlock.h"
#include "Object.h"
#include "Program.h"
#include "ProgramExpansion.h"
#include "StreamIO.h"

namespace VQ {

const char* const CStream::ms_szTopLevel = "VQRoot";

namespace {

constexpr size_t kMarkerLength = 6;
constexpr int kMarkerBytes = CStream::ms_uCountBytes + kMarkerLength;  // the marker's dynamic string
constexpr size_t kKeptEntries = CLinkMap::kKeptEntries;
constexpr size_t kMaxPresized = size_t{1} << 21;  // objects a load plans for at most
constexpr int kMinRecordBytes = 17;               // class name of one byte, identity, name

// Empties a list, keeping its storage only while it is small.
template <class List>
void Reset(List& list) {
  if (list.capacity() > kKeptEntries)
    List().swap(list);
  else
    list.clear();
}

// Room for count elements; a large list asks for huge pages, as the tables do.
template <class List>
void ReserveList(List& list, size_t count) {
  if (count <= list.capacity()) return;
  list.reserve(count);
  AdviseHugePages(list.data(), list.capacity() * sizeof(*list.data()));
}

}  // namespace

void CStream::CMemberLink::MoveToEnd() {
  std::vector<CReference>& list = m_pkStream->m_kReferences;
  uint32_t first = static_cast<uint32_t>(list.size());
  list.reserve(list.size() + m_uCount + 1);
  for (uint32_t i = 0; i < m_uCount; ++i) list.push_back(list[m_uFirst + i]);
  m_uFirst = first;
}

CStream::CStream() : m_kVersion(-1, -1) {}

CStream::~CStream() {
  RemoveAll();
  ClearRegistration();
}

bool CStream::Insert(CObject* object) {
  if (!object || IsTopLevel(object)) return false;
  m_kTopLevel.push_back(object);
  object->IncrementReferences();
  return true;
}

bool CStream::Remove(CObject* object) {
  if (!object) return false;
  for (auto it = m_kTopLevel.begin(); it != m_kTopLevel.end(); ++it) {
    if (*it == object) {
      m_kTopLevel.erase(it);
      object->DecrementReferences();
      return true;
    }
  }
  return false;
}

void CStream::RemoveAll() {
  std::vector<CObject*> held;
  held.swap(m_kTopLevel);
  for (CObject* object : held) object->DecrementReferences();
}

CObject* CStream::GetObjectAt(int index) const {
  if (index < 0 || index >= GetObjectCount()) return nullptr;
  return m_kTopLevel[static_cast<size_t>(index)];
}

bool CStream::IsTopLevel(CObject* object) const {
  for (CObject* held : m_kTopLevel)
    if (held == object) return true;
  return false;
}

// ---- primitives ---------------------------------------------------------------

// A write that does not fit: the end of a buffer save, or a full window of a
// file save, which goes to the file (a large write straight from its bytes).
void CStream::WriteBeyond(const void* data, size_t count) {
  if (m_bFailed || !m_pkFile || m_iFlushed + m_iPosition + static_cast<int64_t>(count) > m_iFileTotal) {
    m_bFailed = true;
    return;
  }
  if (!FlushWindow()) return;
  if (count >= static_cast<size_t>(m_iSize)) {
    if (std::fwrite(data, 1, count, m_pkFile) != count) {
      m_bFailed = true;
      return;
    }
    m_iFlushed += static_cast<int64_t>(count);
    return;
  }
  std::memcpy(m_pBuffer, data, count);
  m_iPosition = static_cast<int>(count);
}

void CStream::WriteFrameSlow(const char* className, size_t classLength, uint64_t identity, const char* name,
                             size_t count) {
  WriteCounted(className, classLength);
  WriteBytes(&identity, 8);
  WriteCounted(name, count);
}

bool CStream::FlushWindow() {
  size_t count = static_cast<size_t>(m_iPosition);
  if (count && std::fwrite(m_pBuffer, 1, count, m_pkFile) != count) m_bFailed = true;
  m_iFlushed += m_iPosition;
  m_iPosition = 0;
  return !m_bFailed;
}

void CStream::ReadDynamicString(std::string& text) {
  int32_t length = 0;
  StreamRead(*this, length);
  text.clear();
  if (length < 1) return;
  if (!CanRead(static_cast<size_t>(length))) return Fail();
  text.resize(static_cast<size_t>(length));
  if (!ReadInto(&text[0], text.size())) text.clear();
}

void CStream::ReadDynamicString(char*& text) {
  int32_t length = 0;
  StreamRead(*this, length);
  text = nullptr;
  if (length < 1) return;
  if (!CanRead(static_cast<size_t>(length))) return Fail();
  std::unique_ptr<char[]> read(new char[static_cast<size_t>(length) + 1]);
  if (!ReadInto(read.get(), static_cast<size_t>(length))) return;
  read[static_cast<size_t>(length)] = '\0';
  text = read.release();
}

// ---- link map -------------------------------------------------------------------

void CStream::AddLinkBlock() {
  std::unique_ptr<CMemberLink[]> block(new CMemberLink[kLinkBlock]);
  m_kLinkBlocks.push_back(std::move(block));
}

CObject* CStream::GetObjectFromLinkMap(CObject* identity) {
  if (!m_bLoading || !identity) return nullptr;
  // The link phase asks for the identity the current link just handed out,
  // which the loader has resolved already.
  if (const CMemberLink* link = m_pkLinking; link && link->m_uCursor) {
    const CReference& last = m_kReferences[link->m_uFirst + link->m_uCursor - 1];
    if (last.m_pkIdentity == identity) return last.m_pkTarget ? last.m_pkTarget->GetObject() : nullptr;
  }
  const CLinkMap::CEntry* entry = m_kLinkMap.Find(identity);
  return entry && entry->m_pValue ? static_cast<CMemberLink*>(entry->m_pValue)->GetObject() : nullptr;
}

// A reference noted without its kind or with another one: the object is
// checked here. Outside the link phase the identity is looked up.
CObject* CStream::TakeLinkedObjectChecked(CMemberLink* link, const CRTTI* expected) {
  if (link && link == m_pkLinking && link->m_uCursor < link->m_uCount) {
    const CReference& reference = m_kReferences[link->m_uFirst + link->m_uCursor++];
    CObject* object = reference.m_pkTarget ? reference.m_pkTarget->GetObject() : nullptr;
    return object && object->IsDerivedFromClass(expected) ? object : nullptr;
  }
  CObject* object = GetObjectFromLinkMap(link ? link->GetMemberLink() : nullptr);
  return object && object->IsDerivedFromClass(expected) ? object : nullptr;
}

// Room for the most objects the bytes to read could hold. Only what the load
// fills is ever touched, so the rest costs address space alone.
void CStream::Presize(size_t objects) {
  m_kLinkMap.Reserve(objects);
  ReserveList(m_kOrdered, objects);
  ReserveList(m_kReferences, objects);
}

void CStream::ClearRegistration() {
  m_kLinkMap.Clear(0);
  Reset(m_kRegistered);
  Reset(m_kSorted);
  Reset(m_kOrdered);
  Reset(m_kReferences);
  m_iRegisteredBytes = 0;
  m_bRegistered = false;
  if (m_kLinkBlocks.size() > 1) m_kLinkBlocks.resize(1);
  m_uLinkCount = 0;
  m_pkLinking = nullptr;
}

// ---- save -------------------------------------------------------------------------

// Registers the graph and answers the record stream's size. A registration
// left in place is checked by walking the graph again, which costs no
// lookups while every object stands where it stood; a graph that changed
// since is registered afresh.
int64_t CStream::Register() {
  m_bLoading = false;
  if (m_bRegistered) {
    int64_t total = RegisterTopLevel(true);
    if (!m_bStale && m_uChecked == m_kRegistered.size()) return total;
  }
  ClearRegistration();
  // A stream saved again mostly holds as many objects as the last time; a
  // new one at least its programs and the commands they hold directly.
  size_t expected = m_uLastRegistered;
  if (!expected) {
    for (CObject* object : m_kTopLevel)
      if (const CProgram* program = ObjectCast<CProgram>(object))
        expected += 1 + static_cast<size_t>(program->GetCommandCount());
  }
  ReserveList(m_kRegistered, expected);
  int64_t total = RegisterTopLevel(false);
  m_uLastRegistered = m_kRegistered.size();
  return total;
}

namespace {

// Held while a stream registers a graph: the objects' save marks are then
// written by that stream alone.
std::mutex gs_kRegistration;

}  // namespace

int64_t CStream::RegisterTopLevel(bool checking) {
  std::lock_guard<std::mutex> registering(gs_kRegistration);
  m_iRegisteredBytes = 0;
  m_bChecking = checking;
  m_bStale = false;
  m_uChecked = 0;
  for (CObject* object : m_kTopLevel) object->RegisterUniqueObject(*this);
  m_bChecking = false;
  FindTopPlaces();
  m_bRegistered = true;
  return static_cast<int64_t>(kMarkerBytes) * GetObjectCount() + m_iRegisteredBytes;
}

int CStream::Size() {
  int64_t size = Register();
  return size > INT_MAX ? -1 : static_cast<int>(size);
}

// A top-level object's record is where its mark says, whether its own call
// registered it or it was registered before, below another.
void CStream::FindTopPlaces() {
  m_kTopPlaces.clear();
  const size_t count = m_kRegistered.size();
  for (CObject* object : m_kTopLevel)
    if (IsRegistered(object, count)) m_kTopPlaces.push_back(object->m_uSaveMark);
  std::sort(m_kTopPlaces.begin(), m_kTopPlaces.end());
}

bool CStream::WriteRecords(char* buffer, int size, int64_t total) {
  m_pBuffer = buffer;
  m_iSize = size;
  m_iPosition = 0;
  m_iFlushed = 0;
  m_bFailed = false;
  // Each top-level object's record follows the top-level marker.
  const size_t* top = m_kTopPlaces.data();
  const size_t* topEnd = top + m_kTopPlaces.size();
  // The registered objects are in record order.
  const size_t count = m_kRegistered.size();
  CObject* const* registered = m_kRegistered.data();
  for (size_t place = 0; place < count; ++place) {
    if (top != topEnd && *top == place) {
      WriteDynamicString(ms_szTopLevel);
      ++top;
    }
    registered[place]->Save(*this);
  }
  if (m_pkFile) FlushWindow();
  // The sizes counted and the bytes written come from one description of
  // each class's fields; a difference is a bug, never a valid stream.
  int64_t written = m_iFlushed + m_iPosition;
  bool complete = !m_bFailed && written == total;
  if (!complete)
    VQ_LOG(VQ_LOG_ERROR, nullptr, "CStream: record stream size mismatch: wrote %d of %d", static_cast<int>(written),
           static_cast<int>(total));
  m_pBuffer = nullptr;
  m_bFailed = false;
  m_iFlushed = 0;
  ClearRegistration();
  return complete;
}

// The first steps of every save: the graph registered and its size, -1 when
// it would not fit a 32-bit size (registration then discarded).
int64_t CStream::Prepare() {
  VQ_LOG(VQ_LOG_DEBUG, nullptr, "iTopLevelSize: %d", GetObjectCount());
  int64_t total = Register();
  VQ_LOG(VQ_LOG_DEBUG, nullptr, "iOrderedSize: %d", static_cast<int>(m_kRegistered.size()));
  if (total > INT_MAX) {
    VQ_LOG(VQ_LOG_ERROR, nullptr, "CStream: record stream too large: %lld", static_cast<long long>(total));
    ClearRegistration();
    return -1;
  }
  return total;
}

bool CStream::Save(char*& buffer, int& size) {
  buffer = nullptr;
  size = 0;
  int64_t total = Prepare();
  if (total < 0) return false;
  char* block = new char[static_cast<size_t>(total)];
  // Huge pages for a large block: a few page faults instead of one per 4 KiB.
  AdviseHugePages(block, static_cast<size_t>(total));
  if (!WriteRecords(block, static_cast<int>(total), total)) {
    delete[] block;
    return false;
  }
  buffer = block;
  size = static_cast<int>(total);
  return true;
}

// With the registration of a size query in place, one walk checks it and
// writes each record as it meets the object: a graph that is still the one
// registered is then saved. Any other outcome (a graph that changed, a
// buffer too small) leaves the ordinary save to answer. A buffer smaller
// than the size registered is left untouched; only a graph grown past the
// buffer since the size query leaves part of it written.
bool CStream::WriteWhileChecking(char* buffer, int size) {
  if (size < static_cast<int64_t>(kMarkerBytes) * GetObjectCount() + m_iRegisteredBytes) return false;
  m_pBuffer = buffer;
  m_iSize = size;
  m_iPosition = 0;
  m_iFlushed = 0;
  m_bFailed = false;
  m_uNextTop = 0;
  {
    std::lock_guard<std::mutex> registering(gs_kRegistration);
    m_bChecking = true;
    m_bWriting = true;
    m_bStale = false;
    m_uChecked = 0;
    for (CObject* object : m_kTopLevel) object->RegisterUniqueObject(*this);
    m_bWriting = false;
    m_bChecking = false;
  }
  bool saved = !m_bFailed && !m_bStale && m_uChecked == m_kRegistered.size() && m_uNextTop == m_kTopPlaces.size();
  m_pBuffer = nullptr;
  m_bFailed = false;
  if (saved) {
    VQ_LOG(VQ_LOG_DEBUG, nullptr, "iOrderedSize: %d", static_cast<int>(m_kRegistered.size()));
    ClearRegistration();
  }
  return saved;
}

bool CStream::SaveToBuffer(char* buffer, int size) {
  VQ_LOG(VQ_LOG_DEBUG, nullptr, "iTopLevelSize: %d", GetObjectCount());
  if (m_bRegistered && buffer && WriteWhileChecking(buffer, size)) return true;
  int64_t total = Register();
  VQ_LOG(VQ_LOG_DEBUG, nullptr, "iOrderedSize: %d", static_cast<int>(m_kRegistered.size()));
  if (total > INT_MAX || size < total) {
    VQ_LOG(VQ_LOG_ERROR, nullptr, "SaveToBuffer(), input size isn't correct: %d (should be %d)", size,
           total > INT_MAX ? -1 : static_cast<int>(total));
    return false;
  }
  if (!buffer && total > 0) return false;
  return WriteRecords(buffer, static_cast<int>(total), total);
}

namespace {

// The file a save replaces: the path, or the file its symbolic links lead
// to, so that the links stay links.
std::string SaveTarget(const char* path) {
  std::string target = path;
  for (int hops = 0; hops < 40; ++hops) {
    char link[PATH_MAX];
    ssize_t length = readlink(target.c_str(), link, sizeof(link));
    if (length <= 0 || static_cast<size_t>(length) >= sizeof(link)) return target;
    std::string next(link, static_cast<size_t>(length));
    size_t slash = target.rfind('/');
    if (next[0] != '/' && slash != std::string::npos) next = target.substr(0, slash + 1) + next;
    target = next;
  }
  return target;
}

// Whether the file carries extended attributes (an access list among them)
// that a fresh file would not have; the security label, which a fresh file
// takes from its folder, aside.
bool HasOwnAttributes(int fd) {
  char names[1024];
  ssize_t length = flistxattr(fd, names, sizeof(names));
  if (length < 0) return errno == ERANGE;  // too many to list here: some to keep
  for (ssize_t at = 0; at < length; at += static_cast<ssize_t>(std::strlen(names + at)) + 1)
    if (std::strcmp(names + at, "security.selinux") != 0) return true;
  return false;
}

// Whether the fresh file fd now has the owner, group and mode of old, which
// it takes where the caller may give them.
bool TakeOwnerAndMode(int fd, const struct stat& old) {
  struct stat made;
  if (fstat(fd, &made) != 0 || made.st_dev != old.st_dev) return false;
  if ((made.st_uid != old.st_uid || made.st_gid != old.st_gid) && fchown(fd, old.st_uid, old.st_gid) != 0) return false;
  if (fchmod(fd, old.st_mode & 07777) != 0) return false;
  // A bit the caller may not set (set-group-ID for a group not its own) is
  // dropped without an error.
  return fstat(fd, &made) == 0 && made.st_uid == old.st_uid && made.st_gid == old.st_gid &&
         (made.st_mode & 07777) == (old.st_mode & 07777);
}

// Syncs the folder of a file, so that a rename in it lasts.
void SyncFolder(const std::string& file) {
  size_t slash = file.rfind('/');
  std::string folder = slash == std::string::npos ? "." : file.substr(0, slash + 1);
  int fd = open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0 || fsync(fd) != 0) VQ_LOG(VQ_LOG_DEBUG, nullptr, "CStream: folder sync failed: %s", std::strerror(errno));
  if (fd >= 0) close(fd);
}

// Where a save writes. When a plain write would rewrite a regular file of
// one link that the caller may write, or make a new file, a fresh file
// beside it, with the old one's owner and mode, is renamed over it once
// written in full and synced, and the folder is synced then: a save that
// fails leaves the old file as it was and nothing of its own behind.
// Everything else is written in place as a plain write writes it (a file of
// more links or of an owner, mode or attributes a fresh file cannot carry, a
// folder where no fresh file can be made, a device, a pipe); a target the
// caller may not write is refused as a plain write refuses it.
class CReplacement {
 public:
  CReplacement() = default;
  CReplacement(const CReplacement&) = delete;
  CReplacement& operator=(const CReplacement&) = delete;
  ~CReplacement() {
    if (m_pkFile) std::fclose(m_pkFile);
    Discard();
  }

  // False, with errno set, when no file can be written.
  bool Open(const char* path, const void* seed) {
    m_kTarget = SaveTarget(path);
    struct stat old;
    if (stat(m_kTarget.c_str(), &old) != 0) {
      if (errno == ENOENT && !m_kTarget.empty() && OpenFresh(seed, nullptr)) return true;
      return OpenInPlace();
    }
    if (!S_ISREG(old.st_mode)) return OpenInPlace();
    // Opened for writing as a plain write opens it, but not emptied: the
    // caller may write the file exactly when this succeeds.
    int fd = open(m_kTarget.c_str(), O_WRONLY | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) return false;
    bool replace = fstat(fd, &old) == 0 && S_ISREG(old.st_mode) && old.st_nlink == 1 && !HasOwnAttributes(fd);
    close(fd);
    if (replace && OpenFresh(seed, &old)) return true;
    return OpenInPlace();
  }
  FILE* File() const { return m_pkFile; }

  // Flushes the file and, for a fresh one, syncs it, puts it in place and
  // syncs its folder; false when any of it fails, and then the fresh file
  // is gone.
  bool Commit() {
    bool ok = std::fflush(m_pkFile) == 0;
    if (ok && !m_kTemporary.empty()) ok = fsync(fileno(m_pkFile)) == 0;
    ok = std::fclose(m_pkFile) == 0 && ok;
    m_pkFile = nullptr;
    if (!ok || m_kTemporary.empty()) return ok;
    if (rename(m_kTemporary.c_str(), m_kTarget.c_str()) != 0) return false;
    m_kTemporary.clear();
    SyncFolder(m_kTarget);
    return true;
  }

 private:
  bool OpenInPlace() {
    m_pkFile = std::fopen(m_kTarget.c_str(), "wb");
    return m_pkFile != nullptr;
  }

  // A fresh file beside the target, taking old's owner and mode when it is
  // to replace a file; false, leaving nothing behind, when there is none.
  bool OpenFresh(const void* seed, const struct stat* old) {
    int fd = CreateBeside(seed);
    if (fd < 0) return false;
    if (!old || TakeOwnerAndMode(fd, *old)) m_pkFile = fdopen(fd, "wb");
    if (m_pkFile) return true;
    close(fd);
    Discard();
    return false;
  }

  // A file of a short name no other file has, in the target's folder: the
  // name's length does not depend on the target's.
  int CreateBeside(const void* seed) {
    static std::atomic<uint32_t> counter{0};
    size_t slash = m_kTarget.rfind('/');
    std::string folder = slash == std::string::npos ? std::string() : m_kTarget.substr(0, slash + 1);
    for (int attempt = 0; attempt < 100; ++attempt) {
      uint64_t mixed = NewSeed(seed) ^ (uint64_t{counter.fetch_add(1)} << 32) ^ static_cast<uint64_t>(getpid());
      char name[32];
      std::snprintf(name, sizeof(name), ".tarv-%016llx", static_cast<unsigned long long>(mixed));
      std::string temporary = folder + name;
      int fd = open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
      if (fd >= 0) {
        m_kTemporary = temporary;
        return fd;
      }
      if (errno != EEXIST) return -1;
    }
    return -1;
  }

  void Discard() {
    if (!m_kTemporary.empty()) unlink(m_kTemporary.c_str());
    m_kTemporary.clear();
  }

  std::string m_kTarget;
  std::string m_kTemporary;
  FILE* m_pkFile = nullptr;
};

}  // namespace

// The header, then the records through a window that goes to the file
// whenever it is full; large byte runs are written straight from their bytes.
bool CStream::Save(const char* path) {
  CReplacement replacement;
  if (!path || !replacement.Open(path, this)) {
    int error = path ? errno : EINVAL;
    VQ_LOG(VQ_LOG_ERROR, nullptr, "open fail errno = %d reason = %s \n", error, std::strerror(error));
    return false;
  }
  FILE* file = replacement.File();
  constexpr int64_t kWindow = int64_t{1} << 20;
  int64_t total = Prepare();
  bool ok = total >= 0;
  if (ok) {
    ok = std::fwrite(CVersion::CURRENT, 1, CVersion::LENGTH, file) == static_cast<size_t>(CVersion::LENGTH);
    int window = static_cast<int>(std::min(std::max<int64_t>(total, 1), kWindow));
    std::unique_ptr<char[]> bytes(new char[static_cast<size_t>(window)]);
    m_pkFile = file;
    m_iFileTotal = total;
    bool complete = WriteRecords(bytes.get(), window, total);
    m_pkFile = nullptr;
    ok = ok && complete;
  }
  ok = ok && replacement.Commit();
  if (!ok) VQ_LOG(VQ_LOG_ERROR, nullptr, "CStream: writing %s failed", path);
  return ok;
}

// ---- load -------------------------------------------------------------------------

// The stream ends inside a class name's count.
bool CStream::ReadClassNameShort() {
  int32_t length = 0;
  StreamRead(*this, length);
  return false;
}

namespace {

// Whether the 8 bytes at a + at and b + at differ.
inline uint64_t WordDiffers(const char* a, const char* b, size_t at) {
  return ScalarAt<uint64_t>(a + at) ^ ScalarAt<uint64_t>(b + at);
}

// Equal bytes; names of 8 to 32 bytes (every class name) are compared as
// the first and the last 16 bytes, each two words (overlapping where the
// name is shorter).
inline bool SameBytes(const char* a, const char* b, size_t size) {
  if (size < 8 || size > 32) return std::memcmp(a, b, size) == 0;
  uint64_t differ = WordDiffers(a, b, 0) | WordDiffers(a, b, size - 8);
  if (size > 16) differ |= WordDiffers(a, b, 8) | WordDiffers(a, b, size - 16);
  return differ == 0;
}

}  // namespace

// Records of one class mostly follow each other, or alternate with those of
// one other class: the two classes found last are checked here, in the loop
// that reads the records.
inline FactoryFunction CStream::FindFactory(const char* name, int32_t length) {
  size_t size = static_cast<size_t>(length);
  for (const CRecentClass& recent : m_kRecent)
    if (recent.m_pfnFactory && size == recent.m_uLength && SameBytes(recent.m_pcName, name, size))
      return recent.m_pfnFactory;
  return FindOtherFactory(name, size);
}

// The registry's factory for a class name, looked up once per load.
FactoryFunction CStream::FindOtherFactory(const char* name, size_t size) {
  auto remember = [this](size_t index) {
    m_kRecent[1] = m_kRecent[0];
    m_kRecent[0].m_uIndex = index;
    m_kRecent[0].m_pfnFactory = m_kKnownClasses[index].m_pfnFactory;
    // The list may have grown: both names are taken from it again.
    for (CRecentClass& recent : m_kRecent) {
      if (!recent.m_pfnFactory) continue;
      recent.m_pcName = m_kKnownClasses[recent.m_uIndex].m_kName.data();
      recent.m_uLength = m_kKnownClasses[recent.m_uIndex].m_kName.size();
    }
    return m_kRecent[0].m_pfnFactory;
  };
  for (size_t i = 0; i < m_kKnownClasses.size(); ++i) {
    const CKnownClass& known = m_kKnownClasses[i];
    if (known.m_kName.size() == size && SameBytes(known.m_kName.data(), name, size)) return remember(i);
  }
  std::string key(name, size);
  FactoryFunction factory = CObject::FindFactory(key);
  if (!factory) return nullptr;
  m_kKnownClasses.push_back({std::move(key), factory});
  return remember(m_kKnownClasses.size() - 1);
}

bool CStream::LoadRecords() {
  while (m_iPosition < m_iSize) {
    const char* name = nullptr;
    int32_t length = 0;
    if (!ReadClassName(name, length)) return false;
    bool top = static_cast<size_t>(length) == kMarkerLength && std::memcmp(name, ms_szTopLevel, kMarkerLength) == 0;
    if (top && !ReadClassName(name, length)) return false;
    FactoryFunction factory = length > 0 ? FindFactory(name, length) : nullptr;
    if (!factory) return false;
    CObject* object = factory(*this);
    if (!object) return false;
    if (m_bFailed) {
      delete object;  // incomplete record: nothing refers to it yet
      return false;
    }
    HoldRebuilt(object);
    if (top) {
      m_kTopLevel.push_back(object);
      object->IncrementReferences();
      NoteTopLevel(object);
    }
  }
  return true;
}

namespace {

bool TooDeep(int height) {
  if (height < CStream::ms_iMaxNesting) return false;
  VQ_LOG(VQ_LOG_ERROR, nullptr, "CStream: the loaded objects are nested more than %d deep", CStream::ms_iMaxNesting);
  return true;
}

}  // namespace

// Resolves every reference once, to the member link of the record carrying
// its identity (null for 0 or an identity no record carries), and checks
// that it is of the kind its field holds. A save writes each record before
// the records it refers to, so in reverse record order the longest chain
// below each target is already known: the pass measures the nesting too,
// and a graph whose references all lead to later records has no cycle.
// forward tells whether they all did; when not, the heights are left to
// SearchGraph.
bool CStream::ResolveLinks(bool& forward) {
  forward = true;
  // Neighbouring references mostly pair the same one or two kinds: the last
  // two answers are kept, the last first.
  struct CKinds {
    const CRTTI* own;
    const CRTTI* expected;
  } known[2] = {};
  const CLinkMap::CEntry* entries = m_kLinkMap.Entries();
  const size_t count = m_kLinkMap.Size();
  for (size_t place = count; place-- > 0;) {
    CMemberLink* link = static_cast<CMemberLink*>(entries[place].m_pValue);
    if (!link) continue;
    int height = 0;
    // The records an object refers to mostly follow it one after the other
    // (a program's commands): the record after the last one found is tried
    // before the table.
    size_t next = place + 1;
    for (uint32_t i = 0; i < link->m_uCount; ++i) {
      CReference& reference = m_kReferences[link->m_uFirst + i];
      CObject* identity = reference.m_pkIdentity;
      const CLinkMap::CEntry* entry = nullptr;
      if (identity && next < count && entries[next].m_pkKey == identity)
        entry = &entries[next];
      else if (identity)
        entry = m_kLinkMap.Find(identity);
      if (entry) next = static_cast<size_t>(entry - entries) + 1;
      CMemberLink* target = entry ? static_cast<CMemberLink*>(entry->m_pValue) : nullptr;
      reference.m_pkTarget = target;
      if (!target) continue;
      forward &= entry > entries + place;
      height = std::max(height, target->m_iHeight + 1);
      m_bReachedTwice |= target->m_bReferred;
      target->m_bReferred = true;
      const CRTTI* expected = reference.m_pkExpected;
      if (!expected) continue;
      const CRTTI* own = target->GetObject()->GetRTTI();
      if ((own == known[0].own && expected == known[0].expected) ||
          (own == known[1].own && expected == known[1].expected))
        continue;
      if (IsRTTIDerivedFrom(own, expected)) {
        known[1] = known[0];
        known[0] = {own, expected};
      } else {
        VQ_LOG(VQ_LOG_ERROR, nullptr, "CStream: a %s refers to a %s where a %s belongs",
               link->GetObject()->GetRTTIName(), target->GetObject()->GetRTTIName(), expected->GetName());
        return false;
      }
    }
    link->m_iHeight = height;
    if (forward && TooDeep(height)) return false;
  }
  return true;
}

// A top-level object counts as reached once by its marker. Its member link
// is the one its factory made last; when it is not, the object is taken as
// reached twice.
void CStream::NoteTopLevel(CObject* object) {
  CMemberLink* last = nullptr;
  if (m_uLinkCount) {
    size_t index = m_uLinkCount - 1;
    last = &m_kLinkBlocks[index / kLinkBlock][index % kLinkBlock];
  }
  if (!last || last->m_pkObject != object)
    m_bReachedTwice = true;
  else
    last->m_bReferred = true;
}

// When no record is reached twice, the programs' slots form a forest in
// which each loaded object stands once, so the runs of the top-level
// programs visit at most as many commands as were loaded.
bool CStream::RunsNeedCounting() const { return m_bReachedTwice || m_kOrdered.size() > kMaxProgramVisits; }

// Before any pointer is set: every reference must resolve to an object of
// the kind its field holds, and the graph must be free of cycles.
bool CStream::ValidateLinks() {
  bool forward = true;
  if (!ResolveLinks(forward)) return false;
  return forward || SearchGraph();
}

// Iterative depth-first search over the resolved references, for a graph
// with references to earlier records: finds a cycle and measures the longest
// chain of references below each object.
bool CStream::SearchGraph() {
  struct Frame {
    CMemberLink* link;
    uint32_t next;
  };
  const size_t count = m_kLinkMap.Size();
  for (size_t place = 0; place < count; ++place)
    if (CMemberLink* link = static_cast<CMemberLink*>(m_kLinkMap[place].m_pValue)) link->m_iHeight = 0;
  std::vector<Frame> path;
  for (size_t place = 0; place < count; ++place) {
    CMemberLink* start = static_cast<CMemberLink*>(m_kLinkMap[place].m_pValue);
    if (!start || start->m_cVisit) continue;
    start->m_cVisit = 1;
    path.push_back({start, 0});
    while (!path.empty()) {
      Frame& frame = path.back();
      if (frame.next == frame.link->m_uCount) {
        CMemberLink* done = frame.link;
        done->m_cVisit = 2;
        path.pop_back();
        if (!path.empty()) {
          CMemberLink* parent = path.back().link;
          parent->m_iHeight = std::max(parent->m_iHeight, done->m_iHeight + 1);
          if (TooDeep(parent->m_iHeight)) return false;
        }
        continue;
      }
      CMemberLink* target = m_kReferences[frame.link->m_uFirst + frame.next++].m_pkTarget;
      if (!target) continue;
      if (target->m_cVisit == 2) {
        frame.link->m_iHeight = std::max(frame.link->m_iHeight, target->m_iHeight + 1);
        if (TooDeep(frame.link->m_iHeight)) return false;
        continue;
      }
      if (target->m_cVisit == 1) {
        VQ_LOG(VQ_LOG_ERROR, nullptr, "CStream: the loaded objects refer to each other in a cycle");
        return false;
      }
      if (target->m_uCount == 0) {  // refers to nothing: done at once, height 0
        target->m_cVisit = 2;
        frame.link->m_iHeight = std::max(frame.link->m_iHeight, 1);
        if (TooDeep(frame.link->m_iHeight)) return false;
        continue;
      }
      target->m_cVisit = 1;
      path.push_back({target, 0});
    }
  }
  return true;
}

// Where some record is reached twice, the order of the links decides which
// program a shared command learns last: ascending saved identity. Otherwise
// each object is linked to by one record at most and record order serves.
void CStream::LinkAll() {
  const size_t count = m_kLinkMap.Size();
  if (m_bReachedTwice) m_kLinkMap.SortedOrder(m_kSorted);
  for (size_t i = 0; i < count; ++i) {
    CMemberLink* link = static_cast<CMemberLink*>(m_kLinkMap[m_bReachedTwice ? m_kSorted[i] : i].m_pValue);
    if (!link) continue;
    m_pkLinking = link;
    link->GetObject()->Link(*this, link);
  }
  m_pkLinking = nullptr;
}

// Every rebuilt object is held by the loader from its creation to the end of
// the link phase, so a Link that takes and drops references cannot free an
// object the loader still lists. Dropping the holds in order then frees the
// objects nothing else holds (after a failed load, or records no other
// record refers to), each exactly once. An object that cannot be listed
// (the list cannot grow) is deleted.
inline void CStream::HoldRebuilt(CObject* object) {
  if (__builtin_expect(m_kOrdered.size() == m_kOrdered.capacity(), 0)) MakeRoomToHold(object);
  InsertInOrdered(object);
  object->IncrementReferences();
}

void CStream::MakeRoomToHold(CObject* object) {
  try {
    m_kOrdered.reserve(2 * m_kOrdered.capacity() + 1);
  } catch (...) {
    delete object;
    throw;
  }
}

void CStream::ReleaseRebuilt() {
  for (CObject* object : m_kOrdered) object->DecrementReferences();
}

bool CStream::Load(const char* buffer, int size, int offset) { return LoadFilled(buffer, size, offset, nullptr, size); }

bool CStream::LoadFilled(const char* buffer, int size, int offset, CFileWindow* window, int filled) {
  RemoveAll();
  ClearRegistration();
  if (size < 0 || offset < 0 || offset > size || (!buffer && size > 0)) return false;
  if (offset == 0) m_kVersion = CVersion(CVersion::MAJOR, CVersion::MINOR);
  m_iSize = size;
  m_iPosition = offset;
  m_iFilled = std::max(filled, offset);
  m_pkWindow = window;
  m_pBuffer = const_cast<char*>(buffer);
  m_bFailed = false;
  m_bLoading = true;
  // However the load ends, an exception included (an allocation that
  // fails), its end runs.
  struct CLoadEnd {
    CStream& m_kStream;
    ~CLoadEnd() { m_kStream.EndLoad(); }
  } end{*this};
  m_kKnownClasses.clear();
  for (CRecentClass& recent : m_kRecent) recent = CRecentClass();
  m_bReachedTwice = false;
  Presize(std::min<size_t>(static_cast<size_t>(size - offset) / kMinRecordBytes + 1, kMaxPresized));

  bool ok = LoadRecords() && ValidateLinks();
  if (ok) LinkAll();
  if (ok && RunsNeedCounting() && !LoadedRunsWithinLimit(m_kTopLevel)) {
    RemoveAll();
    ok = false;
  }
  return ok;
}

// The rebuilt objects that nothing holds go and the stream is idle again.
void CStream::EndLoad() noexcept {
  ReleaseRebuilt();
  ClearRegistration();
  m_pBuffer = nullptr;
  m_pkWindow = nullptr;
  m_iFilled = 0;
  m_bFailed = false;
  m_bLoading = false;
}

namespace {

// The window a file load reads through, and the run from which a field's
// bytes go from the file straight to their place. A field read where it
// stands that is longer than the window widens it for as long as needed.
constexpr size_t kWindowBytes = size_t{256} << 10;
constexpr size_t kDirectRun = size_t{64} << 10;

// Reads count bytes at offset; false when the file ends before them.
bool ReadFully(int fd, char* data, size_t count, off_t offset) {
  while (count > 0) {
    ssize_t got = pread(fd, data, count, offset);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) return false;
    data += got;
    count -= static_cast<size_t>(got);
    offset += got;
  }
  return true;
}

}  // namespace

// An open file and the window of its bytes that the load reads into: with
// plain reads, a file that another process truncates or rewrites meanwhile
// gives a short read, which fails the load, and never a fault.
struct CStream::CFileWindow {
  CFileWindow() = default;
  CFileWindow(const CFileWindow&) = delete;
  CFileWindow& operator=(const CFileWindow&) = delete;
  ~CFileWindow() {
    if (m_iFd >= 0) close(m_iFd);
  }
  // Opens the file and fills the window with its first bytes (the header
  // among them); false when it cannot be opened or read or is not a regular
  // file of a size a stream can hold.
  bool Open(const char* path) {
    m_iFd = open(path, O_RDONLY | O_CLOEXEC);
    if (m_iFd < 0) return false;
    struct stat info;
    if (fstat(m_iFd, &info) != 0 || !S_ISREG(info.st_mode) || info.st_size > INT_MAX) return false;
    m_uSize = static_cast<size_t>(info.st_size);
    m_uCapacity = std::min(m_uSize, kWindowBytes);
    m_kBlock.reset(new char[m_uCapacity]);
    return ReadFully(m_iFd, m_kBlock.get(), m_uCapacity, 0);
  }

  int m_iFd = -1;
  size_t m_uSize = 0;      // the file's
  int64_t m_iBase = 0;     // the file offset of the window's first byte
  size_t m_uCapacity = 0;  // the window's bytes
  std::unique_ptr<char[]> m_kBlock;
};

// Moves the window on to the next unread byte, the unread bytes in it going
// along, so that count bytes from there fit in (a window of its usual size
// again once it has grown for a longer field that has been read).
void CStream::MoveWindow(size_t count) {
  CFileWindow& window = *m_pkWindow;
  const size_t unread = static_cast<size_t>(m_iFilled - m_iPosition);
  const size_t needed = std::max({count, unread, kWindowBytes});
  const size_t capacity =
      needed > window.m_uCapacity || window.m_uCapacity > kWindowBytes ? needed : window.m_uCapacity;
  if (capacity != window.m_uCapacity) {
    std::unique_ptr<char[]> block(new char[capacity]);
    if (unread) std::memcpy(block.get(), m_pBuffer + m_iPosition, unread);
    window.m_kBlock = std::move(block);
    window.m_uCapacity = capacity;
  } else if (unread) {
    std::memmove(window.m_kBlock.get(), m_pBuffer + m_iPosition, unread);
  }
  window.m_iBase += m_iPosition;
  m_iSize -= m_iPosition;
  m_iFilled = static_cast<int>(unread);
  m_iPosition = 0;
  m_pBuffer = window.m_kBlock.get();
}

bool CStream::FillFor(size_t count) {
  if (!m_pkWindow) return false;
  if (static_cast<size_t>(m_iPosition) + count > m_pkWindow->m_uCapacity) MoveWindow(count);
  // As much as the window holds, so that small fields cost no read each.
  const int64_t end = std::min<int64_t>(m_iSize, static_cast<int64_t>(m_pkWindow->m_uCapacity));
  const size_t bytes = static_cast<size_t>(end - m_iFilled);
  if (!ReadFully(m_pkWindow->m_iFd, m_pBuffer + m_iFilled, bytes, m_pkWindow->m_iBase + m_iFilled)) return false;
  m_iFilled = static_cast<int>(end);
  return true;
}

void CStream::FillAhead(size_t want) {
  if (m_bFailed || !m_pkWindow) return;
  // A file that has shrunk meanwhile fails the reads that need its bytes.
  FillFor(std::min(want, static_cast<size_t>(m_iSize - m_iPosition)));
}

bool CStream::ReadInto(void* data, size_t count) {
  const size_t have = static_cast<size_t>(m_iFilled - m_iPosition);
  if (!m_pkWindow || !CanRead(count) || count <= have || count < kDirectRun) return ReadBytes(data, count);
  // What is in already, then the rest of the run from the file.
  char* out = static_cast<char*>(data);
  std::memcpy(out, m_pBuffer + m_iPosition, have);
  if (!ReadFully(m_pkWindow->m_iFd, out + have, count - have, m_pkWindow->m_iBase + m_iFilled)) {
    m_bFailed = true;
    std::memset(data, 0, count);
    return false;
  }
  // The window starts again, empty, after the run.
  const int consumed = m_iPosition + static_cast<int>(count);
  m_pkWindow->m_iBase += consumed;
  m_iSize -= consumed;
  m_iPosition = m_iFilled = 0;
  return true;
}

bool CStream::Load(const char* path) {
  CFileWindow window;
  if (!path || !window.Open(path) || window.m_uSize < 16) return false;
  const size_t size = window.m_uSize;

  // The header is parsed from a zero-filled copy, so a short file cannot
  // make the parser look past its end.
  char header[CVersion::LENGTH + 1] = {};
  std::memcpy(header, window.m_kBlock.get(), std::min(size, sizeof(header) - 1));
  CVersion version = size >= static_cast<size_t>(CVersion::LENGTH) ? CVersion(header) : CVersion(-1, -1);
  m_kVersion = version;
  if (!version.IsValid()) {
    VQ_LOG(VQ_LOG_ERROR, nullptr, "CStream: Tarv loading failed due to invalid version (%d)", version.GetCombined());
    return false;
  }
  return LoadFilled(window.m_kBlock.get(), static_cast<int>(size), CVersion::LENGTH, &window,
                    static_cast<int>(window.m_uCapacity));
}
}  // namespace VQ
