// Symbol visibility: the library is built with hidden visibility by default;
// only what is marked here is part of its interface.
#pragma once

#define VQ_EXPORT __attribute__((visibility("default")))
#define VQ_API extern "C" VQ_EXPORT
#define VQ_HIDDEN __attribute__((visibility("hidden")))
