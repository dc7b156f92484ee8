// Status codes answered by the flat functions and by every command's run:
// the ones the public header gives clients.
#pragma once
#include <tarv/tarv_status.h>
