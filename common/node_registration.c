// SPDX-License-Identifier: GPL-2.0
/*
 * Node registration shared by both front-panel modules: a character device
 * with a dynamic major and 256 minors, a class, and one device at minor 0.
 * On failure the earlier steps are undone first and the message follows.
 * None of the messages ends in a newline: user space tools match them
 * as they stand.
 */
#include <linux/device.h>
#include <linux/err.h>
#include <linux/fs.h>
#include <linux/kdev_t.h>
#include <linux/printk.h>

#include "../platform/compat.h"
#include "node_registration.h"

int register_device_node(struct NodeRegistration *registration,
			 const char *node_name, const char *class_name,
			 const struct file_operations *fops)
{
	const char *failure;
	int ret;

	registration->major = __register_chrdev(0, 0, NODE_MINOR_COUNT,
						node_name, fops);
	if (registration->major < 0) {
		pr_alert("Failed to register device, error code: %d",
			 registration->major);
		return registration->major;
	}
	pr_info("Registered correctly with major number %d",
		registration->major);

	registration->device_class = panel_class_create(class_name);
	if (IS_ERR(registration->device_class)) {
		ret = PTR_ERR(registration->device_class);
		failure = "Failed to create class";
		goto err_unregister_chrdev;
	}
	pr_info("Class created successfully 1");

	registration->node_device = device_create(registration->device_class,
						  NULL,
						  MKDEV(registration->major, 0),
						  NULL, "%s", node_name);
	if (IS_ERR(registration->node_device)) {
		ret = PTR_ERR(registration->node_device);
		failure = "Failed to create device";
		goto err_destroy_class;
	}
	return 0;

err_destroy_class:
	class_destroy(registration->device_class);
err_unregister_chrdev:
	__unregister_chrdev(registration->major, 0, NODE_MINOR_COUNT,
			    node_name);
	/* Only once the earlier steps are undone. */
	pr_alert("%s", failure);
	return ret;
}

void unregister_device_node(struct NodeRegistration *registration,
			    const char *node_name)
{
	device_destroy(registration->device_class,
		       MKDEV(registration->major, 0));
	class_destroy(registration->device_class);
	__unregister_chrdev(registration->major, 0, NODE_MINOR_COUNT,
			    node_name);
}
