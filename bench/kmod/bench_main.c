// SPDX-License-Identifier: GPL-2.0
/*
 * The benchmark's kernel side, for the virtual board only. Its files in
 * /sys/kernel/debug/panel_bench/:
 *   steps      write "RATE COUNT": make COUNT encoder steps at RATE a
 *              second, the eight encoders in turn, and return once made;
 *              read: "rate N", "offered N", "skipped N" (timer periods
 *              missed), then "first_ns T" and "last_ns T"
 *   step_log   read: "T_NS ENCODER" for each step of the last run, T_NS
 *              the phase A edge on the monotonic clock
 *   bit_delay  write "CALLS BATCHES": time the key LED link's bit delay
 *              CALLS times and one pad call CALLS / 10 times per batch;
 *              read: "calls N pad_calls M", then "BIT_DELAY_NS PAD_CALL_NS"
 *              for each batch
 */
#include <linux/debugfs.h>
#include <linux/fs.h>
#include <linux/kernel.h>
#include <linux/module.h>
#include <linux/seq_file.h>
#include <linux/uaccess.h>

#include "bench_kmod.h"

static struct dentry *bench_dir;

/* Reads "N M" from a user buffer. */
static int bench_two_numbers(const char __user *ubuf, size_t count,
			     unsigned int *a, unsigned int *b)
{
	char line[48];

	if (count >= sizeof(line))
		return -EINVAL;
	if (copy_from_user(line, ubuf, count))
		return -EFAULT;
	line[count] = '\0';
	return sscanf(line, "%u %u", a, b) == 2 ? 0 : -EINVAL;
}

static ssize_t steps_write(struct file *file, const char __user *ubuf,
			   size_t count, loff_t *ppos)
{
	unsigned int rate, steps;
	int ret;

	ret = bench_two_numbers(ubuf, count, &rate, &steps);
	if (!ret)
		ret = bench_steps_run(rate, steps);
	return ret ? ret : count;
}

static int steps_open(struct inode *inode, struct file *file)
{
	return single_open(file, bench_steps_summary_show, NULL);
}

static const struct file_operations steps_fops = {
	.owner = THIS_MODULE,
	.open = steps_open,
	.read = seq_read,
	.write = steps_write,
	.llseek = seq_lseek,
	.release = single_release,
};

static int step_log_open(struct inode *inode, struct file *file)
{
	return seq_open(file, &bench_step_log_seq_ops);
}

static const struct file_operations step_log_fops = {
	.owner = THIS_MODULE,
	.open = step_log_open,
	.read = seq_read,
	.llseek = seq_lseek,
	.release = seq_release,
};

static ssize_t bit_delay_write(struct file *file, const char __user *ubuf,
			       size_t count, loff_t *ppos)
{
	unsigned int calls, batches;
	int ret;

	ret = bench_two_numbers(ubuf, count, &calls, &batches);
	if (!ret)
		ret = bench_bit_delay_run(calls, batches);
	return ret ? ret : count;
}

static int bit_delay_open(struct inode *inode, struct file *file)
{
	return single_open(file, bench_bit_delay_show, NULL);
}

static const struct file_operations bit_delay_fops = {
	.owner = THIS_MODULE,
	.open = bit_delay_open,
	.read = seq_read,
	.write = bit_delay_write,
	.llseek = seq_lseek,
	.release = single_release,
};

static int __init bench_init(void)
{
	bench_steps_init();
	bench_dir = debugfs_create_dir("panel_bench", NULL);
	debugfs_create_file("steps", 0600, bench_dir, NULL, &steps_fops);
	debugfs_create_file("step_log", 0400, bench_dir, NULL, &step_log_fops);
	debugfs_create_file("bit_delay", 0600, bench_dir, NULL,
			    &bit_delay_fops);
	return 0;
}

static void __exit bench_exit(void)
{
	debugfs_remove_recursive(bench_dir);
	bench_steps_exit();
	bench_bit_delay_exit();
}

module_init(bench_init);
module_exit(bench_exit);
MODULE_LICENSE("GPL");
MODULE_DESCRIPTION("Benchmark drive of the front-panel pads (virtual board only)");
