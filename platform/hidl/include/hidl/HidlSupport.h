// Value types of the hardware binder: strings, vectors, fixed arrays, and the
// death recipient interface.
#pragma once
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <initializer_list>
#include <string>
#include <vector>

#include <hidl/Status.h>
#include <utils/RefBase.h>

namespace android {
namespace hidl {
namespace base {
namespace V1_0 {
// Only named here, because IBase.h itself includes this header; a reference to a weak pointer
// needs no full definition.
struct IBase;
}  // namespace V1_0
}  // namespace base
}  // namespace hidl

namespace hardware {

// Text held as its own copy in a std::string, so no instance depends on a caller's buffer after
// construction.
class hidl_string {
 public:
  hidl_string() = default;
  hidl_string(const char* s) : mData(s ? s : "") {}
  // Takes exactly length bytes, zero bytes included, so s needs no terminator but must have that
  // many readable.
  hidl_string(const char* s, size_t length) : mData(s, length) {}
  hidl_string(const std::string& s) : mData(s) {}

  const char* c_str() const { return mData.c_str(); }
  size_t size() const { return mData.size(); }
  bool empty() const { return mData.empty(); }
  operator std::string() const { return mData; }
  // Copies the bytes, unlike the hidl_vec method of the same name, so data may be freed
  // afterwards.
  void setToExternal(const char* data, size_t size) { mData.assign(data, size); }
  void clear() { mData.clear(); }

  bool operator==(const hidl_string& o) const { return mData == o.mData; }
  bool operator!=(const hidl_string& o) const { return mData != o.mData; }
  bool operator<(const hidl_string& o) const { return mData < o.mData; }
  friend bool operator==(const hidl_string& a, const char* b) { return a.mData == b; }
  friend bool operator==(const char* a, const hidl_string& b) { return b.mData == a; }

 private:
  std::string mData;
};

// A vector that owns its elements, or refers to memory owned elsewhere
// (setToExternal with shouldOwn false): then nothing is copied or freed.
template <typename T>
class hidl_vec {
 public:
  hidl_vec() = default;
  explicit hidl_vec(size_t size) { resize(size); }
  hidl_vec(std::initializer_list<T> list) { assign(list.begin(), list.size()); }
  hidl_vec(const std::vector<T>& v) { assign(v.data(), v.size()); }
  // Copying a vector that refers to outside memory gives one that owns its elements, so the copy
  // may outlive that memory.
  hidl_vec(const hidl_vec<T>& o) { assign(o.mBuffer, o.mSize); }
  hidl_vec(hidl_vec<T>&& o) noexcept { take(o); }
  ~hidl_vec() { release(); }

  hidl_vec& operator=(const hidl_vec<T>& o) {
    if (this != &o) {
      // Copied before the old buffer is released, so an allocation that throws leaves this vector
      // unchanged.
      hidl_vec<T> copy(o);
      release();
      take(copy);
    }
    return *this;
  }
  // Ownership moves along with the pointer: a vector borrowing outside memory still borrows it
  // after the move, and that memory must outlive the target.
  hidl_vec& operator=(hidl_vec<T>&& o) noexcept {
    if (this != &o) {
      release();
      take(o);
    }
    return *this;
  }
  hidl_vec& operator=(const std::vector<T>& v) { return *this = hidl_vec<T>(v); }

  // Refers to data without copying; with shouldOwn the vector deletes it
  // (it must then come from new T[]).
  void setToExternal(T* data, size_t size, bool shouldOwn = false) {
    release();
    mBuffer = data;
    mSize = size;
    mOwnsBuffer = shouldOwn;
  }
  // Gives up the elements and leaves the vector empty. Borrowed elements are copied first: with 3
  // of them the caller gets a new array of 3, to be freed with delete[], and the outside memory
  // stays with its owner.
  T* releaseData() {
    T* data = mBuffer;
    if (!mOwnsBuffer && mSize > 0) data = copyOf(mBuffer, mSize);
    mBuffer = nullptr;
    mSize = 0;
    mOwnsBuffer = true;
    return data;
  }
  bool isOwned() const { return mOwnsBuffer; }

