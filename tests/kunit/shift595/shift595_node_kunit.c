// SPDX-License-Identifier: GPL-2.0
/*
 * The byte form of the shift-register image the node's write stores:
 * 8 bytes, least significant first.
 */
#include <kunit/test.h>

#include "../../../shift595/hc595_wire.c"
#include "../../../shift595/shift595_node.c"

struct node_bytes_case {
	u8 bytes[HC595_IMAGE_BYTES];
	u64 image;
};

static const struct node_bytes_case node_bytes_cases[] = {
	{ { 0x01, 0x02, 0x03, 0x04, 0x05, 0x06, 0x07, 0x88 },
	  0x8807060504030201ULL },
	/* Byte 1 bit 0 is the panel enable line. */
	{ { 0x00, 0x01 }, BIT_ULL(8) },
	{ { 0, 0, 0, 0, 0, 0, 0, 0x80 }, BIT_ULL(63) },
};

static void node_bytes_desc(const struct node_bytes_case *c, char *desc)
{
	snprintf(desc, KUNIT_PARAM_DESC_SIZE, "%#llx", c->image);
}

KUNIT_ARRAY_PARAM(node_bytes, node_bytes_cases, node_bytes_desc);

/* Byte j of a write holds bits 8j to 8j + 7 of the image. */
static void node_bytes_are_least_significant_first(struct kunit *test)
{
	const struct node_bytes_case *c = test->param_value;

	KUNIT_EXPECT_EQ(test, hc595_image_from_bytes(c->bytes), c->image);
}

static struct kunit_case node_test_cases[] = {
	KUNIT_CASE_PARAM(node_bytes_are_least_significant_first,
			 node_bytes_gen_params),
	{}
};

static struct kunit_suite node_test_suite = {
	.name = "shift595_node",
	.test_cases = node_test_cases,
};

kunit_test_suite(node_test_suite);

MODULE_LICENSE("GPL");
MODULE_DESCRIPTION("KUnit tests of the shift-register node's byte form");
