// SPDX-License-Identifier: GPL-2.0
/*
 * Test controls under /sys/kernel/debug/padsim/: one text command per
 * write, one record per line on read.
 */
#include <linux/debugfs.h>
#include <linux/fs.h>
#include <linux/kernel.h>
#include <linux/module.h>
#include <linux/string.h>
#include <linux/uaccess.h>

#include "padsim.h"

// Turns short text writes into calls on the pad model and prints model state back as text. A
// handler that takes arguments copies its write into a command on its own stack, splits it there,
// checks the word count, converts the numbers and only then calls into the model, so a malformed
// command changes nothing. The first error stops the chain and becomes the result of the write;
// success reports the full count, so the writer does not resend a tail. The file offset is
// ignored, so a command must arrive in one write.
#define PADSIM_CMD_MAX 80
// One more than the longest command needs (glitch, three words), so a single surplus word still
// gets through the split and is refused by the handler's own count check.
#define PADSIM_MAX_ARGS 4
/* Longest glitch: the CPU spins with interrupts masked for this long. */
#define PADSIM_GLITCH_MAX_US 10000

static struct dentry *padsim_dir;

// The words in argv point into buf, so they live only as long as this struct, and a copy of it
// would still point into the original.
struct padsim_cmd {
	char buf[PADSIM_CMD_MAX];
	char *argv[PADSIM_MAX_ARGS];
	int argc;
};

/* Copies one command from user space and splits it into words. */
static int padsim_get_cmd(struct padsim_cmd *cmd, const char __user *ubuf,
			  size_t count)
{
	char *rest, *word;

	// Keeps one byte for the terminator: 79 bytes fit, 80 are refused rather than cut short.
	if (count >= sizeof(cmd->buf))
		return -EINVAL;
	if (copy_from_user(cmd->buf, ubuf, count))
		return -EFAULT;
	cmd->buf[count] = '\0';
	cmd->argc = 0;
	rest = cmd->buf;
	while ((word = strsep(&rest, " \t\n")) != NULL) {
		// strsep yields an empty word between adjacent separators and after a trailing newline, so
		// "12  1\n" still gives two words. A blank write ends with argc 0, which the callers'
		// count checks reject.
		if (!*word)
			continue;
		if (cmd->argc == PADSIM_MAX_ARGS)
			return -EINVAL;
		cmd->argv[cmd->argc++] = word;
	}
	return 0;
}

// Base 0 accepts decimal, 0x hex and leading-zero octal: "0x1f" is 31 and "010" is 8. "256" gives
// -EINVAL, so a parsed pad number can index the 256-entry pad table without another check.
static int padsim_parse_u8(const char *s, u8 *out)
{
	unsigned int v;
	int ret = kstrtouint(s, 0, &v);

	if (ret)
		return ret;
	if (v > U8_MAX)
		return -EINVAL;
	*out = v;
	return 0;
}

/* Parses "PAD" followed by nargs more words into the command's numbers. */
static int padsim_pad_args(struct padsim_cmd *cmd, int nargs, u8 *pad)
{
	// The exact count is what lets callers use argv[1] to argv[nargs] afterwards. Only the pad is
	// converted here; the other words are left to the caller.
	if (cmd->argc != nargs + 1)
		return -EINVAL;
	return padsim_parse_u8(cmd->argv[0], pad);
}

static ssize_t padsim_level_write(struct file *file, const char __user *ubuf,
				  size_t count, loff_t *ppos)
{
	struct padsim_cmd cmd;
	u8 pad, level;
	int ret;

	ret = padsim_get_cmd(&cmd, ubuf, count);
	if (!ret)
		ret = padsim_pad_args(&cmd, 1, &pad);
	if (!ret)
		ret = padsim_parse_u8(cmd.argv[1], &level);
	if (!ret)
		ret = padsim_set_level(pad, level);
	return ret ? ret : count;
}

