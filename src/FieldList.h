// One named field list per saved class.
//
// A class lists its members once, in save order, each with the key and the
// format of its JSON dump:
//
//   template <class A> void Fields(A& a) {
//     a("m_context   ", m_context, Json::Ptr);
//     a("m_device", m_device, Json::None);        // saved, not dumped
//     a("m_cmdQueue  ", m_cmdQueue, Json::Ptr, 1); // dumped at position 1
//     a.Dump("m_kBuffer", data, Json::Ptr);        // dumped, not saved
//   }
//
// and VQ_DECLARE_FIELDS / VQ_IMPLEMENT_FIELDS generate Load, Link,
// RegisterUniqueObject, Save, GetDiskUsed and Log from it, so the bytes a
// save writes are the bytes the size counts, the bytes a load reads and the
// members the dump shows. The registration adds each class's part of the
// size as it goes, the sum GetDiskUsed gives, so a save walks the graph
// once before writing it. A dump position, where given, orders the dump
// differently from the save; give it on every dumped entry of such a class.
//
// How a member type is saved, read, sized and dumped is its FieldCodec; a
// class that saves something unusual specialises FieldCodec for a small
// type of its own. Optional hooks a class may define: `bool LoadCheck()
// const` (a load whose fields do not fit together fails),
// `void AfterLink(CStream&)`, and `static constexpr size_t
// ms_uInPlaceAhead`: then a load first reads the record's fields where they
// stand in the stream's buffer, each codec's Take at the place the field
// list gives it (the widths of the fields before it), and only a record of
// a shape some Take leaves alone is read field by field (the constant: how
// many bytes past the fields' fixed parts the usual record has).
#pragma once
#include <algorithm>
#include <cinttypes>
#include <cstdint>
#include <cstring>
#include <map>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

#include "JsonLog.h"
#include "StreamIO.h"

