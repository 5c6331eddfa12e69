/* SPDX-License-Identifier: GPL-2.0 */
/*
 * Host bench stand-in: the everyday helpers of <linux/kernel.h>, copying the
 * kernel contract (min/max here skip the kernel's type check; the kernel
 * build does that check).
 */
#ifndef _LINUX_KERNEL_H
#define _LINUX_KERNEL_H

#include <limits.h>

#include <linux/compiler.h>
#include <linux/types.h>
#include <linux/bitops.h>
#include <linux/bug.h>
#include <linux/err.h>
#include <linux/printk.h>
#include <sim/hooks.h>

#define U8_MAX		((u8)~0U)
#define U16_MAX		((u16)~0U)
#define U32_MAX		((u32)~0U)
#define U64_MAX		((u64)~0ULL)
#define S32_MAX		((s32)(U32_MAX >> 1))

#define ARRAY_SIZE(arr)	(sizeof(arr) / sizeof((arr)[0]))
#define DIV_ROUND_UP(n, d) (((n) + (d) - 1) / (d))

/* Not for C++: these would take the place of std::min and std::max. */
#ifndef __cplusplus
#define min(x, y) ({ __typeof__(x) __x = (x); __typeof__(y) __y = (y); __x < __y ? __x : __y; })
#define max(x, y) ({ __typeof__(x) __x = (x); __typeof__(y) __y = (y); __x > __y ? __x : __y; })
#define min_t(type, x, y) ({ type __x = (x); type __y = (y); __x < __y ? __x : __y; })
#define max_t(type, x, y) ({ type __x = (x); type __y = (y); __x > __y ? __x : __y; })
#define clamp(val, lo, hi) min(max(val, lo), hi)
#endif

#define container_of(ptr, type, member) \
	((type *)((char *)(ptr) - offsetof(type, member)))

#define might_sleep()	sim_might_sleep(__func__)
#define might_fault()	sim_might_sleep(__func__)

#endif
