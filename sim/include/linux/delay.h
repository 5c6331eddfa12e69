/* SPDX-License-Identifier: GPL-2.0 */
/*
 * Host bench stand-in: delays in board time. Customised for tests: board
 * time runs faster than the host clock by the bench's time scale, so a
 * delay of n microseconds lasts at least n microseconds of board time (the
 * clock the pad call record is stamped with) but less on the host. Busy
 * waits never sleep; sleeping waits check that the caller may sleep.
 */
#ifndef _LINUX_DELAY_H
#define _LINUX_DELAY_H

#ifdef __cplusplus
extern "C" {
#endif

void udelay(unsigned long usecs);
void ndelay(unsigned long nsecs);
void mdelay(unsigned long msecs);
void msleep(unsigned int msecs);
unsigned long msleep_interruptible(unsigned int msecs);
void usleep_range(unsigned long min, unsigned long max);

#ifdef __cplusplus
}
#endif

static inline void ssleep(unsigned int seconds)
{
	msleep(seconds * 1000);
}

#endif
