/* SPDX-License-Identifier: GPL-2.0 */
/* The keypad node "tormel_keypad": one open per load, polled reads. */
#ifndef PANEL_KEYPAD_KEYPAD_NODE_H
#define PANEL_KEYPAD_KEYPAD_NODE_H

/* The push-buttons, in the order a read polls them. */
#define KEYPAD_BUTTON_COUNT	3
#define KEYPAD_BUTTON_K_PAD	147	/* never set up by the module */
#define KEYPAD_BUTTON_A_PAD	70
#define KEYPAD_BUTTON_B_PAD	71

#define KEYPAD_CMD_COLOR	0
#define KEYPAD_CMD_BRIGHTNESS	1

extern const struct file_operations keypad_fops;

/* The command buffer: load allocates and publishes it, unload frees it. */
void keypad_command_buffer_init(void);
void keypad_command_buffer_exit(void);

#endif
