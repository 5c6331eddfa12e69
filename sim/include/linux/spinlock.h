/* SPDX-License-Identifier: GPL-2.0 */
/*
 * Host bench stand-in: spinlocks on C library mutexes, so ThreadSanitizer
 * sees every acquisition. Customised for tests: holding one counts as an
 * atomic section (sleeping inside it is reported), and taking a lock the
 * same thread already holds is reported as the deadlock it would be.
 */
#ifndef __LINUX_SPINLOCK_H
#define __LINUX_SPINLOCK_H

#include <pthread.h>

#include <linux/irqflags.h>
/* Reached through this header in the kernel too. */
#include <linux/atomic.h>

typedef struct spinlock {
	pthread_mutex_t lock;
	int owner;		/* bench thread number + 1, 0 when free */
	const char *name;
} spinlock_t;

#define __SPIN_LOCK_UNLOCKED(lockname) \
	{ PTHREAD_MUTEX_INITIALIZER, 0, #lockname }
#define DEFINE_SPINLOCK(x)	spinlock_t x = __SPIN_LOCK_UNLOCKED(x)

#ifdef __cplusplus
extern "C" {
#endif

void spin_lock_init(spinlock_t *lock);
void spin_lock(spinlock_t *lock);
void spin_unlock(spinlock_t *lock);
int spin_trylock(spinlock_t *lock);

#ifdef __cplusplus
}
#endif

#define spin_lock_irqsave(lock, flags)					\
	do {								\
		local_irq_save(flags);					\
		spin_lock(lock);					\
	} while (0)
#define spin_unlock_irqrestore(lock, flags)				\
	do {								\
		spin_unlock(lock);					\
		local_irq_restore(flags);				\
	} while (0)
#define spin_lock_irq(lock)	do { local_irq_disable(); spin_lock(lock); } while (0)
#define spin_unlock_irq(lock)	do { spin_unlock(lock); local_irq_enable(); } while (0)
#define spin_lock_bh(lock)	spin_lock(lock)
#define spin_unlock_bh(lock)	spin_unlock(lock)

#endif
