// SPDX-License-Identifier: GPL-2.0
/*
 * The eight pad operations the product modules import, over the modelled
 * pads. Every call is recorded. None of them sleeps except To_Irq, which
 * creates the line's mapping on first use and is only called at load.
 */
#include <linux/export.h>
#include <linux/irqflags.h>
#include <linux/smp.h>

#include "../../platform/mdrv_gpio.h"
#include "padsim.h"

DEFINE_RAW_SPINLOCK(padsim_lock);
struct padsim_pad padsim_pads[PADSIM_NR_PADS];
/* Mapping, claims and reset; To_Irq takes it to map a line. */
DEFINE_MUTEX(padsim_cfg_mutex);

/* Sets one byte of a pad's state and records the call. */
static void padsim_config(enum padsim_op op, u8 pad)
{
	bool irqs_off = irqs_disabled();
	struct padsim_pad *p = &padsim_pads[pad];
	unsigned long flags;

	raw_spin_lock_irqsave(&padsim_lock, flags);
	switch (op) {
	case PADSIM_OP_SET:
		p->gpio = true;
		break;
	case PADSIM_OP_OEN:
		p->dir = PADSIM_DIR_OUT;
		break;
	case PADSIM_OP_ODN:
		p->dir = PADSIM_DIR_IN;
		break;
	default:
		break;
	}
	__padsim_record(irqs_off, op, pad, 0);
	raw_spin_unlock_irqrestore(&padsim_lock, flags);
}

/* Drives an output; the edge fires like any other, without waiting. */
static void padsim_drive(enum padsim_op op, u8 pad, u8 level)
{
	bool irqs_off = irqs_disabled();
	unsigned long flags;
	u32 ticket;
	bool fired;

	raw_spin_lock_irqsave(&padsim_lock, flags);
	fired = __padsim_set_level(&padsim_pads[pad], level, &ticket);
	__padsim_record(irqs_off, op, pad, 0);
	raw_spin_unlock_irqrestore(&padsim_lock, flags);
	if (fired)
		padsim_kick();
}

/* Records a call that changes no pad state. */
static void padsim_note(bool irqs_off, enum padsim_op op, u8 pad, int value)
{
	unsigned long flags;

	raw_spin_lock_irqsave(&padsim_lock, flags);
	__padsim_record(irqs_off, op, pad, value);
	raw_spin_unlock_irqrestore(&padsim_lock, flags);
}

void MDrv_GPIO_Init(void)
{
	/* Nothing to bring up: the model is ready from load on. */
	padsim_note(irqs_disabled(), PADSIM_OP_INIT, 0, 0);
}
EXPORT_SYMBOL(MDrv_GPIO_Init);

void MDrv_GPIO_Pad_Set(u8 pad)
{
	padsim_config(PADSIM_OP_SET, pad);
}
EXPORT_SYMBOL(MDrv_GPIO_Pad_Set);

void MDrv_GPIO_Pad_Oen(u8 pad)
{
	padsim_config(PADSIM_OP_OEN, pad);
}
EXPORT_SYMBOL(MDrv_GPIO_Pad_Oen);

void MDrv_GPIO_Pad_Odn(u8 pad)
{
	padsim_config(PADSIM_OP_ODN, pad);
}
EXPORT_SYMBOL(MDrv_GPIO_Pad_Odn);

u8 MDrv_GPIO_Pad_Read(u8 pad)
{
	bool irqs_off = irqs_disabled();
	unsigned long flags;
	u8 level;

	raw_spin_lock_irqsave(&padsim_lock, flags);
	level = padsim_pads[pad].level;
	__padsim_record(irqs_off, PADSIM_OP_READ, pad, level);
	raw_spin_unlock_irqrestore(&padsim_lock, flags);
	return level;
}
EXPORT_SYMBOL(MDrv_GPIO_Pad_Read);

void MDrv_GPIO_Pull_High(u8 pad)
{
	padsim_drive(PADSIM_OP_HIGH, pad, 1);
}
EXPORT_SYMBOL(MDrv_GPIO_Pull_High);

