// The eight pad operations, callable from the bench's C++ side (the
// platform header is plain C without linkage markers).
#pragma once

extern "C" {
#include "platform/mdrv_gpio.h"
}
