// SPDX-License-Identifier: GPL-2.0
/*
 * The key LED chain link: the parity of the low 16 bits, the three header
 * words built from the chip count, and the order of the words on the data
 * pad, read from the pad calls as the chips read them (at each falling
 * clock edge).
 */
#include <kunit/test.h>

#include "../platform/pad_record.h"

#include "../../../keypad/mbi6023_link.c"

#define LINK_HEADER_WORDS	3
#define LINK_MAX_CHIPS		8
#define LINK_MAX_WORDS		(LINK_HEADER_WORDS + \
				 LINK_MAX_CHIPS * MBI6023_WORDS_PER_CHIP)

struct link_test {
	u16 frame[LINK_MAX_CHIPS * MBI6023_WORDS_PER_CHIP];
	u16 sent[LINK_MAX_WORDS];
	u8 bits[LINK_MAX_WORDS * 16];
};

/* Sends @t->frame and decodes the words the data pad carried. */
static unsigned int link_send(struct kunit *test, struct link_test *t)
{
	unsigned int bits, i;

	pad_record_clear();
	mbi6023_senddata(t->frame);
	KUNIT_ASSERT_LE(test, pad_record_calls, PAD_RECORD_CAPACITY);
	bits = pad_record_bits(MBI6023_CLOCK_PAD, MBI6023_DATA_PAD, false,
			       t->bits, ARRAY_SIZE(t->bits));
	KUNIT_ASSERT_LE(test, bits, ARRAY_SIZE(t->bits));
	KUNIT_ASSERT_EQ_MSG(test, bits % 16, 0U, "%u bits are no whole words",
			    bits);
	memset(t->sent, 0, sizeof(t->sent));
	for (i = 0; i < bits; i++)
		t->sent[i / 16] |= t->bits[i] << (15 - i % 16);
	return bits / 16;
}

struct link_parity_case {
	u32 value;
	u32 parity;
};

static const struct link_parity_case link_parity_cases[] = {
	{ 7, 1 },
	{ 0xffff, 0 },
	{ 0x10000, 0 },		/* bit 16 is not counted */
	{ 0, 0 },
	{ 0x18000, 1 },
	{ 0xffff7fff, 1 },
};

static void link_parity_desc(const struct link_parity_case *c, char *desc)
{
	snprintf(desc, KUNIT_PARAM_DESC_SIZE, "%#x", c->value);
}

KUNIT_ARRAY_PARAM(link_parity, link_parity_cases, link_parity_desc);

struct link_header_case {
	u16 chips;
	u16 header[LINK_HEADER_WORDS];
};

static const struct link_header_case link_header_cases[] = {
	/* Before start-up: the count minus one wraps to 0xffff, unmasked. */
	{ 0, { 0xfc00, 0xffff, 0xffff } },
	{ 1, { 0xfc00, 0xfc00, 0x0000 } },
	{ 2, { 0xfc00, 0xfc01, 0x9001 } },
	{ 4, { 0xfc00, 0xfc03, 0x0003 } },
	{ 8, { 0xfc00, 0xfc07, 0x9007 } },
};

static void link_header_desc(const struct link_header_case *c, char *desc)
{
	snprintf(desc, KUNIT_PARAM_DESC_SIZE, "%u chips", c->chips);
}

KUNIT_ARRAY_PARAM(link_header, link_header_cases, link_header_desc);

static int link_test_init(struct kunit *test)
{
	test->priv = kunit_kzalloc(test, sizeof(struct link_test), GFP_KERNEL);
	KUNIT_ASSERT_NOT_ERR_OR_NULL(test, test->priv);
	pad_record_reset();
	mbi6023_chip_count = LINK_MAX_CHIPS;
	return 0;
}

static void link_test_exit(struct kunit *test)
{
	mbi6023_chip_count = 0;
}

/* Parity counts the one bits of bits 0..15 only. */
static void link_parity_of_the_low_16_bits(struct kunit *test)
{
	const struct link_parity_case *c = test->param_value;

	KUNIT_EXPECT_EQ(test, parity16(c->value), c->parity);
}

/* The header is built from the chip count; 12 data words follow per chip. */
static void link_header_follows_the_chip_count(struct kunit *test)
{
	const struct link_header_case *c = test->param_value;
	struct link_test *t = test->priv;
	unsigned int words, i;

	memset(t->frame, 0xff, sizeof(t->frame));
	mbi6023_chip_count = c->chips;

	words = link_send(test, t);

	KUNIT_ASSERT_EQ(test, words,
			LINK_HEADER_WORDS + c->chips * MBI6023_WORDS_PER_CHIP);
	for (i = 0; i < LINK_HEADER_WORDS; i++)
		KUNIT_EXPECT_EQ_MSG(test, t->sent[i], c->header[i],
				    "header word %u", i + 1);
}

/* The data words go out from the last word of the frame to the first. */
static void link_sends_the_last_frame_word_first(struct kunit *test)
{
	struct link_test *t = test->priv;
	unsigned int words, i;

	for (i = 0; i < ARRAY_SIZE(t->frame); i++)
		t->frame[i] = 0x0100 * i + 0x80 + i;

	words = link_send(test, t);

	KUNIT_ASSERT_EQ(test, words, (unsigned int)LINK_MAX_WORDS);
	for (i = 0; i < ARRAY_SIZE(t->frame); i++)
		KUNIT_EXPECT_EQ_MSG(test, t->sent[LINK_MAX_WORDS - 1 - i],
				    t->frame[i], "frame word %u", i);
}

/* The data pad is driven for every bit, also where its level stays. */
static void link_drives_the_data_pad_on_every_bit(struct kunit *test)
{
	struct link_test *t = test->priv;
	unsigned int words;

	words = link_send(test, t);

	KUNIT_ASSERT_EQ(test, words, (unsigned int)LINK_MAX_WORDS);
	/* One call a bit, one at the start and one at the end. */
	KUNIT_EXPECT_EQ(test, pad_record_calls_on(MBI6023_DATA_PAD),
			LINK_MAX_WORDS * 16 + 2);
	KUNIT_EXPECT_EQ(test, pad_record_count(), LINK_MAX_WORDS * 16 * 3 + 4);
}

static struct kunit_case link_test_cases[] = {
	KUNIT_CASE_PARAM(link_parity_of_the_low_16_bits,
			 link_parity_gen_params),
	KUNIT_CASE_PARAM(link_header_follows_the_chip_count,
			 link_header_gen_params),
	KUNIT_CASE(link_sends_the_last_frame_word_first),
	KUNIT_CASE(link_drives_the_data_pad_on_every_bit),
	{}
};

static struct kunit_suite link_test_suite = {
	.name = "keypad_mbi6023_link",
	.init = link_test_init,
	.exit = link_test_exit,
	.test_cases = link_test_cases,
};

kunit_test_suite(link_test_suite);

MODULE_LICENSE("GPL");
MODULE_DESCRIPTION("KUnit tests of the key LED chain link");
