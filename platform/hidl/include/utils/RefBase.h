// Intrusive reference counting: RefBase with strong (sp) and weak (wp) references.
#pragma once
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <utility>

namespace android {

// Keeps shared objects alive by counting references inside the objects themselves. A wp holds the
// object pointer together with the weakref_type that counts for it, so it can still ask about the
// object after the last strong reference is gone. The way back to the object is promote(), which
// yields a non-null sp only if attemptIncStrong succeeds. LightRefBase is a smaller alternative
// with one atomic count and no weak side.
template <typename T>
class sp;
template <typename T>
class wp;

class RefBase {
 public:
  void incStrong(const void* id) const;
  void decStrong(const void* id) const;
  int32_t getStrongCount() const;

  class weakref_type {
   public:
    RefBase* refBase() const;
    void incWeak(const void* id);
    void decWeak(const void* id);
    // Takes a strong reference if the object is still alive.
    bool attemptIncStrong(const void* id);
    int32_t getWeakCount() const;
  };

  weakref_type* createWeak(const void* id) const;
  weakref_type* getWeakRefs() const;

 protected:
  RefBase();
  virtual ~RefBase();
  virtual void onFirstRef() {}
  virtual void onLastStrongRef(const void* /*id*/) {}

 private:
  RefBase(const RefBase&) = delete;
  RefBase& operator=(const RefBase&) = delete;
  class weakref_impl;
  weakref_impl* const mRefs;
};

// A plain reference-counted base for classes that need no weak references.
template <class T>
class LightRefBase {
 public:
  void incStrong(const void*) const { mCount.fetch_add(1, std::memory_order_relaxed); }
  void decStrong(const void*) const {
    // fetch_sub returns the count before the subtraction, so 1 means this was the last reference.
    // The destructor here is not virtual, so the delete goes through T, which must be the class
    // deriving from this base.
    if (mCount.fetch_sub(1, std::memory_order_acq_rel) == 1) delete static_cast<const T*>(this);
  }
  int32_t getStrongCount() const { return mCount.load(std::memory_order_relaxed); }

 protected:
  LightRefBase() = default;
  ~LightRefBase() = default;

 private:
  mutable std::atomic<int32_t> mCount{0};
};

}  // namespace android

#include <utils/StrongPointer.h>

namespace android {

template <typename T>
class wp {
 public:
  typedef typename RefBase::weakref_type weakref_type;

  wp() = default;
  wp(std::nullptr_t) {}
  wp(T* other) : m_ptr(other) {
    // createWeak already counts this reference, so no incWeak follows as it does in the copies
    // below.
    if (other) m_refs = other->createWeak(this);
  }
  wp(const wp<T>& other) : m_ptr(other.m_ptr), m_refs(other.m_refs) {
    if (m_ptr) m_refs->incWeak(this);
  }
  wp(const sp<T>& other) : wp(other.get()) {}
  template <typename U>
  wp(const wp<U>& other) : m_ptr(other.m_ptr), m_refs(other.m_refs) {
    if (m_ptr) m_refs->incWeak(this);
  }
  template <typename U>
  wp(const sp<U>& other) : wp(static_cast<T*>(other.get())) {}
  ~wp() {
    if (m_ptr) m_refs->decWeak(this);
  }

  wp& operator=(const wp<T>& other) {
    wp<T> copy(other);
    swap(copy);
    return *this;
  }
  wp& operator=(T* other) { return *this = wp<T>(other); }
  wp& operator=(const sp<T>& other) { return *this = wp<T>(other); }

  sp<T> promote() const {
    sp<T> result;
    // attemptIncStrong has already taken the strong count, so the pointer is stored directly.
    // Going through the sp constructor would count it twice and the object would never be freed.
    if (m_ptr && m_refs->attemptIncStrong(&result)) result.m_ptr = m_ptr;
    return result;
  }
  void clear() { wp<T>().swap(*this); }
  T* unsafe_get() const { return m_ptr; }

  // Comparison goes by address alone: a wp whose object has died still differs from nullptr.
  bool operator==(const wp<T>& o) const { return m_ptr == o.m_ptr; }
  bool operator!=(const wp<T>& o) const { return m_ptr != o.m_ptr; }
  bool operator==(std::nullptr_t) const { return m_ptr == nullptr; }
  bool operator!=(std::nullptr_t) const { return m_ptr != nullptr; }
  bool operator<(const wp<T>& o) const { return m_ptr < o.m_ptr; }

 private:
  template <typename U>
  friend class wp;
  void swap(wp<T>& o) {
    std::swap(m_ptr, o.m_ptr);
    std::swap(m_refs, o.m_refs);
  }
  T* m_ptr = nullptr;
  weakref_type* m_refs = nullptr;
};

}  // namespace android
