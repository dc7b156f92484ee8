#include "ExportGuard.h"

#include <exception>
#include <new>

#include "Debug.h"

namespace VQ {

void LogEscapedException(const char* function) noexcept {
  // The log itself may fail when memory is short: then nothing is written.
  try {
    try {
      throw;
    } catch (const std::bad_alloc&) {
      VQ_LOG(VQ_LOG_ERROR, nullptr, "%s: out of memory", function);
    } catch (const std::exception& e) {
      VQ_LOG(VQ_LOG_ERROR, nullptr, "%s: failed (%s)", function, e.what());
    } catch (...) {
      VQ_LOG(VQ_LOG_ERROR, nullptr, "%s: failed", function);
    }
  } catch (...) {
  }
}

}  // namespace VQ
