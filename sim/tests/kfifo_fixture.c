// SPDX-License-Identifier: GPL-2.0
/*
 * A fifo defined the way module code defines one, so the test sees what the
 * stand-in's DEFINE_KFIFO and kfifo macros make of it.
 */
#include <linux/kfifo.h>

#include "kfifo_fixture.h"

static DEFINE_KFIFO(fixture_fifo, struct fixture_pair, 4);

struct __kfifo *fixture_fifo_control(void)
{
	return &fixture_fifo.kfifo;
}

const void *fixture_fifo_storage(void)
{
	return fixture_fifo.buf;
}

unsigned int fixture_fifo_len(void)
{
	return kfifo_len(&fixture_fifo);
}

unsigned int fixture_fifo_avail(void)
{
	return kfifo_avail(&fixture_fifo);
}

unsigned int fixture_fifo_put(const struct fixture_pair *pair)
{
	return kfifo_in(&fixture_fifo, pair, 1);
}

unsigned int fixture_fifo_get(struct fixture_pair *pair)
{
	return kfifo_out(&fixture_fifo, pair, 1);
}
