// Buffer producer of a buffer queue as the graphics library sees it.
#pragma once
#include <string>

#include <android/hardware/graphics/bufferqueue/1.0/IGraphicBufferProducer.h>
#include <utils/RefBase.h>

namespace android {

class IGraphicBufferProducer : public virtual RefBase {
 public:
  using HalProducer = hardware::graphics::bufferqueue::V1_0::IGraphicBufferProducer;

  // Same queries as a native window (width, height, format ...).
  virtual int query(int what, int* value) = 0;
  virtual std::string getConsumerName() = 0;
  // The hardware-binder producer behind this one, null when there is none.
  virtual sp<HalProducer> getHalInterface() { return nullptr; }

 protected:
  ~IGraphicBufferProducer() override = default;
};

// A producer whose consumer is named and whose buffers have a fixed size.
class BufferQueueProducer : public IGraphicBufferProducer {
 public:
  BufferQueueProducer(std::string consumerName, int width, int height);
  int query(int what, int* value) override;
  std::string getConsumerName() override { return mConsumerName; }

 private:
  const std::string mConsumerName;
  const int mWidth;
  const int mHeight;
};

}  // namespace android
