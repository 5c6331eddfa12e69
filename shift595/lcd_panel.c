// SPDX-License-Identifier: GPL-2.0
/*
 * LCD panel enable and power-up sequence. Disabling clears bits 32-63 as
 * well as the enable line, so outputs 32-47 go low with the panel.
 */
#include <linux/bitops.h>
#include <linux/delay.h>
#include <linux/printk.h>

#include "hc595_wire.h"
#include "lcd_panel.h"

#define LCD_PANEL_ENABLE	BIT_ULL(8)
#define LCD_PANEL_DISABLE_CLEARS (LCD_PANEL_ENABLE | GENMASK_ULL(63, 32))

void ch_74hc595d_lcd_panel_enable(int flag)
{
	u64 image = hc595_image_load();

	if (flag)
		image |= LCD_PANEL_ENABLE;
	else
		image &= ~LCD_PANEL_DISABLE_CLEARS;
	hc595_image_store(image);
	printk(KERN_DEFAULT ">>>74hc595d set data=0x%08llx\n", image);
	ch_74hc595d_send(image);
}

void reset_lcd_panel(void)
{
	ch_74hc595d_gpio_init();
	hc595_image_show(LCD_PANEL_ENABLE, 150);
	hc595_image_show(LCD_PANEL_ENABLE | GENMASK_ULL(7, 0), 100);
	ch_74hc595d_lcd_panel_enable(0);
	msleep(50);
	ch_74hc595d_lcd_panel_enable(1);
	msleep(100);
}
