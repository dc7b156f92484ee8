// Test double of the camera-desktop service. It registers as instance
// "default" and is driven line by line on standard input; it reports on
// standard output. Texts travel hex-encoded so that any bytes can be sent.
//
// Input:
//   send TYPE HEX     calls the client callback of TYPE from a fresh thread;
//                     reports "reply TYPE HEX", "noclient TYPE" or "failed TYPE"
//   spam TYPE N       sends N commands to TYPE from a fresh thread; reports
//                     "spamdone TYPE"
//   answer HEX        what sendClientCommand answers from now on (default:
//                     "ack:" followed by the command); reports "answer set"
//   surface TYPE      reports "surface TYPE HEX" (the consumer name of the
//                     producer held for TYPE) or "surface TYPE none"
//   exit              leaves with status 0
// Output besides the replies: "ready" once registered, "registered TYPE",
// "unregistered TYPE", "command TYPE HEX" and "setsurface TYPE HEX|none".
#include <camera_double/HexText.h>
#include <gui/IGraphicBufferProducer.h>
#include <gui/TWGraphicBufferProducer.h>
#include <hidl/HidlTransportSupport.h>
#include <zevorana/hardware/camera/desktop/2.0/ICameraDesktop.h>

#include <cstdio>
#include <iostream>
#include <map>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>

namespace {

using ::android::sp;
using ::android::hardware::hidl_string;
using ::android::hardware::Return;
using ::zevorana::hardware::camera::desktop::V1_0::ICameraDesktopCallback;
using ::zevorana::hardware::camera::desktop::V2_0::ClientType;
using ::zevorana::hardware::camera::desktop::V2_0::HGraphicBufferProducer;
using ::zevorana::hardware::camera::desktop::V2_0::ICameraDesktop;

std::mutex gOutLock;

void Report(const std::string& line) {
  std::lock_guard<std::mutex> guard(gOutLock);
  std::cout << line << std::endl;
}

using camera_double::FromHex;
using camera_double::ToHex;

int TypeNumber(ClientType type) { return static_cast<int>(type); }

class CameraDesktopDouble : public ICameraDesktop {
 public:
  Return<void> registerClientCallback(ClientType type, const sp<ICameraDesktopCallback>& callback) override {
    {
      std::lock_guard<std::mutex> guard(mLock);
      mCallbacks[type] = callback;
    }
    Report((callback ? "registered " : "unregistered ") + std::to_string(TypeNumber(type)));
    return {};
  }

  Return<void> sendClientCommand(ClientType type, const hidl_string& command, sendClientCommand_cb cb) override {
    const std::string text(command.c_str(), command.size());
    Report("command " + std::to_string(TypeNumber(type)) + " " + ToHex(text));
    std::string answer;
    {
      std::lock_guard<std::mutex> guard(mLock);
      answer = mAnswerSet ? mAnswer : "ack:" + text;
    }
    cb(hidl_string(answer.data(), answer.size()));
    return {};
  }

  Return<void> setClientSurface(ClientType type, const sp<HGraphicBufferProducer>& producer) override {
    {
      std::lock_guard<std::mutex> guard(mLock);
      mProducers[type] = producer;
    }
    Report("setsurface " + std::to_string(TypeNumber(type)) + " " + nameOf(producer));
    return {};
  }

  Return<sp<HGraphicBufferProducer>> getClientSurface(ClientType type) override {
    std::lock_guard<std::mutex> guard(mLock);
    auto it = mProducers.find(type);
    if (it != mProducers.end()) return it->second;
    // Until a client sets one, every type has a producer of the service's own.
    sp<HGraphicBufferProducer> own = new ::android::TWGraphicBufferProducer<HGraphicBufferProducer>(
        new ::android::BufferQueueProducer("double-" + std::to_string(TypeNumber(type)), 640, 480));
    mProducers[type] = own;
    return own;
  }

