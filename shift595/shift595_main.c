// SPDX-License-Identifier: GPL-2.0
/*
 * Shift-register module load and unload. Load blinks every output three
 * times, then starts the refresh thread, the only sender from then on.
 * Once the node is registered nothing fails the load.
 */
#include <linux/delay.h>
#include <linux/err.h>
#include <linux/kthread.h>
#include <linux/module.h>
#include <linux/numa.h>
#include <linux/printk.h>

#include "../common/node_registration.h"
#include "../common/panel_module.h"
#include "hc595_wire.h"
#include "shift595_node.h"

#define HC595_NODE_NAME		"tch74hc595"
#define HC595_CLASS_NAME	"t74hc595_char_class"
#define HC595_REFRESH_MS	200
#define HC595_BLINK_COUNT	3
#define HC595_BLINK_MS		300

static struct NodeRegistration hc595_registration;
static struct task_struct *refresh_thread;

/* Re-sends the image every period, changed or not. */
static int update_key_led_task(void *data)
{
	while (!kthread_should_stop()) {
		ch_74hc595d_send(hc595_image_load());
		msleep(HC595_REFRESH_MS);
	}
	return 0;
}

static void led_welcome(void)
{
	int i;

	for (i = 0; i < HC595_BLINK_COUNT; i++) {
		hc595_image_show(~0ULL, HC595_BLINK_MS);
		hc595_image_show(0, HC595_BLINK_MS);
	}
}

int init_module(void)
{
	struct task_struct *thread;
	int ret;

	ret = register_device_node(&hc595_registration, HC595_NODE_NAME,
				   HC595_CLASS_NAME, &hc595_fops);
	if (ret)
		return ret;

	hc595_command_buffer_init();

	led_welcome();

	thread = kthread_create_on_node(update_key_led_task, NULL,
					NUMA_NO_NODE, "update_led_thread");
	if (!IS_ERR(thread)) {
		refresh_thread = thread;
		wake_up_process(thread);
		printk(KERN_DEFAULT "update_led_thread start!!!\r\n");
	}
	return 0;
}

void cleanup_module(void)
{
	if (refresh_thread)
		kthread_stop(refresh_thread);
	unregister_device_node(&hc595_registration, HC595_NODE_NAME);
	hc595_command_buffer_exit();
	pr_info("Goodbye, driver!");
}

MODULE_LICENSE("GPL");
MODULE_DESCRIPTION(PANEL_MODULE_DESCRIPTION);
MODULE_AUTHOR(PANEL_MODULE_AUTHOR);
