// What the driver-compatibility check needs to know about the current
// system: its devices with their OpenCL version texts, and the driver
// version number inside such a text.
#pragma once
#include <map>
#include <string>
#include "cl/Layer.h"

namespace VQ {

class CLUtils {
 public:
  CLUtils() = default;
  virtual ~CLUtils();

  // Adds device name -> version text for each device of the first platform.
  // 0 when out then holds one entry per device; 24 when the platform or its
  // devices cannot be listed; 25 otherwise (a device skipped, two devices of
  // one name, or entries out held already).
  int GetOpenCLDeviceInfo(std::map<std::string, std::string>& out);
  // The text between the second '.' and the first '-' after it; empty when
  // one of them is missing.
  std::string GetOpenCLDriverVersionNumber(std::string version);
};

}  // namespace VQ
