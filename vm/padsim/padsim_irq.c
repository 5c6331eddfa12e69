// SPDX-License-Identifier: GPL-2.0
/*
 * One interrupt line per pad. Each pad has an edge latch: an edge of its
 * level that matches the selected trigger sets the latch, and a latched,
 * unmasked line is delivered from hard interrupt context through an
 * irq_work, as a GPIO controller's interrupt would arrive. The flow handler
 * is handle_level_irq, so a one-shot threaded request keeps the line masked
 * until its thread returns; the unmask that follows marks the handler run
 * as finished for anyone waiting on it.
 */
#include <linux/bitmap.h>
#include <linux/delay.h>
#include <linux/interrupt.h>
#include <linux/irq.h>
#include <linux/irq_work.h>
#include <linux/irqdomain.h>
#include <linux/jiffies.h>
#include <linux/wait.h>

#include "padsim.h"

static struct fwnode_handle *padsim_fwnode;
static struct irq_domain *padsim_domain;
static DECLARE_WAIT_QUEUE_HEAD(padsim_waitq);

static void padsim_deliver(struct irq_work *work);
static void padsim_wake(struct irq_work *work);
static DEFINE_IRQ_WORK(padsim_deliver_work, padsim_deliver);
/* The unmask callback runs under a raw lock: the wake-up happens later. */
static DEFINE_IRQ_WORK(padsim_wake_work, padsim_wake);

static struct padsim_pad *padsim_irqd_pad(struct irq_data *d)
{
	return &padsim_pads[irqd_to_hwirq(d)];
}

static void padsim_irq_mask(struct irq_data *d)
{
	struct padsim_pad *p = padsim_irqd_pad(d);
	unsigned long flags;

	raw_spin_lock_irqsave(&padsim_lock, flags);
	p->masked = true;
	raw_spin_unlock_irqrestore(&padsim_lock, flags);
}

static void padsim_irq_unmask(struct irq_data *d)
{
	struct padsim_pad *p = padsim_irqd_pad(d);
	bool pending, finished;
	unsigned long flags;

	raw_spin_lock_irqsave(&padsim_lock, flags);
	p->masked = false;
	pending = p->latched;
	finished = p->completed != p->delivered;
	p->completed = p->delivered;
	raw_spin_unlock_irqrestore(&padsim_lock, flags);

	if (pending)
		irq_work_queue(&padsim_deliver_work);
	if (finished)
		irq_work_queue(&padsim_wake_work);
}

static int padsim_irq_set_type(struct irq_data *d, unsigned int type)
{
	struct padsim_pad *p = padsim_irqd_pad(d);
	unsigned long flags;

	/* The pads latch edges only. */
	if (type & ~IRQ_TYPE_EDGE_BOTH)
		return -EINVAL;

	raw_spin_lock_irqsave(&padsim_lock, flags);
	p->trigger = type;
	raw_spin_unlock_irqrestore(&padsim_lock, flags);
	return IRQ_SET_MASK_OK;
}

/* The core asks for this when it dropped an edge (disabled line). */
static int padsim_irq_retrigger(struct irq_data *d)
{
	struct padsim_pad *p = padsim_irqd_pad(d);
	unsigned long flags;
	u32 ticket;

	raw_spin_lock_irqsave(&padsim_lock, flags);
	__padsim_latch(p, &ticket);
	raw_spin_unlock_irqrestore(&padsim_lock, flags);
	padsim_kick();
	return 1;
}

static int padsim_irq_request_resources(struct irq_data *d)
{
	struct padsim_pad *p = padsim_irqd_pad(d);
	unsigned long flags;

	raw_spin_lock_irqsave(&padsim_lock, flags);
	p->requested = true;
	p->latched = false;
	raw_spin_unlock_irqrestore(&padsim_lock, flags);
	return 0;
}

static void padsim_irq_release_resources(struct irq_data *d)
{
	struct padsim_pad *p = padsim_irqd_pad(d);
	unsigned long flags;

	raw_spin_lock_irqsave(&padsim_lock, flags);
	p->requested = false;
	p->latched = false;
	raw_spin_unlock_irqrestore(&padsim_lock, flags);
	/* Whoever waits for a handler of this line waits no more. */
	irq_work_queue(&padsim_wake_work);
}

