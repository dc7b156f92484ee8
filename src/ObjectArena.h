// Memory for the objects a load rebuilds. They are made one after the other
// and mostly die together, so they are carved in turn from blocks of 2 MiB
// instead of taken one by one from the heap. Each object is still released
// by its own reference count, on any thread: a block goes back to the heap
// once its last object is gone and the arena has moved past it. A bitmap
// over the address space, one bit a block, tells an object of a block from
// one of the heap when it is deleted. Under the address sanitizer the arena
// hands out nothing, so that every object is an allocation of its own.
#pragma once
#include <cstddef>

// Both arenas hand out nothing of their own under the address sanitizer.
#if defined(__SANITIZE_ADDRESS__)
#define VQ_ARENA_OFF 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define VQ_ARENA_OFF 1
#endif
#endif

namespace VQ {

class CObjectArena {
 public:
  CObjectArena() = default;
  CObjectArena(const CObjectArena&) = delete;
  CObjectArena& operator=(const CObjectArena&) = delete;
  ~CObjectArena() { Leave(); }

  // Room for an object of bytes, or null (the caller takes it from the heap).
  void* Allocate(size_t bytes) {
    bytes = (bytes + kAlignment - 1) & ~(kAlignment - 1);
    if (__builtin_expect(static_cast<size_t>(m_pEnd - m_pNext) < bytes, 0) && !NextBlock(bytes)) return nullptr;
    void* room = m_pNext;
    m_pNext += bytes;
    ++m_uMade;
    return room;
  }
  // Lets go of the block being filled; it goes back once its objects have.
  void Leave();

  // Whether memory is an object of a block.
  static bool Owns(const void* memory);
  // The object at memory, from a block, is gone.
  static void Release(void* memory);

 private:
  static constexpr size_t kAlignment = 16;
  bool NextBlock(size_t bytes);

  char* m_pBlock = nullptr;
  char* m_pNext = nullptr;
  char* m_pEnd = nullptr;
  // Objects made in the block being filled.
  size_t m_uMade = 0;
};

}  // namespace VQ
