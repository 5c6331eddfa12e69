/* SPDX-License-Identifier: GPL-2.0 */
/*
 * What the test modules use beyond platform/compat.h and older kernels lack.
 * They run on the virtual board only, so the stand-in's compat header,
 * which holds every version test of the board's own modules, serves them.
 */
#ifndef PANEL_KMOD_COMPAT_H
#define PANEL_KMOD_COMPAT_H

#include "../../../vm/padsim/padsim_compat.h"

#endif
