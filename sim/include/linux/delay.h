/* SPDX-License-Identifier: GPL-2.0 */
/*
 * Host bench stand-in: delays in board time, with the kernel's contract:
 * udelay busy-waits at least its time and never sleeps; msleep sleeps in
 * whole jiffies at HZ=100 (msleep(1) lasts 10-20 ms) and checks that its
 * caller may sleep. Customised for tests: board time runs faster than the
 * host clock by the bench's time scale (the clock the pad call record is
 * stamped with). The other delays are not used by the modules and abort.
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

#endif
