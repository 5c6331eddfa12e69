/* SPDX-License-Identifier: GPL-2.0 */
/* The shift-register node "tch74hc595": the image as 8 bytes, LSB first. */
#ifndef PANEL_SHIFT595_SHIFT595_NODE_H
#define PANEL_SHIFT595_SHIFT595_NODE_H

extern const struct file_operations hc595_fops;

/* The command buffer: load allocates and publishes it, unload frees it. */
void hc595_command_buffer_init(void);
void hc595_command_buffer_exit(void);

#endif
