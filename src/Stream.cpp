#include "Stream.h"

#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstring>
#include <unordered_set>

#include "Debug.h"
#include "LargeBlock.h"
#include "Object.h"
#include "ProgramExpansion.h"
#include "StreamIO.h"

namespace VQ {

const char* const CStream::ms_szTopLevel = "VQRoot";

namespace {
constexpr int kMarkerBytes = 10;  // the marker's dynamic string: 4 + 6
}

void CStream::CMemberLink::AddMemberLink(CObject* identity) { AddMemberLink(identity, nullptr); }

void CStream::CMemberLink::AddMemberLink(CObject* identity, const CRTTI* expected) {
  m_kIdentities.push_back(identity);
  m_kExpected.push_back(expected);
}

CStream::CStream() : m_kVersion(-1, -1) {}

CStream::~CStream() { RemoveAll(); }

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

void CStream::WriteBytes(const void* data, size_t count) {
  if (m_bFailed || count > static_cast<size_t>(m_iSize - m_iPosition)) {
    m_bFailed = true;
    return;
  }
  if (count) std::memcpy(m_pBuffer + m_iPosition, data, count);
  m_iPosition += static_cast<int>(count);
}

bool CStream::ReadBytes(void* data, size_t count) {
  if (!CanRead(count)) {
    m_bFailed = true;
    std::memset(data, 0, count);
    return false;
  }
  if (count) std::memcpy(data, m_pBuffer + m_iPosition, count);
  m_iPosition += static_cast<int>(count);
  return true;
}

const char* CStream::ReadInPlace(size_t count) {
  if (!CanRead(count)) {
    m_bFailed = true;
    return nullptr;
  }
  const char* start = m_pBuffer + m_iPosition;
  m_iPosition += static_cast<int>(count);
  return start;
}

void CStream::ReadDynamicString(std::string& text) {
  int32_t length = 0;
  StreamRead(*this, length);
  text.clear();
  if (length < 1) return;
  const char* bytes = ReadInPlace(static_cast<size_t>(length));
  if (bytes) text.assign(bytes, static_cast<size_t>(length));
}

void CStream::ReadDynamicString(char*& text) {
  int32_t length = 0;
  StreamRead(*this, length);
  text = nullptr;
  if (length < 1) return;
  const char* bytes = ReadInPlace(static_cast<size_t>(length));
  if (!bytes) return;
  text = new char[static_cast<size_t>(length) + 1];
  std::memcpy(text, bytes, static_cast<size_t>(length));
  text[length] = '\0';
}

void CStream::WriteDynamicString(const char* text) {
  int32_t length = text ? static_cast<int32_t>(std::strlen(text)) : 0;
  StreamWrite(*this, length);
  WriteBytes(text, static_cast<size_t>(length));
}

void CStream::WriteDynamicString(const std::string& text) {
  int32_t length = static_cast<int32_t>(text.size());
  StreamWrite(*this, length);
  WriteBytes(text.data(), text.size());
}

// ---- link map -------------------------------------------------------------------

CStream::CMemberLink* CStream::CreateMemberLink(CObject* object) {
  m_kMemberLinks.push_back(std::make_unique<CMemberLink>(object));
  return m_kMemberLinks.back().get();
}

bool CStream::InsertInLinkMap(CObject* key, void* value) { return m_kLinkMap.emplace(key, value).second; }

CObject* CStream::GetObjectFromLinkMap(CObject* identity) {
  if (!m_bLoading || !identity) return nullptr;
  auto it = m_kLinkMap.find(identity);
  if (it == m_kLinkMap.end() || !it->second) return nullptr;
  return static_cast<CMemberLink*>(it->second)->GetObject();
}

void CStream::InsertInOrdered(CObject* object) { m_kOrdered.push_back(object); }

void CStream::ClearRegistration() {
  m_kLinkMap.clear();
  m_kOrdered.clear();
  m_kMemberLinks.clear();
}

// ---- save -------------------------------------------------------------------------

// Registers the whole graph afresh and answers the record stream's size.
int64_t CStream::Register() {
  ClearRegistration();
  m_bLoading = false;
  for (CObject* object : m_kTopLevel) object->RegisterUniqueObject(*this);
  int64_t size = static_cast<int64_t>(kMarkerBytes) * GetObjectCount();
  for (CObject* object : m_kOrdered) size += object->GetDiskUsed();
  return size;
}

int CStream::Size() {
  int64_t size = Register();
  return size > INT_MAX ? -1 : static_cast<int>(size);
}

bool CStream::WriteRecords(char* buffer, int size) {
  std::unordered_set<CObject*> top(m_kTopLevel.begin(), m_kTopLevel.end());
  m_pBuffer = buffer;
  m_iSize = size;
  m_iPosition = 0;
  m_bFailed = false;
  for (CObject* object : m_kOrdered) {
    if (top.count(object)) WriteDynamicString(ms_szTopLevel);
    object->Save(*this);
  }
  // The sizes counted and the bytes written come from one description of
  // each class's fields; a difference is a bug, never a valid stream.
  bool complete = !m_bFailed && m_iPosition == m_iSize;
  if (!complete)
    VQ_LOG(VQ_LOG_ERROR, nullptr, "CStream: record stream size mismatch: wrote %d of %d", m_iPosition, m_iSize);
  m_pBuffer = nullptr;
  m_bFailed = false;
  ClearRegistration();
  return complete;
}

bool CStream::Save(char*& buffer, int& size) {
  buffer = nullptr;
  size = 0;
  VQ_LOG(VQ_LOG_DEBUG, nullptr, "iTopLevelSize: %d", GetObjectCount());
  int64_t total = Register();
  VQ_LOG(VQ_LOG_DEBUG, nullptr, "iOrderedSize: %d", static_cast<int>(m_kOrdered.size()));
  if (total > INT_MAX) {
    VQ_LOG(VQ_LOG_ERROR, nullptr, "CStream: record stream too large: %lld", static_cast<long long>(total));
    ClearRegistration();
    return false;
  }
  char* block = new char[static_cast<size_t>(total)];
  if (!WriteRecords(block, static_cast<int>(total))) {
    delete[] block;
    return false;
  }
  buffer = block;
  size = static_cast<int>(total);
  return true;
}

bool CStream::SaveToBuffer(char* buffer, int size) {
  VQ_LOG(VQ_LOG_DEBUG, nullptr, "iTopLevelSize: %d", GetObjectCount());
  int64_t total = Register();
  VQ_LOG(VQ_LOG_DEBUG, nullptr, "iOrderedSize: %d", static_cast<int>(m_kOrdered.size()));
  if (total > INT_MAX || size < total) {
    VQ_LOG(VQ_LOG_ERROR, nullptr, "SaveToBuffer(), input size isn't correct: %d (should be %d)", size,
           total > INT_MAX ? -1 : static_cast<int>(total));
    return false;
  }
  if (!buffer && total > 0) return false;
  return WriteRecords(buffer, static_cast<int>(total));
}

bool CStream::Save(const char* path) {
  FILE* file = path ? std::fopen(path, "wb") : nullptr;
  if (!file) {
    int error = errno;
    VQ_LOG(VQ_LOG_ERROR, nullptr, "open fail errno = %d reason = %s \n", error, std::strerror(error));
    return false;
  }
  char* block = nullptr;
  int size = 0;
  bool ok = Save(block, size);
  if (ok) {
    ok = std::fwrite(CVersion::CURRENT, 1, CVersion::LENGTH, file) == static_cast<size_t>(CVersion::LENGTH);
    if (ok && size > 0) ok = std::fwrite(block, 1, static_cast<size_t>(size), file) == static_cast<size_t>(size);
    if (ok) ok = std::fflush(file) == 0;
  }
  delete[] block;
  if (std::fclose(file) != 0) ok = false;
  if (!ok) VQ_LOG(VQ_LOG_ERROR, nullptr, "CStream: writing %s failed", path);
  return ok;
}

// ---- load -------------------------------------------------------------------------

bool CStream::LoadRecords() {
  std::string className;
  while (m_iPosition < m_iSize) {
    ReadDynamicString(className);
    if (m_bFailed) return false;
    bool top = className == ms_szTopLevel;
    if (top) {
      ReadDynamicString(className);
      if (m_bFailed) return false;
    }
    FactoryFunction factory = className.empty() ? nullptr : CObject::FindFactory(className);
    if (!factory) return false;
    CObject* object = factory(*this);
    if (!object) return false;
    if (m_bFailed) {
      delete object;  // incomplete record: nothing refers to it yet
      return false;
    }
    if (top) {
      m_kTopLevel.push_back(object);
      object->IncrementReferences();
    }
    HoldRebuilt(object);
  }
  return true;
}

// Before any pointer is set: every reference must resolve to an object of
// the kind its field holds, and the graph must be free of cycles.
bool CStream::ValidateLinks() {
  auto linkOf = [this](CObject* identity) -> CMemberLink* {
    if (!identity) return nullptr;
    auto it = m_kLinkMap.find(identity);
    return it == m_kLinkMap.end() ? nullptr : static_cast<CMemberLink*>(it->second);
  };

  for (auto& entry : m_kLinkMap) {
    const CMemberLink* link = static_cast<CMemberLink*>(entry.second);
    for (size_t i = 0; i < link->GetIdentities().size(); ++i) {
      CMemberLink* target = linkOf(link->GetIdentities()[i]);
      const CRTTI* expected = link->GetExpected()[i];
      if (target && expected && !target->GetObject()->IsDerivedFromClass(expected)) {
        VQ_LOG(VQ_LOG_ERROR, nullptr, "CStream: a %s refers to a %s where a %s belongs",
               link->GetObject()->GetRTTIName(), target->GetObject()->GetRTTIName(), expected->GetName());
        return false;
      }
    }
  }

  // Iterative depth-first search over the references, which also measures
  // the longest chain of references below each object.
  struct Frame {
    CMemberLink* link;
    size_t next;
  };
  auto tooDeep = [](const CMemberLink* link) {
    if (link->m_iHeight < ms_iMaxNesting) return false;
    VQ_LOG(VQ_LOG_ERROR, nullptr, "CStream: the loaded objects are nested more than %d deep", ms_iMaxNesting);
    return true;
  };
  std::vector<Frame> path;
  for (auto& root : m_kLinkMap) {
    CMemberLink* start = static_cast<CMemberLink*>(root.second);
    if (start->m_cVisit) continue;
    start->m_cVisit = 1;
    path.push_back({start, 0});
    while (!path.empty()) {
      Frame& frame = path.back();
      if (frame.next == frame.link->GetIdentities().size()) {
        CMemberLink* done = frame.link;
        done->m_cVisit = 2;
        path.pop_back();
        if (!path.empty()) {
          CMemberLink* parent = path.back().link;
          parent->m_iHeight = std::max(parent->m_iHeight, done->m_iHeight + 1);
          if (tooDeep(parent)) return false;
        }
        continue;
      }
      CMemberLink* target = linkOf(frame.link->GetIdentities()[frame.next++]);
      if (!target) continue;
      if (target->m_cVisit == 2) {
        frame.link->m_iHeight = std::max(frame.link->m_iHeight, target->m_iHeight + 1);
        if (tooDeep(frame.link)) return false;
        continue;
      }
      if (target->m_cVisit == 1) {
        VQ_LOG(VQ_LOG_ERROR, nullptr, "CStream: the loaded objects refer to each other in a cycle");
        return false;
      }
      target->m_cVisit = 1;
      path.push_back({target, 0});
    }
  }
  return true;
}

void CStream::LinkAll() {
  for (auto& entry : m_kLinkMap) {
    CMemberLink* link = static_cast<CMemberLink*>(entry.second);
    link->GetObject()->Link(*this, link);
  }
}

// Every rebuilt object is held by the loader from its creation to the end of
// the link phase, so a Link that takes and drops references cannot free an
// object the loader still lists. Dropping the holds in order then frees the
// objects nothing else holds (after a failed load, or records no other
// record refers to), each exactly once.
void CStream::HoldRebuilt(CObject* object) {
  object->IncrementReferences();
  InsertInOrdered(object);
}

void CStream::ReleaseRebuilt() {
  for (CObject* object : m_kOrdered) object->DecrementReferences();
}

bool CStream::Load(const char* buffer, int size, int offset) {
  RemoveAll();
  ClearRegistration();
  if (size < 0 || offset < 0 || offset > size || (!buffer && size > 0)) return false;
  if (offset == 0) m_kVersion = CVersion(CVersion::MAJOR, CVersion::MINOR);
  m_iSize = size;
  m_iPosition = offset;
  m_pBuffer = const_cast<char*>(buffer);
  m_bFailed = false;
  m_bLoading = true;

  bool ok = LoadRecords() && ValidateLinks();
  if (ok) LinkAll();
  if (ok && !LoadedRunsWithinLimit(m_kTopLevel)) {
    RemoveAll();
    ok = false;
  }
  ReleaseRebuilt();

  ClearRegistration();
  m_pBuffer = nullptr;
  m_bFailed = false;
  m_bLoading = false;
  return ok;
}

bool CStream::Load(const char* path) {
  struct stat info;
  if (!path || stat(path, &info) != 0 || info.st_size < 16 || info.st_size > INT_MAX) return false;
  FILE* file = std::fopen(path, "rb");
  if (!file) return false;
  size_t size = static_cast<size_t>(info.st_size);
  // A large file's block is filled with few page faults.
  auto release = [size](char* bytes) { FreeLargeBlock(bytes, size); };
  std::unique_ptr<char, decltype(release)> block(static_cast<char*>(AllocateLargeBlock(size)), release);
  size_t got = std::fread(block.get(), 1, size, file);
  std::fclose(file);
  if (got != size) return false;

  // The header is parsed from a zero-filled copy, so a short file cannot
  // make the parser look past its end.
  char header[CVersion::LENGTH + 1] = {};
  std::memcpy(header, block.get(), size < sizeof(header) - 1 ? size : sizeof(header) - 1);
  CVersion version = size >= static_cast<size_t>(CVersion::LENGTH) ? CVersion(header) : CVersion(-1, -1);
  m_kVersion = version;
  if (!version.IsValid()) {
    VQ_LOG(VQ_LOG_ERROR, nullptr, "CStream: Tarv loading failed due to invalid version (%d)", version.GetCombined());
    return false;
  }
  return Load(block.get(), static_cast<int>(size), CVersion::LENGTH);
}

}  // namespace VQ