static struct irq_chip padsim_irq_chip = {
	.name = "padsim",
	.irq_mask = padsim_irq_mask,
	.irq_unmask = padsim_irq_unmask,
	.irq_set_type = padsim_irq_set_type,
	.irq_retrigger = padsim_irq_retrigger,
	.irq_request_resources = padsim_irq_request_resources,
	.irq_release_resources = padsim_irq_release_resources,
	.flags = IRQCHIP_SKIP_SET_WAKE,
};

static int padsim_domain_map(struct irq_domain *d, unsigned int virq,
			     irq_hw_number_t hwirq)
{
	irq_set_chip_and_handler(virq, &padsim_irq_chip, handle_level_irq);
	return 0;
}

static void padsim_domain_unmap(struct irq_domain *d, unsigned int virq)
{
	irq_set_chip_and_handler(virq, NULL, NULL);
}

static const struct irq_domain_ops padsim_domain_ops = {
	.map = padsim_domain_map,
	.unmap = padsim_domain_unmap,
};

/* Hands every latched, unmasked, requested line to the irq core. */
static void padsim_deliver(struct irq_work *work)
{
	DECLARE_BITMAP(due, PADSIM_NR_PADS);
	unsigned long flags;
	unsigned int i;

	bitmap_zero(due, PADSIM_NR_PADS);
	raw_spin_lock_irqsave(&padsim_lock, flags);
	for (i = 0; i < PADSIM_NR_PADS; i++) {
		struct padsim_pad *p = &padsim_pads[i];

		if (!p->latched || p->masked || !p->requested || !p->virq)
			continue;
		p->latched = false;
		p->delivered++;
		__set_bit(i, due);
	}
	raw_spin_unlock_irqrestore(&padsim_lock, flags);

	/*
	 * A line's number only goes away once nobody holds it and the
	 * deliveries have been synced, so it can be read unlocked here.
	 */
	for_each_set_bit(i, due, PADSIM_NR_PADS)
		padsim_handle_irq(READ_ONCE(padsim_pads[i].virq));
}

static void padsim_wake(struct irq_work *work)
{
	wake_up_all(&padsim_waitq);
}

void padsim_kick(void)
{
	irq_work_queue(&padsim_deliver_work);
}

/* Waits until no delivery or wake-up queued so far is still to run. */
void padsim_sync(void)
{
	irq_work_sync(&padsim_deliver_work);
	irq_work_sync(&padsim_wake_work);
}

/*
 * Caller holds padsim_lock. The next delivery of the line covers this edge;
 * its number is the ticket to wait for.
 */
void __padsim_latch(struct padsim_pad *p, u32 *ticket)
{
	p->latched = true;
	*ticket = p->delivered + 1;
}

/*
 * Caller holds padsim_lock. Returns true when the change is an edge the
 * line listens for; the caller then kicks the delivery.
 */
bool __padsim_set_level(struct padsim_pad *p, u8 level, u32 *ticket)
{
	bool was_high = p->level != 0, is_high = level != 0;
	unsigned int edge;

	p->level = level;
	if (was_high == is_high || !p->requested)
		return false;
	edge = is_high ? IRQ_TYPE_EDGE_RISING : IRQ_TYPE_EDGE_FALLING;
	if (!(p->trigger & edge))
		return false;
	__padsim_latch(p, ticket);
	return true;
}

static bool padsim_handled(struct padsim_pad *p, u32 ticket)
{
	unsigned long flags;
	bool done;

	raw_spin_lock_irqsave(&padsim_lock, flags);
	done = !p->requested || (s32)(p->completed - ticket) >= 0;
	raw_spin_unlock_irqrestore(&padsim_lock, flags);
	return done;
}

int padsim_wait_handled(u8 pad, u32 ticket)
{
	struct padsim_pad *p = &padsim_pads[pad];

	if (!wait_event_timeout(padsim_waitq, padsim_handled(p, ticket),
				msecs_to_jiffies(PADSIM_HANDLER_TIMEOUT_MS)))
		return -ETIMEDOUT;
	return 0;
}

static bool padsim_change_level(u8 pad, u8 level, u32 *ticket)
{
	unsigned long flags;
	bool fired;

	raw_spin_lock_irqsave(&padsim_lock, flags);
	fired = __padsim_set_level(&padsim_pads[pad], level, ticket);
	raw_spin_unlock_irqrestore(&padsim_lock, flags);
	if (fired)
		padsim_kick();
	return fired;
}

