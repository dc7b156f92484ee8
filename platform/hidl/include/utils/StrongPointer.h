// Strong pointer over any class with incStrong/decStrong.
#pragma once
#include <cstddef>
#include <functional>
#include <utility>

namespace android {

// Owns one strong count on an object for as long as the pointer holds its address. Taking a raw
// pointer or a copy calls incStrong, the destructor calls decStrong, and moves pass the count on
// without touching it. Assignments swap with a temporary, whose destructor then releases the old
// object.
template <typename T>
class wp;

template <typename T>
class sp {
 public:
  sp() = default;
  sp(std::nullptr_t) {}
  sp(T* other) : m_ptr(other) {
    if (m_ptr) m_ptr->incStrong(this);
  }
  sp(const sp<T>& other) : sp(other.m_ptr) {}
  sp(sp<T>&& other) noexcept : m_ptr(other.m_ptr) { other.m_ptr = nullptr; }
  template <typename U>
  sp(U* other) : sp(static_cast<T*>(other)) {}
  template <typename U>
  sp(const sp<U>& other) : sp(static_cast<T*>(other.get())) {}
  // The pointer must convert to T* implicitly, so this move accepts derived to base but not the
  // reverse. Clearing the source keeps its destructor from giving up the count that moved here.
  template <typename U>
  sp(sp<U>&& other) noexcept : m_ptr(other.get()) {
    other.m_ptr = nullptr;
  }
  ~sp() {
    if (m_ptr) m_ptr->decStrong(this);
  }

  template <typename... Args>
  static sp<T> make(Args&&... args) {
    return sp<T>(new T(std::forward<Args>(args)...));
  }

  sp& operator=(const sp<T>& other) {
    // The new object is counted before the old one is released, so assigning a pointer to itself
    // cannot drop the count to zero.
    sp<T> copy(other);
    std::swap(m_ptr, copy.m_ptr);
    return *this;
  }
  sp& operator=(sp<T>&& other) noexcept {
    sp<T> moved(std::move(other));
    std::swap(m_ptr, moved.m_ptr);
    return *this;
  }
  sp& operator=(T* other) { return *this = sp<T>(other); }
  sp& operator=(std::nullptr_t) {
    clear();
    return *this;
  }
  template <typename U>
  sp& operator=(const sp<U>& other) {
    return *this = sp<T>(other);
  }

  // m_ptr is already null when the temporary releases the object, so a destructor that reaches
  // back here finds it empty.
  void clear() { sp<T>().swap(*this); }
  void swap(sp<T>& o) { std::swap(m_ptr, o.m_ptr); }
  T* get() const { return m_ptr; }
  T& operator*() const { return *m_ptr; }
  T* operator->() const { return m_ptr; }
  explicit operator bool() const { return m_ptr != nullptr; }

  template <typename U>
  bool operator==(const sp<U>& o) const {
    return m_ptr == o.get();
  }
  template <typename U>
  bool operator!=(const sp<U>& o) const {
    return m_ptr != o.get();
  }
  bool operator==(const T* o) const { return m_ptr == o; }
  bool operator!=(const T* o) const { return m_ptr != o; }
  bool operator==(std::nullptr_t) const { return m_ptr == nullptr; }
  bool operator!=(std::nullptr_t) const { return m_ptr != nullptr; }
  template <typename U>
  bool operator<(const sp<U>& o) const {
    return m_ptr < o.get();
  }

 private:
  template <typename U>
  friend class sp;
  template <typename U>
  friend class wp;
  T* m_ptr = nullptr;
};

}  // namespace android
