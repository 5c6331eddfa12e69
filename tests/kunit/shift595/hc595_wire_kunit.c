// SPDX-License-Identifier: GPL-2.0
/*
 * One 74HC595 frame as the chain takes it in: the 48 bits on the data pad
 * at the rising clock edges, bit 47 first, between the latch going low and
 * coming back high; bits 48-63 never on the wire; and the caller's
 * interrupt state kept.
 */
#include <kunit/test.h>

#include "../platform/pad_record.h"

#include "../../../shift595/hc595_wire.c"

/* Every call of a frame: one latch low, three a bit, one latch high. */
#define WIRE_FRAME_CALLS	(1 + 3 * HC595_OUTPUT_COUNT + 1)

struct wire_case {
	const char *what;
	u64 image;
};

static const struct wire_case wire_cases[] = {
	{ "bit 47 only", BIT_ULL(47) },
	{ "bit 0 only", BIT_ULL(0) },
	{ "bits 48-63 only", GENMASK_ULL(63, 48) },
	{ "every bit", ~0ULL },
	{ "every byte different", 0x8001a5c30f1e2d3cULL },
	{ "the panel enable line", BIT_ULL(8) },
};

static void wire_desc(const struct wire_case *c, char *desc)
{
	snprintf(desc, KUNIT_PARAM_DESC_SIZE, "%s", c->what);
}

KUNIT_ARRAY_PARAM(wire, wire_cases, wire_desc);

static int wire_test_init(struct kunit *test)
{
	pad_record_reset();
	return 0;
}

/* The value the chain holds after the frame, from its rising clock edges. */
static u64 wire_shifted_in(struct kunit *test)
{
	u8 bits[HC595_OUTPUT_COUNT + 1];
	unsigned int edges, i;
	u64 value = 0;

	edges = pad_record_bits(HC595_CLOCK_PAD, HC595_DATA_PAD, true, bits,
				ARRAY_SIZE(bits));
	KUNIT_EXPECT_EQ(test, edges, HC595_OUTPUT_COUNT);
	for (i = 0; i < min_t(unsigned int, edges, HC595_OUTPUT_COUNT); i++)
		value = value << 1 | bits[i];
	return value;
}

/* Bit 47 goes first and bit 0 last; bits 48-63 stay off the wire. */
static void wire_sends_bit_47_first(struct kunit *test)
{
	const struct wire_case *c = test->param_value;
	u64 outputs = c->image & GENMASK_ULL(HC595_OUTPUT_COUNT - 1, 0);
	unsigned int count;

	ch_74hc595d_send(c->image);

	count = pad_record_count();
	KUNIT_ASSERT_EQ(test, count, WIRE_FRAME_CALLS);
	KUNIT_EXPECT_EQ(test, pad_record[0].op, PAD_OP_LOW);
	KUNIT_EXPECT_EQ(test, pad_record[0].pad, HC595_LATCH_PAD);
	KUNIT_EXPECT_EQ(test, pad_record[count - 1].op, PAD_OP_HIGH);
	KUNIT_EXPECT_EQ(test, pad_record[count - 1].pad, HC595_LATCH_PAD);
	/* The latch moves only at the ends: all outputs change together. */
	KUNIT_EXPECT_EQ(test, pad_record_calls_on(HC595_LATCH_PAD), 2U);
	KUNIT_EXPECT_EQ(test, wire_shifted_in(test), outputs);
}

/* The frame masks interrupts and gives back the caller's state. */
static void wire_keeps_the_callers_interrupt_state(struct kunit *test)
{
	unsigned long flags;
	unsigned int i;

	ch_74hc595d_send(0x123456789abcULL);
	KUNIT_EXPECT_FALSE(test, irqs_disabled());
	for (i = 0; i < pad_record_count(); i++)
		KUNIT_EXPECT_TRUE_MSG(test, pad_record[i].irqs_off,
				      "call %u with interrupts enabled", i);

	local_irq_save(flags);
	ch_74hc595d_send(0);
	KUNIT_EXPECT_TRUE(test, irqs_disabled());
	local_irq_restore(flags);
}

static struct kunit_case wire_test_cases[] = {
	KUNIT_CASE_PARAM(wire_sends_bit_47_first, wire_gen_params),
	KUNIT_CASE(wire_keeps_the_callers_interrupt_state),
	{}
};

static struct kunit_suite wire_test_suite = {
	.name = "shift595_hc595_wire",
	.init = wire_test_init,
	.test_cases = wire_test_cases,
};

kunit_test_suite(wire_test_suite);

MODULE_LICENSE("GPL");
MODULE_DESCRIPTION("KUnit tests of the 74HC595 frame");
