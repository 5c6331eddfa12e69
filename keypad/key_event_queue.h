/* SPDX-License-Identifier: GPL-2.0 */
/*
 * The queue between the encoder handler (the only producer) and the node's
 * read (the only consumer): 1024 records in static storage, every slot
 * usable, nothing ever overwritten.
 */
#ifndef PANEL_KEYPAD_KEY_EVENT_QUEUE_H
#define PANEL_KEYPAD_KEY_EVENT_QUEUE_H

#include <linux/types.h>

#include "key_event.h"

#define KEY_EVENT_QUEUE_SIZE 1024

void key_event_enqueue(const struct KeyEvent *event);
bool key_event_dequeue(struct KeyEvent *record);

#endif
