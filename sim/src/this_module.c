// SPDX-License-Identifier: GPL-2.0
/*
 * The bench's stand-in for the module file the kernel build generates: the
 * module's own struct module, named after it. Built into each module.
 */
#include <linux/module.h>

struct module __this_module = {
	.name = KBUILD_MODNAME,
};
