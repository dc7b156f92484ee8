// Field primitives of the record stream and the field visitors built on them.
//
// Every saved class describes its fields once, in a member template
//   template <class A> void Fields(A& a) { a(m_eType); a(m_kCommands); ... }
// and VQ_STREAM_FIELDS generates its Save, Load, Link, RegisterUniqueObject
// and GetDiskUsed from that one description, so the bytes a save writes are
// the bytes the size counts and the bytes a load reads.
#pragma once
#include <cstdint>
#include <cstring>
#include <string>
#include <type_traits>
#include <vector>

#include "Debug.h"
#include "LargeBlock.h"
#include "Object.h"
#include "Stream.h"

namespace VQ {

// ---- widths on disk -------------------------------------------------------

template <class T>
struct IsObjectPointer : std::false_type {};
template <class T>
struct IsObjectPointer<T*> : std::is_base_of<CObject, T> {};
template <class T>
struct IsObjectPointer<CPointer<T>> : std::true_type {};

// Scalars: integers of their own width, enumerations 4 bytes, every other
// pointer (host addresses, OpenCL handles) and object identities 8 bytes.
// The class an object reference field points at.
template <class T>
struct RefTarget;
template <class T>
struct RefTarget<T*> {
  using type = T;
};
template <class T>
struct RefTarget<CPointer<T>> {
  using type = T;
};

template <class T>
constexpr size_t StreamWidth() {
  if constexpr (std::is_enum_v<T>)
    return 4;
  else if constexpr (std::is_pointer_v<T> || IsObjectPointer<T>::value)
    return 8;
  else
    return sizeof(T);
}

template <class T>
inline uint64_t IdentityOf(const T& pointer) {
  return static_cast<uint64_t>(reinterpret_cast<uintptr_t>(static_cast<const CObject*>(pointer)));
}

// ---- scalars ----------------------------------------------------------------

template <class T>
inline void StreamWrite(CStream& stream, const T& value) {
  static_assert(std::is_arithmetic_v<T> || std::is_enum_v<T> || std::is_pointer_v<T> || IsObjectPointer<T>::value,
                "not a scalar");
  if constexpr (IsObjectPointer<T>::value) {
    uint64_t identity = IdentityOf(value);
    stream.WriteBytes(&identity, 8);
  } else if constexpr (std::is_pointer_v<T>) {
    uint64_t raw = static_cast<uint64_t>(reinterpret_cast<uintptr_t>(value));
    stream.WriteBytes(&raw, 8);
  } else if constexpr (std::is_enum_v<T>) {
    int32_t raw = static_cast<int32_t>(value);
    stream.WriteBytes(&raw, 4);
  } else {
    stream.WriteBytes(&value, sizeof(T));
  }
}

// Reading an object reference gives the saved identity (as a pointer value),
// which the caller hands to the member link.
template <class T>
inline void StreamRead(CStream& stream, T& value) {
  if constexpr (std::is_pointer_v<T>) {
    uint64_t raw = 0;
    stream.ReadBytes(&raw, 8);
    value = reinterpret_cast<T>(static_cast<uintptr_t>(raw));
  } else if constexpr (std::is_enum_v<T>) {
    int32_t raw = 0;
    stream.ReadBytes(&raw, 4);
    value = static_cast<T>(raw);
  } else {
    static_assert(std::is_arithmetic_v<T>, "not a scalar");
    stream.ReadBytes(&value, sizeof(T));
  }
}

inline void StreamWriteBool(CStream& stream, bool value) {
  char byte = value ? 1 : 0;
  stream.WriteBytes(&byte, 1);
}
inline void StreamReadBool(CStream& stream, bool& value) {
  char byte = 0;
  stream.ReadBytes(&byte, 1);
  value = byte != 0;
}
template <class E>
inline void StreamWriteEnum(CStream& stream, E value) {
  StreamWrite(stream, static_cast<int32_t>(value));
}
template <class E>
inline void StreamReadEnum(CStream& stream, E& value) {
  int32_t raw = 0;
  StreamRead(stream, raw);
  value = static_cast<E>(raw);
}

inline int StreamBytesString(const std::string& text) { return 4 + static_cast<int>(text.size()); }
template <class T>
inline int StreamBytesVector(const std::vector<T>& list) {
  return 4 + static_cast<int>(list.size() * StreamWidth<T>());
}

// Reads a list count and checks that the bytes left can hold that many
// elements of at least minWidth bytes each; -1 (stream failed) otherwise.
inline int32_t StreamReadCount(CStream& stream, size_t minWidth) {
  int32_t count = 0;
  StreamRead(stream, count);
  if (stream.Failed()) return -1;
  if (count < 0 || !stream.CanRead(static_cast<uint64_t>(count) * minWidth)) {
    stream.Fail();
    return -1;
  }
  return count;
}

// ---- the field visitors ---------------------------------------------------

// Raw byte block saved as a 32-bit count and the bytes.
struct CByteBlock {
  std::vector<unsigned char, CLargeBlockAllocator<unsigned char>> m_kBytes;
};

struct CFieldWriter {
  CStream& stream;
  void operator()(bool value) { StreamWriteBool(stream, value); }
  void operator()(const std::string& text) { stream.WriteDynamicString(text); }
  void operator()(const CByteBlock& block) {
    StreamWrite(stream, static_cast<int32_t>(block.m_kBytes.size()));
    stream.WriteBytes(block.m_kBytes.data(), block.m_kBytes.size());
  }
  template <class T>
  void operator()(const std::vector<T>& list) {
    StreamWrite(stream, static_cast<int32_t>(list.size()));
    for (const T& element : list) (*this)(element);
  }
  template <class T>
  void operator()(const T& value) {
    StreamWrite(stream, value);
  }
};

struct CFieldReader {
  CStream& stream;
  CStream::CMemberLink* link;
  void operator()(bool& value) { StreamReadBool(stream, value); }
  void operator()(std::string& text) { stream.ReadDynamicString(text); }
  void operator()(CByteBlock& block) {
    int32_t count = StreamReadCount(stream, 1);
    if (count < 0) return;
    const char* bytes = stream.ReadInPlace(static_cast<size_t>(count));
    const unsigned char* first = reinterpret_cast<const unsigned char*>(bytes);
    if (first) block.m_kBytes.assign(first, first + count);
  }
  template <class T>
  void operator()(std::vector<T>& list) {
    int32_t count = StreamReadCount(stream, MinWidth<T>());
    if (count < 0) return;
    list.clear();
    list.resize(static_cast<size_t>(count));
    for (T& element : list) (*this)(element);
  }
  template <class T>
  void operator()(T& value) {
    if constexpr (IsObjectPointer<T>::value) {
      CObject* identity = nullptr;
      StreamRead(stream, identity);
      using Target = typename RefTarget<T>::type;
      if (link) link->AddMemberLink(identity, &Target::ms_kRTTI);
    } else {
      StreamRead(stream, value);
    }
  }

