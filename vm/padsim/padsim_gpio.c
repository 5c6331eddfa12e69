// SPDX-License-Identifier: GPL-2.0
/*
 * The pads as a GPIO chip, "padsim", so that the kernel's own GPIO
 * consumers (its input drivers, the GPIO character device) can sit on the
 * same pads as the panel's modules. Line N is pad N. Lines are inputs: a
 * line reads its pad's level and reaches its pad's interrupt line, with the
 * same edge latch, through to_irq. These accesses are not the board GPIO
 * driver's pad operations, so the pad call record leaves them out and the
 * injected To_Irq faults do not apply to them.
 */
#include <linux/gpio/driver.h>
#include <linux/module.h>

#include "padsim.h"

static int padsim_gpio_get(struct gpio_chip *gc, unsigned int offset)
{
	unsigned long flags;
	u8 level;

	raw_spin_lock_irqsave(&padsim_lock, flags);
	level = padsim_pads[offset].level;
	raw_spin_unlock_irqrestore(&padsim_lock, flags);
	return level != 0;
}

static int padsim_gpio_get_direction(struct gpio_chip *gc,
				     unsigned int offset)
{
	return GPIO_LINE_DIRECTION_IN;
}

/* The levels come from debugfs and the pad operations: nothing to switch. */
static int padsim_gpio_direction_input(struct gpio_chip *gc,
				       unsigned int offset)
{
	return 0;
}

static int padsim_gpio_to_irq(struct gpio_chip *gc, unsigned int offset)
{
	int ret;

	mutex_lock(&padsim_cfg_mutex);
	ret = padsim_irq_map(offset);
	mutex_unlock(&padsim_cfg_mutex);
	return ret;
}

static struct gpio_chip padsim_gpio_chip = {
	.label = "padsim",
	.owner = THIS_MODULE,
	.base = -1,
	.ngpio = PADSIM_NR_PADS,
	.get = padsim_gpio_get,
	.get_direction = padsim_gpio_get_direction,
	.direction_input = padsim_gpio_direction_input,
	.to_irq = padsim_gpio_to_irq,
	.can_sleep = false,
};

int padsim_gpio_init(void)
{
	return gpiochip_add_data(&padsim_gpio_chip, NULL);
}

void padsim_gpio_exit(void)
{
	gpiochip_remove(&padsim_gpio_chip);
}
