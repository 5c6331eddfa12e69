/* SPDX-License-Identifier: GPL-2.0 */
/*
 * The character device, class and node that each module gives user space,
 * registered and removed by one shared sequence. Each module links its own
 * copy of it; nothing is exported.
 */
#ifndef PANEL_COMMON_NODE_REGISTRATION_H
#define PANEL_COMMON_NODE_REGISTRATION_H

/*
 * The file operations come from the kernel header rather than a forward
 * declaration, which checkpatch takes for a non-const use.
 */
#include <linux/fs.h>

struct class;
struct device;

/* Minors reserved under the dynamic major; only minor 0 gets a node. */
#define NODE_MINOR_COUNT 256

struct NodeRegistration {
	int major;		/* the assigned major, or the error of step one */
	struct class *device_class;
	struct device *node_device;
};

int register_device_node(struct NodeRegistration *registration,
			 const char *node_name, const char *class_name,
			 const struct file_operations *fops);
void unregister_device_node(struct NodeRegistration *registration,
			    const char *node_name);

#endif
