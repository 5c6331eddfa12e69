// SPDX-License-Identifier: GPL-2.0
/*
 * The kernel's own input drivers on the panel's pads, as a board file would
 * set them up: the rotary-encoder driver on encoder 0's two pads (through
 * the stand-in's GPIO chip, found by a lookup table), and the polled GPIO
 * keys driver on the three push-buttons. They are the figures the panel's
 * drivers are compared with. Their modules must be loaded first, and the
 * keypad module unloaded: its interrupts hold the encoder pads.
 */
#include <linux/gpio/machine.h>
#include <linux/gpio_keys.h>
#include <linux/input.h>
#include <linux/kernel.h>
#include <linux/mutex.h>
#include <linux/platform_device.h>
#include <linux/property.h>
#include <linux/string.h>

#include "bench_compat.h"
#include "bench_kmod.h"

#define BENCH_GPIO_CHIP		"padsim"
#define BENCH_ENCODER_A_PAD	54
#define BENCH_BUTTON_POLL_MS	5	/* the panel service's keypad poll */

/*
 * Half-period mode: one event each time the phases come level again, which
 * is one event per step of the benchmark's generator.
 */
static const struct property_entry bench_encoder_properties[] = {
	PROPERTY_ENTRY_U32("rotary-encoder,steps-per-period", 2),
	PROPERTY_ENTRY_BOOL("rotary-encoder,relative-axis"),
	PROPERTY_ENTRY_U32("linux,axis", REL_X),
	{ }
};

static struct gpiod_lookup_table bench_encoder_gpios = {
	.dev_id = "rotary-encoder.0",
	.table = {
		GPIO_LOOKUP_IDX(BENCH_GPIO_CHIP, BENCH_ENCODER_A_PAD, NULL, 0,
				GPIO_ACTIVE_HIGH),
		GPIO_LOOKUP_IDX(BENCH_GPIO_CHIP, BENCH_ENCODER_A_PAD + 1, NULL, 1,
				GPIO_ACTIVE_HIGH),
		{ }
	},
};

/* The buttons read high when released. The pad is added at set-up. */
static struct gpio_keys_button bench_buttons[] = {
	{ .code = KEY_A, .gpio = 70, .active_low = 1, .desc = "A" },
	{ .code = KEY_B, .gpio = 71, .active_low = 1, .desc = "B" },
	{ .code = KEY_K, .gpio = 147, .active_low = 1, .desc = "K" },
};

static const u8 bench_button_pads[] = { 70, 71, 147 };

static struct gpio_keys_platform_data bench_buttons_data = {
	.buttons = bench_buttons,
	.nbuttons = ARRAY_SIZE(bench_buttons),
	.poll_interval = BENCH_BUTTON_POLL_MS,
	.name = "gpio-keys-polled",
};

static DEFINE_MUTEX(bench_peers_mutex);
static struct platform_device *bench_encoder_dev;
static struct platform_device *bench_buttons_dev;

/* A device its driver took, or an error: the driver must be loaded. */
static struct platform_device *
bench_register(const struct platform_device_info *info)
{
	struct platform_device *pdev = platform_device_register_full(info);

	if (IS_ERR(pdev))
		return pdev;
	if (!READ_ONCE(pdev->dev.driver)) {
		platform_device_unregister(pdev);
		return ERR_PTR(-ENXIO);
	}
	return pdev;
}

static int bench_add_encoder(void)
{
	const struct platform_device_info info = {
		.name = "rotary-encoder",
		.id = 0,
		.properties = bench_encoder_properties,
	};
	struct platform_device *pdev;

	gpiod_add_lookup_table(&bench_encoder_gpios);
	pdev = bench_register(&info);
	if (IS_ERR(pdev)) {
		gpiod_remove_lookup_table(&bench_encoder_gpios);
		return PTR_ERR(pdev);
	}
	bench_encoder_dev = pdev;
	return 0;
}

static void bench_remove_encoder(void)
{
	platform_device_unregister(bench_encoder_dev);
	gpiod_remove_lookup_table(&bench_encoder_gpios);
	bench_encoder_dev = NULL;
}

static int bench_add_buttons(void)
{
	const struct platform_device_info info = {
		.name = "gpio-keys-polled",
		.id = 0,
		.data = &bench_buttons_data,
		.size_data = sizeof(bench_buttons_data),
	};
	struct platform_device *pdev;
	int base, i;

	base = bench_gpio_base(BENCH_GPIO_CHIP);
	if (base < 0)
		return base;
	for (i = 0; i < ARRAY_SIZE(bench_buttons); i++)
		bench_buttons[i].gpio = base + bench_button_pads[i];
	pdev = bench_register(&info);
	if (IS_ERR(pdev))
		return PTR_ERR(pdev);
	bench_buttons_dev = pdev;
	return 0;
}

static void bench_remove_buttons(void)
{
	platform_device_unregister(bench_buttons_dev);
	bench_buttons_dev = NULL;
}

/* @which: "encoder" or "buttons". -EBUSY when it is there already. */
int bench_peers_add(const char *which)
{
	int ret = -EINVAL;

	mutex_lock(&bench_peers_mutex);
	if (!strcmp(which, "encoder"))
		ret = bench_encoder_dev ? -EBUSY : bench_add_encoder();
	else if (!strcmp(which, "buttons"))
		ret = bench_buttons_dev ? -EBUSY : bench_add_buttons();
	mutex_unlock(&bench_peers_mutex);
	return ret;
}

/* -ENOENT when it is not there. */
int bench_peers_remove(const char *which)
{
	int ret = 0;

	mutex_lock(&bench_peers_mutex);
	if (!strcmp(which, "encoder") && bench_encoder_dev)
		bench_remove_encoder();
	else if (!strcmp(which, "buttons") && bench_buttons_dev)
		bench_remove_buttons();
	else
		ret = strcmp(which, "encoder") && strcmp(which, "buttons") ?
		      -EINVAL : -ENOENT;
	mutex_unlock(&bench_peers_mutex);
	return ret;
}

int bench_peers_show(struct seq_file *m, void *v)
{
	mutex_lock(&bench_peers_mutex);
	seq_printf(m, "encoder %d\nbuttons %d\n", !!bench_encoder_dev,
		   !!bench_buttons_dev);
	mutex_unlock(&bench_peers_mutex);
	return 0;
}

void bench_peers_exit(void)
{
	mutex_lock(&bench_peers_mutex);
	if (bench_encoder_dev)
		bench_remove_encoder();
	if (bench_buttons_dev)
		bench_remove_buttons();
	mutex_unlock(&bench_peers_mutex);
}
