// Presents a graphics-library producer as a hardware-binder producer.
#pragma once
#include <gui/IGraphicBufferProducer.h>

namespace android {

// Calls go straight to mBase, and cb runs before the method returns. The returned status is always
// success, so a failed query shows only in the result passed to cb.
template <typename HalProducer>
class TWGraphicBufferProducer : public HalProducer {
 public:
  explicit TWGraphicBufferProducer(const sp<IGraphicBufferProducer>& base) : mBase(base) {}

  hardware::Return<void> query(int32_t what, typename HalProducer::query_cb cb) override {
    // Gives cb a defined number when mBase fails without writing one.
    int value = 0;
    const int result = mBase->query(what, &value);
    cb(result, value);
    return {};
  }

  hardware::Return<void> getConsumerName(typename HalProducer::getConsumerName_cb cb) override {
    cb(hardware::hidl_string(mBase->getConsumerName()));
    return {};
  }

 private:
  const sp<IGraphicBufferProducer> mBase;
};

}  // namespace android