  T* data() { return mBuffer; }
  const T* data() const { return mBuffer; }
  size_t size() const { return mSize; }
  // The index is not checked; it must be below size().
  T& operator[](size_t i) { return mBuffer[i]; }
  const T& operator[](size_t i) const { return mBuffer[i]; }
  T* begin() { return mBuffer; }
  T* end() { return mBuffer + mSize; }
  const T* begin() const { return mBuffer; }
  const T* end() const { return mBuffer + mSize; }

  // Allocates a new buffer even when the size is unchanged, so earlier pointers and iterators
  // become invalid. Growing from 2 to 4 moves two elements and value-initializes the other two;
  // shrinking from 5 to 3 moves the first three. Size 0 leaves a null buffer.
  void resize(size_t size) {
    T* data = size ? new T[size]() : nullptr;
    for (size_t i = 0; i < std::min(size, mSize); ++i) data[i] = std::move(mBuffer[i]);
    release();
    mBuffer = data;
    mSize = size;
    mOwnsBuffer = true;
  }
  operator std::vector<T>() const { return std::vector<T>(begin(), end()); }

  // Sizes are compared first, which keeps std::equal from reading past the end of o. Who owns the
  // buffers plays no part.
  bool operator==(const hidl_vec<T>& o) const { return mSize == o.mSize && std::equal(begin(), end(), o.begin()); }
  bool operator!=(const hidl_vec<T>& o) const { return !(*this == o); }

 private:
  static T* copyOf(const T* src, size_t size) {
    T* data = new T[size];
    std::copy(src, src + size, data);
    return data;
  }
  // Overwrites the fields without freeing an earlier buffer, so it is for constructors only, where
  // none exists yet.
  void assign(const T* src, size_t size) {
    mBuffer = size ? copyOf(src, size) : nullptr;
    mSize = size;
    mOwnsBuffer = true;
  }
  // Expects this vector to hold nothing that needs freeing: callers are the move constructor or
  // have just called release(). Emptying o keeps its destructor from freeing the buffer a second
  // time.
  void take(hidl_vec<T>& o) {
    mBuffer = o.mBuffer;
    mSize = o.mSize;
    mOwnsBuffer = o.mOwnsBuffer;
    o.mBuffer = nullptr;
    o.mSize = 0;
    o.mOwnsBuffer = true;
  }
  // Frees only an owned buffer, then returns to the empty, owning state, so calling it again does
  // no harm.
  void release() {
    if (mOwnsBuffer) delete[] mBuffer;
    mBuffer = nullptr;
    mSize = 0;
    mOwnsBuffer = true;
  }

  T* mBuffer = nullptr;
  size_t mSize = 0;
  bool mOwnsBuffer = true;
};

// A fixed-size one-dimensional array.
template <typename T, size_t SIZE>
class hidl_array {
 public:
  // The empty initializer zeroes plain element types, which would otherwise start with
  // indeterminate values.
  hidl_array() : mBuffer() {}
  // The source must have at least SIZE elements; nothing here can check that.
  explicit hidl_array(const T* source) { std::copy(source, source + SIZE, mBuffer); }

  T* data() { return mBuffer; }
  const T* data() const { return mBuffer; }
  T& operator[](size_t i) { return mBuffer[i]; }
  const T& operator[](size_t i) const { return mBuffer[i]; }
  static constexpr size_t size() { return SIZE; }

  bool operator==(const hidl_array& o) const { return std::equal(mBuffer, mBuffer + SIZE, o.mBuffer); }
  bool operator!=(const hidl_array& o) const { return !(*this == o); }

 private:
  T mBuffer[SIZE];
};

// Told when the process behind a remote interface dies.
struct hidl_death_recipient : virtual public RefBase {
  // The weak pointer does not keep the interface object alive; promote it and check for null
  // before use.
  virtual void serviceDied(uint64_t cookie, const wp<::android::hidl::base::V1_0::IBase>& who) = 0;
};

}  // namespace hardware
}  // namespace android
