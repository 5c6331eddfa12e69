// SPDX-License-Identifier: GPL-2.0
/*
 * Calls the 74HC595 wire and LCD panel operations on demand, for the board
 * tests of what they put on the wire. One command per write to
 * /sys/kernel/debug/panel_lcd/command:
 *   enable FLAG | reset | image VALUE | send VALUE | gpio_init
 * ("image" stores the image without sending). Reading "state" gives
 *   image 0x%016llx\n
 */
#include <linux/debugfs.h>
#include <linux/kernel.h>
#include <linux/module.h>
#include <linux/seq_file.h>
#include <linux/string.h>
#include <linux/uaccess.h>

#include "../common/kmod_compat.h"
#include "../common/probe_command.h"
#include "../../../shift595/hc595_wire.h"
#include "../../../shift595/lcd_panel.h"

static struct dentry *probe_dir;
static DEFINE_MUTEX(probe_mutex);

static int run_command(char *line)
{
	char *verb = strsep(&line, "\n ");
	u64 arg = 0;

	if (line && *line && kstrtoull(strim(line), 0, &arg))
		return -EINVAL;
	if (!strcmp(verb, "enable"))
		ch_74hc595d_lcd_panel_enable(arg != 0);
	else if (!strcmp(verb, "reset"))
		reset_lcd_panel();
	else if (!strcmp(verb, "image"))
		hc595_image_store(arg);
	else if (!strcmp(verb, "send"))
		ch_74hc595d_send(arg);
	else if (!strcmp(verb, "gpio_init"))
		ch_74hc595d_gpio_init();
	else
		return -EINVAL;
	return 0;
}

static struct probe_command command = {
	.lock = &probe_mutex,
	.run = run_command,
};

static int state_show(struct seq_file *m, void *v)
{
	mutex_lock(&probe_mutex);
	seq_printf(m, "image 0x%016llx\n", hc595_image_load());
	mutex_unlock(&probe_mutex);
	return 0;
}
DEFINE_SHOW_ATTRIBUTE(state);

static int __init lcd_probe_init(void)
{
	probe_dir = debugfs_create_dir("panel_lcd", NULL);
	probe_command_create(probe_dir, &command);
	debugfs_create_file("state", 0444, probe_dir, NULL, &state_fops);
	return 0;
}

static void __exit lcd_probe_exit(void)
{
	debugfs_remove_recursive(probe_dir);
}

module_init(lcd_probe_init);
module_exit(lcd_probe_exit);
MODULE_LICENSE("GPL");
MODULE_DESCRIPTION("Test probe for the 74HC595 wire and LCD panel operations");
