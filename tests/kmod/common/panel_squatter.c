// SPDX-License-Identifier: GPL-2.0
/*
 * Takes kernel resources the front-panel modules need, so tests can watch
 * their registration fail on a real kernel:
 *   class_name=NAME  registers a class of that name first;
 *   fill_majors=1    takes every free dynamic character major.
 * Unloading gives everything back.
 */
#include <linux/device.h>
#include <linux/err.h>
#include <linux/fs.h>
#include <linux/module.h>

#include "../../../platform/compat.h"

#define SQUATTER_MAX_MAJORS 512

static char *class_name;
module_param(class_name, charp, 0444);
MODULE_PARM_DESC(class_name, "register a class of this name");

static bool fill_majors;
module_param(fill_majors, bool, 0444);
MODULE_PARM_DESC(fill_majors, "take every free dynamic character major");

static struct class *squatted_class;
static int squatted_majors[SQUATTER_MAX_MAJORS];
static int squatted_major_count;

static const struct file_operations squatter_fops = {
	.owner = THIS_MODULE,
};

static void release_majors(void)
{
	while (squatted_major_count > 0)
		__unregister_chrdev(squatted_majors[--squatted_major_count], 0,
				    1, "panel_squatter");
}

static int __init squatter_init(void)
{
	int major;

	if (class_name) {
		squatted_class = panel_class_create(class_name);
		if (IS_ERR(squatted_class))
			return PTR_ERR(squatted_class);
	}
	while (fill_majors && squatted_major_count < SQUATTER_MAX_MAJORS) {
		major = __register_chrdev(0, 0, 1, "panel_squatter",
					  &squatter_fops);
		if (major < 0)
			break;
		squatted_majors[squatted_major_count++] = major;
	}
	pr_info("panel_squatter: class %s, %d majors taken\n",
		class_name ? class_name : "(none)", squatted_major_count);
	return 0;
}

static void __exit squatter_exit(void)
{
	release_majors();
	if (squatted_class)
		class_destroy(squatted_class);
}

module_init(squatter_init);
module_exit(squatter_exit);
MODULE_LICENSE("GPL");
MODULE_DESCRIPTION("Takes classes and majors so registration failures can be tested");
