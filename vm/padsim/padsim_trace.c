// SPDX-License-Identifier: GPL-2.0
/*
 * Record of every pad call: a ring of fixed-size entries, oldest dropped
 * when full. The 74HC595 frame makes a call every 100 us with interrupts
 * masked, so recording is a short copy inside the pad lock the call takes
 * anyway, and nothing else.
 */
#include <linux/fs.h>
#include <linux/log2.h>
#include <linux/moduleparam.h>
#include <linux/overflow.h>
#include <linux/slab.h>
#include <linux/timekeeping.h>
#include <linux/vmalloc.h>

#include "padsim.h"

struct padsim_call {
	u64 t_ns;
	s32 value;
	u16 cpu;
	u8 op;
	u8 pad;
	u8 irqs_off;
};

static unsigned int trace_entries = 1U << 18;
module_param(trace_entries, uint, 0444);
MODULE_PARM_DESC(trace_entries, "Pad calls kept (rounded up to a power of two)");

static struct padsim_call *padsim_ring;
static u64 padsim_ring_mask;
/* Entry of seq s lives at s & mask; [tail, head) are the ones kept. */
static u64 padsim_head;
static u64 padsim_tail;
static u64 padsim_overruns;

static const char *const padsim_op_names[] = {
	[PADSIM_OP_INIT] = "init",
	[PADSIM_OP_SET] = "set",
	[PADSIM_OP_OEN] = "oen",
	[PADSIM_OP_ODN] = "odn",
	[PADSIM_OP_READ] = "read",
	[PADSIM_OP_HIGH] = "high",
	[PADSIM_OP_LOW] = "low",
	[PADSIM_OP_TO_IRQ] = "to_irq",
};

int padsim_trace_init(void)
{
	unsigned long n = roundup_pow_of_two(clamp(trace_entries, 1024U, 1U << 24));

	padsim_ring = vmalloc(array_size(n, sizeof(*padsim_ring)));
	if (!padsim_ring)
		return -ENOMEM;
	padsim_ring_mask = n - 1;
	return 0;
}

void padsim_trace_exit(void)
{
	vfree(padsim_ring);
	padsim_ring = NULL;
}

/*
 * Caller holds padsim_lock, the same lock that covers the pad state the
 * call changed, so one lock round trip serves both.
 */
void __padsim_record(bool irqs_off, enum padsim_op op, u8 pad, int value)
{
	struct padsim_call *c;

	if (padsim_head - padsim_tail > padsim_ring_mask) {
		padsim_tail++;
		padsim_overruns++;
	}
	c = &padsim_ring[padsim_head & padsim_ring_mask];
	c->t_ns = ktime_get_ns();
	c->value = value;
	c->cpu = raw_smp_processor_id();
	c->op = op;
	c->pad = pad;
	c->irqs_off = irqs_off;
	padsim_head++;
}

void padsim_trace_clear(void)
{
	unsigned long flags;

	raw_spin_lock_irqsave(&padsim_lock, flags);
	padsim_tail = padsim_head;
	padsim_overruns = 0;
	raw_spin_unlock_irqrestore(&padsim_lock, flags);
}

int padsim_trace_stats_show(struct seq_file *m, void *v)
{
	u64 head, tail, overruns;
	unsigned long flags;

	raw_spin_lock_irqsave(&padsim_lock, flags);
	head = padsim_head;
	tail = padsim_tail;
	overruns = padsim_overruns;
	raw_spin_unlock_irqrestore(&padsim_lock, flags);

	seq_printf(m, "entries %llu\n", head - tail);
	seq_printf(m, "capacity %llu\n", padsim_ring_mask + 1);
	seq_printf(m, "overruns %llu\n", overruns);
	seq_printf(m, "next_seq %llu\n", head);
	return 0;
}

/*
 * A reader sees the calls kept when it opened the file. Each step copies
 * one entry under the lock; entries overwritten meanwhile are skipped, and
 * the gap shows in the sequence numbers.
 */
struct padsim_trace_iter {
	u64 base;
	u64 end;
	u64 seq;
	struct padsim_call call;
};

static void *padsim_trace_fetch(struct padsim_trace_iter *it, loff_t *pos)
{
	u64 s = it->base + *pos;
	unsigned long flags;
	void *ret = NULL;

	raw_spin_lock_irqsave(&padsim_lock, flags);
	if (s < padsim_tail)
		s = padsim_tail;
	if (s < it->end && s < padsim_head) {
		it->call = padsim_ring[s & padsim_ring_mask];
		it->seq = s;
		*pos = s - it->base;
		ret = it;
	}
	raw_spin_unlock_irqrestore(&padsim_lock, flags);
	return ret;
}

static void *padsim_trace_start(struct seq_file *m, loff_t *pos)
{
	return padsim_trace_fetch(m->private, pos);
}

static void *padsim_trace_next(struct seq_file *m, void *v, loff_t *pos)
{
	++*pos;
	return padsim_trace_fetch(m->private, pos);
}

static void padsim_trace_stop(struct seq_file *m, void *v)
{
}

static int padsim_trace_show(struct seq_file *m, void *v)
{
	const struct padsim_trace_iter *it = v;
	const struct padsim_call *c = &it->call;

	seq_printf(m, "%llu %llu %u %u %s %u %d\n", it->seq, c->t_ns, c->cpu,
		   c->irqs_off, padsim_op_names[c->op], c->pad, c->value);
	return 0;
}

static const struct seq_operations padsim_trace_seq_ops = {
	.start = padsim_trace_start,
	.next = padsim_trace_next,
	.stop = padsim_trace_stop,
	.show = padsim_trace_show,
};

int padsim_trace_open(struct inode *inode, struct file *file)
{
	struct padsim_trace_iter *it;
	unsigned long flags;

	/* A write-only open is the clear command: no iterator needed. */
	if (!(file->f_mode & FMODE_READ))
		return 0;

	it = __seq_open_private(file, &padsim_trace_seq_ops, sizeof(*it));
	if (!it)
		return -ENOMEM;
	raw_spin_lock_irqsave(&padsim_lock, flags);
	it->base = padsim_tail;
	it->end = padsim_head;
	raw_spin_unlock_irqrestore(&padsim_lock, flags);
	return 0;
}

int padsim_trace_release(struct inode *inode, struct file *file)
{
	if (!(file->f_mode & FMODE_READ))
		return 0;
	return seq_release_private(inode, file);
}
