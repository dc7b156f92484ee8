#include <cmath>

#include "Debug.h"
#include "ExportGuard.h"
#include "Program.h"
#include "Status.h"
#include "VQFunctions.h"

namespace {

constexpr int kLoggedValues = 10;
constexpr int kTolerated = 10;  // differing elements after which the 11th ends the comparison

// Whether a result element differs from its golden value. A NaN golden value
// never differs; a NaN result against any other golden value does, and so
// does a result that is not equal to an infinite golden value.
bool Differs(float result, float golden) {
  if (std::isnan(golden)) return false;
  if (std::isnan(result)) return true;
  if (std::isinf(golden)) return result != golden;
  float d = std::fabs(result - golden);
  float g = std::fabs(golden);
  if (g >= 0.01f) return static_cast<double>(d) > static_cast<double>(g) * static_cast<double>(0.01f);
  return d > 0.0001f;
}

}  // namespace

int VQUtils_MoveCommandsFrom(VQ::CProgram* destination, VQ::CProgram* source, VQ::CCommand* stop) {
  return VQ::ExportGuarded(__func__, [&]() -> int {
    VQ_REFUSE_UNLESS(destination && source);
    const int count = source->GetCommandCount();
    for (int i = 0; i < count; ++i) {
      VQ::CPointer<VQ::CCommand> command = source->GetCommand(i);
      if (!command) continue;
      if (command == stop) break;
      source->DetachCommandAt(i);
      // A command the destination refuses (it would contain itself) stays.
      if (destination->AttachCommand(command) != E_TARV_STATUS_SUCCESS) source->SetCommand(i, command);
    }
    return E_TARV_STATUS_SUCCESS;
  });
}

int VQUtils_CompareAsFloat(const float* result, const float* golden, size_t bytes) {
  return VQ::ExportGuarded(__func__, [&]() -> int {
    VQ_REFUSE_UNLESS(result && golden && bytes != 0);
    const size_t n = bytes / sizeof(float);
    if (n == 0) {
      VQ_LOG(VQ_LOG_DEBUG, nullptr, "Compare size is zero!!");
      return E_TARV_STATUS_COMPARE_MISMATCH;
    }
    int differing = 0;
    for (size_t i = 0; i < n; ++i) {
      const int index = static_cast<int>(i);
      if (index < kLoggedValues) {
        VQ_LOG(VQ_LOG_DEBUG, nullptr, "Check Result %d = %f", index, static_cast<double>(result[i]));
        VQ_LOG(VQ_LOG_DEBUG, nullptr, "Check Golden %d = %f", index, static_cast<double>(golden[i]));
      }
      if (!Differs(result[i], golden[i])) continue;
      VQ_LOG(VQ_LOG_DEBUG, nullptr, "Result %d = %f", index, static_cast<double>(result[i]));
      VQ_LOG(VQ_LOG_DEBUG, nullptr, "Golden %d = %f", index, static_cast<double>(golden[i]));
      VQ_LOG(VQ_LOG_DEBUG, nullptr, "Result is not matched to golden value");
      if (++differing > kTolerated) return E_TARV_STATUS_COMPARE_MISMATCH;
    }
    if (differing) return E_TARV_STATUS_COMPARE_MISMATCH;
    VQ_LOG(VQ_LOG_DEBUG, nullptr, "Result is matched!!");
    return E_TARV_STATUS_SUCCESS;
  });
}