static ssize_t padsim_glitch_write(struct file *file, const char __user *ubuf,
				   size_t count, loff_t *ppos)
{
	unsigned int hold_us;
	struct padsim_cmd cmd;
	u8 pad, level;
	int ret;

	ret = padsim_get_cmd(&cmd, ubuf, count);
	if (!ret)
		ret = padsim_pad_args(&cmd, 2, &pad);
	if (!ret)
		ret = padsim_parse_u8(cmd.argv[1], &level);
	if (!ret)
		ret = kstrtouint(cmd.argv[2], 0, &hold_us);
	// Checked before the call because the hold time is spent spinning with interrupts masked.
	if (!ret && hold_us > PADSIM_GLITCH_MAX_US)
		ret = -EINVAL;
	if (!ret)
		ret = padsim_glitch(pad, level, hold_us);
	return ret ? ret : count;
}

static ssize_t padsim_fire_write(struct file *file, const char __user *ubuf,
				 size_t count, loff_t *ppos)
{
	struct padsim_cmd cmd;
	u8 pad;
	int ret;

	ret = padsim_get_cmd(&cmd, ubuf, count);
	if (!ret)
		ret = padsim_pad_args(&cmd, 0, &pad);
	if (!ret)
		ret = padsim_fire(pad);
	return ret ? ret : count;
}

static ssize_t padsim_to_irq_fail_write(struct file *file,
					const char __user *ubuf, size_t count,
					loff_t *ppos)
{
	struct padsim_cmd cmd;
	int ret, err;
	u8 pad;

	ret = padsim_get_cmd(&cmd, ubuf, count);
	if (ret)
		return ret;
	// Tested before the pad parse, which would refuse the word as a number.
	if (cmd.argc == 1 && !strcmp(cmd.argv[0], "clear")) {
		padsim_clear_to_irq_fail();
		return count;
	}
	ret = padsim_pad_args(&cmd, 1, &pad);
	if (!ret)
		ret = kstrtoint(cmd.argv[1], 0, &err);
	// The error must be a negative errno, as in "17 -22"; zero and positive values come back as
	// -EINVAL, so a single pad cannot be reset by writing 0.
	if (!ret)
		ret = padsim_set_to_irq_fail(pad, err);
	return ret ? ret : count;
}

static ssize_t padsim_claim_write(struct file *file, const char __user *ubuf,
				  size_t count, loff_t *ppos)
{
	struct padsim_cmd cmd;
	u8 pad;
	int ret;

	ret = padsim_get_cmd(&cmd, ubuf, count);
	if (ret)
		return ret;
	// "release 17" frees the line and a bare "17" claims it. Claiming twice gives -EBUSY, and
	// releasing an unclaimed pad gives -ENOENT.
	if (cmd.argc == 2 && !strcmp(cmd.argv[0], "release")) {
		ret = padsim_parse_u8(cmd.argv[1], &pad);
		if (!ret)
			ret = padsim_release(pad);
	} else {
		ret = padsim_pad_args(&cmd, 0, &pad);
		if (!ret)
			ret = padsim_claim(pad);
	}
	return ret ? ret : count;
}

static ssize_t padsim_fail_nth_write(struct file *file,
				     const char __user *ubuf, size_t count,
				     loff_t *ppos)
{
	struct padsim_cmd cmd;
	unsigned int n;
	int ret;

	ret = padsim_get_cmd(&cmd, ubuf, count);
	if (ret)
		return ret;
	// Matches only when the word stands alone, so "clear 3" still arms a module of that name.
	// Clearing also drops the result of the last armed load.
	if (cmd.argc == 1 && !strcmp(cmd.argv[0], "clear")) {
		padsim_disarm_fail_nth();
		return count;
	}
	if (cmd.argc != 2)
		return -EINVAL;
	ret = kstrtouint(cmd.argv[1], 0, &n);
	// The name still points into this stack buffer; arming copies it, and also refuses a count of
	// zero.
	if (!ret)
		ret = padsim_arm_fail_nth(cmd.argv[0], n);
	return ret ? ret : count;
}

static ssize_t padsim_trace_write(struct file *file, const char __user *ubuf,
				  size_t count, loff_t *ppos)
{
	// The written text is never read, so any content clears the record.
	padsim_trace_clear();
	return count;
}

static ssize_t padsim_reset_write(struct file *file, const char __user *ubuf,
				  size_t count, loff_t *ppos)
{
	int ret = padsim_reset();

	return ret ? ret : count;
}

