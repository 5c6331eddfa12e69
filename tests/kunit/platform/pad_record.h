/* SPDX-License-Identifier: GPL-2.0 */
/*
 * The pad calls of a unit under test, recorded on their way to the pad
 * driver. A suite includes this header before the unit's .c, so that the
 * unit's calls of the eight pad operations come here: each is recorded,
 * with whether interrupts were masked, and then made on the driver, so the
 * pads behave as they do for the module itself. A read returns the level a
 * case presented on that pad, or else the driver's level.
 *
 * One module includes it once: the record is that module's own.
 */
#ifndef PANEL_TESTS_KUNIT_PAD_RECORD_H
#define PANEL_TESTS_KUNIT_PAD_RECORD_H

#include <linux/irqflags.h>
#include <linux/kernel.h>
#include <linux/spinlock.h>
#include <linux/types.h>

#include "../../../platform/mdrv_gpio.h"

enum pad_op {
	PAD_OP_INIT,
	PAD_OP_SET,
	PAD_OP_OEN,
	PAD_OP_ODN,
	PAD_OP_READ,
	PAD_OP_HIGH,
	PAD_OP_LOW,
	PAD_OP_TO_IRQ,
};

struct pad_call {
	u8 op;		/* enum pad_op */
	u8 pad;
	bool irqs_off;
	int value;	/* what a read or To_Irq returned, else 0 */
};

/* A key LED frame of eight chips is 4756 calls. */
#define PAD_RECORD_CAPACITY	8192
#define PAD_COUNT		256
#define PAD_NOT_PRESENTED	(-1)

static struct pad_call pad_record[PAD_RECORD_CAPACITY];
/* Calls made since the record was cleared, also those past its capacity. */
static unsigned int pad_record_calls;
static int pad_presented[PAD_COUNT];
/* Pad calls may come with interrupts masked. */
static DEFINE_RAW_SPINLOCK(pad_record_lock);

static inline void pad_record_clear(void)
{
	unsigned long flags;

	raw_spin_lock_irqsave(&pad_record_lock, flags);
	pad_record_calls = 0;
	raw_spin_unlock_irqrestore(&pad_record_lock, flags);
}

/* Clears the record and takes back every presented level. */
static inline void pad_record_reset(void)
{
	int pad;

	pad_record_clear();
	for (pad = 0; pad < PAD_COUNT; pad++)
		WRITE_ONCE(pad_presented[pad], PAD_NOT_PRESENTED);
}

/* Makes reads of @pad return @level, whatever the driver holds. */
static inline void pad_present(u8 pad, u8 level)
{
	WRITE_ONCE(pad_presented[pad], level);
}

/* The calls recorded, at most the capacity. */
static inline unsigned int pad_record_count(void)
{
	return min_t(unsigned int, READ_ONCE(pad_record_calls),
		     PAD_RECORD_CAPACITY);
}

static inline void pad_record_add(enum pad_op op, u8 pad, int value)
{
	bool irqs_off = irqs_disabled();
	unsigned long flags;

	raw_spin_lock_irqsave(&pad_record_lock, flags);
	if (pad_record_calls < PAD_RECORD_CAPACITY) {
		pad_record[pad_record_calls].op = op;
		pad_record[pad_record_calls].pad = pad;
		pad_record[pad_record_calls].irqs_off = irqs_off;
		pad_record[pad_record_calls].value = value;
	}
	pad_record_calls++;
	raw_spin_unlock_irqrestore(&pad_record_lock, flags);
}

static inline void pad_record_init(void)
{
	pad_record_add(PAD_OP_INIT, 0, 0);
	MDrv_GPIO_Init();
}

static inline void pad_record_set(u8 pad)
{
	pad_record_add(PAD_OP_SET, pad, 0);
	MDrv_GPIO_Pad_Set(pad);
}

static inline void pad_record_oen(u8 pad)
{
	pad_record_add(PAD_OP_OEN, pad, 0);
	MDrv_GPIO_Pad_Oen(pad);
}

static inline void pad_record_odn(u8 pad)
{
	pad_record_add(PAD_OP_ODN, pad, 0);
	MDrv_GPIO_Pad_Odn(pad);
}

static inline u8 pad_record_read(u8 pad)
{
	int presented = READ_ONCE(pad_presented[pad]);
	u8 level = MDrv_GPIO_Pad_Read(pad);

	if (presented != PAD_NOT_PRESENTED)
		level = presented;
	pad_record_add(PAD_OP_READ, pad, level);
	return level;
}

static inline void pad_record_high(u8 pad)
{
	pad_record_add(PAD_OP_HIGH, pad, 0);
	MDrv_GPIO_Pull_High(pad);
}

static inline void pad_record_low(u8 pad)
{
	pad_record_add(PAD_OP_LOW, pad, 0);
	MDrv_GPIO_Pull_Low(pad);
}

static inline int pad_record_to_irq(u8 pad)
{
	int irq = MDrv_GPIO_To_Irq(pad);

	pad_record_add(PAD_OP_TO_IRQ, pad, irq);
	return irq;
}

/* From here on, the unit's pad calls (and the suite's) are recorded. */
#define MDrv_GPIO_Init		pad_record_init
#define MDrv_GPIO_Pad_Set	pad_record_set
#define MDrv_GPIO_Pad_Oen	pad_record_oen
#define MDrv_GPIO_Pad_Odn	pad_record_odn
#define MDrv_GPIO_Pad_Read	pad_record_read
#define MDrv_GPIO_Pull_High	pad_record_high
#define MDrv_GPIO_Pull_Low	pad_record_low
#define MDrv_GPIO_To_Irq	pad_record_to_irq

/*
 * The levels a receiver sees on @data_pad at each edge of @clock_pad that
 * it samples on (@rising or falling), in order, as bits; the clock and the
 * data line start at rest (low). Returns how many edges it saw, which may
 * be more than @max.
 */
static inline unsigned int pad_record_bits(u8 clock_pad, u8 data_pad,
					   bool rising, u8 *bits,
					   unsigned int max)
{
	unsigned int count = pad_record_count();
	bool clock = false, data = false;
	unsigned int i, edges = 0;

	for (i = 0; i < count; i++) {
		const struct pad_call *c = &pad_record[i];
		bool high = c->op == PAD_OP_HIGH;

		if (c->op != PAD_OP_HIGH && c->op != PAD_OP_LOW)
			continue;
		if (c->pad == data_pad) {
			data = high;
		} else if (c->pad == clock_pad) {
			if (high != clock && high == rising) {
				if (edges < max)
					bits[edges] = data;
				edges++;
			}
			clock = high;
		}
	}
	return edges;
}

/* How many calls of any kind were made on @pad. */
static inline unsigned int pad_record_calls_on(u8 pad)
{
	unsigned int count = pad_record_count();
	unsigned int i, n = 0;

	for (i = 0; i < count; i++)
		n += pad_record[i].pad == pad;
	return n;
}

#endif
