/* SPDX-License-Identifier: GPL-2.0 */
/*
 * The eight rotary encoders: phase A on pad 54 + 2n, phase B on the next
 * pad, records coded 'C' + n. One threaded interrupt per encoder, on its
 * phase A pad, all running gpio_keys_isr.
 */
#ifndef PANEL_KEYPAD_ENCODER_H
#define PANEL_KEYPAD_ENCODER_H

#include <linux/irqreturn.h>
#include <linux/types.h>

#define ENCODER_COUNT		8
#define ENCODER_FIRST_PAD	54	/* phase A of encoder 0 */
#define ENCODER_LAST_PAD	69	/* phase B of encoder 7 */
#define ENCODER_SETTLE_US	260

extern const u32 encoder_pad_table[ENCODER_COUNT];
extern u8 encoder_last_a[ENCODER_COUNT];

/* The cookie of encoder @encoder's interrupt: its entry of the pad table. */
static inline void *encoder_cookie(int encoder)
{
	return (void *)&encoder_pad_table[encoder];
}

irqreturn_t gpio_keys_isr(int irq, void *cookie);

#endif
