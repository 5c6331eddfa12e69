// SPDX-License-Identifier: GPL-2.0
/*
 * Calls the key LED chain operations on demand, for the board tests of the
 * chain's start-up and of a frame on the wire. One command per write to
 * /sys/kernel/debug/panel_keyled/command:
 *   init | pwm PERCENT | set_pwm LEVEL | base WORD
 * ("base WORD" fills the base frame with WORD). Unloading stops the idle
 * thread if "init" started it.
 */
#include <linux/debugfs.h>
#include <linux/kernel.h>
#include <linux/kthread.h>
#include <linux/module.h>
#include <linux/string.h>
#include <linux/uaccess.h>

#include "../common/probe_command.h"
#include "../../../keypad/key_color.h"
#include "../../../keypad/key_led.h"
#include "../../../keypad/mbi6023_link.h"

static struct dentry *probe_dir;
static DEFINE_MUTEX(probe_mutex);

static int run_command(char *line)
{
	char *verb = strsep(&line, "\n ");
	unsigned int arg = 0;
	int i;

	if (line && *line && kstrtouint(strim(line), 0, &arg))
		return -EINVAL;
	if (!strcmp(verb, "init")) {
		if (mbi6023_idle_thread)
			return -EBUSY;
		mbi6023_init();
	} else if (!strcmp(verb, "pwm")) {
		key_led_pwm(arg);
	} else if (!strcmp(verb, "set_pwm")) {
		key_set_pwm(arg);
	} else if (!strcmp(verb, "base")) {
		for (i = 0; i < KEY_LED_FRAME_WORDS; i++)
			key_led_base_frame[i] = arg;
	} else {
		return -EINVAL;
	}
	return 0;
}

static struct probe_command command = {
	.lock = &probe_mutex,
	.run = run_command,
};

static int __init keyled_probe_init(void)
{
	probe_dir = debugfs_create_dir("panel_keyled", NULL);
	probe_command_create(probe_dir, &command);
	return 0;
}

static void __exit keyled_probe_exit(void)
{
	debugfs_remove_recursive(probe_dir);
	if (mbi6023_idle_thread)
		kthread_stop(mbi6023_idle_thread);
}

module_init(keyled_probe_init);
module_exit(keyled_probe_exit);
MODULE_LICENSE("GPL");
MODULE_DESCRIPTION("Test probe for the key LED chain operations");
