// SPDX-License-Identifier: GPL-2.0
/*
 * A module for the board harness's own tests: it logs its parameters on load
 * and, when asked, does the things the run's verdict must catch (a kernel
 * warning, a leaked allocation) or registers a device class, so a test can
 * watch a registration fail.
 */
#include <linux/bug.h>
#include <linux/device.h>
#include <linux/module.h>
#include <linux/slab.h>

static char *greeting = "world";
module_param(greeting, charp, 0444);
MODULE_PARM_DESC(greeting, "Logged on load as \"hello <greeting>\"");

static bool warn;
module_param(warn, bool, 0444);
MODULE_PARM_DESC(warn, "Raise a kernel warning on load");

static bool leak;
module_param(leak, bool, 0444);
MODULE_PARM_DESC(leak, "Allocate on load and drop the pointer");

static char *class_name;
module_param(class_name, charp, 0444);
MODULE_PARM_DESC(class_name, "Register a device class of this name on load");

static struct class selftest_class;
static bool class_registered;

static int __init vm_selftest_mod_init(void)
{
	pr_info("vm_selftest_mod: hello %s\n", greeting);
	WARN(warn, "vm_selftest_mod: warning on request\n");
	if (leak) {
		void *lost = kmalloc(96, GFP_KERNEL);

		/* Dropped on purpose: kmemleak has to find it. */
		pr_info("vm_selftest_mod: leaking %s\n", lost ? "96 bytes" : "nothing");
	}
	if (class_name) {
		int err;

		selftest_class.name = class_name;
		err = class_register(&selftest_class);
		/* A failure is what the test looks at, not a reason to stop. */
		pr_info("vm_selftest_mod: class %s: %d\n", class_name, err);
		class_registered = !err;
	}
	return 0;
}

static void __exit vm_selftest_mod_exit(void)
{
	if (class_registered)
		class_unregister(&selftest_class);
	pr_info("vm_selftest_mod: bye\n");
}

module_init(vm_selftest_mod_init);
module_exit(vm_selftest_mod_exit);
MODULE_DESCRIPTION("Board harness self-test module");
MODULE_LICENSE("GPL");
