// SPDX-License-Identifier: GPL-2.0
/*
 * How long the key LED link's bit delay takes on this processor, next to
 * the other cost of every bit: one pad call. Each batch runs the delay
 * CALLS times, then the link's clock-low call a tenth as often, each with
 * interrupts masked so nothing else lands inside the timing. The link's
 * pads are outputs nobody listens to, so the pad calls fire nothing.
 */
#include <linux/delay.h>
#include <linux/irqflags.h>
#include <linux/kernel.h>
#include <linux/mutex.h>
#include <linux/sched.h>
#include <linux/slab.h>
#include <linux/timekeeping.h>

/* The delay is private to the link: reach it by including its source. */
#include "../../keypad/mbi6023_link.c"
#include "../../platform/mdrv_gpio.h"
#include "bench_kmod.h"

struct bench_batch {
	u64 bit_delay_ns;
	u64 pad_call_ns;
};

static DEFINE_MUTEX(bench_bit_mutex);
static struct bench_batch *bench_batches;
static unsigned int bench_batch_count;
static unsigned int bench_batch_calls;

static unsigned int bench_pad_calls(unsigned int calls)
{
	return max(calls / 10, 1U);
}

/*
 * The pad calls cost far more than the spin, so a batch makes a tenth as
 * many of them, and unmasks in between: no batch keeps interrupts off for
 * long, however slow the processor.
 */
static void bench_one_batch(struct bench_batch *batch, unsigned int calls)
{
	unsigned int i, pad_calls = bench_pad_calls(calls);
	unsigned long flags;
	u64 t0, t1;

	local_irq_save(flags);
	t0 = ktime_get_ns();
	for (i = 0; i < calls; i++)
		mbi6023_bit_delay();
	t1 = ktime_get_ns();
	local_irq_restore(flags);
	batch->bit_delay_ns = t1 - t0;

	local_irq_save(flags);
	t0 = ktime_get_ns();
	for (i = 0; i < pad_calls; i++)
		MDrv_GPIO_Pull_Low(MBI6023_CLOCK_PAD);
	t1 = ktime_get_ns();
	local_irq_restore(flags);
	batch->pad_call_ns = t1 - t0;
}

int bench_bit_delay_run(unsigned int calls, unsigned int batches)
{
	struct bench_batch *results;
	unsigned int i;

	if (!calls || calls > BENCH_BIT_CALLS_MAX || !batches ||
	    batches > BENCH_BIT_BATCHES_MAX)
		return -EINVAL;
	results = kcalloc(batches, sizeof(*results), GFP_KERNEL);
	if (!results)
		return -ENOMEM;
	for (i = 0; i < batches; i++) {
		bench_one_batch(&results[i], calls);
		cond_resched();
	}

	mutex_lock(&bench_bit_mutex);
	kfree(bench_batches);
	bench_batches = results;
	bench_batch_count = batches;
	bench_batch_calls = calls;
	mutex_unlock(&bench_bit_mutex);
	return 0;
}

/*
 * "calls N pad_calls M", then "BIT_DELAY_NS PAD_CALL_NS" for each batch:
 * the time of N bit delays and of M pad calls.
 */
int bench_bit_delay_show(struct seq_file *m, void *v)
{
	unsigned int i;

	mutex_lock(&bench_bit_mutex);
	seq_printf(m, "calls %u pad_calls %u\n", bench_batch_calls,
		   bench_pad_calls(bench_batch_calls));
	for (i = 0; i < bench_batch_count; i++)
		seq_printf(m, "%llu %llu\n", bench_batches[i].bit_delay_ns,
			   bench_batches[i].pad_call_ns);
	mutex_unlock(&bench_bit_mutex);
	return 0;
}

/*
 * The 74HC595 wire's pacing: @calls busy-waits of 100 µs in a row with
 * interrupts masked, as a frame makes them; the total time, in ns, of the
 * last run for bench_udelay_show.
 */
static u64 bench_udelay_ns;
static unsigned int bench_udelay_calls;

int bench_udelay_run(unsigned int calls)
{
	unsigned long flags;
	unsigned int i;
	u64 t0, t1;

	if (!calls || calls > BENCH_UDELAY_CALLS_MAX)
		return -EINVAL;
	local_irq_save(flags);
	t0 = ktime_get_ns();
	for (i = 0; i < calls; i++)
		udelay(100);
	t1 = ktime_get_ns();
	local_irq_restore(flags);

	mutex_lock(&bench_bit_mutex);
	bench_udelay_ns = t1 - t0;
	bench_udelay_calls = calls;
	mutex_unlock(&bench_bit_mutex);
	return 0;
}

/* "calls N ns T" */
int bench_udelay_show(struct seq_file *m, void *v)
{
	mutex_lock(&bench_bit_mutex);
	seq_printf(m, "calls %u ns %llu\n", bench_udelay_calls, bench_udelay_ns);
	mutex_unlock(&bench_bit_mutex);
	return 0;
}

void bench_bit_delay_exit(void)
{
	kfree(bench_batches);
	bench_batches = NULL;
}
