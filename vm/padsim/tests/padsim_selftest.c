// SPDX-License-Identifier: GPL-2.0
/*
 * Holds one pad's interrupt the way the keypad holds its encoder lines
 * (threaded, no primary handler, one-shot, falling edge first) and counts
 * the handler runs, so the pad driver's interrupt model can be checked on
 * its own. Its init allocates a few buffers first, one at a time, so a
 * test can fail each of them in turn.
 *
 * /sys/kernel/debug/padsim_selftest/
 *   runs     read: "RUNS LEVEL", handler runs so far and the level the
 *            last run read after its settle time
 *   type     write N: irq_set_irq_type(line, N)
 *   calls    write N: N times Init, then Set, Odn and Oen of pad+1, then
 *            drive it high and low with interrupts masked, then read it
 */
#include <linux/atomic.h>
#include <linux/debugfs.h>
#include <linux/delay.h>
#include <linux/interrupt.h>
#include <linux/irq.h>
#include <linux/irqflags.h>
#include <linux/module.h>
#include <linux/sched.h>
#include <linux/slab.h>
#include <linux/uaccess.h>

#include "../../../platform/mdrv_gpio.h"
#include "../padsim_compat.h"

#define SELFTEST_MAX_BUFFERS 8

static unsigned int pad = 100;
module_param(pad, uint, 0444);
MODULE_PARM_DESC(pad, "Pad whose interrupt is held");

static unsigned int settle_us = 260;
module_param(settle_us, uint, 0444);
MODULE_PARM_DESC(settle_us, "Busy-wait of each handler run before it reads the pad");

static unsigned int hold_ms;
module_param(hold_ms, uint, 0444);
MODULE_PARM_DESC(hold_ms, "Sleep of each handler run after its read, keeping the line masked");

static unsigned int buffers = 3;
module_param(buffers, uint, 0444);
MODULE_PARM_DESC(buffers, "Allocations made by init before the interrupt is requested");

static void *selftest_buffers[SELFTEST_MAX_BUFFERS];
static int selftest_irq;
static atomic_t selftest_runs = ATOMIC_INIT(0);
static u8 selftest_last_level;
static struct dentry *selftest_dir;

static irqreturn_t selftest_thread(int irq, void *cookie)
{
	/* A busy-wait, as the keypad's settle is: the line stays masked. */
	udelay(settle_us);
	WRITE_ONCE(selftest_last_level, MDrv_GPIO_Pad_Read(pad));
	if (hold_ms)
		msleep(hold_ms);
	atomic_inc(&selftest_runs);
	return IRQ_HANDLED;
}

static int selftest_runs_show(struct seq_file *m, void *v)
{
	seq_printf(m, "%d %u\n", atomic_read(&selftest_runs),
		   READ_ONCE(selftest_last_level));
	return 0;
}
DEFINE_SHOW_ATTRIBUTE(selftest_runs);

static ssize_t selftest_type_write(struct file *file, const char __user *ubuf,
				   size_t count, loff_t *ppos)
{
	unsigned int type;
	int ret;

	ret = kstrtouint_from_user(ubuf, count, 0, &type);
	if (!ret)
		ret = irq_set_irq_type(selftest_irq, type);
	return ret ? ret : count;
}

static ssize_t selftest_calls_write(struct file *file, const char __user *ubuf,
				    size_t count, loff_t *ppos)
{
	unsigned long flags;
	unsigned int n;
	int ret;

	ret = kstrtouint_from_user(ubuf, count, 0, &n);
	if (ret)
		return ret;
	while (n--) {
		MDrv_GPIO_Init();
		MDrv_GPIO_Pad_Set(pad + 1);
		MDrv_GPIO_Pad_Odn(pad + 1);
		MDrv_GPIO_Pad_Oen(pad + 1);
		local_irq_save(flags);
		MDrv_GPIO_Pull_High(pad + 1);
		MDrv_GPIO_Pull_Low(pad + 1);
		local_irq_restore(flags);
		MDrv_GPIO_Pad_Read(pad + 1);
		cond_resched();
	}
	return count;
}

static const struct file_operations selftest_type_fops = {
	.owner = THIS_MODULE,
	.open = nonseekable_open,
	.write = selftest_type_write,
};

static const struct file_operations selftest_calls_fops = {
	.owner = THIS_MODULE,
	.open = nonseekable_open,
	.write = selftest_calls_write,
};

static void selftest_free_buffers(void)
{
	unsigned int i;

	for (i = 0; i < SELFTEST_MAX_BUFFERS; i++) {
		kfree(selftest_buffers[i]);
		selftest_buffers[i] = NULL;
	}
}

static int __init selftest_init(void)
{
	unsigned int i;
	int ret;

	if (pad > 254 || buffers > SELFTEST_MAX_BUFFERS)
		return -EINVAL;

	for (i = 0; i < buffers; i++) {
		selftest_buffers[i] = kzalloc(64, GFP_KERNEL);
		if (!selftest_buffers[i]) {
			/* Tests read which of the allocations failed. */
			pr_err("padsim_selftest: buffer %u allocation failed\n", i + 1);
			ret = -ENOMEM;
			goto out_free_buffers;
		}
	}

	selftest_irq = MDrv_GPIO_To_Irq(pad);
	if (selftest_irq < 0) {
		pr_err("padsim_selftest: no interrupt for pad %u: %d\n", pad,
		       selftest_irq);
		ret = selftest_irq;
		goto out_free_buffers;
	}
	ret = request_threaded_irq(selftest_irq, NULL, selftest_thread,
				   IRQF_ONESHOT | IRQF_TRIGGER_FALLING,
				   "padsim_selftest", &pad);
	if (ret) {
		pr_err("padsim_selftest: request of irq %d failed: %d\n",
		       selftest_irq, ret);
		goto out_free_buffers;
	}

	selftest_dir = debugfs_create_dir("padsim_selftest", NULL);
	debugfs_create_file("runs", 0400, selftest_dir, NULL, &selftest_runs_fops);
	debugfs_create_file("type", 0200, selftest_dir, NULL, &selftest_type_fops);
	debugfs_create_file("calls", 0200, selftest_dir, NULL,
			    &selftest_calls_fops);
	return 0;

out_free_buffers:
	selftest_free_buffers();
	return ret;
}

static void __exit selftest_exit(void)
{
	debugfs_remove_recursive(selftest_dir);
	free_irq(selftest_irq, &pad);
	selftest_free_buffers();
}

module_init(selftest_init);
module_exit(selftest_exit);

MODULE_LICENSE("GPL");
MODULE_DESCRIPTION("Interrupt model check for the stand-in pad driver");
MODULE_AUTHOR("Tormel");
