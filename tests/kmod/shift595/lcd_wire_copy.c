// SPDX-License-Identifier: GPL-2.0
#include "../../../shift595/hc595_wire.c"