namespace VQ {

// Formats of the JSON dump.
enum class Json : uint8_t {
  None,   // not dumped
  Ptr,    // "%p"
  Hex64,  // "0x%jx"
  Int,    // "%d" of the low 32 bits
  Uint,   // "%u" of the low 32 bits
  Hex32,  // "0x%x" of the low 32 bits
  Zu,     // "%zu"
  Text,   // "%s"
  Flag,   // "true" or "false"
};

// One scalar in a dump format.
std::string JsonFormat(Json format, uint64_t bits);
std::string JsonFormat(Json format, const std::string& text);

template <class T>
inline uint64_t ScalarBits(const T& value) {
  if constexpr (std::is_pointer_v<T>)
    return static_cast<uint64_t>(reinterpret_cast<uintptr_t>(value));
  else if constexpr (std::is_enum_v<T>)
    return static_cast<uint64_t>(static_cast<int64_t>(value));
  else if constexpr (std::is_signed_v<T>)
    return static_cast<uint64_t>(static_cast<int64_t>(value));
  else
    return static_cast<uint64_t>(value);
}

// ---- codecs ---------------------------------------------------------------

// Scalars: integers of their own width, enumerations 4 bytes, host
// addresses and OpenCL handles 8 bytes.
template <class T, class Enable = void>
struct FieldCodec {
  static_assert(std::is_arithmetic_v<T> || std::is_enum_v<T> || std::is_pointer_v<T>, "no codec for this field type");
  static constexpr size_t kMinBytes = StreamWidth<T>();
  static void Write(CStream& stream, const T& value) { StreamWrite(stream, value); }
  static char* Put(char* out, const T& value) { return StreamPut(out, value); }
  static void Read(CStream& stream, T& value, CStream::CMemberLink*) { StreamRead(stream, value); }
  static bool Take(const char*& at, size_t&, T& value) {
    value = ScalarAt<T>(at);
    at += kMinBytes;
    return true;
  }
  static int64_t Size(const T&) { return static_cast<int64_t>(StreamWidth<T>()); }
  static std::string Text(const T& value, Json format) { return JsonFormat(format, ScalarBits(value)); }
  static void Dump(CJsonLog& log, const char* key, const T& value, Json format) {
    log.Log(key, "%s", Text(value, format).c_str());
  }
};

template <>
struct FieldCodec<bool> {
  static constexpr size_t kMinBytes = 1;
  static void Write(CStream& stream, bool value) { StreamWriteBool(stream, value); }
  static char* Put(char* out, bool value) {
    *out = value ? 1 : 0;
    return out + 1;
  }
  static void Read(CStream& stream, bool& value, CStream::CMemberLink*) { StreamReadBool(stream, value); }
  static int64_t Size(bool) { return 1; }
  static std::string Text(bool value, Json format) { return JsonFormat(format, value ? 1u : 0u); }
  static void Dump(CJsonLog& log, const char* key, bool value, Json format) {
    log.Log(key, "%s", Text(value, format).c_str());
  }
};

template <>
struct FieldCodec<std::string> {
  static constexpr size_t kMinBytes = 4;
  static void Write(CStream& stream, const std::string& text) { stream.WriteDynamicString(text); }
  static void Read(CStream& stream, std::string& text, CStream::CMemberLink*) { stream.ReadDynamicString(text); }
  static int64_t Size(const std::string& text) { return StreamBytesString(text); }
  static std::string Text(const std::string& text, Json format) { return JsonFormat(format, text); }
  static void Dump(CJsonLog& log, const char* key, const std::string& text, Json format) {
    log.Log(key, "%s", Text(text, format).c_str());
  }
};

template <>
struct FieldCodec<CByteBlock> {
  static constexpr size_t kMinBytes = 4;
  static void Write(CStream& stream, const CByteBlock& block) {
    StreamWrite(stream, static_cast<int32_t>(block.m_kBytes.size()));
    stream.WriteBytes(block.m_kBytes.data(), block.m_kBytes.size());
  }
  static void Read(CStream& stream, CByteBlock& block, CStream::CMemberLink*) {
    int32_t count = StreamReadCount(stream, 1);
    if (count < 0) return;
    // Made without clearing: every byte is read over at once.
    block.m_kBytes.resize(static_cast<size_t>(count));
    if (!stream.ReadInto(block.m_kBytes.data(), block.m_kBytes.size())) block.m_kBytes.clear();
  }
  static int64_t Size(const CByteBlock& block) { return 4 + static_cast<int64_t>(block.m_kBytes.size()); }
  static void Dump(CJsonLog& log, const char* key, const CByteBlock& block, Json format) {
    log.Log(key, "%s", JsonFormat(format, ScalarBits(static_cast<const void*>(block.m_kBytes.data()))).c_str());
  }
};

// Object references: saved as the referenced object's identity, rebuilt by
// the load's link step; dumped as the referenced object's own dump.
template <class T>
struct FieldCodec<T, std::enable_if_t<IsObjectPointer<T>::value>> {
  using Target = typename RefTarget<T>::type;
  static constexpr size_t kMinBytes = 8;
  static void Write(CStream& stream, const T& value) { StreamWrite(stream, value); }
  static char* Put(char* out, const T& value) { return StreamPut(out, value); }
  static void Read(CStream& stream, T&, CStream::CMemberLink* link) {
    CObject* identity = nullptr;
    StreamRead(stream, identity);
    if (link) link->AddMemberLink(identity, &Target::ms_kRTTI);
  }
  static int64_t Size(const T&) { return 8; }
  static void Link(CStream& stream, T& value, CStream::CMemberLink* link) {
    value = static_cast<Target*>(stream.TakeLinkedObject(link, &Target::ms_kRTTI));
  }
  static void Register(CStream& stream, const T& value) {
    if (value) value->RegisterUniqueObject(stream);
  }
  static void Dump(CJsonLog& log, const char* key, const T& value, Json) {
    log.Log(key, static_cast<const CObject*>(value));
  }
};

// Lists: a 32-bit count, then the elements; dumped as an array of the
// elements, each in the list's format (a list of objects as their dumps).
template <class T, class Alloc>
struct FieldCodec<std::vector<T, Alloc>> {
  using Element = FieldCodec<T>;
  static constexpr size_t kMinBytes = 4;
  static void Write(CStream& stream, const std::vector<T, Alloc>& list) {
    StreamWrite(stream, static_cast<int32_t>(list.size()));
    if constexpr (std::is_arithmetic_v<T> && !std::is_same_v<T, bool> && sizeof(T) == StreamWidth<T>())
      stream.WriteBytes(list.data(), list.size() * sizeof(T));
    else
      for (const T& element : list) Element::Write(stream, element);
  }
  // Lists of scalars and object references (the elements' codecs put them).
  template <class U = T, std::enable_if_t<std::is_arithmetic_v<U> || std::is_enum_v<U> || std::is_pointer_v<U> ||
                                              IsObjectPointer<U>::value,
                                          int> = 0>
  static char* Put(char* out, const std::vector<T, Alloc>& list) {
    out = StreamPut(out, static_cast<int32_t>(list.size()));
    if constexpr (std::is_arithmetic_v<T> && !std::is_same_v<T, bool> && sizeof(T) == StreamWidth<T>()) {
      if (!list.empty()) std::memcpy(out, list.data(), list.size() * sizeof(T));
      return out + list.size() * sizeof(T);
    } else {
      for (const T& element : list) out = Element::Put(out, element);
      return out;
    }
  }
  static void Read(CStream& stream, std::vector<T, Alloc>& list, CStream::CMemberLink* link) {
    int32_t count = StreamReadCount(stream, Element::kMinBytes);
    if (count < 0) return;
    list.clear();
    list.resize(static_cast<size_t>(count));
    if constexpr (std::is_arithmetic_v<T> && !std::is_same_v<T, bool> && sizeof(T) == StreamWidth<T>()) {
      stream.ReadInto(list.data(), list.size() * sizeof(T));
    } else if constexpr (IsObjectPointer<T>::value) {
      // The identities, read where they stand, as many at a time as the
      // buffer holds; the link phase sets the list.
      for (size_t left = list.size(); left > 0;) {
        size_t available = 0;
        stream.InPlace(8, available);
        const size_t part = std::min(left, std::max<size_t>(available / 8, 1));
        const char* identities = stream.ReadInPlace(8 * part);
        if (!identities) return;
        if (link) link->AddMemberLinks(identities, part, &Element::Target::ms_kRTTI);
        left -= part;
      }
    } else {
      for (T& element : list) Element::Read(stream, element, link);
    }
  }
  static int64_t Size(const std::vector<T, Alloc>& list) {
    if constexpr (std::is_arithmetic_v<T> || std::is_enum_v<T> || std::is_pointer_v<T> || IsObjectPointer<T>::value) {
      return 4 + static_cast<int64_t>(list.size() * Element::kMinBytes);
    } else {
      int64_t bytes = 4;
      for (const T& element : list) bytes += Element::Size(element);
      return bytes;
    }
  }
  static void Link(CStream& stream, std::vector<T, Alloc>& list, CStream::CMemberLink* link) {
    if constexpr (IsObjectPointer<T>::value)
      for (T& element : list) Element::Link(stream, element, link);
  }
  static void Register(CStream& stream, const std::vector<T, Alloc>& list) {
    if constexpr (IsObjectPointer<T>::value)
      for (const T& element : list) Element::Register(stream, element);
  }
  static void Dump(CJsonLog& log, const char* key, const std::vector<T, Alloc>& list, Json format) {
    if constexpr (IsObjectPointer<T>::value) {
      log.LogObjects(key, list);
    } else {
      std::vector<std::string> texts;
      texts.reserve(list.size());
      for (const T& element : list) texts.push_back(Element::Text(element, format));
      log.Log(key, texts);
    }
  }
};

// Fixed arrays: the elements back to back, no count; dumped as an array.
template <class T, size_t N>
struct FieldCodec<T[N]> {
  using Element = FieldCodec<T>;
  static constexpr size_t kMinBytes = N * Element::kMinBytes;
  static void Write(CStream& stream, const T (&values)[N]) {
    for (const T& value : values) Element::Write(stream, value);
  }
  static void Read(CStream& stream, T (&values)[N], CStream::CMemberLink* link) {
    for (T& value : values) Element::Read(stream, value, link);
  }
  static int64_t Size(const T (&)[N]) { return static_cast<int64_t>(kMinBytes); }
  static void Dump(CJsonLog& log, const char* key, const T (&values)[N], Json format) {
    std::vector<std::string> texts;
    for (const T& value : values) texts.push_back(Element::Text(value, format));
    log.Log(key, texts);
  }
};

// References saved as (id, reference) pairs: a 32-bit count, then 12 bytes
// a pair. A load notes the pairs; its link enters those whose reference
// resolves, so a load that fails before its link leaves nothing unresolved.
template <class T>
struct CIdReferences {
  std::vector<std::pair<int32_t, CPointer<T>>> m_kPairs;  // one per id, in the order first set
  std::vector<int32_t> m_kPending;                        // ids noted by a load

