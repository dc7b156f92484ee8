// Field primitives of the record stream.
//
// The field lists of the saved classes (FieldList.h) are built on them.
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

// Whether a type is complete here: OpenCL handles point at types that never
// are, and must not be asked whether they derive from CObject.
template <class T, class = void>
struct IsCompleteType : std::false_type {};
template <class T>
struct IsCompleteType<T, std::void_t<decltype(sizeof(T))>> : std::true_type {};

template <class T>
struct IsObjectPointer : std::false_type {};
template <class T>
struct IsObjectPointer<T*> : std::conjunction<IsCompleteType<T>, std::is_base_of<CObject, T>> {};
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

// The record frame's parts are encoded as fields are.
static_assert(CStream::ms_uCountBytes == sizeof(int32_t), "a count is a 32-bit integer");
static_assert(CStream::ms_uIdentityBytes == StreamWidth<CObject*>(), "an identity is an object reference");

template <class T>
inline uint64_t IdentityOf(const T& pointer) {
  return static_cast<uint64_t>(reinterpret_cast<uintptr_t>(static_cast<const CObject*>(pointer)));
}

// ---- scalars ----------------------------------------------------------------

// A scalar of its own width, a pointer of 8 bytes or an enumeration of 4,
// at at (unaligned).
template <class T>
inline T ScalarAt(const char* at) {
  if constexpr (std::is_pointer_v<T>) {
    return reinterpret_cast<T>(static_cast<uintptr_t>(ScalarAt<uint64_t>(at)));
  } else if constexpr (std::is_enum_v<T>) {
    return static_cast<T>(ScalarAt<int32_t>(at));
  } else {
    static_assert(std::is_arithmetic_v<T>, "not a scalar");
    T value;
    std::memcpy(&value, at, sizeof(T));
    return value;
  }
}

// A scalar as the record stream keeps it, into room made already
// (CStream::WritePlace): StreamWidth<T>() bytes; the end written.
template <class T>
inline char* StreamPut(char* out, const T& value) {
  static_assert(std::is_arithmetic_v<T> || std::is_enum_v<T> || std::is_pointer_v<T> || IsObjectPointer<T>::value,
                "not a scalar");
  if constexpr (IsObjectPointer<T>::value) {
    uint64_t identity = IdentityOf(value);
    std::memcpy(out, &identity, 8);
    return out + 8;
  } else if constexpr (std::is_pointer_v<T>) {
    uint64_t raw = static_cast<uint64_t>(reinterpret_cast<uintptr_t>(value));
    std::memcpy(out, &raw, 8);
    return out + 8;
  } else if constexpr (std::is_enum_v<T>) {
    int32_t raw = static_cast<int32_t>(value);
    std::memcpy(out, &raw, 4);
    return out + 4;
  } else {
    std::memcpy(out, &value, sizeof(T));
    return out + sizeof(T);
  }
}

// The same through the stream.
template <class T>
inline void StreamWrite(CStream& stream, const T& value) {
  char bytes[StreamWidth<T>()];
  StreamPut(bytes, value);
  stream.WriteBytes(bytes, sizeof(bytes));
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

// Raw byte block saved as a 32-bit count and the bytes.
struct CByteBlock {
  std::vector<unsigned char, CLargeBlockAllocator<unsigned char>> m_kBytes;
};

}  // namespace VQ
