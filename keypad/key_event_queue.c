// SPDX-License-Identifier: GPL-2.0
/*
 * Key event queue. Both sides take key_event_lock with a plain spin lock:
 * no hard-interrupt or softirq code touches the queue, and while the lock is
 * held nothing sleeps (one 2-byte transfer, or one log line when full).
 */
#include <linux/kfifo.h>
#include <linux/printk.h>
#include <linux/spinlock.h>

#include "key_event_queue.h"

static DEFINE_KFIFO(key_event_fifo, struct KeyEvent, KEY_EVENT_QUEUE_SIZE);
static DEFINE_SPINLOCK(key_event_lock);

static unsigned int key_event_free_space(void)
{
	/* Free-running counters: their difference is right across the wrap. */
	return KEY_EVENT_QUEUE_SIZE -
	       (key_event_fifo.kfifo.in - key_event_fifo.kfifo.out);
}

/* Caller holds encoder_mutex, so there is never more than one producer. */
void key_event_enqueue(const struct KeyEvent *event)
{
	spin_lock(&key_event_lock);
	if (key_event_free_space() == 0)
		pr_err("kfifo_avail fail, fifo No memory space\n");
	else
		__kfifo_in(&key_event_fifo.kfifo, event, 1);
	spin_unlock(&key_event_lock);
}

/* Leaves @record untouched when the queue is empty. */
bool key_event_dequeue(struct KeyEvent *record)
{
	bool taken = false;

	spin_lock(&key_event_lock);
	if (key_event_fifo.kfifo.in != key_event_fifo.kfifo.out) {
		__kfifo_out(&key_event_fifo.kfifo, record, 1);
		taken = true;
	}
	spin_unlock(&key_event_lock);
	return taken;
}
