// Trace-section interface of the device, provided on this machine by
// platform/android (libandroid.so).
#pragma once
#include <stdbool.h>

#ifdef __cplusplus
extern "C" {
#endif

void ATrace_beginSection(const char* sectionName);
void ATrace_endSection(void);
bool ATrace_isEnabled(void);

#ifdef __cplusplus
}
#endif
