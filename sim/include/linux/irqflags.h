/* SPDX-License-Identifier: GPL-2.0 */
/*
 * Host bench stand-in: local interrupt masking. Customised for tests: each
 * host thread is a CPU of its own, masking is a per-thread state, and the
 * pad call record notes it for every call made while it is set.
 */
#ifndef _LINUX_TRACE_IRQFLAGS_H
#define _LINUX_TRACE_IRQFLAGS_H

#ifdef __cplusplus
extern "C" {
#endif

unsigned long sim_local_irq_save(void);
void sim_local_irq_restore(unsigned long flags);
int irqs_disabled(void);

#ifdef __cplusplus
}
#endif

#define local_irq_save(flags)						\
	do {								\
		unsigned long *__flags_check = &(flags);		\
		*__flags_check = sim_local_irq_save();			\
	} while (0)
#define local_irq_restore(flags)	sim_local_irq_restore(flags)
#define local_irq_disable()		((void)sim_local_irq_save())
#define local_irq_enable()		sim_local_irq_restore(0)

#endif