void MDrv_GPIO_Pull_Low(u8 pad)
{
	padsim_drive(PADSIM_OP_LOW, pad, 0);
}
EXPORT_SYMBOL(MDrv_GPIO_Pull_Low);

int MDrv_GPIO_To_Irq(u8 pad)
{
	bool irqs_off = irqs_disabled();
	int ret;

	mutex_lock(&padsim_cfg_mutex);
	ret = READ_ONCE(padsim_pads[pad].to_irq_err);
	if (!ret)
		ret = padsim_irq_map(pad);
	mutex_unlock(&padsim_cfg_mutex);
	padsim_note(irqs_off, PADSIM_OP_TO_IRQ, pad, ret);
	return ret;
}
EXPORT_SYMBOL(MDrv_GPIO_To_Irq);

static void __padsim_pad_defaults(struct padsim_pad *p)
{
	p->level = 1;	/* a released button reads high */
	p->dir = PADSIM_DIR_UNSET;
	p->gpio = false;
	p->to_irq_err = 0;
}

void padsim_pads_init(void)
{
	unsigned int i;

	for (i = 0; i < PADSIM_NR_PADS; i++) {
		__padsim_pad_defaults(&padsim_pads[i]);
		padsim_pads[i].masked = true;
	}
}

/* Back to the state after load, as long as no other module holds a line. */
int padsim_reset(void)
{
	unsigned long flags;
	unsigned int i;
	int ret = 0;

	mutex_lock(&padsim_cfg_mutex);
	raw_spin_lock_irqsave(&padsim_lock, flags);
	for (i = 0; i < PADSIM_NR_PADS; i++)
		if (padsim_pads[i].requested && !padsim_pads[i].claimed)
			ret = -EBUSY;
	raw_spin_unlock_irqrestore(&padsim_lock, flags);
	if (ret)
		goto out_unlock;

	__padsim_release_all();
	padsim_irq_dispose_all();
	raw_spin_lock_irqsave(&padsim_lock, flags);
	for (i = 0; i < PADSIM_NR_PADS; i++)
		__padsim_pad_defaults(&padsim_pads[i]);
	raw_spin_unlock_irqrestore(&padsim_lock, flags);
	padsim_disarm_fail_nth();
	padsim_trace_clear();
out_unlock:
	mutex_unlock(&padsim_cfg_mutex);
	return ret;
}

static const char *const padsim_dir_names[] = {
	[PADSIM_DIR_UNSET] = "none",
	[PADSIM_DIR_IN] = "in",
	[PADSIM_DIR_OUT] = "out",
};

/* A consistent copy of one pad's state, for the debugfs tables. */
static struct padsim_pad padsim_pad_snapshot(unsigned int pad)
{
	struct padsim_pad p;
	unsigned long flags;

	raw_spin_lock_irqsave(&padsim_lock, flags);
	p = padsim_pads[pad];
	raw_spin_unlock_irqrestore(&padsim_lock, flags);
	return p;
}

int padsim_levels_show(struct seq_file *m, void *v)
{
	struct padsim_pad p;
	unsigned int i;

	for (i = 0; i < PADSIM_NR_PADS; i++) {
		p = padsim_pad_snapshot(i);
		if (p.level == 1 && p.dir == PADSIM_DIR_UNSET && !p.gpio)
			continue;
		seq_printf(m, "%u %u %s %s\n", i, p.level,
			   padsim_dir_names[p.dir], p.gpio ? "gpio" : "none");
	}
	return 0;
}

int padsim_irq_show(struct seq_file *m, void *v)
{
	struct padsim_pad p;
	unsigned int i;

	for (i = 0; i < PADSIM_NR_PADS; i++) {
		p = padsim_pad_snapshot(i);
		if (!p.virq)
			continue;
		seq_printf(m, "%u %u %u %u %u\n", i, p.virq, p.trigger,
			   p.masked, p.requested);
	}
	return 0;
}