  void Set(int32_t id, T* object) {
    for (auto& pair : m_kPairs) {
      if (pair.first == id) {
        pair.second = object;
        return;
      }
    }
    m_kPairs.emplace_back(id, object);
  }
};

// Records keyed by the id each carries (T::GetId()): the saved ids are not
// trusted, a loaded record is entered under its own id.
template <class T>
struct CRecordsById {
  std::map<int32_t, CPointer<T>> m_kRecords;
  int32_t m_iPending = 0;  // references noted by a load
};

template <class T>
struct CIdPairCodec {
  static constexpr size_t kMinBytes = 4;
  template <class Pairs>
  static void WritePairs(CStream& stream, const Pairs& pairs) {
    StreamWrite(stream, static_cast<int32_t>(pairs.size()));
    for (const auto& pair : pairs) {
      StreamWrite(stream, pair.first);
      StreamWrite(stream, pair.second);
    }
  }
  // Notes each pair's reference with the member link; ids go to ids (when
  // given). The count read, or -1 when the stream failed.
  static int32_t ReadPairs(CStream& stream, CStream::CMemberLink* link, std::vector<int32_t>* ids) {
    int32_t count = StreamReadCount(stream, 12);
    for (int32_t i = 0; i < count; ++i) {
      int32_t id = 0;
      CPointer<T> unused;
      StreamRead(stream, id);
      FieldCodec<CPointer<T>>::Read(stream, unused, link);
      if (ids) ids->push_back(id);
    }
    return count;
  }
  static T* Resolve(CStream& stream, CStream::CMemberLink* link) {
    return static_cast<T*>(stream.TakeLinkedObject(link, &T::ms_kRTTI));
  }
  template <class Pairs>
  static void RegisterPairs(CStream& stream, const Pairs& pairs) {
    for (const auto& pair : pairs) FieldCodec<CPointer<T>>::Register(stream, pair.second);
  }
  template <class Pairs>
  static void DumpPairs(CJsonLog& log, const char* key, const Pairs& pairs) {
    std::vector<CObject*> objects;
    for (const auto& pair : pairs) objects.push_back(pair.second);
    log.Log(key, objects);
  }
};

template <class T>
struct FieldCodec<CIdReferences<T>> : CIdPairCodec<T> {
  using Base = CIdPairCodec<T>;
  static void Write(CStream& stream, const CIdReferences<T>& refs) { Base::WritePairs(stream, refs.m_kPairs); }
  static void Read(CStream& stream, CIdReferences<T>& refs, CStream::CMemberLink* link) {
    refs.m_kPairs.clear();
    refs.m_kPending.clear();
    Base::ReadPairs(stream, link, &refs.m_kPending);
  }
  static int64_t Size(const CIdReferences<T>& refs) { return 4 + 12 * static_cast<int64_t>(refs.m_kPairs.size()); }
  static void Link(CStream& stream, CIdReferences<T>& refs, CStream::CMemberLink* link) {
    for (int32_t id : refs.m_kPending)
      if (T* object = Base::Resolve(stream, link)) refs.Set(id, object);
    refs.m_kPending.clear();
  }
  static void Register(CStream& stream, const CIdReferences<T>& refs) { Base::RegisterPairs(stream, refs.m_kPairs); }
  static void Dump(CJsonLog& log, const char* key, const CIdReferences<T>& refs, Json) {
    Base::DumpPairs(log, key, refs.m_kPairs);
  }
};

template <class T>
struct FieldCodec<CRecordsById<T>> : CIdPairCodec<T> {
  using Base = CIdPairCodec<T>;
  static void Write(CStream& stream, const CRecordsById<T>& records) { Base::WritePairs(stream, records.m_kRecords); }
  static void Read(CStream& stream, CRecordsById<T>& records, CStream::CMemberLink* link) {
    records.m_kRecords.clear();
    records.m_iPending = Base::ReadPairs(stream, link, nullptr);
  }
  static int64_t Size(const CRecordsById<T>& records) {
    return 4 + 12 * static_cast<int64_t>(records.m_kRecords.size());
  }
  static void Link(CStream& stream, CRecordsById<T>& records, CStream::CMemberLink* link) {
    for (int32_t i = 0; i < records.m_iPending; ++i)
      if (T* record = Base::Resolve(stream, link)) records.m_kRecords[record->GetId()] = record;
    records.m_iPending = 0;
  }
  static void Register(CStream& stream, const CRecordsById<T>& records) {
    Base::RegisterPairs(stream, records.m_kRecords);
  }
  static void Dump(CJsonLog& log, const char* key, const CRecordsById<T>& records, Json) {
    Base::DumpPairs(log, key, records.m_kRecords);
  }
};

// ---- visitors -------------------------------------------------------------

template <class T, class = void>
struct HasLink : std::false_type {};
template <class T>
struct HasLink<T, std::void_t<decltype(&FieldCodec<T>::Link)>> : std::true_type {};

struct CFieldWriter {
  CStream& stream;
  template <class T>
  void operator()(const char*, const T& value, Json, int = -1) {
    FieldCodec<T>::Write(stream, value);
  }
  template <class T>
  void Dump(const char*, const T&, Json) {}
};

// Whether a codec can put its field into room made already: Put(out, value)
// writes the Size(value) bytes that Write would and answers their end.
template <class T, class = void>
struct HasPut : std::false_type {};
template <class T>
struct HasPut<T, std::void_t<decltype(FieldCodec<T>::Put(std::declval<char*>(), std::declval<const T&>()))>>
    : std::true_type {};

// Writes the fields into room made for all of them; a field whose codec
// has no Put goes through the stream from where the others left off.
struct CFieldPutter {
  CStream& stream;
  char* out;
  template <class T>
  void operator()(const char*, const T& value, Json, int = -1) {
    if constexpr (HasPut<T>::value) {
      out = FieldCodec<T>::Put(out, value);
    } else {
      stream.MoveTo(out);
      FieldCodec<T>::Write(stream, value);
      out = stream.Cursor();
    }
  }
  template <class T>
  void Dump(const char*, const T&, Json) {}
};

struct CFieldReader {
  CStream& stream;
  CStream::CMemberLink* link;
  template <class T>
  void operator()(const char*, T& value, Json, int = -1) {
    FieldCodec<T>::Read(stream, value, link);
  }
  template <class T>
  void Dump(const char*, const T&, Json) {}
};

struct CFieldSizer {
  int64_t bytes = 0;
  template <class T>
  void operator()(const char*, const T& value, Json, int = -1) {
    bytes += FieldCodec<T>::Size(value);
  }
  template <class T>
  void Dump(const char*, const T&, Json) {}
};

// Takes back, in the same order, the identities a load noted.
struct CFieldLinker {
  CStream& stream;
  CStream::CMemberLink* link;
  template <class T>
  void operator()(const char*, T& value, Json, int = -1) {
    if constexpr (HasLink<T>::value) FieldCodec<T>::Link(stream, value, link);
  }
  template <class T>
  void Dump(const char*, const T&, Json) {}
};

struct CFieldRegistrar {
  CStream& stream;
  template <class T>
  void operator()(const char*, const T& value, Json, int = -1) {
    if constexpr (HasLink<T>::value) FieldCodec<T>::Register(stream, value);
  }
  template <class T>
  void Dump(const char*, const T&, Json) {}
};

// Dumps the entries in list order, or, when the class gives dump positions,
// the entry of each position in turn.
struct CFieldDumper {
  CJsonLog& log;
  int want = -1;          // position to dump now; -1: every entry in list order
  bool counting = false;  // a pass that only counts the entries
  int seen = 0;           // entries met in this pass (save-only ones excluded)
  bool ordered = false;

