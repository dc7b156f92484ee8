// Presents a hardware-binder producer as a graphics-library producer.
#pragma once
#include <gui/IGraphicBufferProducer.h>

namespace android {

class H2BGraphicBufferProducer : public IGraphicBufferProducer {
 public:
  explicit H2BGraphicBufferProducer(const sp<HalProducer>& base) : mBase(base) {}

  // A failed call answers -32 (dead object) and leaves *value alone.
  int query(int what, int* value) override;
  // Empty when the call fails.
  std::string getConsumerName() override;
  sp<HalProducer> getHalInterface() override { return mBase; }

 private:
  const sp<HalProducer> mBase;
};

}  // namespace android
