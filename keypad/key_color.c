// SPDX-License-Identifier: GPL-2.0
/*
 * Key colours and the stored brightness. The colour command only logs: no
 * key LED state exists to change. Colours are 0xRRGGBB; entry 10 repeats
 * entry 6, and the table has 11 entries because the command reduces its
 * colour byte modulo 11.
 */
#include <linux/printk.h>

#include "key_color.h"

const u32 key_color_table[KEY_COLOR_COUNT] = {
	0x000000,	/* off */
	0xff0000,	/* red */
	0xff7d00,	/* orange */
	0xffff00,	/* yellow */
	0x00ff00,	/* green */
	0x0000ff,	/* blue */
	0x00ffff,	/* cyan */
	0xff00ff,	/* magenta */
	0xffb5c5,	/* pink */
	0x90ffff,	/* light cyan */
	0x00ffff,	/* cyan again */
};

/* Brightness percentage last stored; a single byte, loaded and stored whole. */
u8 key_pwm = 100;

void key_set_color(u8 key, u32 color)
{
	printk(KERN_DEFAULT "key val=[%d] > KEY_NULL2 val=[%d]\r\n", key, 0);
}
