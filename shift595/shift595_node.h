/* SPDX-License-Identifier: GPL-2.0 */
/* The shift-register node "tch74hc595": the image as 8 bytes, LSB first. */
#ifndef PANEL_SHIFT595_SHIFT595_NODE_H
#define PANEL_SHIFT595_SHIFT595_NODE_H

#include <linux/types.h>

extern const struct file_operations hc595_fops;
extern u8 *command_buffer;

#endif
