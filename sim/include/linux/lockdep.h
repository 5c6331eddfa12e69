/* SPDX-License-Identifier: GPL-2.0 */
/*
 * Host bench stand-in: the lock assertions as a kernel built without lockdep
 * has them. They evaluate the lock and check nothing; lockdep on the board
 * checks them for real.
 */
#ifndef __LINUX_LOCKDEP_H
#define __LINUX_LOCKDEP_H

#define lockdep_assert_held(l)		do { (void)(l); } while (0)
#define lockdep_assert_not_held(l)	do { (void)(l); } while (0)

#endif
