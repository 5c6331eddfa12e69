/* SPDX-License-Identifier: GPL-2.0 */
/*
 * Stand-in for the board's GPIO driver on the virtual board: 256 modelled
 * pads, an interrupt line per pad, a record of every pad call, and the
 * debugfs knobs that let tests drive input pads and inject faults.
 */
#ifndef PADSIM_H
#define PADSIM_H

#include <linux/kconfig.h>
#include <linux/mutex.h>
#include <linux/sched.h>
#include <linux/seq_file.h>
#include <linux/spinlock.h>
#include <linux/types.h>

#include "padsim_compat.h"

#define PADSIM_NR_PADS 256

/* A handler run that does not finish in this time fails the command. */
#define PADSIM_HANDLER_TIMEOUT_MS 2000

enum padsim_dir {
	PADSIM_DIR_UNSET,
	PADSIM_DIR_IN,
	PADSIM_DIR_OUT,
};

enum padsim_op {
	PADSIM_OP_INIT,
	PADSIM_OP_SET,
	PADSIM_OP_OEN,
	PADSIM_OP_ODN,
	PADSIM_OP_READ,
	PADSIM_OP_HIGH,
	PADSIM_OP_LOW,
	PADSIM_OP_TO_IRQ,
};

struct padsim_pad {
	u8 level;
	u8 dir;			/* enum padsim_dir */
	bool gpio;		/* switched to plain GPIO function */
	u8 trigger;		/* IRQ_TYPE_* last chosen through set_type */
	bool masked;
	bool latched;		/* an edge is waiting to be delivered */
	bool requested;		/* someone holds the interrupt */
	bool claimed;		/* ... and it is padsim itself */
	unsigned int virq;	/* 0 while unmapped */
	int to_irq_err;		/* injected To_Irq result, 0 for none */
	u32 delivered;		/* interrupts handed to the irq core */
	u32 completed;		/* of those, how many the handler finished */
};

/*
 * Pad state and the call record. The lock is raw because pad calls come
 * with interrupts masked and the irq chip callbacks run under the
 * descriptor's raw lock; it nests inside that lock.
 */
extern raw_spinlock_t padsim_lock;
extern struct padsim_pad padsim_pads[PADSIM_NR_PADS];

/* Serialises mapping, claiming and reset (all in process context). */
extern struct mutex padsim_cfg_mutex;

/* padsim_trace.c */
int padsim_trace_init(void);
void padsim_trace_exit(void);
void __padsim_record(bool irqs_off, enum padsim_op op, u8 pad, int value);
void padsim_trace_clear(void);
int padsim_trace_open(struct inode *inode, struct file *file);
int padsim_trace_release(struct inode *inode, struct file *file);
int padsim_trace_stats_show(struct seq_file *m, void *v);

/* padsim_irq.c */
int padsim_irq_init(void);
void padsim_irq_exit(void);
int padsim_irq_map(u8 pad);
void padsim_irq_dispose_all(void);
bool __padsim_set_level(struct padsim_pad *p, u8 level, u32 *ticket);
void __padsim_latch(struct padsim_pad *p, u32 *ticket);
void padsim_kick(void);
void padsim_sync(void);
int padsim_wait_handled(u8 pad, u32 ticket);
int padsim_set_level(u8 pad, u8 level);
int padsim_glitch(u8 pad, u8 level, unsigned int hold_us);
int padsim_fire(u8 pad);

/* padsim_fault.c */
int padsim_fault_init(void);
void padsim_fault_exit(void);
int padsim_set_to_irq_fail(u8 pad, int err);
void padsim_clear_to_irq_fail(void);
int padsim_claim(u8 pad);
int padsim_release(u8 pad);
void __padsim_release_all(void);
int padsim_arm_fail_nth(const char *modname, unsigned int n);
void padsim_disarm_fail_nth(void);
int padsim_fail_nth_show(struct seq_file *m, void *v);

/* padsim_pads.c */
void padsim_pads_init(void);
int padsim_reset(void);
int padsim_levels_show(struct seq_file *m, void *v);
int padsim_irq_show(struct seq_file *m, void *v);

/* padsim_gpio.c: the pads as a GPIO chip, where the kernel has GPIO support */
#if IS_ENABLED(CONFIG_GPIOLIB)
int padsim_gpio_init(void);
void padsim_gpio_exit(void);
#else
static inline int padsim_gpio_init(void)
{
	return 0;
}

static inline void padsim_gpio_exit(void)
{
}
#endif

/* padsim_debugfs.c */
void padsim_debugfs_init(void);
void padsim_debugfs_exit(void);

#endif
