// SPDX-License-Identifier: GPL-2.0
/*
 * Load and unload of the stand-in pad driver. Unload only happens once no
 * module that imports the pad operations is loaded, so no line of ours is
 * held by anyone but padsim itself by then.
 */
#include <linux/init.h>
#include <linux/module.h>

#include "padsim.h"

static int __init padsim_init(void)
{
	int ret;

	padsim_pads_init();
	ret = padsim_trace_init();
	if (ret)
		return ret;
	ret = padsim_irq_init();
	if (ret)
		goto out_trace;
	ret = padsim_fault_init();
	if (ret)
		goto out_irq;
	ret = padsim_gpio_init();
	if (ret)
		goto out_fault;
	padsim_debugfs_init();
	return 0;

out_fault:
	padsim_fault_exit();
out_irq:
	padsim_irq_exit();
out_trace:
	padsim_trace_exit();
	return ret;
}

static void __exit padsim_exit(void)
{
	padsim_debugfs_exit();
	padsim_gpio_exit();
	padsim_fault_exit();
	mutex_lock(&padsim_cfg_mutex);
	__padsim_release_all();
	mutex_unlock(&padsim_cfg_mutex);
	padsim_irq_exit();
	padsim_trace_exit();
}

module_init(padsim_init);
module_exit(padsim_exit);

MODULE_LICENSE("GPL");
MODULE_DESCRIPTION("Stand-in pad driver for the virtual board");
MODULE_AUTHOR("Tormel");
