// SPDX-License-Identifier: GPL-2.0
/*
 * Key LED frames. Every brightness change starts again from the unscaled
 * base frame and rebuilds the output frame; a channel word carries its
 * level in the high byte. Nothing here is locked: one caller at a time.
 */
#include <linux/delay.h>
#include <linux/err.h>
#include <linux/kthread.h>
#include <linux/numa.h>
#include <linux/printk.h>
#include <linux/string.h>

#include "../platform/mdrv_gpio.h"
#include "key_color.h"
#include "key_led.h"
#include "mbi6023_link.h"

#define KEY_LED_IDLE_PERIOD_MS	200

u16 key_led_base_frame[KEY_LED_FRAME_WORDS];
u16 key_led_out_frame[KEY_LED_FRAME_WORDS];
struct task_struct *mbi6023_idle_thread;

static u16 key_led_scale(u16 word, u8 percent)
{
	unsigned int level = (word >> 8) * percent / 100;

	/* Above 100 % the level wraps; no caller asks for that. */
	return (u16)((level & 0xff) << 8);
}

void key_led_pwm(u8 percent)
{
	int i;

	if (percent == READ_ONCE(key_pwm))
		return;
	WRITE_ONCE(key_pwm, percent);
	memcpy(key_led_out_frame, key_led_base_frame,
	       sizeof(key_led_out_frame));
	for (i = 0; i < KEY_LED_FRAME_WORDS; i++)
		key_led_out_frame[i] = key_led_scale(key_led_out_frame[i],
						     percent);
	mbi6023_senddata(key_led_out_frame);
	msleep(1);
}

void key_set_pwm(u8 level)
{
	WRITE_ONCE(key_pwm, level);
}

void set_keypad_led_default_color(void)
{
	key_led_pwm(100);
	msleep(1);
}

/* Keeps the chain's thread slot: it sleeps and sends nothing. */
static int update_key_led_task(void *data)
{
	while (!kthread_should_stop())
		msleep(KEY_LED_IDLE_PERIOD_MS);
	return 0;
}

void mbi6023_init(void)
{
	struct task_struct *thread;

	MDrv_GPIO_Pad_Oen(MBI6023_CLOCK_PAD);
	MDrv_GPIO_Pad_Oen(MBI6023_DATA_PAD);
	MDrv_GPIO_Pull_Low(MBI6023_CLOCK_PAD);
	MDrv_GPIO_Pull_Low(MBI6023_DATA_PAD);
	memset(key_led_base_frame, 0, sizeof(key_led_base_frame));
	memset(key_led_out_frame, 0, sizeof(key_led_out_frame));
	mbi6023_chip_count = KEY_LED_CHIP_COUNT;

	/* A second start keeps the thread the first one started. */
	if (mbi6023_idle_thread)
		return;
	thread = kthread_create_on_node(update_key_led_task, NULL,
					NUMA_NO_NODE, "update_led_thread");
	if (IS_ERR(thread))
		return;
	mbi6023_idle_thread = thread;
	wake_up_process(thread);
	printk(KERN_DEFAULT "update_led_thread start!!!\r\n");
}

void mbi6023_exit(void)
{
	if (!mbi6023_idle_thread)
		return;
	kthread_stop(mbi6023_idle_thread);
	mbi6023_idle_thread = NULL;
}
