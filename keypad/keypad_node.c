// SPDX-License-Identifier: GPL-2.0
/*
 * Keypad node operations. A read reports at most one record and never
 * waits: a button whose level changed since its last record goes first,
 * then the oldest queued encoder record, else 0. A write copies at most 64
 * bytes to the command buffer and runs the command in its first three bytes.
 *
 * There is no release: the open flag is set once per load and never cleared.
 */
#include <linux/atomic.h>
#include <linux/bug.h>
#include <linux/fs.h>
#include <linux/kernel.h>
#include <linux/lockdep.h>
#include <linux/module.h>
#include <linux/mutex.h>
#include <linux/slab.h>
#include <linux/uaccess.h>

#include "../common/panel_module.h"
#include "../platform/mdrv_gpio.h"
#include "key_color.h"
#include "key_event.h"
#include "key_event_queue.h"
#include "keypad_node.h"

struct keypad_button {
	u8 pad;
	u8 code;
};

/* In polling order. Button K's pad is never set up; it is read as it is. */
static const struct keypad_button keypad_buttons[KEYPAD_BUTTON_COUNT] = {
	{ KEYPAD_BUTTON_K_PAD, KEY_CODE_BUTTON_K },
	{ KEYPAD_BUTTON_A_PAD, KEY_CODE_BUTTON_A },
	{ KEYPAD_BUTTON_B_PAD, KEY_CODE_BUTTON_B },
};

static u8 device_opened;
static u8 button_last_level[KEYPAD_BUTTON_COUNT] = { 1, 1, 1 };
/* Published by load once allocated; NULL when the allocation failed. */
static u8 *command_buffer;
static DEFINE_MUTEX(command_mutex);

static int device_open(struct inode *inode, struct file *file)
{
	if (xchg(&device_opened, 1))
		return -EBUSY;
	return 0;
}

/* A record that was made or taken is used up, whatever the copy did. */
static ssize_t key_record_to_user(char __user *buf, size_t count,
				  const struct KeyEvent *record)
{
	BUILD_BUG_ON(sizeof(*record) != 2);

	if (copy_to_user(buf, record, min_t(size_t, count, sizeof(*record))))
		return -EFAULT;
	return sizeof(*record);
}

static ssize_t device_read(struct file *file, char __user *buf, size_t count,
			   loff_t *pos)
{
	struct KeyEvent record;
	int i;

	for (i = 0; i < KEYPAD_BUTTON_COUNT; i++) {
		u8 level = MDrv_GPIO_Pad_Read(keypad_buttons[i].pad);

		/*
		 * Compare and store in one step, so that of two readers only
		 * one reports a change.
		 */
		if (xchg(&button_last_level[i], level) == level)
			continue;
		record.code = keypad_buttons[i].code;
		record.value = level == 0 ? KEY_VALUE_PRESSED :
					    KEY_VALUE_RELEASED;
		return key_record_to_user(buf, count, &record);
	}

	if (!key_event_dequeue(&record))
		return 0;
	return key_record_to_user(buf, count, &record);
}

static void __keypad_run_command(const u8 *command)
{
	lockdep_assert_held(&command_mutex);

	switch (command[0]) {
	case KEYPAD_CMD_COLOR:
		key_set_color(command[1],
			      key_color_table[command[2] % KEY_COLOR_COUNT]);
		break;
	case KEYPAD_CMD_BRIGHTNESS:
		WRITE_ONCE(key_pwm, command[1]);
		break;
	default:
		break;
	}
}

static ssize_t device_write(struct file *file, const char __user *buf,
			    size_t count, loff_t *pos)
{
	size_t n = min_t(size_t, count, COMMAND_BUFFER_SIZE);
	ssize_t ret = count;
	u8 *buffer;

	mutex_lock(&command_mutex);
	/* Pairs with load's release: a buffer seen is a zeroed buffer. */
	buffer = smp_load_acquire(&command_buffer);
	if (!buffer)
		goto out_unlock;
	/*
	 * A short copy keeps what arrived and zeroes the rest of the span;
	 * the command then stays unrun.
	 */
	if (copy_from_user(buffer, buf, n)) {
		ret = -EFAULT;
		goto out_unlock;
	}
	__keypad_run_command(buffer);
out_unlock:
	mutex_unlock(&command_mutex);
	return ret;
}

void keypad_command_buffer_init(void)
{
	/*
	 * Its result is not checked: without a buffer, writes copy nothing.
	 * Released because the node may already be in use on another CPU.
	 */
	smp_store_release(&command_buffer,
			  kzalloc(COMMAND_BUFFER_SIZE, GFP_KERNEL));
}

/* Only once no file on the node is open: no write can be using it. */
void keypad_command_buffer_exit(void)
{
	kfree(command_buffer);
}

const struct file_operations keypad_fops = {
	.owner = THIS_MODULE,
	.open = device_open,
	.read = device_read,
	.write = device_write,
};
