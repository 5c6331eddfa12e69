/* SPDX-License-Identifier: GPL-2.0 */
/* The keypad node "tormel_keypad": one open per load, polled reads. */
#ifndef PANEL_KEYPAD_KEYPAD_NODE_H
#define PANEL_KEYPAD_KEYPAD_NODE_H

#include <linux/fs.h>
#include <linux/types.h>

#define KEYPAD_BUTTON_COUNT	3
#define KEYPAD_CMD_COLOR	0
#define KEYPAD_CMD_BRIGHTNESS	1

extern const struct file_operations keypad_fops;
extern u8 *command_buffer;

#endif
