/* SPDX-License-Identifier: GPL-2.0 */
/*
 * The kernel interfaces the benchmark's module uses that changed since the
 * board's 4.9. Every version test of the module lives here.
 */
#ifndef PANEL_BENCH_COMPAT_H
#define PANEL_BENCH_COMPAT_H

#include <linux/hrtimer.h>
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

#endif
