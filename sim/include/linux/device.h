/* SPDX-License-Identifier: GPL-2.0 */
/*
 * Host bench stand-in: device classes and devices, copying the 6.1 kernel
 * contract (class_create still takes its owner; errors come back as error
 * pointers; class_destroy ignores an error pointer or NULL). Customised for
 * tests: classes and devices are kept where a test can list them and open a
 * device by name; each creation can be made to fail.
 */
#ifndef _DEVICE_H_
#define _DEVICE_H_

#include <linux/compiler.h>
#include <linux/err.h>
#include <linux/kdev_t.h>
#include <linux/module.h>
#include <linux/types.h>
/* Reached through this header in the kernel too. */
#include <linux/atomic.h>
#include <linux/kernel.h>
#include <linux/mutex.h>

/* "class" is a keyword in C++: the bench's own C++ side names it sim_class. */
#ifdef __cplusplus
#define SIM_CLASS_TAG sim_class
#else
#define SIM_CLASS_TAG class
#endif

struct lock_class_key {
	char unused;
};

struct SIM_CLASS_TAG {
	const char *name;
	struct module *owner;
};

struct device {
	__kernel_dev_t devt;
	struct SIM_CLASS_TAG *class_of;
	void *driver_data;
};

#ifdef __cplusplus
extern "C" {
#endif

struct SIM_CLASS_TAG *__must_check __class_create(struct module *owner,
						  const char *name,
						  struct lock_class_key *key);
void class_destroy(struct SIM_CLASS_TAG *cls);

__printf(5, 6)
struct device *device_create(struct SIM_CLASS_TAG *cls, struct device *parent,
			     __kernel_dev_t devt, void *drvdata,
			     const char *fmt, ...);
void device_destroy(struct SIM_CLASS_TAG *cls, __kernel_dev_t devt);

#ifdef __cplusplus
}
#endif

#define class_create(owner, name)					\
({									\
	static struct lock_class_key __key;				\
	__class_create(owner, name, &__key);				\
})

#endif
