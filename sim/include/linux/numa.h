/* SPDX-License-Identifier: GPL-2.0 */
/* Host bench stand-in: copies the kernel contract. */
#ifndef _LINUX_NUMA_H
#define _LINUX_NUMA_H

#define NUMA_NO_NODE	(-1)

#endif
