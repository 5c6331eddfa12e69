/* SPDX-License-Identifier: GPL-2.0 */
/* What the tests may see of the keypad node's private state. */
#ifndef PANEL_TESTS_KEYPAD_NODE_ACCESS_H
#define PANEL_TESTS_KEYPAD_NODE_ACCESS_H

#ifdef __cplusplus
extern "C" {
#endif

/* The command buffer as load published it; NULL without one. */
unsigned char *keypad_bench_command_buffer(void);

#ifdef __cplusplus
}
#endif

#endif
