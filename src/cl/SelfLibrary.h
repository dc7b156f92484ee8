// Recognising this library among the libraries the dynamic loader opens, so
// that a driver search never takes the library itself (or a driver's
// dependency on it) for the driver, whatever the folder layout.
#pragma once

namespace VQ {

// True when handle, from dlopen, is this library itself.
bool IsThisLibrary(void* handle);
// The address unless it lies inside this library; then null.
void* OutsideThisLibrary(void* address);

}  // namespace VQ
