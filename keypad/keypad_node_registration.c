// SPDX-License-Identifier: GPL-2.0
/* The keypad module links its own copy of the shared node registration. */
#include "../common/node_registration.c"
