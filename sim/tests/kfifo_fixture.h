/* SPDX-License-Identifier: GPL-2.0 */
#ifndef PANEL_TESTS_KFIFO_FIXTURE_H
#define PANEL_TESTS_KFIFO_FIXTURE_H

#include <linux/kfifo.h>
#include <linux/types.h>

#ifdef __cplusplus
extern "C" {
#endif

/* Two single bytes without padding, so an element is 2 bytes and slot 3 lies at bytes 6 and 7. */
struct fixture_pair {
	u8 first;
	u8 second;
};

struct __kfifo *fixture_fifo_control(void);
const void *fixture_fifo_storage(void);
unsigned int fixture_fifo_len(void);
unsigned int fixture_fifo_avail(void);
/* Returns 1 if the pair was stored, 0 if the fifo was full. */
unsigned int fixture_fifo_put(const struct fixture_pair *pair);
unsigned int fixture_fifo_get(struct fixture_pair *pair);

#ifdef __cplusplus
}
#endif

#endif
