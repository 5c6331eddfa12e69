// SPDX-License-Identifier: GPL-2.0
/*
 * Key LED chain link. A frame is a start condition (clock then data high),
 * three header words built from the chip count, the frame's words from the
 * last to the first, a 1 ms pause and both lines back low. Nothing is read
 * back and nothing is locked: callers send one frame at a time.
 */
#include <linux/compiler.h>
#include <linux/delay.h>

#include "../platform/mdrv_gpio.h"
#include "mbi6023_link.h"

#define MBI6023_HEADER_CODE	0xfc00	/* six one bits above the count */
#define MBI6023_DELAY_COUNT	51

/* 0 until the chain is started; a frame then carries no data words. */
u16 mbi6023_chip_count;

/*
 * The only pacing between clock edges: 51 decrements and 50 no-operations,
 * tied to no timer. The empty asm hides the start value, or the compiler
 * folds the first decrement into it and the loop runs one pass short; the
 * volatile nop keeps the loop from being dropped. Kept out of line so that
 * every spin is the same code, which scripts/check-bit-delay.sh counts in
 * the compiled object.
 */
static noinline void mbi6023_bit_delay(void)
{
	u16 count = MBI6023_DELAY_COUNT;

	__asm__ __volatile__("" : "+r" (count));
	while (--count)
		__asm__ __volatile__("nop");
}

static u32 parity16(u32 value)
{
	value &= 0xffff;
	value ^= value >> 8;
	value ^= value >> 4;
	value ^= value >> 2;
	value ^= value >> 1;
	return value & 1;
}

static void mbi6023_send_word(u16 word)
{
	int bit;

	for (bit = 15; bit >= 0; bit--) {
		MDrv_GPIO_Pull_High(MBI6023_CLOCK_PAD);
		if (word & (1u << bit))
			MDrv_GPIO_Pull_High(MBI6023_DATA_PAD);
		else
			MDrv_GPIO_Pull_Low(MBI6023_DATA_PAD);
		mbi6023_bit_delay();
		MDrv_GPIO_Pull_Low(MBI6023_CLOCK_PAD);
		mbi6023_bit_delay();
	}
}

void mbi6023_senddata(const u16 *frame)
{
	/* Chip count minus one, modulo 65536: 0xffff before the chain starts. */
	u16 last_chip = mbi6023_chip_count - 1;
	u16 parity = parity16(last_chip);
	int word;

	MDrv_GPIO_Pull_High(MBI6023_CLOCK_PAD);
	MDrv_GPIO_Pull_High(MBI6023_DATA_PAD);

	mbi6023_send_word(MBI6023_HEADER_CODE);
	mbi6023_send_word(MBI6023_HEADER_CODE | last_chip);
	/* The count goes in unmasked: before start-up this word is 0xffff. */
	mbi6023_send_word(parity << 15 | parity << 12 | last_chip);

	for (word = mbi6023_chip_count * MBI6023_WORDS_PER_CHIP - 1; word >= 0;
	     word--)
		mbi6023_send_word(frame[word]);

	/* The clock rests low here; data holds the last bit sent. */
	msleep(1);
	MDrv_GPIO_Pull_Low(MBI6023_CLOCK_PAD);
	MDrv_GPIO_Pull_Low(MBI6023_DATA_PAD);
}
