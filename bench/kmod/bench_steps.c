// SPDX-License-Identifier: GPL-2.0
/*
 * Encoder steps at a given rate, as a hand turning the knobs would make
 * them, only faster. A high-resolution timer fires once per step period and
 * turns the next encoder in turn by one step: phase B changes first, then
 * phase A to the same level, so every decoded step reads as phases equal
 * (value 4). The pads are driven through the stand-in pad driver's own
 * output operations, whose edges fire the encoder interrupts without
 * waiting for their handlers.
 *
 * A run may use fewer encoders (the first N), and may space the two edges
 * of a step as a knob turned at a steady speed does: phase B at the start of
 * the step's period, phase A half a period later. A decoder that follows
 * every edge (the kernel's rotary-encoder driver) needs that; the panel's
 * handler, which reads both phases a settle time after phase A, does not.
 *
 * A period the timer misses (the CPU was busy, or had interrupts masked) is
 * skipped, not made up with a burst, so the steps of one encoder never
 * come closer than the rate asks. Each step's phase A edge time is logged.
 */
#include <linux/completion.h>
#include <linux/hrtimer.h>
#include <linux/ktime.h>
#include <linux/mutex.h>
#include <linux/timekeeping.h>
#include <linux/vmalloc.h>

#include "../../platform/mdrv_gpio.h"
#include "bench_compat.h"
#include "bench_kmod.h"

#define BENCH_ENCODERS		8
#define BENCH_FIRST_A_PAD	54

struct bench_step {
	u64 t_ns;		/* just before phase A was driven */
	u8 encoder;
};

/* One run of steps; the timer callback alone writes it while it runs. */
static struct {
	struct hrtimer timer;
	struct completion done;
	ktime_t period;
	struct bench_step *log;
	unsigned int count;	/* steps asked for */
	unsigned int offered;	/* steps made */
	u64 skipped;		/* periods the timer missed */
	unsigned int rate;
	unsigned int encoders;	/* the first N take turns */
	bool spaced;		/* phase A half a period after phase B */
	bool b_done;		/* spaced: this step's phase B is driven */
} bench_run;

/* Serialises runs and the readers of their results. */
static DEFINE_MUTEX(bench_steps_mutex);

static void bench_drive(u8 pad, u8 level)
{
	if (level)
		MDrv_GPIO_Pull_High(pad);
	else
		MDrv_GPIO_Pull_Low(pad);
}

/*
 * Drives the next edge of the current step; true once the step is made.
 * Phase A's next level is the opposite of its present one, and phase B
 * takes it first.
 */
static bool bench_one_edge(void)
{
	unsigned int encoder = bench_run.offered % bench_run.encoders;
	struct bench_step *step = &bench_run.log[bench_run.offered];
	u8 a_pad = BENCH_FIRST_A_PAD + 2 * encoder;
	u8 level = MDrv_GPIO_Pad_Read(a_pad) ? 0 : 1;

	if (!bench_run.b_done) {
		bench_drive(a_pad + 1, level);
		if (bench_run.spaced) {
			bench_run.b_done = true;
			return false;
		}
	}
	step->t_ns = ktime_get_ns();
	step->encoder = encoder;
	bench_drive(a_pad, level);
	bench_run.b_done = false;
	bench_run.offered++;
	return true;
}

static enum hrtimer_restart bench_step_fire(struct hrtimer *timer)
{
	u64 periods;

	if (bench_one_edge() && bench_run.offered >= bench_run.count) {
		complete(&bench_run.done);
		return HRTIMER_NORESTART;
	}
	periods = hrtimer_forward_now(timer, bench_run.period);
	if (periods > 1)
		bench_run.skipped += periods - 1;
	return HRTIMER_RESTART;
}

/*
 * Makes @count steps at @rate per second on the first @encoders encoders,
 * the edges of each step @spaced or not; returns once they are made.
 */
int bench_steps_run(unsigned int rate, unsigned int count,
		    unsigned int encoders, bool spaced)
{
	struct bench_step *log;
	u64 period_ns;
	int ret = 0;

	if (!rate || rate > BENCH_STEP_RATE_MAX || !count ||
	    count > BENCH_STEP_COUNT_MAX || !encoders ||
	    encoders > BENCH_ENCODERS)
		return -EINVAL;
	/* count is bounded above, so the size cannot overflow */
	log = vzalloc(count * sizeof(*log));
	if (!log)
		return -ENOMEM;

	mutex_lock(&bench_steps_mutex);
	vfree(bench_run.log);
	bench_run.log = log;
	bench_run.count = count;
	bench_run.offered = 0;
	bench_run.skipped = 0;
	bench_run.rate = rate;
	bench_run.encoders = encoders;
	bench_run.spaced = spaced;
	bench_run.b_done = false;
	period_ns = div_u64(NSEC_PER_SEC, rate);
	/* Spaced, the timer fires for each of the step's two edges. */
	bench_run.period = ns_to_ktime(spaced ? period_ns / 2 : period_ns);
	reinit_completion(&bench_run.done);
	hrtimer_start(&bench_run.timer, ns_to_ktime(0), BENCH_HRTIMER_MODE);
	if (wait_for_completion_killable(&bench_run.done)) {
		hrtimer_cancel(&bench_run.timer);
		ret = -EINTR;
	}
	mutex_unlock(&bench_steps_mutex);
	return ret;
}

int bench_steps_summary_show(struct seq_file *m, void *v)
{
	unsigned int offered;

	mutex_lock(&bench_steps_mutex);
	offered = bench_run.offered;
	seq_printf(m, "rate %u\noffered %u\nskipped %llu\n", bench_run.rate,
		   offered, bench_run.skipped);
	if (offered)
		seq_printf(m, "first_ns %llu\nlast_ns %llu\n",
			   bench_run.log[0].t_ns,
			   bench_run.log[offered - 1].t_ns);
	mutex_unlock(&bench_steps_mutex);
	return 0;
}

/* The log of the last run: "T_NS ENCODER", one step a line. */
static void *bench_log_start(struct seq_file *m, loff_t *pos)
{
	mutex_lock(&bench_steps_mutex);
	return *pos < bench_run.offered ? &bench_run.log[*pos] : NULL;
}

static void *bench_log_next(struct seq_file *m, void *v, loff_t *pos)
{
	++*pos;
	return *pos < bench_run.offered ? &bench_run.log[*pos] : NULL;
}

static void bench_log_stop(struct seq_file *m, void *v)
{
	mutex_unlock(&bench_steps_mutex);
}

static int bench_log_show(struct seq_file *m, void *v)
{
	const struct bench_step *step = v;

	seq_printf(m, "%llu %u\n", step->t_ns, step->encoder);
	return 0;
}

const struct seq_operations bench_step_log_seq_ops = {
	.start = bench_log_start,
	.next = bench_log_next,
	.stop = bench_log_stop,
	.show = bench_log_show,
};

void bench_steps_init(void)
{
	init_completion(&bench_run.done);
	hrtimer_init(&bench_run.timer, CLOCK_MONOTONIC, BENCH_HRTIMER_MODE);
	bench_run.timer.function = bench_step_fire;
}

void bench_steps_exit(void)
{
	hrtimer_cancel(&bench_run.timer);
	vfree(bench_run.log);
	bench_run.log = NULL;
}
