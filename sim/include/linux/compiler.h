/* SPDX-License-Identifier: GPL-2.0 */
/*
 * Host bench stand-in: compiler attributes and access markers, copying the
 * kernel's meaning. Customised for tests in one respect: READ_ONCE and
 * WRITE_ONCE are relaxed atomics, so ThreadSanitizer treats the accesses the
 * kernel marks as intentionally racy the way the kernel memory model does.
 */
#ifndef __LINUX_COMPILER_H
#define __LINUX_COMPILER_H

#define __user
#define __iomem
#define __force
#define __rcu
#define __percpu
#define __must_check		__attribute__((__warn_unused_result__))
/* Spelled as the C library spells it, so both definitions agree. */
#define __always_inline __inline __attribute__ ((__always_inline__))
#define noinline		__attribute__((__noinline__))
#define __noreturn		__attribute__((__noreturn__))
#define __maybe_unused		__attribute__((__unused__))
#define __always_unused		__attribute__((__unused__))
#define __used			__attribute__((__used__))
#define __cold			__attribute__((__cold__))
#define __packed		__attribute__((__packed__))
#define __aligned(x)		__attribute__((__aligned__(x)))
#define __section(s)		__attribute__((__section__(s)))
#define __printf(a, b)		__attribute__((__format__(printf, a, b)))
#define fallthrough		__attribute__((__fallthrough__))

#define likely(x)		__builtin_expect(!!(x), 1)
#define unlikely(x)		__builtin_expect(!!(x), 0)

#define barrier()		__asm__ __volatile__("" : : : "memory")

#define READ_ONCE(x)		__atomic_load_n(&(x), __ATOMIC_RELAXED)
#define WRITE_ONCE(x, val)	__atomic_store_n(&(x), (val), __ATOMIC_RELAXED)

#define ___PASTE(a, b)		a##b
#define __PASTE(a, b)		___PASTE(a, b)
#define __UNIQUE_ID(prefix)	__PASTE(__PASTE(__UNIQUE_ID_, prefix), __COUNTER__)

#define __stringify_1(x...)	#x
#define __stringify(x...)	__stringify_1(x)

/* The kernel reaches the SMP barriers from almost every header. */
#include <asm/barrier.h>

#endif
