/* SPDX-License-Identifier: GPL-2.0 */
/*
 * Host bench stand-in: the kernel's fixed-width and system types, copying
 * the kernel contract (u64 is unsigned long long, as everywhere in the
 * kernel). Customised where the bench's C++ side also sees the C library:
 * dev_t is the kernel's 32-bit type only in C; prototypes use __kernel_dev_t
 * so both sides agree on the ABI.
 */
#ifndef _LINUX_TYPES_H
#define _LINUX_TYPES_H

#include <stddef.h>

typedef unsigned char		__u8;
typedef signed char		__s8;
typedef unsigned short		__u16;
typedef signed short		__s16;
typedef unsigned int		__u32;
typedef signed int		__s32;
typedef unsigned long long	__u64;
typedef signed long long	__s64;

typedef __u8	u8;
typedef __s8	s8;
typedef __u16	u16;
typedef __s16	s16;
typedef __u32	u32;
typedef __s32	s32;
typedef __u64	u64;
typedef __s64	s64;

typedef __u16	__le16;
typedef __u16	__be16;
typedef __u32	__le32;
typedef __u32	__be32;
typedef __u64	__le64;
typedef __u64	__be64;

/* Same underlying types as the C library's, so both may be in scope. */
typedef long		ssize_t;
typedef __INT64_TYPE__	loff_t;

typedef unsigned int	gfp_t;
typedef u32		__kernel_dev_t;
#ifndef __cplusplus
typedef __kernel_dev_t	dev_t;
typedef _Bool		bool;
enum {
	false	= 0,
	true	= 1
};
#endif

typedef struct {
	int counter;
} atomic_t;

typedef struct {
	s64 counter;
} atomic64_t;

#endif
