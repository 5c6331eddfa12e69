/* SPDX-License-Identifier: GPL-2.0 */
/*
 * Host bench stand-in: section markers are empty; nothing is discarded
 * after load on the bench.
 */
#ifndef _LINUX_INIT_H
#define _LINUX_INIT_H

#include <linux/compiler.h>

#define __init
#define __exit
#define __initdata
#define __initconst
#define __exitdata

#endif
