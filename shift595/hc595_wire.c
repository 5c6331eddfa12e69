// SPDX-License-Identifier: GPL-2.0
/*
 * One frame onto the 74HC595 chain: latch low, 48 bits from bit 47 down to
 * bit 0, each set on the data pad while the clock is low and shifted in by
 * a rising clock edge, then latch high so all outputs change together.
 * The bit sequence runs with interrupts masked on this CPU, so no clock
 * phase is stretched; a caller that already masked them keeps them masked.
 */
#include <linux/bitops.h>
#include <linux/delay.h>
#include <linux/irqflags.h>

#include "../platform/mdrv_gpio.h"
#include "hc595_wire.h"

#define HC595_CLOCK_PHASE_US	100
#define HC595_FRAME_GAP_US	1000

atomic64_t shift_register_image = ATOMIC64_INIT(0);

void ch_74hc595d_gpio_init(void)
{
	MDrv_GPIO_Init();
	MDrv_GPIO_Pad_Oen(HC595_DATA_PAD);
	MDrv_GPIO_Pad_Oen(HC595_CLOCK_PAD);
	MDrv_GPIO_Pad_Oen(HC595_LATCH_PAD);
}

void ch_74hc595d_send(u64 value)
{
	unsigned long flags;
	int bit;

	local_irq_save(flags);
	MDrv_GPIO_Pull_Low(HC595_LATCH_PAD);
	for (bit = HC595_OUTPUT_COUNT - 1; bit >= 0; bit--) {
		if (value & BIT_ULL(bit))
			MDrv_GPIO_Pull_High(HC595_DATA_PAD);
		else
			MDrv_GPIO_Pull_Low(HC595_DATA_PAD);
		MDrv_GPIO_Pull_High(HC595_CLOCK_PAD);
		udelay(HC595_CLOCK_PHASE_US);
		MDrv_GPIO_Pull_Low(HC595_CLOCK_PAD);
		udelay(HC595_CLOCK_PHASE_US);
	}
	MDrv_GPIO_Pull_High(HC595_LATCH_PAD);
	local_irq_restore(flags);

	udelay(HC595_FRAME_GAP_US);
}

/* Stores @image, sends it, and holds it for @hold_ms before returning. */
void hc595_image_show(u64 image, unsigned int hold_ms)
{
	hc595_image_store(image);
	ch_74hc595d_send(image);
	msleep(hold_ms);
}
