/* SPDX-License-Identifier: GPL-2.0 */
/*
 * The 2-byte record a read of the keypad node delivers: a capital letter
 * naming the source, then its value. Buttons report 1 pressed, 0 released;
 * encoders report 3 or 4 for one step. 2 marks, inside the encoder handler
 * only, a run that decoded no step.
 */
#ifndef PANEL_KEYPAD_KEY_EVENT_H
#define PANEL_KEYPAD_KEY_EVENT_H

#include <linux/types.h>

struct KeyEvent {
	u8 code;
	u8 value;
};

#define KEY_CODE_BUTTON_K	0x4b	/* 'K' */
#define KEY_CODE_BUTTON_A	0x41	/* 'A' */
#define KEY_CODE_BUTTON_B	0x42	/* 'B' */
#define KEY_CODE_ENCODER_0	0x43	/* 'C'; encoder n reports 'C' + n */

#define KEY_VALUE_RELEASED	0
#define KEY_VALUE_PRESSED	1
#define KEY_VALUE_NO_STEP	2
#define KEY_VALUE_PHASES_DIFFER	3	/* phase A leads phase B */
#define KEY_VALUE_PHASES_EQUAL	4	/* phase B leads phase A */

#endif
