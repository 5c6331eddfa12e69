// SPDX-License-Identifier: GPL-2.0
/*
 * The key LED link compiled as it is, plus a way for the benchmark to call
 * its bit delay, which is private to the file.
 */
#include "../../../keypad/mbi6023_link.c"

void mbi6023_bench_bit_delay(void);

void mbi6023_bench_bit_delay(void)
{
	mbi6023_bit_delay();
}
