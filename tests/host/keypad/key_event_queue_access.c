// SPDX-License-Identifier: GPL-2.0
/*
 * The key event queue compiled as it is, plus a view of its fifo's control
 * fields, which are static to the file: tests read and preset them to
 * reach the end of the storage and the wrap of the counters.
 */
#include "../../../keypad/key_event_queue.c"

#include "key_event_queue_access.h"

struct __kfifo *key_event_fifo_control(void)
{
	return &key_event_fifo.kfifo;
}