  template <class T>
  void operator()(const char* key, const T& value, Json format, int position = -1) {
    if (format == Json::None) return;
    Entry(key, value, format, position);
  }
  template <class T>
  void Dump(const char* key, const T& value, Json format) {
    Entry(key, value, format, -1);
  }

 private:
  template <class T>
  void Entry(const char* key, const T& value, Json format, int position) {
    int at = position >= 0 ? position : seen;
    if (position >= 0) ordered = true;
    ++seen;
    if (!counting && (want < 0 || at == want)) FieldCodec<T>::Dump(log, key, value, format);
  }
};

template <class C>
void DumpFields(C& object, CJsonLog& log) {
  CFieldDumper probe{log, -1, true};
  object.Fields(probe);
  if (!probe.ordered) {
    CFieldDumper all{log};
    object.Fields(all);
    return;
  }
  for (int position = 0; position < probe.seen; ++position) {
    CFieldDumper one{log, position};
    object.Fields(one);
  }
}

template <class C, class = void>
struct HasLoadCheck : std::false_type {};
template <class C>
struct HasLoadCheck<C, std::void_t<decltype(std::declval<const C&>().LoadCheck())>> : std::true_type {};
template <class C, class = void>
struct HasAfterLink : std::false_type {};
template <class C>
struct HasAfterLink<C, std::void_t<decltype(std::declval<C&>().AfterLink(std::declval<CStream&>()))>> : std::true_type {
};

// Reading fields where they stand. A codec's Take(at, room, value) reads
// its field from at, which it moves past the field: the field's fixed part
// (kMinBytes) is there, and room counts the bytes in place beyond the fixed
// parts of all the fields, from which a field of variable length takes the
// rest of its bytes. false: a shape the field list reads instead.
struct CFieldFixedSizer {
  size_t bytes = 0;
  template <class T>
  void operator()(const char*, const T&, Json, int = -1) {
    bytes += FieldCodec<T>::kMinBytes;
  }
  template <class T>
  void Dump(const char*, const T&, Json) {}
};

struct CFieldTaker {
  const char* at;
  size_t room;
  bool taken = true;
  template <class T>
  void operator()(const char*, T& value, Json, int = -1) {
    if (taken) taken = FieldCodec<T>::Take(at, room, value);
  }
  template <class T>
  void Dump(const char*, const T&, Json) {}
};

template <class C, class = void>
struct HasInPlaceFields : std::false_type {};
template <class C>
struct HasInPlaceFields<C, std::void_t<decltype(C::ms_uInPlaceAhead)>> : std::true_type {};

// The fields read where they stand; false, having taken nothing from the
// stream, for a record not whole in the buffer or of a shape a Take leaves
// alone (the fields it set are read again). Made in one piece, so that the
// places of the fields come out as constants.
template <class C>
__attribute__((flatten)) bool LoadFieldsInPlace(C& object, CStream& stream) {
  CFieldFixedSizer fixed;
  object.Fields(fixed);
  size_t available = 0;
  const char* in = stream.InPlace(fixed.bytes + C::ms_uInPlaceAhead, available);
  if (available < fixed.bytes) return false;
  CFieldTaker taker{in, available - fixed.bytes};
  object.Fields(taker);
  if (!taker.taken) return false;
  stream.Skip(static_cast<size_t>(taker.at - in));
  return true;
}

template <class C>
void LoadFields(C& object, CStream& stream, CStream::CMemberLink* link) {
  bool done = false;
  if constexpr (HasInPlaceFields<C>::value) done = LoadFieldsInPlace(object, stream);
  if (!done) {
    CFieldReader reader{stream, link};
    object.Fields(reader);
  }
  if constexpr (HasLoadCheck<C>::value)
    if (!stream.Failed() && !object.LoadCheck()) stream.Fail();
}

template <class C>
void LinkFields(C& object, CStream& stream, CStream::CMemberLink* link) {
  CFieldLinker linker{stream, link};
  object.Fields(linker);
  if constexpr (HasAfterLink<C>::value) object.AfterLink(stream);
}

template <class C>
int64_t SizeFields(const C& object) {
  CFieldSizer sizer;
  const_cast<C&>(object).Fields(sizer);
  return sizer.bytes;
}

// The class's fields, in one room check where the buffer has room for all
// of them.
template <class C>
void SaveFields(C& object, CStream& stream) {
  if (char* out = stream.WritePlace(SizeFields(object))) {
    CFieldPutter putter{stream, out};
    object.Fields(putter);
    stream.MoveTo(putter.out);
    return;
  }
  CFieldWriter writer{stream};
  object.Fields(writer);
}

template <class C>
void RegisterFields(C& object, CStream& stream) {
  CFieldRegistrar registrar{stream};
  object.Fields(registrar);
}

}  // namespace VQ

