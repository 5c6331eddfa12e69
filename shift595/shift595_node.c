// SPDX-License-Identifier: GPL-2.0
/*
 * Shift-register node operations. Read and write touch memory only; what a
 * write stores reaches the pads on a later frame of the refresh thread.
 * The first open prepares the three pads; there is no release, and the open
 * flag is set once per load.
 */
#include <linux/atomic.h>
#include <linux/fs.h>
#include <linux/kernel.h>
#include <linux/module.h>
#include <linux/mutex.h>
#include <linux/printk.h>
#include <linux/slab.h>
#include <linux/uaccess.h>

#include "../common/panel_module.h"
#include "../platform/compat.h"
#include "hc595_wire.h"
#include "shift595_node.h"

static u8 device_opened;
/* Published by load once allocated; NULL when the allocation failed. */
static u8 *command_buffer;
/*
 * Two writes at once would otherwise mix their bytes in the buffer and
 * store an image that neither wrote.
 */
static DEFINE_MUTEX(command_mutex);

static int device_open(struct inode *inode, struct file *file)
{
	if (xchg(&device_opened, 1))
		return -EBUSY;
	ch_74hc595d_gpio_init();
	return 0;
}

static ssize_t device_read(struct file *file, char __user *buf, size_t count,
			   loff_t *pos)
{
	u8 bytes[HC595_IMAGE_BYTES];

	put_unaligned_le64(hc595_image_load(), bytes);
	if (copy_to_user(buf, bytes, min_t(size_t, count, sizeof(bytes))))
		return -EFAULT;
	return sizeof(bytes);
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
	/* A short copy keeps what arrived and zeroes the rest of the span. */
	if (copy_from_user(buffer, buf, n)) {
		printk(KERN_DEFAULT "595 kenel write, ERROR\n");
		ret = -EFAULT;
		goto out_unlock;
	}
	hc595_image_store(get_unaligned_le64(buffer));
out_unlock:
	mutex_unlock(&command_mutex);
	return ret;
}

void hc595_command_buffer_init(void)
{
	/*
	 * Its result is not checked: without a buffer, writes leave the image
	 * alone. Released because the node may already be in use on another
	 * CPU.
	 */
	smp_store_release(&command_buffer,
			  kzalloc(COMMAND_BUFFER_SIZE, GFP_KERNEL));
}

/* Only once no file on the node is open: no write can be using it. */
void hc595_command_buffer_exit(void)
{
	kfree(command_buffer);
}

const struct file_operations hc595_fops = {
	.owner = THIS_MODULE,
	.open = device_open,
	.read = device_read,
	.write = device_write,
};
