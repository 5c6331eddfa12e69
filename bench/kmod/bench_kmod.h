/* SPDX-License-Identifier: GPL-2.0 */
/*
 * What the benchmark's module offers its debugfs files: an encoder step
 * generator and a timing of the key LED link's bit delay.
 */
#ifndef PANEL_BENCH_KMOD_H
#define PANEL_BENCH_KMOD_H

#include <linux/bits.h>
#include <linux/seq_file.h>
#include <linux/types.h>

#define BENCH_STEP_RATE_MAX	100000
#define BENCH_STEP_COUNT_MAX	BIT(20)
#define BENCH_BIT_CALLS_MAX	100000
#define BENCH_BIT_BATCHES_MAX	1000

void bench_steps_init(void);
int bench_steps_run(unsigned int rate, unsigned int count);
int bench_steps_summary_show(struct seq_file *m, void *v);
extern const struct seq_operations bench_step_log_seq_ops;
void bench_steps_exit(void);

int bench_bit_delay_run(unsigned int calls, unsigned int batches);
int bench_bit_delay_show(struct seq_file *m, void *v);
void bench_bit_delay_exit(void);

#endif
