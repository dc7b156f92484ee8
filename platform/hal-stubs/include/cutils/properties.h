// System properties of the device, kept on this machine in a file-backed
// store shared by every process that uses the same directory
// ($HAL_PROPERTY_DIR, else /tmp/hal-properties-<uid>).
#pragma once

#ifdef __cplusplus
extern "C" {
#endif

// Longest name is PROPERTY_KEY_MAX - 1 characters, longest value
// PROPERTY_VALUE_MAX - 1 characters.
#define PROPERTY_KEY_MAX 32
#define PROPERTY_VALUE_MAX 92

// Copies the value (or default_value, or "" when that is null) into value,
// which must hold PROPERTY_VALUE_MAX bytes; answers its length.
int property_get(const char* key, char* value, const char* default_value);
// 0 on success; -1 when the name or value is not acceptable, the property is
// a read-only ("ro.") one that is already set, or the store cannot be written.
int property_set(const char* key, const char* value);

#ifdef __cplusplus
}
#endif
