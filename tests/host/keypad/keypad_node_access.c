// SPDX-License-Identifier: GPL-2.0
/*
 * The keypad node compiled as it is, plus a way for the tests to see its
 * command buffer, which is private to the file.
 */
#include "../../../keypad/keypad_node.c"

#include "keypad_node_access.h"

unsigned char *keypad_bench_command_buffer(void)
{
	return command_buffer;
}
