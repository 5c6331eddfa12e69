// SPDX-License-Identifier: GPL-2.0
/*
 * Drives pads through the platform's pad operations, so that the edges it
 * makes are calls in the pad stand-in's record, stamped like the calls of
 * the handlers they wake: the board tests time the encoder handler's settle
 * wait from them. One command per write to
 * /sys/kernel/debug/panel_pad_drive/command:
 *   low PAD [PAD ...] | high PAD [PAD ...]
 * The pads are driven with interrupts masked on this CPU, so that the
 * interrupts of all of them are delivered together, as edges at the same
 * instant. The write returns once the calls are made, not once a handler
 * has run.
 */
#include <linux/debugfs.h>
#include <linux/irqflags.h>
#include <linux/kernel.h>
#include <linux/module.h>
#include <linux/string.h>

#include "../common/probe_command.h"
#include "../../../platform/mdrv_gpio.h"

#define PAD_DRIVE_MAX 8

static struct dentry *probe_dir;
static DEFINE_MUTEX(probe_mutex);

static int run_command(char *line)
{
	char *verb = strsep(&line, "\n ");
	void (*drive)(u8 pad);
	u8 pads[PAD_DRIVE_MAX];
	unsigned long flags;
	int n = 0, i;
	char *word;

	if (!strcmp(verb, "low"))
		drive = MDrv_GPIO_Pull_Low;
	else if (!strcmp(verb, "high"))
		drive = MDrv_GPIO_Pull_High;
	else
		return -EINVAL;
	while ((word = strsep(&line, "\n ")) != NULL) {
		if (!*word)
			continue;
		if (n == PAD_DRIVE_MAX || kstrtou8(word, 0, &pads[n]))
			return -EINVAL;
		n++;
	}
	if (!n)
		return -EINVAL;
	local_irq_save(flags);
	for (i = 0; i < n; i++)
		drive(pads[i]);
	local_irq_restore(flags);
	return 0;
}

static struct probe_command command = {
	.lock = &probe_mutex,
	.run = run_command,
};

static int __init pad_drive_probe_init(void)
{
	probe_dir = debugfs_create_dir("panel_pad_drive", NULL);
	probe_command_create(probe_dir, &command);
	return 0;
}

static void __exit pad_drive_probe_exit(void)
{
	debugfs_remove_recursive(probe_dir);
}

module_init(pad_drive_probe_init);
module_exit(pad_drive_probe_exit);
MODULE_LICENSE("GPL");
MODULE_DESCRIPTION("Test probe that drives pads through the pad operations");