  // Calls the client callback of `type`; "" after reporting when there is none.
  std::string callClient(ClientType type, const std::string& text) {
    sp<ICameraDesktopCallback> callback = callbackOf(type);
    if (callback == nullptr) return "";
    std::string reply;
    callback->onCommand(hidl_string(text.data(), text.size()),
                        [&](const hidl_string& r) { reply.assign(r.c_str(), r.size()); });
    return reply;
  }

  sp<ICameraDesktopCallback> callbackOf(ClientType type) {
    std::lock_guard<std::mutex> guard(mLock);
    auto it = mCallbacks.find(type);
    return it == mCallbacks.end() ? nullptr : it->second;
  }

  void setAnswer(const std::string& answer) {
    std::lock_guard<std::mutex> guard(mLock);
    mAnswer = answer;
    mAnswerSet = true;
  }

  std::string surfaceName(ClientType type) {
    sp<HGraphicBufferProducer> producer;
    {
      std::lock_guard<std::mutex> guard(mLock);
      auto it = mProducers.find(type);
      if (it != mProducers.end()) producer = it->second;
    }
    return nameOf(producer);
  }

 private:
  static std::string nameOf(const sp<HGraphicBufferProducer>& producer) {
    if (producer == nullptr) return "none";
    std::string name;
    producer->getConsumerName([&](const hidl_string& n) { name.assign(n.c_str(), n.size()); });
    return ToHex(name);
  }

  std::mutex mLock;
  std::map<ClientType, sp<ICameraDesktopCallback>> mCallbacks;
  std::map<ClientType, sp<HGraphicBufferProducer>> mProducers;
  std::string mAnswer;
  bool mAnswerSet = false;
};

void SendFromOwnThread(const sp<CameraDesktopDouble>& service, ClientType type, const std::string& text) {
  std::thread([service, type, text] {
    const std::string t = std::to_string(TypeNumber(type));
    sp<ICameraDesktopCallback> callback = service->callbackOf(type);
    if (callback == nullptr) {
      Report("noclient " + t);
      return;
    }
    std::string reply;
    Return<void> ret = callback->onCommand(hidl_string(text.data(), text.size()),
                                           [&](const hidl_string& r) { reply.assign(r.c_str(), r.size()); });
    Report(ret.isOk() ? "reply " + t + " " + ToHex(reply) : "failed " + t);
  }).detach();
}

void SpamFromOwnThread(const sp<CameraDesktopDouble>& service, ClientType type, int count) {
  std::thread([service, type, count] {
    for (int i = 0; i < count; ++i) service->callClient(type, "spam" + std::to_string(i));
    Report("spamdone " + std::to_string(TypeNumber(type)));
  }).detach();
}

ClientType ReadType(std::istringstream& in) {
  int type = 0;
  in >> type;
  return static_cast<ClientType>(static_cast<uint8_t>(type));
}

void Serve(const sp<CameraDesktopDouble>& service) {
  std::string line;
  while (std::getline(std::cin, line)) {
    std::istringstream in(line);
    std::string verb;
    in >> verb;
    if (verb == "send") {
      ClientType type = ReadType(in);
      std::string hex;
      in >> hex;
      SendFromOwnThread(service, type, FromHex(hex));
    } else if (verb == "spam") {
      ClientType type = ReadType(in);
      int count = 0;
      in >> count;
      SpamFromOwnThread(service, type, count);
    } else if (verb == "answer") {
      std::string hex;
      in >> hex;
      service->setAnswer(FromHex(hex));
      Report("answer set");
    } else if (verb == "surface") {
      ClientType type = ReadType(in);
      Report("surface " + std::to_string(TypeNumber(type)) + " " + service->surfaceName(type));
    } else if (verb == "exit") {
      break;
    }
  }
}

}  // namespace

int main() {
  ::android::hardware::configureRpcThreadpool(4, false);
  sp<CameraDesktopDouble> service = new CameraDesktopDouble();
  if (service->registerAsService("default") != ::android::OK) {
    Report("register failed");
    return 1;
  }
  Report("ready");
  Serve(service);
  std::fflush(stdout);
  std::_Exit(0);
}
