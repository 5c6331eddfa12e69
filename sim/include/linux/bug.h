/* SPDX-License-Identifier: GPL-2.0 */
/*
 * Host bench stand-in: BUG and WARN. Customised for tests: a WARN is
 * recorded and fails the running test, a BUG ends the run.
 */
#ifndef _LINUX_BUG_H
#define _LINUX_BUG_H

#include <linux/compiler.h>
#include <sim/hooks.h>

#define BUILD_BUG_ON(condition)	((void)sizeof(char[1 - 2 * !!(condition)]))

#define BUG()		sim_bug(__FILE__, __LINE__, "BUG()")
#define BUG_ON(condition)						\
	do {								\
		if (unlikely(condition))				\
			sim_bug(__FILE__, __LINE__, #condition);	\
	} while (0)

#define WARN_ON(condition) ({						\
	int __ret_warn_on = !!(condition);				\
	if (unlikely(__ret_warn_on))					\
		sim_warn(__FILE__, __LINE__, #condition);		\
	unlikely(__ret_warn_on);					\
})

#define WARN_ON_ONCE(condition)	WARN_ON(condition)

#define WARN(condition, format...) ({					\
	int __ret_warn_on = !!(condition);				\
	if (unlikely(__ret_warn_on))					\
		sim_warn(__FILE__, __LINE__, #condition);		\
	unlikely(__ret_warn_on);					\
})

#endif
