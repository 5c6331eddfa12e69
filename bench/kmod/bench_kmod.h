/* SPDX-License-Identifier: GPL-2.0 */
/*
 * What the benchmark's module offers its debugfs files: an encoder step
 * generator and a timing of the key LED link's bit delay.
 */
#ifndef PANEL_BENCH_KMOD_H
#define PANEL_BENCH_KMOD_H

#include <linux/bits.h>
#include <linux/errno.h>
#include <linux/kconfig.h>
#include <linux/seq_file.h>
#include <linux/types.h>

#define BENCH_STEP_RATE_MAX	100000
#define BENCH_STEP_COUNT_MAX	BIT(20)
#define BENCH_BIT_CALLS_MAX	100000
#define BENCH_BIT_BATCHES_MAX	1000
#define BENCH_UDELAY_CALLS_MAX	96	/* one frame's worth: 9.6 ms masked */

void bench_steps_init(void);
int bench_steps_run(unsigned int rate, unsigned int count,
		    unsigned int encoders, bool spaced);
int bench_steps_summary_show(struct seq_file *m, void *v);
extern const struct seq_operations bench_step_log_seq_ops;
void bench_steps_exit(void);

/* The kernel's own input drivers on the same pads; they need GPIOLIB. */
#if IS_ENABLED(CONFIG_GPIOLIB)
int bench_peers_add(const char *which);
int bench_peers_remove(const char *which);
int bench_peers_show(struct seq_file *m, void *v);
void bench_peers_exit(void);
#else
static inline int bench_peers_add(const char *which)
{
	return -EOPNOTSUPP;
}

static inline int bench_peers_remove(const char *which)
{
	return -EOPNOTSUPP;
}

static inline int bench_peers_show(struct seq_file *m, void *v)
{
	seq_puts(m, "no GPIOLIB\n");
	return 0;
}

static inline void bench_peers_exit(void)
{
}
#endif

int bench_bit_delay_run(unsigned int calls, unsigned int batches);
int bench_bit_delay_show(struct seq_file *m, void *v);
void bench_bit_delay_exit(void);
int bench_udelay_run(unsigned int calls);
int bench_udelay_show(struct seq_file *m, void *v);

#endif
