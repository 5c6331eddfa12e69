// SPDX-License-Identifier: GPL-2.0
/*
 * The encoder handler run by run, on encoder 0's line of the pad driver:
 * the direction decoded from the two levels read together, the phase A
 * level stored and the trigger pointed at the next edge; and cookies that
 * name no phase A pad. Levels are presented to the handler's pad reads.
 */
#include <kunit/test.h>
#include <linux/irq.h>
#include <linux/string.h>

#include "../platform/pad_record.h"

#include "../../../keypad/encoder.c"
#include "../../../keypad/key_event_queue.c"

#define ENCODER_0_A_PAD	54
#define ENCODER_0_B_PAD	55

struct encoder_decode_case {
	u8 stored;	/* encoder_last_a[0] before the run */
	u8 a;
	u8 b;
	u8 value;	/* of the record queued, 0 for none */
};

static const struct encoder_decode_case encoder_decode_cases[] = {
	{ 1, 0, 0, KEY_VALUE_PHASES_EQUAL },
	{ 1, 0, 1, KEY_VALUE_PHASES_DIFFER },
	{ 0, 1, 1, KEY_VALUE_PHASES_EQUAL },
	{ 0, 1, 0, KEY_VALUE_PHASES_DIFFER },
	/* phase A unchanged */
	{ 1, 1, 0, 0 },
	{ 0, 0, 1, 0 },
	/* phase B neither 0 nor 1: phase A is stored, no step */
	{ 1, 0, 2, 0 },
	{ 0, 1, 255, 0 },
	/* phase A neither 0 nor 1: stored, the falling edge next */
	{ 1, 2, 0, 0 },
	{ 2, 2, 1, 0 },
	{ 0, 7, 7, 0 },
};

static void encoder_decode_desc(const struct encoder_decode_case *c,
				char *desc)
{
	snprintf(desc, KUNIT_PARAM_DESC_SIZE, "stored %u, a %u, b %u",
		 c->stored, c->a, c->b);
}

KUNIT_ARRAY_PARAM(encoder_decode, encoder_decode_cases, encoder_decode_desc);

/* Pads 55 and 69 are phase B pads, 70 a button, 53, 0 and 310 no encoder's. */
static const u32 encoder_odd_pads[] = { 55, 69, 70, 53, 0, 310 };

static void encoder_odd_pad_desc(const u32 *pad, char *desc)
{
	snprintf(desc, KUNIT_PARAM_DESC_SIZE, "pad %u", *pad);
}

KUNIT_ARRAY_PARAM(encoder_odd_pad, encoder_odd_pads, encoder_odd_pad_desc);

static unsigned int encoder_trigger(int irq)
{
	return irqd_get_trigger_type(irq_get_irq_data(irq));
}

static void encoder_drain_queue(void)
{
	struct KeyEvent record;

	while (key_event_dequeue(&record))
		;
}

static int encoder_test_init(struct kunit *test)
{
	int irq;

	pad_record_reset();
	encoder_drain_queue();
	/* Encoder 0's line, mapped by the pad driver; nobody requests it. */
	irq = pad_record_to_irq(ENCODER_0_A_PAD);
	KUNIT_ASSERT_GT(test, irq, 0);
	test->priv = (void *)(long)irq;
	pad_record_clear();
	return 0;
}

static void encoder_test_exit(struct kunit *test)
{
	encoder_drain_queue();
}

/* The direction comes from the two levels of one run alone. */
static void encoder_decodes_a_run_from_its_two_levels(struct kunit *test)
{
	const struct encoder_decode_case *c = test->param_value;
	int irq = (long)test->priv;
	unsigned int wanted = c->a == 0 ? IRQ_TYPE_EDGE_RISING :
					  IRQ_TYPE_EDGE_FALLING;
	struct KeyEvent record = { 0, 0 };

	pad_present(ENCODER_0_A_PAD, c->a);
	pad_present(ENCODER_0_B_PAD, c->b);
	encoder_last_a[0] = c->stored;
	/* The trigger points the wrong way, so the run has to choose it. */
	KUNIT_ASSERT_EQ(test, irq_set_irq_type(irq, IRQ_TYPE_EDGE_BOTH ^ wanted),
			0);

	KUNIT_EXPECT_EQ(test, gpio_keys_isr(irq, encoder_cookie(0)),
			IRQ_HANDLED);

	KUNIT_ASSERT_EQ(test, pad_record_count(), 2U);
	KUNIT_EXPECT_EQ(test, pad_record[0].op, PAD_OP_READ);
	KUNIT_EXPECT_EQ(test, pad_record[0].pad, ENCODER_0_A_PAD);
	KUNIT_EXPECT_EQ(test, pad_record[1].op, PAD_OP_READ);
	KUNIT_EXPECT_EQ(test, pad_record[1].pad, ENCODER_0_B_PAD);
	if (c->value) {
		KUNIT_ASSERT_TRUE(test, key_event_dequeue(&record));
		KUNIT_EXPECT_EQ(test, record.code, KEY_CODE_ENCODER_0);
		KUNIT_EXPECT_EQ(test, record.value, c->value);
	}
	KUNIT_EXPECT_FALSE(test, key_event_dequeue(&record));
	KUNIT_EXPECT_EQ(test, encoder_last_a[0], c->a);
	KUNIT_EXPECT_EQ(test, encoder_trigger(irq), wanted);
}

/* A cookie naming no phase A pad selects no encoder: the run only locks. */
static void encoder_odd_cookie_only_takes_the_mutex(struct kunit *test)
{
	u32 pad = *(const u32 *)test->param_value;
	u8 last_a[ENCODER_COUNT];
	int irq = (long)test->priv;
	struct KeyEvent record;

	KUNIT_ASSERT_EQ(test, irq_set_irq_type(irq, IRQ_TYPE_EDGE_RISING), 0);
	encoder_event.code = 'Z';
	encoder_event.value = KEY_VALUE_PHASES_EQUAL;
	memcpy(last_a, encoder_last_a, sizeof(last_a));

	KUNIT_EXPECT_EQ(test, gpio_keys_isr(irq, &pad), IRQ_HANDLED);

	KUNIT_EXPECT_EQ(test, pad_record_count(), 0U);
	KUNIT_EXPECT_FALSE(test, key_event_dequeue(&record));
	KUNIT_EXPECT_EQ(test, encoder_event.value, KEY_VALUE_NO_STEP);
	KUNIT_EXPECT_EQ(test, memcmp(last_a, encoder_last_a, sizeof(last_a)),
			0);
	KUNIT_EXPECT_EQ(test, encoder_trigger(irq), IRQ_TYPE_EDGE_RISING);
	KUNIT_EXPECT_FALSE(test, mutex_is_locked(&encoder_mutex));
}

static struct kunit_case encoder_test_cases[] = {
	KUNIT_CASE_PARAM(encoder_decodes_a_run_from_its_two_levels,
			 encoder_decode_gen_params),
	KUNIT_CASE_PARAM(encoder_odd_cookie_only_takes_the_mutex,
			 encoder_odd_pad_gen_params),
	{}
};

static struct kunit_suite encoder_test_suite = {
	.name = "keypad_encoder",
	.init = encoder_test_init,
	.exit = encoder_test_exit,
	.test_cases = encoder_test_cases,
};

kunit_test_suite(encoder_test_suite);

MODULE_LICENSE("GPL");
MODULE_DESCRIPTION("KUnit tests of the keypad's encoder handler");
