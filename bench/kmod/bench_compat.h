/* SPDX-License-Identifier: GPL-2.0 */
/*
 * Kernel interfaces of the benchmark's module that changed between the
 * kernels it runs on. Every version test of the module lives here.
 */
#ifndef PANEL_BENCH_COMPAT_H
#define PANEL_BENCH_COMPAT_H

#include <linux/errno.h>
#include <linux/gpio/driver.h>
#include <linux/hrtimer.h>
#include <linux/string.h>
#include <linux/version.h>

/*
 * The step timer expires in hard interrupt context. Before 4.16 every
 * hrtimer did, and the mode that asks for it did not exist.
 */
#if LINUX_VERSION_CODE >= KERNEL_VERSION(4, 16, 0)
#define BENCH_HRTIMER_MODE HRTIMER_MODE_REL_HARD
#else
#define BENCH_HRTIMER_MODE HRTIMER_MODE_REL
#endif

/*
 * The number of the first line of the GPIO chip labelled @label, or
 * -ENODEV. 6.7 finds a chip's device by its label; before, a match
 * function walks the chips. Only the peers use it, which are built where
 * the kernel has GPIO support.
 */
#if !IS_ENABLED(CONFIG_GPIOLIB)
#elif LINUX_VERSION_CODE >= KERNEL_VERSION(6, 7, 0)
static inline int bench_gpio_base(const char *label)
{
	struct gpio_device *gdev = gpio_device_find_by_label(label);
	int base;

	if (!gdev)
		return -ENODEV;
	base = gpio_device_get_base(gdev);
	gpio_device_put(gdev);
	return base;
}
#else
static inline int bench_gpio_label_is(struct gpio_chip *gc, void *label)
{
	return gc->label && !strcmp(gc->label, label);
}

static inline int bench_gpio_base(const char *label)
{
	struct gpio_chip *gc = gpiochip_find((void *)label, bench_gpio_label_is);

	return gc ? gc->base : -ENODEV;
}
#endif

#endif
