// SPDX-License-Identifier: GPL-2.0
/*
 * Rotary encoder decoding. Each run waits for the contacts to settle, reads
 * both phases together, and decodes one step when phase A differs from the
 * level last accepted: equal phases mean phase B led (4), different phases
 * mean phase A led (3). The line is requested for falling edges only, so
 * every run points the trigger at the edge opposite to what phase A reads
 * now; rising and falling edges then interrupt in turn.
 *
 * All eight lines share encoder_event and the trigger changes, so every run
 * holds encoder_mutex from start to end.
 */
#include <linux/delay.h>
#include <linux/irq.h>
#include <linux/lockdep.h>
#include <linux/mutex.h>

#include "../platform/mdrv_gpio.h"
#include "encoder.h"
#include "key_event.h"
#include "key_event_queue.h"

const u32 encoder_pad_table[ENCODER_COUNT] = {
	54, 56, 58, 60, 62, 64, 66, 68,
};

/* Phase A level each encoder last accepted; set at load, then by its runs. */
u8 encoder_last_a[ENCODER_COUNT];
/* The record under construction; only meaningful under encoder_mutex. */
static struct KeyEvent encoder_event;
/* Held over every whole run, across all eight lines. */
static DEFINE_MUTEX(encoder_mutex);

static void delay_read(u8 a_pad, u8 b_pad, u8 *a_level, u8 *b_level)
{
	udelay(ENCODER_SETTLE_US);
	*a_level = MDrv_GPIO_Pad_Read(a_pad);
	*b_level = MDrv_GPIO_Pad_Read(b_pad);
}

/* The encoder whose phase A is @pad, or -1 when @pad is no phase A pad. */
static int encoder_from_pad(u32 pad)
{
	if (pad < ENCODER_FIRST_PAD || pad > ENCODER_LAST_PAD ||
	    (pad - ENCODER_FIRST_PAD) % 2)
		return -1;
	return (pad - ENCODER_FIRST_PAD) / 2;
}

static u8 encoder_direction(u8 a, u8 b)
{
	/* A level that is neither 0 nor 1 tells no direction. */
	if (a > 1 || b > 1)
		return KEY_VALUE_NO_STEP;
	return a == b ? KEY_VALUE_PHASES_EQUAL : KEY_VALUE_PHASES_DIFFER;
}

static void encoder_follow_phase_a(int irq, u8 a)
{
	unsigned int wanted = a == 0 ? IRQ_TYPE_EDGE_RISING :
				       IRQ_TYPE_EDGE_FALLING;
	struct irq_data *data = irq_get_irq_data(irq);

	if (!data)
		return;
	if (irqd_get_trigger_type(data) != wanted)
		irq_set_irq_type(irq, wanted);
}

static void __encoder_run(int irq, int encoder)
{
	u8 a_pad = encoder_pad_table[encoder];
	u8 a, b;

	lockdep_assert_held(&encoder_mutex);
	delay_read(a_pad, a_pad + 1, &a, &b);
	encoder_event.code = KEY_CODE_ENCODER_0 + encoder;
	if (a != encoder_last_a[encoder]) {
		encoder_last_a[encoder] = a;
		encoder_event.value = encoder_direction(a, b);
	}
	encoder_follow_phase_a(irq, a);
	if (encoder_event.value != KEY_VALUE_NO_STEP)
		key_event_enqueue(&encoder_event);
}

irqreturn_t gpio_keys_isr(int irq, void *cookie)
{
	int encoder;

	mutex_lock(&encoder_mutex);
	encoder_event.value = KEY_VALUE_NO_STEP;
	encoder = encoder_from_pad(*(const u32 *)cookie);
	if (encoder >= 0)
		__encoder_run(irq, encoder);
	mutex_unlock(&encoder_mutex);
	return IRQ_HANDLED;
}
