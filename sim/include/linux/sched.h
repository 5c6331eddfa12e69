/* SPDX-License-Identifier: GPL-2.0 */
/*
 * Host bench stand-in: the task structure, reduced to what a module sees of
 * a kernel thread (its name). The bench keeps the rest behind it.
 */
#ifndef _LINUX_SCHED_H
#define _LINUX_SCHED_H

#include <linux/types.h>

#define TASK_COMM_LEN	16

struct task_struct {
	char comm[TASK_COMM_LEN];
	int pid;
};

#ifdef __cplusplus
extern "C" {
#endif

int wake_up_process(struct task_struct *task);

#ifdef __cplusplus
}
#endif

#endif
