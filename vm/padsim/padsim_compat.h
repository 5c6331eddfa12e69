/* SPDX-License-Identifier: GPL-2.0 */
/*
 * The kernel interfaces the stand-in uses that changed between the board's
 * 4.9 and the newest kernel we run it on. Every version test of the stand-in
 * lives here, never in a .c file.
 */
#ifndef PADSIM_COMPAT_H
#define PADSIM_COMPAT_H

#include <linux/errno.h>
#include <linux/fs.h>
#include <linux/irq.h>
#include <linux/irqdesc.h>
#include <linux/irqdomain.h>
#include <linux/sched.h>
#include <linux/seq_file.h>
#include <linux/slab.h>
#include <linux/version.h>

/* GPIO chips report a line's direction with these names from 5.5 on. */
#ifndef GPIO_LINE_DIRECTION_IN
#define GPIO_LINE_DIRECTION_IN 1
#endif

/* A named fwnode for the domain came in 4.14; 4.9 names it after a pointer. */
#if LINUX_VERSION_CODE >= KERNEL_VERSION(4, 14, 0)
#define padsim_alloc_fwnode(name) irq_domain_alloc_named_fwnode(name)
#else
#define padsim_alloc_fwnode(name) irq_domain_alloc_fwnode((void *)(name))
#endif

/* A read-only seq_file attribute from NAME_show; seq_file has it from 4.16. */
#ifndef DEFINE_SHOW_ATTRIBUTE
#define DEFINE_SHOW_ATTRIBUTE(__name)					\
static int __name ## _open(struct inode *inode, struct file *file)	\
{									\
	return single_open(file, __name ## _show, inode->i_private);	\
}									\
									\
static const struct file_operations __name ## _fops = {		\
	.owner		= THIS_MODULE,					\
	.open		= __name ## _open,				\
	.read		= seq_read,					\
	.llseek		= seq_lseek,					\
	.release	= single_release,				\
}
#endif

/*
 * Hands a line to its flow handler from any context (5.18 has the helper;
 * before it, the caller masks interrupts itself).
 */
#if LINUX_VERSION_CODE >= KERNEL_VERSION(5, 18, 0)
#define padsim_handle_irq(irq) generic_handle_irq_safe(irq)
#else
static inline int padsim_handle_irq(unsigned int irq)
{
	unsigned long flags;
	int ret;

	local_irq_save(flags);
	ret = generic_handle_irq(irq);
	local_irq_restore(flags);
	return ret;
}
#endif

/*
 * Failing the Nth allocation of the loading task, counted from the start of
 * a window (padsim_fail_begin) to its end (padsim_fail_end, which returns
 * how much of the count was left: 0 when the Nth allocation was failed).
 * padsim_fail_prepare runs when the window is armed, in the arming task.
 *
 * From 4.13 the task's fail_nth counter does all of it. 4.9 has only the
 * task's make-it-fail flag and failslab's own knobs, which user space sets
 * before arming: task-filter Y, probability 100, interval N, times 2, space
 * 0 (see the stand-in's README). Failslab then fails every Nth allocation of
 * a flagged task, counted on one counter that only flagged tasks move.
 * Prepare allocates in the arming task until one fails, which puts the
 * counter on a multiple of N and uses one of the two times: the Nth
 * allocation of the window is then the next to fail. At the end the same
 * probe tells how far the count got: a failure after K probes leaves K (and
 * uses the last time); none in N probes means the window's own failure
 * used it.
 */
#ifdef CONFIG_FAULT_INJECTION
#define PADSIM_HAVE_FAIL_NTH 1
#if LINUX_VERSION_CODE >= KERNEL_VERSION(4, 13, 0)
static inline int padsim_fail_prepare(unsigned int n)
{
	return 0;
}

static inline void padsim_fail_begin(unsigned int n)
{
	WRITE_ONCE(current->fail_nth, n);
}

static inline unsigned int padsim_fail_end(unsigned int n)
{
	unsigned int left = READ_ONCE(current->fail_nth);

	WRITE_ONCE(current->fail_nth, 0);
	return left;
}
#else
/* Allocates up to @n times; returns the number of the one that failed, or 0. */
static inline unsigned int padsim_fail_probe(unsigned int n)
{
	unsigned int k;
	void *p;

	for (k = 1; k <= n; k++) {
		p = kmalloc(8, GFP_KERNEL | __GFP_NOWARN);
		if (!p)
			return k;
		kfree(p);
	}
	return 0;
}

static inline int padsim_fail_prepare(unsigned int n)
{
	unsigned int k;

	current->make_it_fail = 1;
	k = padsim_fail_probe(n);
	current->make_it_fail = 0;
	/* Without failslab set up as above nothing fails. */
	return k ? 0 : -EIO;
}

static inline void padsim_fail_begin(unsigned int n)
{
	current->make_it_fail = 1;
}

static inline unsigned int padsim_fail_end(unsigned int n)
{
	unsigned int left = padsim_fail_probe(n);

	current->make_it_fail = 0;
	return left;
}
#endif
#else
#define PADSIM_HAVE_FAIL_NTH 0
static inline int padsim_fail_prepare(unsigned int n)
{
	return -EOPNOTSUPP;
}

static inline void padsim_fail_begin(unsigned int n)
{
}

static inline unsigned int padsim_fail_end(unsigned int n)
{
	return 0;
}
#endif

#endif
