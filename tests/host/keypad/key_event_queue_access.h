/* SPDX-License-Identifier: GPL-2.0 */
#ifndef PANEL_TESTS_KEY_EVENT_QUEUE_ACCESS_H
#define PANEL_TESTS_KEY_EVENT_QUEUE_ACCESS_H

#include <linux/kfifo.h>

#ifdef __cplusplus
extern "C" {
#endif

/* Points into the queue's own fifo, so a write through it changes the live queue. */
struct __kfifo *key_event_fifo_control(void);

#ifdef __cplusplus
}
#endif

#endif
