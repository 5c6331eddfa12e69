/* SPDX-License-Identifier: GPL-2.0 */
/*
 * Host bench stand-in: user copies, with the kernel's contract on 32-bit
 * ARM: both return the number of bytes not copied; a copy that faults may
 * stop short of the first unmapped byte (ARM moves 32-byte blocks); a copy
 * from user space zeroes the rest of the destination. Customised for tests:
 * a fault is a byte in memory the bench marks as unmapped (the bench's user
 * buffers) or in the first page.
 */
#ifndef _LINUX_UACCESS_H__
#define _LINUX_UACCESS_H__

#include <linux/compiler.h>
#include <linux/types.h>
/* Reached through this header in the kernel too. */
#include <linux/kernel.h>
#include <linux/sched.h>

#ifdef __cplusplus
extern "C" {
#endif

unsigned long __must_check copy_to_user(void __user *to, const void *from,
					unsigned long n);
unsigned long __must_check copy_from_user(void *to, const void __user *from,
					  unsigned long n);

#ifdef __cplusplus
}
#endif

#endif