int padsim_set_level(u8 pad, u8 level)
{
	u32 ticket;

	if (!padsim_change_level(pad, level, &ticket))
		return 0;
	return padsim_wait_handled(pad, ticket);
}

/*
 * An edge that comes and goes before the handler reads the pad. Interrupts
 * stay masked on this CPU for the hold, so the interrupt that the edge
 * latched is delivered only once the level is back, however late the
 * handler's thread gets to run: a glitch shorter than the interrupt's
 * latency, whatever the host does to the virtual CPUs meanwhile. Other
 * CPUs see the glitched level for the hold.
 */
int padsim_glitch(u8 pad, u8 level, unsigned int hold_us)
{
	struct padsim_pad *p = &padsim_pads[pad];
	bool fired, fired_back;
	u32 ticket, ticket_back;
	unsigned long flags;
	u8 old;

	raw_spin_lock_irqsave(&padsim_lock, flags);
	old = p->level;
	fired = __padsim_set_level(p, level, &ticket);
	raw_spin_unlock(&padsim_lock);

	for (; hold_us > 1000; hold_us -= 1000)
		udelay(1000);
	udelay(hold_us);

	raw_spin_lock(&padsim_lock);
	fired_back = __padsim_set_level(p, old, &ticket_back);
	raw_spin_unlock_irqrestore(&padsim_lock, flags);

	if (fired || fired_back)
		padsim_kick();
	if (fired_back)
		return padsim_wait_handled(pad, ticket_back);
	if (fired)
		return padsim_wait_handled(pad, ticket);
	return 0;
}

int padsim_fire(u8 pad)
{
	struct padsim_pad *p = &padsim_pads[pad];
	unsigned long flags;
	u32 ticket;
	int ret = 0;

	raw_spin_lock_irqsave(&padsim_lock, flags);
	if (!p->virq)
		ret = -ENXIO;
	else if (!p->requested)
		ret = -ENOTCONN;
	else
		__padsim_latch(p, &ticket);
	raw_spin_unlock_irqrestore(&padsim_lock, flags);
	if (ret)
		return ret;
	padsim_kick();
	return padsim_wait_handled(pad, ticket);
}

/* Caller holds padsim_cfg_mutex. Returns the line's number or -errno. */
int padsim_irq_map(u8 pad)
{
	struct padsim_pad *p = &padsim_pads[pad];
	unsigned long flags;
	unsigned int virq;

	if (p->virq)
		return p->virq;
	/* The mapping can only fail to allocate its descriptor. */
	virq = irq_create_mapping(padsim_domain, pad);
	if (!virq)
		return -ENOMEM;
	raw_spin_lock_irqsave(&padsim_lock, flags);
	p->virq = virq;
	p->masked = true;
	p->trigger = IRQ_TYPE_NONE;
	raw_spin_unlock_irqrestore(&padsim_lock, flags);
	return virq;
}

/*
 * Caller holds padsim_cfg_mutex and has made sure nobody holds any of the
 * lines, so no delivery can be collected any more.
 */
void padsim_irq_dispose_all(void)
{
	unsigned long flags;
	unsigned int i;

	padsim_sync();
	for (i = 0; i < PADSIM_NR_PADS; i++) {
		struct padsim_pad *p = &padsim_pads[i];

		if (!p->virq)
			continue;
		irq_dispose_mapping(p->virq);
		raw_spin_lock_irqsave(&padsim_lock, flags);
		p->virq = 0;
		p->trigger = IRQ_TYPE_NONE;
		p->masked = true;
		p->latched = false;
		raw_spin_unlock_irqrestore(&padsim_lock, flags);
	}
}

int padsim_irq_init(void)
{
	padsim_fwnode = padsim_alloc_fwnode("padsim");
	if (!padsim_fwnode)
		return -ENOMEM;
	padsim_domain = irq_domain_create_linear(padsim_fwnode, PADSIM_NR_PADS,
						 &padsim_domain_ops, NULL);
	if (!padsim_domain) {
		irq_domain_free_fwnode(padsim_fwnode);
		return -ENOMEM;
	}
	return 0;
}

void padsim_irq_exit(void)
{
	padsim_irq_dispose_all();
	irq_domain_remove(padsim_domain);
	irq_domain_free_fwnode(padsim_fwnode);
	padsim_sync();
}
