// The limits of a live device as its driver reports them, asked once per
// device for the life of the process.
#pragma once
#include "cl/Layer.h"

#include <CL/cl.h>

#include "DeviceLimits.h"

namespace VQ {

// A limit the driver does not report (its query fails or answers 0) holds
// nothing back.
CDeviceLimits DeviceLimitsOf(cl_device_id device);

}  // namespace VQ
