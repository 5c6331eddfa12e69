/* SPDX-License-Identifier: GPL-2.0 */
/*
 * Bit-banged link to the chain of key LED driver chips: clock on pad 139,
 * data on pad 140, 16-bit words most significant bit first, each bit driven
 * just after its rising clock edge and sampled at the falling one.
 */
#ifndef PANEL_KEYPAD_MBI6023_LINK_H
#define PANEL_KEYPAD_MBI6023_LINK_H

#include <linux/types.h>

#define MBI6023_CLOCK_PAD	139
#define MBI6023_DATA_PAD	140
#define MBI6023_WORDS_PER_CHIP	12

extern u16 mbi6023_chip_count;

void mbi6023_senddata(const u16 *frame);

#endif