static int padsim_to_irq_fail_show(struct seq_file *m, void *v)
{
	unsigned int i;
	int err;

	for (i = 0; i < PADSIM_NR_PADS; i++) {
		// Read without a lock, paired with the WRITE_ONCE in the setters; each entry is whole, but
		// the table is not one snapshot.
		err = READ_ONCE(padsim_pads[i].to_irq_err);
		if (err)
			seq_printf(m, "%u %d\n", i, err);
	}
	return 0;
}

static int padsim_claim_show(struct seq_file *m, void *v)
{
	unsigned int i;

	// Claims and releases run under this mutex, so the list cannot change halfway through.
	mutex_lock(&padsim_cfg_mutex);
	for (i = 0; i < PADSIM_NR_PADS; i++)
		if (padsim_pads[i].claimed)
			seq_printf(m, "%u\n", i);
	mutex_unlock(&padsim_cfg_mutex);
	return 0;
}

/* A file whose read shows a table and whose write takes a command. */
#define PADSIM_FILE(_name, _show, _write)				\
static int padsim_##_name##_open(struct inode *inode, struct file *file) \
{									\
	return single_open(file, _show, NULL);				\
}									\
static const struct file_operations padsim_##_name##_fops = {		\
	.owner = THIS_MODULE,						\
	.open = padsim_##_name##_open,					\
	.read = seq_read,						\
	.write = _write,						\
	.llseek = seq_lseek,						\
	.release = single_release,					\
}

PADSIM_FILE(level, padsim_levels_show, padsim_level_write);
// With no write handler, the VFS refuses writes even from root, whom the 0400 mode does not stop.
PADSIM_FILE(irq, padsim_irq_show, NULL);
PADSIM_FILE(to_irq_fail, padsim_to_irq_fail_show, padsim_to_irq_fail_write);
PADSIM_FILE(claim, padsim_claim_show, padsim_claim_write);
PADSIM_FILE(fail_nth, padsim_fail_nth_show, padsim_fail_nth_write);
PADSIM_FILE(trace_stats, padsim_trace_stats_show, NULL);

/* Files that only take commands. */
#define PADSIM_CMD_FILE(_name, _write)					\
static const struct file_operations padsim_##_name##_fops = {		\
	.owner = THIS_MODULE,						\
	.open = nonseekable_open,					\
	.write = _write,						\
}

PADSIM_CMD_FILE(glitch, padsim_glitch_write);
PADSIM_CMD_FILE(fire, padsim_fire_write);
PADSIM_CMD_FILE(reset, padsim_reset_write);

// Uses the trace code's own open and release instead of the single_open pair, so the two must stay
// matched.
static const struct file_operations padsim_trace_fops = {
	.owner = THIS_MODULE,
	.open = padsim_trace_open,
	.read = seq_read,
	.write = padsim_trace_write,
	.llseek = seq_lseek,
	.release = padsim_trace_release,
};

// Commands can arrive as soon as a file exists, so the state and locks the handlers use must be
// ready before this runs.
void padsim_debugfs_init(void)
{
	/* Debugfs failures leave the pad driver working, just not steerable. */
	padsim_dir = debugfs_create_dir("padsim", NULL);
	debugfs_create_file("trace", 0600, padsim_dir, NULL, &padsim_trace_fops);
	debugfs_create_file("trace_stats", 0400, padsim_dir, NULL,
			    &padsim_trace_stats_fops);
	debugfs_create_file("level", 0600, padsim_dir, NULL, &padsim_level_fops);
	debugfs_create_file("glitch", 0200, padsim_dir, NULL, &padsim_glitch_fops);
	debugfs_create_file("fire", 0200, padsim_dir, NULL, &padsim_fire_fops);
	debugfs_create_file("irq", 0400, padsim_dir, NULL, &padsim_irq_fops);
	debugfs_create_file("to_irq_fail", 0600, padsim_dir, NULL,
			    &padsim_to_irq_fail_fops);
	debugfs_create_file("claim", 0600, padsim_dir, NULL, &padsim_claim_fops);
	debugfs_create_file("fail_nth", 0600, padsim_dir, NULL,
			    &padsim_fail_nth_fops);
	debugfs_create_file("reset", 0200, padsim_dir, NULL, &padsim_reset_fops);
}

void padsim_debugfs_exit(void)
{
	debugfs_remove_recursive(padsim_dir);
}
