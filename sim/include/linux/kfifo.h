/* SPDX-License-Identifier: GPL-2.0 */
/*
 * Host bench stand-in: the generic FIFO. The structure layout and the
 * macros for fifos of fixed size are copied from the kernel; __kfifo_in and
 * __kfifo_out are the bench's copies of the kernel's. Record fifos and
 * dynamically allocated fifos are not modelled.
 */
#ifndef _LINUX_KFIFO_H
#define _LINUX_KFIFO_H

#include <linux/kernel.h>
#include <linux/types.h>

struct __kfifo {
	unsigned int	in;
	unsigned int	out;
	unsigned int	mask;
	unsigned int	esize;
	void		*data;
};

#define __STRUCT_KFIFO_COMMON(datatype, recsize, ptrtype) \
	union { \
		struct __kfifo	kfifo; \
		datatype	*type; \
		const datatype	*const_type; \
		char		(*rectype)[recsize]; \
		ptrtype		*ptr; \
		ptrtype const	*ptr_const; \
	}

#define __STRUCT_KFIFO(type, size, recsize, ptrtype) \
{ \
	__STRUCT_KFIFO_COMMON(type, recsize, ptrtype); \
	type		buf[((size < 2) || (size & (size - 1))) ? -1 : size]; \
}

#define STRUCT_KFIFO(type, size) \
	struct __STRUCT_KFIFO(type, size, 0, type)

#define DECLARE_KFIFO(fifo, type, size)	STRUCT_KFIFO(type, size) fifo

#define INIT_KFIFO(fifo) \
(void)({ \
	__typeof__(&(fifo)) __tmp = &(fifo); \
	struct __kfifo *__kfifo = &__tmp->kfifo; \
	__kfifo->in = 0; \
	__kfifo->out = 0; \
	__kfifo->mask = ARRAY_SIZE(__tmp->buf) - 1; \
	__kfifo->esize = sizeof(*__tmp->buf); \
	__kfifo->data = __tmp->buf; \
})

#define DEFINE_KFIFO(fifo, type, size) \
	DECLARE_KFIFO(fifo, type, size) = \
	(__typeof__(fifo)) { \
		{ \
			{ \
			.in	= 0, \
			.out	= 0, \
			.mask	= ARRAY_SIZE((fifo).buf) - 1, \
			.esize	= sizeof(*(fifo).buf), \
			.data	= (fifo).buf, \
			} \
		} \
	}

#define kfifo_initialized(fifo) ((fifo)->kfifo.mask)
#define kfifo_esize(fifo)	((fifo)->kfifo.esize)
#define kfifo_size(fifo)	((fifo)->kfifo.mask + 1)

#define kfifo_reset(fifo) \
(void)({ \
	__typeof__((fifo) + 1) __tmp = (fifo); \
	__tmp->kfifo.in = __tmp->kfifo.out = 0; \
})

#define kfifo_len(fifo) \
({ \
	__typeof__((fifo) + 1) __tmpl = (fifo); \
	__tmpl->kfifo.in - __tmpl->kfifo.out; \
})

#define kfifo_is_empty(fifo) \
({ \
	__typeof__((fifo) + 1) __tmpq = (fifo); \
	__tmpq->kfifo.in == __tmpq->kfifo.out; \
})

#define kfifo_is_full(fifo) \
({ \
	__typeof__((fifo) + 1) __tmpq = (fifo); \
	kfifo_len(__tmpq) > __tmpq->kfifo.mask; \
})

#define kfifo_avail(fifo) \
({ \
	__typeof__((fifo) + 1) __tmpq = (fifo); \
	kfifo_size(__tmpq) - kfifo_len(__tmpq); \
})

#define kfifo_in(fifo, buf, n) \
({ \
	__typeof__((fifo) + 1) __tmp = (fifo); \
	__typeof__(__tmp->ptr_const) __buf = (buf); \
	__kfifo_in(&__tmp->kfifo, __buf, (n)); \
})

#define kfifo_out(fifo, buf, n) \
({ \
	__typeof__((fifo) + 1) __tmp = (fifo); \
	__typeof__(__tmp->ptr) __buf = (buf); \
	__kfifo_out(&__tmp->kfifo, __buf, (n)); \
})

#ifdef __cplusplus
extern "C" {
#endif

unsigned int __kfifo_in(struct __kfifo *fifo, const void *buf,
			unsigned int len);
unsigned int __kfifo_out(struct __kfifo *fifo, void *buf, unsigned int len);
unsigned int __kfifo_out_peek(struct __kfifo *fifo, void *buf,
			      unsigned int len);

#ifdef __cplusplus
}
#endif

#endif
