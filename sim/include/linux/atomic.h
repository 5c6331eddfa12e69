/* SPDX-License-Identifier: GPL-2.0 */
/*
 * Host bench stand-in: atomics, copying the kernel contract with the
 * compiler's atomics (reads and sets relaxed, read-modify-writes fully
 * ordered), which ThreadSanitizer understands.
 */
#ifndef _LINUX_ATOMIC_H
#define _LINUX_ATOMIC_H

#include <linux/compiler.h>
#include <linux/types.h>

/* Puts the compiler's atomic builtins behind the kernel's names, on the counter field of atomic_t
   and atomic64_t, or on a plain object through its pointer for xchg and cmpxchg. The inc and dec
   macros go through the add-return functions and so share their full ordering. A relaxed read or
   set orders no other memory, so publishing data through one needs a barrier as well. */
#define ATOMIC_INIT(i)		{ (i) }
#define ATOMIC64_INIT(i)	{ (i) }

#define xchg(ptr, x)		__atomic_exchange_n((ptr), (x), __ATOMIC_SEQ_CST)
/* Gives the value found, so a result equal to o means n was stored: with 5 in place, cmpxchg(p, 3,
   9) gives 5 and stores nothing. The 0 picks the strong form, which never fails spuriously. */
#define cmpxchg(ptr, o, n) ({						\
	__typeof__(*(ptr)) __old = (o);					\
	__atomic_compare_exchange_n((ptr), &__old, (n), 0,		\
				    __ATOMIC_SEQ_CST, __ATOMIC_SEQ_CST);\
	__old;								\
})

static inline int atomic_read(const atomic_t *v)
{
	return __atomic_load_n(&v->counter, __ATOMIC_RELAXED);
}

static inline void atomic_set(atomic_t *v, int i)
{
	__atomic_store_n(&v->counter, i, __ATOMIC_RELAXED);
}

static inline int atomic_add_return(int i, atomic_t *v)
{
	return __atomic_add_fetch(&v->counter, i, __ATOMIC_SEQ_CST);
}

static inline int atomic_xchg(atomic_t *v, int i)
{
	return __atomic_exchange_n(&v->counter, i, __ATOMIC_SEQ_CST);
}

static inline int atomic_cmpxchg(atomic_t *v, int old, int new_value)
{
	/* A failed compare writes the counter's value into the local old; a successful one leaves it
	   unchanged. */
	__atomic_compare_exchange_n(&v->counter, &old, new_value, 0,
				    __ATOMIC_SEQ_CST, __ATOMIC_SEQ_CST);
	return old;
}

#define atomic_inc(v)		((void)atomic_add_return(1, (v)))
#define atomic_dec(v)		((void)atomic_add_return(-1, (v)))
#define atomic_inc_return(v)	atomic_add_return(1, (v))
#define atomic_dec_return(v)	atomic_add_return(-1, (v))
#define atomic_dec_and_test(v)	(atomic_add_return(-1, (v)) == 0)

static inline s64 atomic64_read(const atomic64_t *v)
{
	return __atomic_load_n(&v->counter, __ATOMIC_RELAXED);
}

static inline void atomic64_set(atomic64_t *v, s64 i)
{
	__atomic_store_n(&v->counter, i, __ATOMIC_RELAXED);
}

static inline s64 atomic64_add_return(s64 i, atomic64_t *v)
{
	return __atomic_add_fetch(&v->counter, i, __ATOMIC_SEQ_CST);
}

static inline s64 atomic64_xchg(atomic64_t *v, s64 i)
{
	return __atomic_exchange_n(&v->counter, i, __ATOMIC_SEQ_CST);
}

#define atomic64_inc(v)		((void)atomic64_add_return(1, (v)))

#endif