  template <class T>
  static constexpr size_t MinWidth() {
    if constexpr (std::is_same_v<T, bool>)
      return 1;
    else if constexpr (std::is_same_v<T, std::string> || std::is_same_v<T, CByteBlock>)
      return 4;
    else if constexpr (std::is_arithmetic_v<T> || std::is_enum_v<T> || std::is_pointer_v<T> ||
                       IsObjectPointer<T>::value)
      return StreamWidth<T>();
    else
      return 4;  // nested list: at least its count
  }
};

struct CFieldSizer {
  int64_t bytes = 0;
  void operator()(bool) { bytes += 1; }
  void operator()(const std::string& text) { bytes += StreamBytesString(text); }
  void operator()(const CByteBlock& block) { bytes += 4 + static_cast<int64_t>(block.m_kBytes.size()); }
  template <class T>
  void operator()(const std::vector<T>& list) {
    bytes += 4;
    for (const T& element : list) (*this)(element);
  }
  template <class T>
  void operator()(const T&) {
    bytes += StreamWidth<T>();
  }
};

// Resolves the identities a load noted, in the same order; the loader has
// already checked that each resolves to an object of the expected kind.
struct CFieldLinker {
  CStream& stream;
  CStream::CMemberLink* link;
  template <class T>
  void operator()(std::vector<T>& list) {
    for (T& element : list) (*this)(element);
  }
  template <class T>
  void operator()(T& value) {
    if constexpr (IsObjectPointer<T>::value) {
      using Target = typename RefTarget<T>::type;
      CObject* object = stream.GetObjectFromLinkMap(link ? link->GetMemberLink() : nullptr);
      value = ObjectCast<Target>(object);
    }
  }
};

// Registers every object a field refers to.
struct CFieldRegistrar {
  CStream& stream;
  template <class T>
  void operator()(const std::vector<T>& list) {
    for (const T& element : list) (*this)(element);
  }
  template <class T>
  void operator()(const T& value) {
    if constexpr (IsObjectPointer<T>::value) {
      if (value) value->RegisterUniqueObject(stream);
    }
  }
};

}  // namespace VQ

// Generates the stream operations of a class from its Fields template; the
// save logs its phase word with the class's sub-tag.
#define VQ_STREAM_FIELDS(Base, SubTag)                                                            \
 public:                                                                                          \
  void Load(VQ::CStream& stream, VQ::CStream::CMemberLink* link) override {                       \
    Base::Load(stream, link);                                                                     \
    VQ::CFieldReader reader{stream, link};                                                        \
    Fields(reader);                                                                               \
  }                                                                                               \
  void Link(VQ::CStream& stream, VQ::CStream::CMemberLink* link) override {                       \
    Base::Link(stream, link);                                                                     \
    VQ::CFieldLinker linker{stream, link};                                                        \
    Fields(linker);                                                                               \
  }                                                                                               \
  bool RegisterUniqueObject(VQ::CStream& stream) override {                                       \
    if (!Base::RegisterUniqueObject(stream)) return false;                                        \
    VQ::CFieldRegistrar registrar{stream};                                                        \
    Fields(registrar);                                                                            \
    return true;                                                                                  \
  }                                                                                               \
  void Save(VQ::CStream& stream) override {                                                       \
    VQ_LOG(VQ_LOG_VERBOSE, SubTag, "Save");                                                       \
    Base::Save(stream);                                                                           \
    VQ::CFieldWriter writer{stream};                                                              \
    Fields(writer);                                                                               \
  }                                                                                               \
  int GetDiskUsed() const override {                                                              \
    VQ::CFieldSizer sizer;                                                                        \
    const_cast<std::remove_const_t<std::remove_pointer_t<decltype(this)>>*>(this)->Fields(sizer); \
    return Base::GetDiskUsed() + static_cast<int>(sizer.bytes);                                   \
  }
