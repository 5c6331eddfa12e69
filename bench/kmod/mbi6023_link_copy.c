// SPDX-License-Identifier: GPL-2.0
#include "../../keypad/mbi6023_link.c"
