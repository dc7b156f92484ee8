// The test-command helper library's interface (libhidlplix). On this machine
// a test double: it records every call it receives, as text lines, in
// $HIDLPLIX_RECORD_DIR/calls.log, and reads $HIDLPLIX_RECORD_DIR/control
// (words "rsp_init_null", "array_null", "debug_fail") to misbehave on demand.
#pragma once
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

#define PX_REQ_DATA_MAX 1088
// Size of the array form of a response as it is sent back to a client.
#define PX_RSP_ARRAY_SIZE 1556

// A request as the handlers take it.
typedef struct PX_ENGINE_REQ {
  uint8_t header[8];
  uint32_t data_length;
  uint32_t value;
  uint8_t* data;  // PX_REQ_DATA_MAX bytes, or null
  uint32_t trailer;
  uint8_t reserved[188];
} PX_ENGINE_REQ;

// A response; the array form has the same layout, response code first.
typedef struct PX_ENGINE_RSP {
  uint32_t code;
  uint32_t flags;
  uint8_t verify_result[8];
  uint8_t body[PX_RSP_ARRAY_SIZE - 16];
} PX_ENGINE_RSP;

int PX_CMN_DRV_DEBUG_LEVEL_set(uint32_t module, uint32_t level, uint32_t* status);
int PX_PAL_DBG_print(uint32_t level, const char* format, ...) __attribute__((format(printf, 2, 3)));
void PX_DBG_data_dump(const uint8_t* data, uint32_t length);
PX_ENGINE_RSP* PX_ENGINE_UTIL_rsp_init(void);
void PX_ENGINE_UTIL_rsp_data_array_to_ptr(PX_ENGINE_RSP* rsp, const uint8_t* array);
int PX_OXEL_vendor_handler(PX_ENGINE_REQ* req, PX_ENGINE_RSP* rsp, uint32_t mode);
int PX_VERIFY_CONTENT_handler_vendor(PX_ENGINE_REQ* req, PX_ENGINE_RSP* rsp, uint32_t mode);
// The library's array form (at least PX_RSP_ARRAY_SIZE bytes, owned by the
// library), or null.
uint8_t* PX_ENGINE_UTIL_rsp_builder_array_init(void);
void PX_ENGINE_UTIL_rsp_data_ptr_to_array(uint8_t* array, const PX_ENGINE_RSP* rsp);
void PX_ENGINE_UTIL_rsp_free(PX_ENGINE_RSP* rsp);

#ifdef __cplusplus
}
#endif
