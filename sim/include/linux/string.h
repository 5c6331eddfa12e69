/* SPDX-License-Identifier: GPL-2.0 */
/* Host bench stand-in: the C library's byte operations keep their contract. */
#ifndef _LINUX_STRING_H_
#define _LINUX_STRING_H_

#include <string.h>

#endif
