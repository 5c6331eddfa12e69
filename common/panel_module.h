/* SPDX-License-Identifier: GPL-2.0 */
/* What both front-panel modules share besides their node registration. */
#ifndef PANEL_COMMON_PANEL_MODULE_H
#define PANEL_COMMON_PANEL_MODULE_H

/* Each module's write buffer; a write copies at most this many bytes. */
#define COMMAND_BUFFER_SIZE 64

/* Metadata both modules carry, each in its main file. */
#define PANEL_MODULE_DESCRIPTION	"Tormel device driver"
#define PANEL_MODULE_AUTHOR		"Tormel"

#endif
