// SPDX-License-Identifier: GPL-2.0
/*
 * The shift-register node compiled as it is, plus a way for the tests to
 * see its command buffer, which is private to the file.
 */
#include "../../../shift595/shift595_node.c"

#include "shift595_node_access.h"

unsigned char *hc595_bench_command_buffer(void)
{
	return command_buffer;
}
