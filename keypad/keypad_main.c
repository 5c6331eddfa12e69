// SPDX-License-Identifier: GPL-2.0
/*
 * Keypad module load and unload. Once the node is registered nothing can
 * fail the load: interrupt problems are logged and passed over, and that
 * encoder stays silent until the next load. The module starts no thread of
 * its own; it works in the encoder interrupt threads and the node's calls,
 * which may both run before load has finished.
 */
#include <linux/interrupt.h>
#include <linux/module.h>
#include <linux/printk.h>

#include "../common/node_registration.h"
#include "../common/panel_module.h"
#include "../platform/mdrv_gpio.h"
#include "encoder.h"
#include "key_led.h"
#include "keypad_node.h"

#define KEYPAD_NODE_NAME	"tormel_keypad"
#define KEYPAD_CLASS_NAME	"tormel_char_class"
#define ENCODER_IRQ_FLAGS	(IRQF_ONESHOT | IRQF_TRIGGER_FALLING)
#define ENCODER_NO_IRQ		(-1)

static struct NodeRegistration keypad_registration;
/* What load holds per encoder: its interrupt, or ENCODER_NO_IRQ. */
static int encoder_irq[ENCODER_COUNT];

static void rk_gpio_key_init(void)
{
	MDrv_GPIO_Pad_Set(KEYPAD_BUTTON_A_PAD);
	MDrv_GPIO_Pad_Set(KEYPAD_BUTTON_B_PAD);
	MDrv_GPIO_Pad_Odn(KEYPAD_BUTTON_A_PAD);
	MDrv_GPIO_Pad_Odn(KEYPAD_BUTTON_B_PAD);
}

static void encoder_pads_init(void)
{
	int pad;

	for (pad = ENCODER_FIRST_PAD; pad <= ENCODER_LAST_PAD; pad++)
		MDrv_GPIO_Pad_Set(pad);
	for (pad = ENCODER_FIRST_PAD; pad <= ENCODER_LAST_PAD; pad++)
		MDrv_GPIO_Pad_Odn(pad);
}

static int encoder_request_irq(int encoder)
{
	u8 pad = encoder_pad_table[encoder];
	int irq = MDrv_GPIO_To_Irq(pad);
	int ret;

	if (irq < 0)
		pr_err("Unable to get irq number for GPIO %d, error %d\n",
		       pad, irq);
	/* A negative number names no interrupt: the kernel refuses it. */
	ret = request_threaded_irq(irq, NULL, gpio_keys_isr, ENCODER_IRQ_FLAGS,
				   "mdrv1_gpioirq", encoder_cookie(encoder));
	if (ret < 0) {
		pr_err("Unable to claim irq %d; error %d\n", irq, ret);
		return ENCODER_NO_IRQ;
	}
	return irq;
}

int init_module(void)
{
	int encoder;
	int ret;

	ret = register_device_node(&keypad_registration, KEYPAD_NODE_NAME,
				   KEYPAD_CLASS_NAME, &keypad_fops);
	if (ret)
		return ret;

	keypad_command_buffer_init();

	MDrv_GPIO_Init();
	encoder_pads_init();
	/* Complete before the first interrupt can fire. */
	for (encoder = 0; encoder < ENCODER_COUNT; encoder++)
		encoder_last_a[encoder] =
			MDrv_GPIO_Pad_Read(encoder_pad_table[encoder]);
	for (encoder = 0; encoder < ENCODER_COUNT; encoder++)
		encoder_irq[encoder] = encoder_request_irq(encoder);
	rk_gpio_key_init();
	return 0;
}

void cleanup_module(void)
{
	int encoder;

	/* Each release waits for a run in progress on its line. */
	for (encoder = 0; encoder < ENCODER_COUNT; encoder++)
		if (encoder_irq[encoder] >= 0)
			free_irq(encoder_irq[encoder], encoder_cookie(encoder));
	/* Load never starts the key LED chain; whatever did, this stops it. */
	mbi6023_exit();
	unregister_device_node(&keypad_registration, KEYPAD_NODE_NAME);
	keypad_command_buffer_exit();
	pr_info("keypad_driver_exit!");
}

MODULE_LICENSE("GPL");
MODULE_DESCRIPTION(PANEL_MODULE_DESCRIPTION);
MODULE_AUTHOR(PANEL_MODULE_AUTHOR);
