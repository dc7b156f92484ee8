#include <utils/RefBase.h>

namespace android {

namespace {
// The strong count before the first strong reference: tells an object that was
// never strongly held (its life then follows the weak count) from one whose
// last strong reference went away.
constexpr int32_t kInitialStrong = 1 << 28;
}  // namespace

class RefBase::weakref_impl : public RefBase::weakref_type {
 public:
  explicit weakref_impl(RefBase* base) : mBase(base) {}
  std::atomic<int32_t> mStrong{kInitialStrong};
  std::atomic<int32_t> mWeak{0};
  RefBase* const mBase;
};

RefBase::RefBase() : mRefs(new weakref_impl(this)) {}

RefBase::~RefBase() {
  // Deleted without ever being strongly held: nobody else frees the counts.
  if (mRefs->mStrong.load() == kInitialStrong && mRefs->mWeak.load() == 0) delete mRefs;
}

void RefBase::incStrong(const void* id) const {
  mRefs->incWeak(id);
  int32_t old = mRefs->mStrong.fetch_add(1, std::memory_order_relaxed);
  if (old != kInitialStrong) return;
  mRefs->mStrong.fetch_sub(kInitialStrong, std::memory_order_relaxed);
  const_cast<RefBase*>(this)->onFirstRef();
}

void RefBase::decStrong(const void* id) const {
  weakref_impl* refs = mRefs;
  int32_t old = refs->mStrong.fetch_sub(1, std::memory_order_release);
  if (old == 1) {
    std::atomic_thread_fence(std::memory_order_acquire);
    const_cast<RefBase*>(this)->onLastStrongRef(id);
    delete this;
  }
  refs->decWeak(id);
}

int32_t RefBase::getStrongCount() const {
  int32_t s = mRefs->mStrong.load(std::memory_order_relaxed);
  return s == kInitialStrong ? 0 : s;
}

RefBase::weakref_type* RefBase::createWeak(const void* id) const {
  mRefs->incWeak(id);
  return mRefs;
}

RefBase::weakref_type* RefBase::getWeakRefs() const { return mRefs; }

RefBase* RefBase::weakref_type::refBase() const { return static_cast<const weakref_impl*>(this)->mBase; }

void RefBase::weakref_type::incWeak(const void*) {
  static_cast<weakref_impl*>(this)->mWeak.fetch_add(1, std::memory_order_relaxed);
}

void RefBase::weakref_type::decWeak(const void*) {
  weakref_impl* impl = static_cast<weakref_impl*>(this);
  if (impl->mWeak.fetch_sub(1, std::memory_order_release) != 1) return;
  std::atomic_thread_fence(std::memory_order_acquire);
  if (impl->mStrong.load() == kInitialStrong) {
    delete impl->mBase;  // never strongly held: the destructor frees the counts
  } else {
    delete impl;
  }
}

bool RefBase::weakref_type::attemptIncStrong(const void* id) {
  weakref_impl* impl = static_cast<weakref_impl*>(this);
  incWeak(id);
  int32_t cur = impl->mStrong.load(std::memory_order_relaxed);
  while (cur > 0 && cur != kInitialStrong) {
    if (impl->mStrong.compare_exchange_weak(cur, cur + 1, std::memory_order_relaxed)) return true;
  }
  if (cur == kInitialStrong && impl->mStrong.compare_exchange_strong(cur, 1, std::memory_order_relaxed)) {
    impl->mBase->onFirstRef();
    return true;
  }
  if (cur > 0) {  // lost a race with another first reference; try once more
    if (impl->mStrong.compare_exchange_strong(cur, cur + 1)) return true;
  }
  decWeak(id);
  return false;
}

int32_t RefBase::weakref_type::getWeakCount() const {
  return static_cast<const weakref_impl*>(this)->mWeak.load(std::memory_order_relaxed);
}

}  // namespace android
