/* SPDX-License-Identifier: GPL-2.0 */
/*
 * Host bench stand-in: kernel threads on host threads, with the kernel's
 * stop semantics: a created thread runs only once woken; kthread_stop asks
 * it to stop, wakes it and waits for its end, and a thread stopped before it
 * ever ran never runs its function (kthread_stop then returns -EINTR).
 * Customised for tests: creation can be made to fail.
 */
#ifndef _LINUX_KTHREAD_H
#define _LINUX_KTHREAD_H

#include <linux/compiler.h>
#include <linux/err.h>
#include <linux/numa.h>
#include <linux/sched.h>
/* Reached through this header in the kernel too. */
#include <linux/kernel.h>

#ifdef __cplusplus
extern "C" {
#endif

__printf(4, 5)
struct task_struct *kthread_create_on_node(int (*threadfn)(void *data),
					   void *data, int node,
					   const char namefmt[], ...);
bool kthread_should_stop(void);
int kthread_stop(struct task_struct *k);

#ifdef __cplusplus
}
#endif

#define kthread_create(threadfn, data, namefmt, arg...) \
	kthread_create_on_node(threadfn, data, NUMA_NO_NODE, namefmt, ##arg)

#define kthread_run(threadfn, data, namefmt, ...)			   \
({									   \
	struct task_struct *__k						   \
		= kthread_create(threadfn, data, namefmt, ## __VA_ARGS__); \
	if (!IS_ERR(__k))						   \
		wake_up_process(__k);					   \
	__k;								   \
})

#endif
