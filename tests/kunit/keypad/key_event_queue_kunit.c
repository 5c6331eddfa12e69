// SPDX-License-Identifier: GPL-2.0
/*
 * The key event queue from counters as if many records had passed already:
 * every one of its 1024 slots usable and the order kept across the end of
 * the storage and across the wrap of the free-running 32-bit counters.
 */
#include <kunit/test.h>

#include "../../../keypad/key_event_queue.c"

/* Record number @i of a test sequence; distinct for i < 65536. */
static struct KeyEvent queue_record(unsigned int i)
{
	struct KeyEvent record = { .code = i & 0xff, .value = i >> 8 };

	return record;
}

static unsigned int queue_record_index(const struct KeyEvent *record)
{
	return record->code | record->value << 8;
}

static const unsigned int queue_starts[] = {
	0,		/* as at load */
	1020,		/* the records cross the end of the storage */
	0xfffffffe,	/* both counters wrap while the queue fills */
	0xfffffc00,	/* in wraps to 0 exactly when the queue is full */
};

static void queue_start_desc(const unsigned int *start, char *desc)
{
	snprintf(desc, KUNIT_PARAM_DESC_SIZE, "counters at %#x", *start);
}

KUNIT_ARRAY_PARAM(queue_start, queue_starts, queue_start_desc);

static void queue_set_counters(unsigned int count)
{
	key_event_fifo.kfifo.in = count;
	key_event_fifo.kfifo.out = count;
}

static int queue_test_init(struct kunit *test)
{
	queue_set_counters(0);
	return 0;
}

static void queue_test_exit(struct kunit *test)
{
	queue_set_counters(0);
}

/* Full at 1024 records wherever the counters stand; first in, first out. */
static void queue_keeps_1024_in_order_from_any_counter(struct kunit *test)
{
	unsigned int start = *(const unsigned int *)test->param_value;
	struct KeyEvent record;
	unsigned int i;

	queue_set_counters(start);
	for (i = 0; i < KEY_EVENT_QUEUE_SIZE; i++) {
		record = queue_record(i);
		key_event_enqueue(&record);
	}
	/* Dropped: the queue is full. */
	record = queue_record(KEY_EVENT_QUEUE_SIZE);
	key_event_enqueue(&record);
	KUNIT_EXPECT_EQ(test, key_event_fifo.kfifo.in,
			start + KEY_EVENT_QUEUE_SIZE);

	for (i = 0; i < KEY_EVENT_QUEUE_SIZE; i++) {
		KUNIT_ASSERT_TRUE_MSG(test, key_event_dequeue(&record),
				      "record %u missing", i);
		KUNIT_ASSERT_EQ(test, queue_record_index(&record), i);
	}
	KUNIT_EXPECT_FALSE(test, key_event_dequeue(&record));
	KUNIT_EXPECT_EQ(test, key_event_fifo.kfifo.out,
			start + KEY_EVENT_QUEUE_SIZE);
}

/* A take from an empty queue reports it and leaves the record alone. */
static void queue_empty_take_leaves_the_record_alone(struct kunit *test)
{
	struct KeyEvent record = { 0x5a, 0xa5 };

	KUNIT_EXPECT_FALSE(test, key_event_dequeue(&record));
	KUNIT_EXPECT_EQ(test, record.code, 0x5a);
	KUNIT_EXPECT_EQ(test, record.value, 0xa5);
}

static struct kunit_case queue_test_cases[] = {
	KUNIT_CASE_PARAM(queue_keeps_1024_in_order_from_any_counter,
			 queue_start_gen_params),
	KUNIT_CASE(queue_empty_take_leaves_the_record_alone),
	{}
};

static struct kunit_suite queue_test_suite = {
	.name = "keypad_event_queue",
	.init = queue_test_init,
	.exit = queue_test_exit,
	.test_cases = queue_test_cases,
};

kunit_test_suite(queue_test_suite);

MODULE_LICENSE("GPL");
MODULE_DESCRIPTION("KUnit tests of the keypad's key event queue");
