// The test-command service: system properties and the test-command helper
// library behind IZevPlix.
#pragma once
#include <cstddef>
#include <cstdint>

#include <zevorana/hardware/plix/1.0/IZevPlix.h>

namespace zevorana {
namespace hardware {
namespace plix {
namespace V1_0 {
namespace implementation {

using ::android::hardware::hidl_array;
using ::android::hardware::hidl_vec;
using ::android::hardware::Return;

struct ZevPlix : public IZevPlix {
  Return<void> get_prop_value(const hidl_array<int8_t, 50>& name, get_prop_value_cb _hidl_cb) override;
  Return<uint32_t> set_prop_value(const hidl_array<int8_t, 50>& name, const hidl_array<int8_t, 30>& value) override;
  Return<uint8_t> init_log(uint8_t level) override;
  Return<void> PxOxelHandlerMain(const hidl_vec<uint8_t>& request, PxOxelHandlerMain_cb _hidl_cb) override;
  Return<void> PxVerifyContentHandlerMain(const hidl_vec<uint8_t>& request,
                                          PxVerifyContentHandlerMain_cb _hidl_cb) override;
};

// Layout of a test request frame.
constexpr size_t kFrameDataLength = 0x008;
constexpr size_t kFrameValue = 0x00C;
constexpr size_t kFrameData = 0x010;
constexpr size_t kFrameDataMax = 1088;
constexpr size_t kFrameTrailer = 0x450;
constexpr size_t kFrameTemplate = 0x800;
constexpr size_t kResponseSize = 1556;
// The shortest frame the handlers accept: the template reaches this far.
constexpr size_t kFrameMinSize = kFrameTemplate + kResponseSize;

// How the handlers allocate their request object and data buffer (calloc
// semantics); tests replace it to see allocation failures handled.
extern void* (*gAllocate)(size_t count, size_t size);

}  // namespace implementation
}  // namespace V1_0
}  // namespace plix
}  // namespace hardware
}  // namespace zevorana
