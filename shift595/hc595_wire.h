/* SPDX-License-Identifier: GPL-2.0 */
/*
 * The 74HC595 chain: serial data on pad 130, shift clock on pad 144, latch
 * on pad 143. Bits 0-47 of the image are the chain's outputs, bit 8 the LCD
 * panel enable line; bits 48-63 are kept but never reach the wire.
 */
#ifndef PANEL_SHIFT595_HC595_WIRE_H
#define PANEL_SHIFT595_HC595_WIRE_H

#include <linux/atomic.h>
#include <linux/types.h>

#define HC595_DATA_PAD		130
#define HC595_CLOCK_PAD		144
#define HC595_LATCH_PAD		143
#define HC595_OUTPUT_COUNT	48
#define HC595_IMAGE_BYTES	8

/*
 * Shared by the node, the refresh thread, the blink and the panel sequence
 * without a lock: an atomic64_t makes every load and store one indivisible
 * 64-bit access, which a plain u64 is not on 32-bit ARM.
 */
extern atomic64_t shift_register_image;

static inline u64 hc595_image_load(void)
{
	return (u64)atomic64_read(&shift_register_image);
}

static inline void hc595_image_store(u64 image)
{
	atomic64_set(&shift_register_image, (s64)image);
}

void ch_74hc595d_gpio_init(void);
void ch_74hc595d_send(u64 value);
void hc595_image_show(u64 image, unsigned int hold_ms);

#endif
