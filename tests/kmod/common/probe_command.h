/* SPDX-License-Identifier: GPL-2.0 */
/*
 * What the test probes share: one text command per write to their debugfs
 * "command" file, run under the probe's mutex.
 */
#ifndef PANEL_TESTS_KMOD_PROBE_COMMAND_H
#define PANEL_TESTS_KMOD_PROBE_COMMAND_H

#include <linux/debugfs.h>
#include <linux/fs.h>
#include <linux/module.h>
#include <linux/mutex.h>
#include <linux/uaccess.h>

#define PROBE_COMMAND_MAX 64

/* Copies one command line from user space and runs it under @lock. */
static inline ssize_t probe_command_write(const char __user *buf, size_t count,
					  struct mutex *lock,
					  int (*run)(char *line))
{
	char line[PROBE_COMMAND_MAX];
	int ret;

	if (count >= sizeof(line))
		return -EINVAL;
	if (copy_from_user(line, buf, count))
		return -EFAULT;
	line[count] = '\0';
	mutex_lock(lock);
	ret = run(line);
	mutex_unlock(lock);
	return ret ? ret : count;
}

/* A probe's command file: what each write runs, and under which lock. */
struct probe_command {
	struct mutex *lock;	/* held while @run runs */
	int (*run)(char *line);
};

static inline ssize_t probe_command_file_write(struct file *file,
					       const char __user *buf,
					       size_t count, loff_t *pos)
{
	const struct probe_command *cmd = file->private_data;

	return probe_command_write(buf, count, cmd->lock, cmd->run);
}

static const struct file_operations probe_command_fops = {
	.owner = THIS_MODULE,
	.open = simple_open,
	.write = probe_command_file_write,
};

/* Creates the write-only "command" file of @cmd in @dir. */
static inline void probe_command_create(struct dentry *dir,
					struct probe_command *cmd)
{
	debugfs_create_file("command", 0200, dir, cmd, &probe_command_fops);
}

#endif
