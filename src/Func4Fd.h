// The caller's working-memory callbacks: allocate a dma-buf of a size, ask
// whether a descriptor's memory is protected, free a descriptor.
#pragma once
#include <cstddef>
#include <functional>

namespace VQ {

class CFunc4Fd {
 public:
  std::function<int(size_t, void*)> alloc_func;
  std::function<bool(int, void*)> is_protected_func;
  std::function<void(int, void*)> free_func;
  void* m_pUser = nullptr;
};

}  // namespace VQ
