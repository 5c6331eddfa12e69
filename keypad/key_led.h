/* SPDX-License-Identifier: GPL-2.0 */
/*
 * Key LED frames and brightness: 32 LEDs of three channel words each on
 * the chain of eight driver chips. Nothing in the module's load, node or
 * interrupt paths starts the chain or sends a frame.
 */
#ifndef PANEL_KEYPAD_KEY_LED_H
#define PANEL_KEYPAD_KEY_LED_H

#include <linux/types.h>

struct task_struct;

#define KEY_LED_CHIP_COUNT	8
#define KEY_LED_FRAME_WORDS	96	/* 8 chips x 12 channels */

extern u16 key_led_base_frame[KEY_LED_FRAME_WORDS];
extern u16 key_led_out_frame[KEY_LED_FRAME_WORDS];
/* The idle thread mbi6023_init starts; NULL while none runs. */
extern struct task_struct *mbi6023_idle_thread;

void mbi6023_init(void);
/* Stops the idle thread if it runs; the module's unload calls it. */
void mbi6023_exit(void);
void key_led_pwm(u8 percent);
void key_set_pwm(u8 level);
void set_keypad_led_default_color(void);

#endif
