/* SPDX-License-Identifier: GPL-2.0 */
/*
 * Host bench stand-in: the little-endian unaligned accessors, copying the
 * kernel contract byte by byte, whatever the host's own byte order.
 */
#ifndef __ASM_UNALIGNED_H
#define __ASM_UNALIGNED_H

#include <linux/types.h>

static inline u64 get_unaligned_le64(const void *p)
{
	const u8 *bytes = (const u8 *)p;
	u64 value = 0;
	int i;

	for (i = 7; i >= 0; i--)
		value = value << 8 | bytes[i];
	return value;
}

static inline void put_unaligned_le64(u64 value, void *p)
{
	u8 *bytes = (u8 *)p;
	int i;

	for (i = 0; i < 8; i++)
		bytes[i] = (u8)(value >> (8 * i));
}

#endif
