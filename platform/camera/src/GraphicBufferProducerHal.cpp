/*
 * Moves producer queries between processes: a proxy call becomes a transaction that the stub
 * decodes and passes to its implementation. Results come back through callbacks that run before
 * the call returns. Two kinds of failure stay apart: the Return tells whether the transaction
 * worked, while the result number inside a query reply is the producer's own answer.
 */
#include <android/hardware/graphics/bufferqueue/1.0/IGraphicBufferProducer.h>

namespace android {
namespace hardware {
namespace graphics {
namespace bufferqueue {
namespace V1_0 {

using details::readValue;
using details::writeValue;

// The proxy writes this string as the interface token and the stub checks it, so processes that
// talk to each other need the identical text.
const char* IGraphicBufferProducer::descriptor = "android.hardware.graphics.bufferqueue@1.0::IGraphicBufferProducer";

namespace {
const camera_hal::StubRegistration<IGraphicBufferProducer, BnHwGraphicBufferProducer> gStub;
}  // namespace

Return<void> IGraphicBufferProducer::interfaceChain(interfaceChain_cb cb) {
  return camera_hal::reportChain(descriptor, cb);
}

Return<void> IGraphicBufferProducer::interfaceDescriptor(interfaceDescriptor_cb cb) {
  return camera_hal::reportDescriptor(descriptor, cb);
}

Return<void> BpHwGraphicBufferProducer::query(int32_t what, query_cb cb) {
  return camera_hal::remoteCall(
      remote().get(), descriptor, kQuery, [&](Parcel& p) { return writeValue(p, what); },
      [&](const Parcel& p) {
        int32_t result = 0;
        int32_t value = 0;
        status_t err = readValue(p, &result);
        if (err == OK) err = readValue(p, &value);
        // cb also receives error results from the producer. It is skipped when either number
        // cannot be read, so callers need a fallback for an answer that never comes.
        if (err == OK) cb(result, value);
        return err;
      });
}

Return<void> BpHwGraphicBufferProducer::getConsumerName(getConsumerName_cb cb) {
  return camera_hal::remoteCall(remote().get(), descriptor, kGetConsumerName, camera_hal::writeNothing,
                                [&](const Parcel& p) {
                                  hidl_string name;
                                  status_t err = readValue(p, &name);
                                  if (err == OK) cb(name);
                                  return err;
                                });
}

BnHwGraphicBufferProducer::BnHwGraphicBufferProducer(const sp<IGraphicBufferProducer>& impl)
    : BnHwBase(impl), mImpl(impl) {}

status_t BnHwGraphicBufferProducer::onTransact(uint32_t code, const Parcel& data, Parcel* reply, uint32_t flags) {
  switch (code) {
    case IGraphicBufferProducer::kQuery: {
      int32_t what = 0;
      return camera_hal::serveCall(
          data, reply, IGraphicBufferProducer::descriptor, [&](const Parcel& p) { return readValue(p, &what); },
          [&] {
            // The result goes first and the value second, as the proxy reads them: a width of 640
            // is sent as 0, then 640.
            return mImpl->query(what, [&](int32_t result, int32_t value) {
              writeValue(*reply, result);
              writeValue(*reply, value);
            });
          });
    }
    case IGraphicBufferProducer::kGetConsumerName:
      return camera_hal::serveCall(data, reply, IGraphicBufferProducer::descriptor, camera_hal::readNothing, [&] {
        return mImpl->getConsumerName([&](const hidl_string& name) { writeValue(*reply, name); });
      });
    default:
      return BnHwBase::onTransact(code, data, reply, flags);
  }
}

}  // namespace V1_0
}  // namespace bufferqueue
}  // namespace graphics
}  // namespace hardware
}  // namespace android
