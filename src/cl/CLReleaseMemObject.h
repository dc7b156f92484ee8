// One of the retain and release commands, all generated from one list.
#pragma once
#include "cl/CLRefCount.h"
