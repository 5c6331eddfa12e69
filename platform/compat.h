/* SPDX-License-Identifier: GPL-2.0 */
/*
 * The few kernel interfaces that changed between the board's 4.9 and the
 * newest kernel we build for. Every version test lives here, never in a .c
 * file.
 */
#ifndef PANEL_PLATFORM_COMPAT_H
#define PANEL_PLATFORM_COMPAT_H

#include <linux/device.h>
#include <linux/version.h>

/* The owner argument of class_create() went away in 6.4. */
#if LINUX_VERSION_CODE >= KERNEL_VERSION(6, 4, 0)
#define panel_class_create(name) class_create(name)
#else
#define panel_class_create(name) class_create(THIS_MODULE, name)
#endif

/* The unaligned access helpers moved from asm/ to linux/ in 6.12. */
#if LINUX_VERSION_CODE >= KERNEL_VERSION(6, 12, 0)
#include <linux/unaligned.h>
#else
#include <asm/unaligned.h>
#endif

#endif
