/* SPDX-License-Identifier: GPL-2.0 */
/* What the node's two write commands reach on the key LED side. */
#ifndef PANEL_KEYPAD_KEY_COLOR_H
#define PANEL_KEYPAD_KEY_COLOR_H

#include <linux/types.h>

#define KEY_COLOR_COUNT 11

extern const u32 key_color_table[KEY_COLOR_COUNT];
extern u8 key_pwm;

void key_set_color(u8 key, u32 color);

#endif
