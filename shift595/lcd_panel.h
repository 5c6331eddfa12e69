/* SPDX-License-Identifier: GPL-2.0 */
/*
 * LCD panel power: its enable line is bit 8 of the image. Nothing in the
 * module calls these; they send frames without regard to the refresh
 * thread, so a caller must keep the two apart.
 */
#ifndef PANEL_SHIFT595_LCD_PANEL_H
#define PANEL_SHIFT595_LCD_PANEL_H

void ch_74hc595d_lcd_panel_enable(int flag);
void reset_lcd_panel(void);

#endif
