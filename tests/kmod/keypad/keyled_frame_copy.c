// SPDX-License-Identifier: GPL-2.0
#include "../../../keypad/key_led.c"
