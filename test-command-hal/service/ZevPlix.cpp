#include "ZevPlix.h"

#include <cutils/properties.h>
#include <hidlplix.h>
#include <log/log.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>

namespace zevorana {
namespace hardware {
namespace plix {
namespace V1_0 {
namespace implementation {

using ::android::hardware::Void;

void* (*gAllocate)(size_t count, size_t size) = std::calloc;

namespace {

static_assert(kResponseSize == PX_RSP_ARRAY_SIZE, "response frame size");
static_assert(kFrameDataMax == PX_REQ_DATA_MAX, "request data size");

// The zero-terminated text of a fixed array; false when it has no zero byte.
template <size_t N>
bool textOf(const hidl_array<int8_t, N>& array, const char** text) {
  const char* p = reinterpret_cast<const char*>(array.data());
  if (std::memchr(p, '\0', N) == nullptr) return false;
  *text = p;
  return true;
}

uint32_t readU32(const uint8_t* frame, size_t offset) {
  uint32_t v;
  std::memcpy(&v, frame + offset, sizeof(v));
  return v;
}

// What tells the two handler methods apart.
struct Handler {
  const char* method;
  void (*allocationFailed)();
  int (*handle)(PX_ENGINE_REQ*, PX_ENGINE_RSP*, uint32_t);
  bool verify;
};

const Handler kOxel = {
    "PxOxelHandlerMain",
    [] { PX_PAL_DBG_print(1, "%s:%d", "PxOxelHandlerMain", 141); },
    PX_OXEL_vendor_handler,
    false,
};

const Handler kVerify = {
    "PxVerifyContentHandlerMain",
    [] { PX_PAL_DBG_print(1, "%s:req is NULL", "PxVerifyContentHandlerMain"); },
    PX_VERIFY_CONTENT_handler_vendor,
    true,
};

// A frame the handlers may read: long enough for every offset they (and the
// helper library) read, and a data length within the data area.
bool acceptable(const hidl_vec<uint8_t>& request) {
  return request.size() >= kFrameMinSize && readU32(request.data(), kFrameDataLength) <= kFrameDataMax;
}

PX_ENGINE_REQ* buildRequest(const uint8_t* frame) {
  auto* req = static_cast<PX_ENGINE_REQ*>(gAllocate(1, sizeof(PX_ENGINE_REQ)));
  if (req == nullptr) return nullptr;
  std::memcpy(req->header, frame, sizeof(req->header));
  req->data_length = readU32(frame, kFrameDataLength);
  req->value = readU32(frame, kFrameValue);
  req->data = static_cast<uint8_t*>(gAllocate(1, kFrameDataMax));
  if (req->data) std::memcpy(req->data, frame + kFrameData, req->data_length);
  req->trailer = readU32(frame, kFrameTrailer);
  if (req->data) PX_DBG_data_dump(req->data, req->data_length);
  return req;
}

// The helper library's response in array form, or null when there is none.
// The response object (may be null) is the caller's to free.
const uint8_t* runHandler(const Handler& h, PX_ENGINE_REQ* req, PX_ENGINE_RSP* rsp, const uint8_t* frame) {
  if (rsp) {
    PX_ENGINE_UTIL_rsp_data_array_to_ptr(rsp, frame + kFrameTemplate);
    if (h.verify) std::memset(rsp->verify_result, 0, sizeof(rsp->verify_result));
  }
  h.handle(req, rsp, 1);
  uint8_t* array = PX_ENGINE_UTIL_rsp_builder_array_init();
  if (rsp && array) {
    PX_ENGINE_UTIL_rsp_data_ptr_to_array(array, rsp);
    if (h.verify) {
      PX_PAL_DBG_print(1, "%s:%d:rspdata->code=%d", "PxVerifyContentHandlerMain", 238,
                       static_cast<int>(readU32(array, 0)));
    }
  }
  return rsp && array ? array : nullptr;
}

// Every way through calls the callback exactly once; without a response it
// gets an empty vector.
template <typename Callback>
Return<void> handleRequest(const Handler& h, const hidl_vec<uint8_t>& request, const Callback& cb) {
  hidl_vec<uint8_t> response;
  if (!acceptable(request)) {
    ALOGE("ZevPlix_hidl %s: request refused (%zu bytes)", h.method, request.size());
    cb(response);
    return Void();
  }
  PX_ENGINE_REQ* req = buildRequest(request.data());
  if (req == nullptr) {
    h.allocationFailed();
    cb(response);
    return Void();
  }
  PX_ENGINE_RSP* rsp = PX_ENGINE_UTIL_rsp_init();
  const uint8_t* array = runHandler(h, req, rsp, request.data());
  // The array belongs to the helper library: the vector only refers to it.
  if (array) response.setToExternal(const_cast<uint8_t*>(array), kResponseSize);
  cb(response);
  // Everything the request made lives until the reply has been sent.
  std::free(req->data);
  std::free(req);
  if (rsp) PX_ENGINE_UTIL_rsp_free(rsp);
  return Void();
}

}  // namespace

Return<void> ZevPlix::get_prop_value(const hidl_array<int8_t, 50>& name, get_prop_value_cb _hidl_cb) {
  hidl_array<int8_t, 30> result;
  const char* key = nullptr;
  if (!textOf(name, &key)) {
    ALOGE("ZevPlix_hidl property_get refused: name not terminated");
    _hidl_cb(result);
    return Void();
  }
  // Read at the platform's full size, then cut to what the reply holds.
  char value[PROPERTY_VALUE_MAX] = {};
  property_get(key, value, nullptr);
  std::memcpy(result.data(), value, std::min(std::strlen(value), result.size() - 1));
  ALOGI("ZevPlix_hidl property_get property_name=%s value=%s", key, reinterpret_cast<const char*>(result.data()));
  _hidl_cb(result);
  return Void();
}

Return<uint32_t> ZevPlix::set_prop_value(const hidl_array<int8_t, 50>& name, const hidl_array<int8_t, 30>& value) {
  const char* key = nullptr;
  const char* text = nullptr;
  if (!textOf(name, &key) || !textOf(value, &text)) {
    ALOGE("ZevPlix_hidl set refused: name or value not terminated");
    return 1;
  }
  if (property_set(key, text) != 0) {
    ALOGE("ZevPlix_hidl set %s %s failed", key, text);
    return 1;
  }
  ALOGI("ZevPlix_hidl set %s %s success", key, text);
  return 0;
}

Return<uint8_t> ZevPlix::init_log(uint8_t level) {
  uint32_t status = 1;
  PX_CMN_DRV_DEBUG_LEVEL_set(0, 1, &status);
  if (status != 0) {
    ALOGD("set debug level failed");
    return 0;
  }
  PX_PAL_DBG_print(1, "set debug level to 1 success!");
  return level;
}

Return<void> ZevPlix::PxOxelHandlerMain(const hidl_vec<uint8_t>& request, PxOxelHandlerMain_cb _hidl_cb) {
  return handleRequest(kOxel, request, _hidl_cb);
}

Return<void> ZevPlix::PxVerifyContentHandlerMain(const hidl_vec<uint8_t>& request,
                                                 PxVerifyContentHandlerMain_cb _hidl_cb) {
  return handleRequest(kVerify, request, _hidl_cb);
}

}  // namespace implementation
}  // namespace V1_0
}  // namespace plix
}  // namespace hardware
}  // namespace zevorana
