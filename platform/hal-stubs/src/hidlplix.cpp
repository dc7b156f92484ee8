// Test double of the test-command helper library: records what it receives.
#include <hidlplix.h>

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>

// With eight-byte pointers the fields add up without padding: 8 + 4 + 4 + 8 + 4 + 188 = 216.
static_assert(sizeof(PX_ENGINE_REQ) == 216, "request object layout");
// The conversions below copy the whole struct, so it must be as long as the array form: 4 + 4 + 8
// + 1540 = 1556.
static_assert(sizeof(PX_ENGINE_RSP) == PX_RSP_ARRAY_SIZE, "response layout");

namespace {

// Handlers answer the request value plus this, so tests see which one ran.
constexpr uint32_t kOxelCodeBase = 0x1000;
// A request value of 5 is answered with 0x2005 here and with 0x1005 by the other handler.
constexpr uint32_t kVerifyCodeBase = 0x2000;
// The array form is larger than what is sent back; the rest stays 0xEE.
constexpr size_t kArraySize = 2048;

std::string recordDir() {
  const char* env = std::getenv("HIDLPLIX_RECORD_DIR");
  return env ? env : "";
}

bool controlled(const char* word) {
  std::string dir = recordDir();
  if (dir.empty()) return false;
  // Read afresh on each call, so a test can change the words between calls; a missing file means
  // no word is set.
  std::ifstream in(dir + "/control");
  std::string w;
  while (in >> w) {
    if (w == word) return true;
  }
  return false;
}

void record(const std::string& line) {
  std::string dir = recordDir();
  if (dir.empty()) return;
  // Opened for appending and closed again for each line, so a line is written out before the
  // recorded call goes on.
  std::ofstream out(dir + "/calls.log", std::ios::app);
  out << line << "\n";
}

std::string hex(const void* data, size_t size) {
  static const char kDigits[] = "0123456789abcdef";
  const uint8_t* p = static_cast<const uint8_t*>(data);
  std::string s;
  for (size_t i = 0; i < size; ++i) {
    s += kDigits[p[i] >> 4];
    s += kDigits[p[i] & 15];
  }
  return s;
}

std::string pointer(const void* p) {
  char buf[32];
  std::snprintf(buf, sizeof(buf), "%p", p);
  return p ? buf : "null";
}

// Logs the request and the first 16 response bytes before setting the code, so the log shows what
// the caller passed in. A non-null req->data must have PX_REQ_DATA_MAX readable bytes, whatever
// data_length says.
int handle(const char* name, uint32_t codeBase, PX_ENGINE_REQ* req, PX_ENGINE_RSP* rsp, uint32_t mode) {
  std::ostringstream line;
  line << name << " mode=" << mode << " req=" << hex(req, sizeof(*req))
       << " data=" << (req->data ? hex(req->data, PX_REQ_DATA_MAX) : "null") << " ptr=" << pointer(req->data)
       << " rsp=" << (rsp ? hex(rsp, 16) : "null");
  record(line.str());
  if (rsp) rsp->code = req->value + codeBase;
  return 0;
}

}  // namespace

extern "C" {

int PX_CMN_DRV_DEBUG_LEVEL_set(uint32_t module, uint32_t level, uint32_t* status) {
  record("debug_level_set " + std::to_string(module) + " " + std::to_string(level));
  *status = controlled("debug_fail") ? 5 : 0;
  return 0;
}

int PX_PAL_DBG_print(uint32_t level, const char* format, ...) {
  char buf[512];
  va_list ap;
  va_start(ap, format);
  // Longer messages are cut to 511 characters.
  std::vsnprintf(buf, sizeof(buf), format, ap);
  va_end(ap);
  record("print " + std::to_string(level) + " " + buf);
  return 0;
}

void PX_DBG_data_dump(const uint8_t* data, uint32_t length) {
  // Limits the dumped bytes but not the logged length: 2000 is recorded as len=2000 with 1088
  // bytes of hex.
  size_t shown = length <= PX_REQ_DATA_MAX ? length : PX_REQ_DATA_MAX;
  record("data_dump ptr=" + pointer(data) + " len=" + std::to_string(length) + " " + hex(data, shown));
}

PX_ENGINE_RSP* PX_ENGINE_UTIL_rsp_init(void) {
  record("rsp_init");
  if (controlled("rsp_init_null")) return nullptr;
  // Starts zeroed; the caller hands it back through PX_ENGINE_UTIL_rsp_free, which matches this
  // calloc.
  return static_cast<PX_ENGINE_RSP*>(std::calloc(1, sizeof(PX_ENGINE_RSP)));
}

void PX_ENGINE_UTIL_rsp_data_array_to_ptr(PX_ENGINE_RSP* rsp, const uint8_t* array) {
  record("array_to_ptr " + hex(array, PX_RSP_ARRAY_SIZE));
  std::memcpy(rsp, array, sizeof(*rsp));
}

int PX_OXEL_vendor_handler(PX_ENGINE_REQ* req, PX_ENGINE_RSP* rsp, uint32_t mode) {
  return handle("oxel_handler", kOxelCodeBase, req, rsp, mode);
}

int PX_VERIFY_CONTENT_handler_vendor(PX_ENGINE_REQ* req, PX_ENGINE_RSP* rsp, uint32_t mode) {
  return handle("verify_handler", kVerifyCodeBase, req, rsp, mode);
}

uint8_t* PX_ENGINE_UTIL_rsp_builder_array_init(void) {
  static uint8_t s_array[kArraySize];
  record("builder_array_init");
  if (controlled("array_null")) return nullptr;
  // Each successful call refills the same static buffer, so pointers from earlier calls see their
  // contents replaced.
  std::memset(s_array, 0xEE, sizeof(s_array));
  return s_array;
}

void PX_ENGINE_UTIL_rsp_data_ptr_to_array(uint8_t* array, const PX_ENGINE_RSP* rsp) {
  record(std::string("ptr_to_array rsp=") + (rsp ? "set" : "null"));
  // Bytes 1556 to 2047 of the library's array keep their 0xEE, and a null rsp leaves the array
  // unchanged.
  if (rsp) std::memcpy(array, rsp, sizeof(*rsp));
}

void PX_ENGINE_UTIL_rsp_free(PX_ENGINE_RSP* rsp) {
  record("rsp_free");
  std::free(rsp);
}

}  // extern "C"
