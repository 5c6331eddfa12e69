/* SPDX-License-Identifier: GPL-2.0 */
/*
 * Host bench stand-in: irqreturn_t. The bench defines it with its threaded
 * interrupts, which the kernel's interrupt.h reaches as well.
 */
#ifndef _LINUX_IRQRETURN_H
#define _LINUX_IRQRETURN_H

#include <linux/interrupt.h>

#endif
