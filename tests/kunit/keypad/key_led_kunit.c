// SPDX-License-Identifier: GPL-2.0
/*
 * Key LED brightness: the output frame rebuilt from the base frame with
 * only the scaled high byte of each word, and a frame sent only when the
 * percentage differs from the one stored. What was sent is read from the
 * data pad at each falling clock edge.
 */
#include <kunit/test.h>

#include "../platform/pad_record.h"

#include "../../../keypad/key_color.c"
#include "../../../keypad/key_led.c"
#include "../../../keypad/mbi6023_link.c"

#define LED_HEADER_WORDS	3
#define LED_SENT_WORDS		(LED_HEADER_WORDS + KEY_LED_FRAME_WORDS)

struct led_test {
	u16 sent[LED_SENT_WORDS];
	u8 bits[LED_SENT_WORDS * 16];
};

/* Decodes what the data pad carried since the record was cleared. */
static unsigned int led_words_sent(struct kunit *test, struct led_test *t)
{
	unsigned int bits, i;

	KUNIT_ASSERT_LE(test, pad_record_calls, PAD_RECORD_CAPACITY);
	bits = pad_record_bits(MBI6023_CLOCK_PAD, MBI6023_DATA_PAD, false,
			       t->bits, ARRAY_SIZE(t->bits));
	KUNIT_ASSERT_LE(test, bits, ARRAY_SIZE(t->bits));
	memset(t->sent, 0, sizeof(t->sent));
	for (i = 0; i < bits; i++)
		t->sent[i / 16] |= t->bits[i] << (15 - i % 16);
	return bits / 16;
}

static void led_fill(u16 *frame, u16 word)
{
	int i;

	for (i = 0; i < KEY_LED_FRAME_WORDS; i++)
		frame[i] = word;
}

/* The index of the first word of @frame that is not @word, or -1. */
static int led_first_other(const u16 *frame, u16 word)
{
	int i;

	for (i = 0; i < KEY_LED_FRAME_WORDS; i++)
		if (frame[i] != word)
			return i;
	return -1;
}

struct led_scale_case {
	u16 base;
	u8 percent;
	u16 want;
};

static const struct led_scale_case led_scale_cases[] = {
	{ 0xff00, 100, 0xff00 },
	{ 0x1234, 100, 0x1200 },	/* the low byte is dropped */
	{ 0xffff, 50, 0x7f00 },		/* 255 * 50 / 100 rounds down */
	{ 0xffff, 0, 0x0000 },
	{ 0xc7ff, 1, 0x0100 },
	{ 0xff00, 101, 0x0100 },	/* 257 keeps its low 8 bits */
};

static void led_scale_desc(const struct led_scale_case *c, char *desc)
{
	snprintf(desc, KUNIT_PARAM_DESC_SIZE, "%#06x at %u %%", c->base,
		 c->percent);
}

KUNIT_ARRAY_PARAM(led_scale, led_scale_cases, led_scale_desc);

static int led_test_init(struct kunit *test)
{
	test->priv = kunit_kzalloc(test, sizeof(struct led_test), GFP_KERNEL);
	KUNIT_ASSERT_NOT_ERR_OR_NULL(test, test->priv);
	pad_record_reset();
	/* The chain as mbi6023_init leaves it, without its idle thread. */
	led_fill(key_led_base_frame, 0);
	led_fill(key_led_out_frame, 0);
	mbi6023_chip_count = KEY_LED_CHIP_COUNT;
	key_pwm = 100;
	return 0;
}

/* No case leaves the idle thread running in the test module's code. */
static void led_test_exit(struct kunit *test)
{
	mbi6023_exit();
}

/* Each word keeps only its high byte, scaled; the base frame stays. */
static void led_scales_the_high_byte_of_every_word(struct kunit *test)
{
	const struct led_scale_case *c = test->param_value;
	struct led_test *t = test->priv;
	int i;

	led_fill(key_led_base_frame, c->base);
	key_set_pwm(c->percent + 1);
	pad_record_clear();

	key_led_pwm(c->percent);

	KUNIT_EXPECT_EQ(test, key_pwm, c->percent);
	KUNIT_EXPECT_EQ(test, led_first_other(key_led_out_frame, c->want), -1);
	KUNIT_EXPECT_EQ(test, led_first_other(key_led_base_frame, c->base), -1);
	KUNIT_ASSERT_EQ(test, led_words_sent(test, t),
			(unsigned int)LED_SENT_WORDS);
	for (i = LED_HEADER_WORDS; i < LED_SENT_WORDS; i++)
		KUNIT_EXPECT_EQ_MSG(test, t->sent[i], c->want, "word %d sent",
				    i);
}