// Declares the stream and dump operations a field list generates.
#define VQ_DECLARE_FIELDS()                                                \
 public:                                                                   \
  void Load(VQ::CStream& stream, VQ::CStream::CMemberLink* link) override; \
  void Link(VQ::CStream& stream, VQ::CStream::CMemberLink* link) override; \
  bool RegisterUniqueObject(VQ::CStream& stream) override;                 \
  void Save(VQ::CStream& stream) override;                                 \
  int GetDiskUsed() const override;                                        \
  void Log(VQ::CJsonLog& log) const override;

// Defines them, in the class's own source file: the save logs its phase word
// with SaveTag; the dump writes "DiskUsed" ahead of the fields when
// WithDiskUsed is true.
#define VQ_IMPLEMENT_FIELDS(Class, Base, SaveTag, WithDiskUsed)                                            \
  void Class::Load(VQ::CStream& stream, VQ::CStream::CMemberLink* link) {                                  \
    Base::Load(stream, link);                                                                              \
    VQ::LoadFields(*this, stream, link);                                                                   \
  }                                                                                                        \
  void Class::Link(VQ::CStream& stream, VQ::CStream::CMemberLink* link) {                                  \
    Base::Link(stream, link);                                                                              \
    VQ::LinkFields(*this, stream, link);                                                                   \
  }                                                                                                        \
  bool Class::RegisterUniqueObject(VQ::CStream& stream) {                                                  \
    if (!Base::RegisterUniqueObject(stream)) return false;                                                 \
    if (!stream.IsWriting()) stream.AddRegisteredBytes(VQ::SizeFields(*this));                             \
    VQ::RegisterFields(*this, stream);                                                                     \
    return true;                                                                                           \
  }                                                                                                        \
  void Class::Save(VQ::CStream& stream) {                                                                  \
    VQ_LOG(VQ_LOG_VERBOSE, SaveTag, "Save");                                                               \
    Base::Save(stream);                                                                                    \
    VQ::SaveFields(*this, stream);                                                                         \
  }                                                                                                        \
  int Class::GetDiskUsed() const { return Base::GetDiskUsed() + static_cast<int>(VQ::SizeFields(*this)); } \
  void Class::Log(VQ::CJsonLog& log) const {                                                               \
    Base::Log(log);                                                                                        \
    if (WithDiskUsed) log.Log("DiskUsed", "%d", GetDiskUsed());                                            \
    VQ::DumpFields(const_cast<Class&>(*this), log);                                                        \
  }
