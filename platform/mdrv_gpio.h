/* SPDX-License-Identifier: GPL-2.0 */
/*
 * Pad operations exported by the board's GPIO driver. Every pin either
 * module touches goes through these eight calls; nothing else of the
 * driver is used. Results are ignored except the level of a pad read and
 * the sign of an interrupt number.
 */
#ifndef PANEL_PLATFORM_MDRV_GPIO_H
#define PANEL_PLATFORM_MDRV_GPIO_H

#include <linux/types.h>

void MDrv_GPIO_Init(void);
void MDrv_GPIO_Pad_Set(u8 pad);
void MDrv_GPIO_Pad_Oen(u8 pad);
void MDrv_GPIO_Pad_Odn(u8 pad);
u8 MDrv_GPIO_Pad_Read(u8 pad);
void MDrv_GPIO_Pull_High(u8 pad);
void MDrv_GPIO_Pull_Low(u8 pad);
int MDrv_GPIO_To_Irq(u8 pad);

#endif