/* The percentage already stored copies nothing and sends nothing. */
static void led_same_percentage_sends_nothing(struct kunit *test)
{
	led_fill(key_led_base_frame, 0xff00);
	led_fill(key_led_out_frame, 0x1111);

	key_led_pwm(100);
	set_keypad_led_default_color();
	key_set_pwm(40);
	key_led_pwm(40);

	KUNIT_EXPECT_EQ(test, pad_record_count(), 0U);
	KUNIT_EXPECT_EQ(test, led_first_other(key_led_out_frame, 0x1111), -1);
	KUNIT_EXPECT_EQ(test, key_pwm, 40);
}

/*
 * After a lower level, full brightness sends one frame, then no more (the
 * header's words are keypad_mbi6023_link's to prove).
 */
static void led_default_after_a_lower_level_sends_once(struct kunit *test)
{
	struct led_test *t = test->priv;
	int i;

	key_set_pwm(40);

	set_keypad_led_default_color();

	KUNIT_EXPECT_EQ(test, key_pwm, 100);
	KUNIT_ASSERT_EQ(test, led_words_sent(test, t),
			(unsigned int)LED_SENT_WORDS);
	/* The base frame is all zero after start-up. */
	for (i = LED_HEADER_WORDS; i < LED_SENT_WORDS; i++)
		KUNIT_EXPECT_EQ_MSG(test, t->sent[i], 0, "word %d sent", i);

	pad_record_clear();
	set_keypad_led_default_color();
	KUNIT_EXPECT_EQ(test, pad_record_count(), 0U);
}

/*
 * Base word i lands in output word i (the order the link sends them in is
 * keypad_mbi6023_link's to prove).
 */
static void led_each_word_keeps_its_place(struct kunit *test)
{
	int i;

	for (i = 0; i < KEY_LED_FRAME_WORDS; i++)
		key_led_base_frame[i] = (i + 1) << 8 | 0x5a;
	key_set_pwm(0);

	key_led_pwm(100);

	for (i = 0; i < KEY_LED_FRAME_WORDS; i++)
		KUNIT_EXPECT_EQ_MSG(test, key_led_out_frame[i], (i + 1) << 8,
				    "output word %d", i);
}

/*
 * Start-up clears both frames and sets the chain of eight; a second start
 * keeps the idle thread of the first rather than leaking it, and the stop
 * that unload runs ends it and forgets it.
 */
static void led_second_start_keeps_the_idle_thread(struct kunit *test)
{
	struct task_struct *first;

	led_fill(key_led_base_frame, 0xabcd);
	led_fill(key_led_out_frame, 0x1234);
	mbi6023_chip_count = 0;

	mbi6023_init();
	KUNIT_EXPECT_EQ(test, led_first_other(key_led_base_frame, 0), -1);
	KUNIT_EXPECT_EQ(test, led_first_other(key_led_out_frame, 0), -1);
	KUNIT_EXPECT_EQ(test, mbi6023_chip_count, KEY_LED_CHIP_COUNT);
	first = mbi6023_idle_thread;
	KUNIT_ASSERT_NOT_ERR_OR_NULL(test, first);

	mbi6023_init();
	KUNIT_EXPECT_PTR_EQ(test, mbi6023_idle_thread, first);

	mbi6023_exit();
	KUNIT_EXPECT_PTR_EQ(test, mbi6023_idle_thread, (struct task_struct *)NULL);
}

static struct kunit_case led_test_cases[] = {
	KUNIT_CASE_PARAM(led_scales_the_high_byte_of_every_word,
			 led_scale_gen_params),
	KUNIT_CASE(led_same_percentage_sends_nothing),
	KUNIT_CASE(led_default_after_a_lower_level_sends_once),
	KUNIT_CASE(led_each_word_keeps_its_place),
	KUNIT_CASE(led_second_start_keeps_the_idle_thread),
	{}
};

static struct kunit_suite led_test_suite = {
	.name = "keypad_key_led",
	.init = led_test_init,
	.exit = led_test_exit,
	.test_cases = led_test_cases,
};

kunit_test_suite(led_test_suite);

MODULE_LICENSE("GPL");
MODULE_DESCRIPTION("KUnit tests of the key LED brightness");
