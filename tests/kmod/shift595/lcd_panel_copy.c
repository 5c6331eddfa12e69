// SPDX-License-Identifier: GPL-2.0
#include "../../../shift595/lcd_panel.c"
