// SPDX-License-Identifier: GPL-2.0
/*
 * The benchmark's kernel side, for the virtual board only. Its files in
 * /sys/kernel/debug/panel_bench/:
 *   steps      write "RATE COUNT [ENCODERS [SPACED]]": make COUNT encoder
 *              steps at RATE a second, the first ENCODERS (default 8) in
 *              turn, phase A half a period after phase B when SPACED is 1
 *              (default 0: right after it), and return once made;
 *              read: "rate N", "offered N", "skipped N" (timer periods
 *              missed), then "first_ns T" and "last_ns T"
 *   step_log   read: "T_NS ENCODER" for each step of the last run, T_NS
 *              the phase A edge on the monotonic clock
 *   peers      write "add encoder|buttons" or "remove encoder|buttons": set
 *              up or take down the kernel's rotary-encoder driver on
 *              encoder 0's pads, or its polled GPIO keys driver on the
 *              three buttons (their modules loaded first; -ENXIO when the
 *              driver did not take the device, -EOPNOTSUPP without GPIO
 *              support); read: "encoder 0|1", "buttons 0|1"
 *   udelay     write "CALLS" (1 to 96): CALLS busy-waits of 100 us in a row
 *              with interrupts masked, as a 74HC595 frame makes them;
 *              read: "calls N ns T", T the time they took together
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
#include <linux/string.h>
#include <linux/uaccess.h>

#include "bench_kmod.h"

static struct dentry *bench_dir;

/* Copies a command line of at most @size - 1 bytes from user space. */
static int bench_line(const char __user *ubuf, size_t count, char *line,
		      size_t size)
{
	if (count >= size)
		return -EINVAL;
	if (copy_from_user(line, ubuf, count))
		return -EFAULT;
	line[count] = '\0';
	return 0;
}

/* Reads "N M" from a user buffer. */
static int bench_two_numbers(const char __user *ubuf, size_t count,
			     unsigned int *a, unsigned int *b)
{
	char line[48];
	int ret = bench_line(ubuf, count, line, sizeof(line));

	if (ret)
		return ret;
	return sscanf(line, "%u %u", a, b) == 2 ? 0 : -EINVAL;
}

static ssize_t steps_write(struct file *file, const char __user *ubuf,
			   size_t count, loff_t *ppos)
{
	unsigned int rate, steps, encoders = 8, spaced = 0;
	char line[64];
	int ret, n;

	ret = bench_line(ubuf, count, line, sizeof(line));
	if (ret)
		return ret;
	n = sscanf(line, "%u %u %u %u", &rate, &steps, &encoders, &spaced);
	if (n < 2 || spaced > 1)
		return -EINVAL;
	ret = bench_steps_run(rate, steps, encoders, spaced);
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

static ssize_t peers_write(struct file *file, const char __user *ubuf,
			   size_t count, loff_t *ppos)
{
	char line[32], verb[8], which[12];
	int ret;

	ret = bench_line(ubuf, count, line, sizeof(line));
	if (ret)
		return ret;
	if (sscanf(line, "%7s %11s", verb, which) != 2)
		return -EINVAL;
	if (!strcmp(verb, "add"))
		ret = bench_peers_add(which);
	else if (!strcmp(verb, "remove"))
		ret = bench_peers_remove(which);
	else
		ret = -EINVAL;
	return ret ? ret : count;
}

static ssize_t udelay_write(struct file *file, const char __user *ubuf,
			    size_t count, loff_t *ppos)
{
	unsigned int calls;
	char line[16];
	int ret;

	ret = bench_line(ubuf, count, line, sizeof(line));
	if (ret)
		return ret;
	if (kstrtouint(strim(line), 10, &calls))
		return -EINVAL;
	ret = bench_udelay_run(calls);
	return ret ? ret : count;
}

static int udelay_open(struct inode *inode, struct file *file)
{
	return single_open(file, bench_udelay_show, NULL);
}

static const struct file_operations udelay_fops = {
	.owner = THIS_MODULE,
	.open = udelay_open,
	.read = seq_read,
	.write = udelay_write,
	.llseek = seq_lseek,
	.release = single_release,
};

static int peers_open(struct inode *inode, struct file *file)
{
	return single_open(file, bench_peers_show, NULL);
}

static const struct file_operations peers_fops = {
	.owner = THIS_MODULE,
	.open = peers_open,
	.read = seq_read,
	.write = peers_write,
	.llseek = seq_lseek,
	.release = single_release,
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
	debugfs_create_file("peers", 0600, bench_dir, NULL, &peers_fops);
	debugfs_create_file("udelay", 0600, bench_dir, NULL, &udelay_fops);
	debugfs_create_file("bit_delay", 0600, bench_dir, NULL,
			    &bit_delay_fops);
	return 0;
}

static void __exit bench_exit(void)
{
	debugfs_remove_recursive(bench_dir);
	bench_peers_exit();
	bench_steps_exit();
	bench_bit_delay_exit();
}

module_init(bench_init);
module_exit(bench_exit);
MODULE_LICENSE("GPL");
MODULE_DESCRIPTION("Benchmark drive of the front-panel pads (virtual board only)");
