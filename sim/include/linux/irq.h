/* SPDX-License-Identifier: GPL-2.0 */
/*
 * Host bench stand-in: interrupt data and trigger types, copying the kernel
 * contract: the trigger type lives in the low four bits of the line's state
 * word, which irqd_get_trigger_type reads. Customised for tests: the lookup
 * can be made to return no data for a line.
 */
#ifndef _LINUX_IRQ_H
#define _LINUX_IRQ_H

#include <linux/interrupt.h>
#include <linux/types.h>

enum {
	IRQ_TYPE_NONE		= 0x00000000,
	IRQ_TYPE_EDGE_RISING	= 0x00000001,
	IRQ_TYPE_EDGE_FALLING	= 0x00000002,
	IRQ_TYPE_EDGE_BOTH	= (IRQ_TYPE_EDGE_FALLING | IRQ_TYPE_EDGE_RISING),
	IRQ_TYPE_LEVEL_HIGH	= 0x00000004,
	IRQ_TYPE_LEVEL_LOW	= 0x00000008,
	IRQ_TYPE_LEVEL_MASK	= (IRQ_TYPE_LEVEL_LOW | IRQ_TYPE_LEVEL_HIGH),
	IRQ_TYPE_SENSE_MASK	= 0x0000000f,
	IRQ_TYPE_DEFAULT	= IRQ_TYPE_SENSE_MASK,
};

#define IRQD_TRIGGER_MASK	0xf

struct irq_common_data {
	unsigned int state_use_accessors;
};

struct irq_data {
	u32 mask;
	unsigned int irq;
	unsigned long hwirq;
	struct irq_common_data *common;
};

#define __irqd_to_state(d)	((d)->common->state_use_accessors)

static inline u32 irqd_get_trigger_type(struct irq_data *d)
{
	return __irqd_to_state(d) & IRQD_TRIGGER_MASK;
}

#ifdef __cplusplus
extern "C" {
#endif

struct irq_data *irq_get_irq_data(unsigned int irq);
int irq_set_irq_type(unsigned int irq, unsigned int type);

#ifdef __cplusplus
}
#endif

#endif
