/* SPDX-License-Identifier: GPL-2.0 */
/*
 * Host bench stand-in: sleeping mutexes on C library mutexes, so
 * ThreadSanitizer sees every acquisition. Customised for tests as the
 * kernel's mutex debugging is: locking where sleeping is not allowed,
 * recursive locking and unlocking by another thread are reported.
 */
#ifndef __LINUX_MUTEX_H
#define __LINUX_MUTEX_H

#include <pthread.h>

/* Reached through this header in the kernel too. */
#include <linux/atomic.h>

struct mutex {
	pthread_mutex_t lock;
	int owner;		/* bench thread number + 1, 0 when free */
	const char *name;
};

#define __MUTEX_INITIALIZER(lockname) \
	{ PTHREAD_MUTEX_INITIALIZER, 0, #lockname }
#define DEFINE_MUTEX(mutexname) \
	struct mutex mutexname = __MUTEX_INITIALIZER(mutexname)

#ifdef __cplusplus
extern "C" {
#endif

void mutex_init(struct mutex *lock);
void mutex_destroy(struct mutex *lock);
void mutex_lock(struct mutex *lock);
int mutex_lock_interruptible(struct mutex *lock);
int mutex_trylock(struct mutex *lock);
void mutex_unlock(struct mutex *lock);
int mutex_is_locked(struct mutex *lock);

#ifdef __cplusplus
}
#endif

#endif
