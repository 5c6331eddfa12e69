/* SPDX-License-Identifier: GPL-2.0 */
/*
 * Host bench stand-in: module entry points and metadata. The metadata goes
 * into the "modinfo" section, as the kernel's goes into ".modinfo", so a
 * test can read what the module declares (the section name is a C
 * identifier here so the linker provides its bounds). THIS_MODULE is
 * defined by the bench's stand-in of the build's generated module file.
 */
#ifndef _LINUX_MODULE_H
#define _LINUX_MODULE_H

#include <linux/compiler.h>
#include <linux/init.h>
#include <linux/types.h>
/* Reached through this header in the kernel too. */
#include <linux/atomic.h>
#include <linux/errno.h>
#include <linux/kernel.h>
#include <linux/mutex.h>
#include <linux/spinlock.h>

#define MODULE_NAME_LEN	56

struct module {
	char name[MODULE_NAME_LEN];
};

#ifdef __cplusplus
extern "C" {
#endif

extern struct module __this_module;

/* Defined by the module itself; the bench's loader calls them. */
int init_module(void);
void cleanup_module(void);

bool try_module_get(struct module *module);
void module_put(struct module *module);

#ifdef __cplusplus
}
#endif

#define THIS_MODULE (&__this_module)

#define __MODULE_INFO(tag, name, info)					\
	static const char __UNIQUE_ID(name)[] __used __section("modinfo") \
	__aligned(1) = __stringify(tag) "=" info

#define MODULE_INFO(tag, info)		__MODULE_INFO(tag, tag, info)
#define MODULE_LICENSE(_license)	MODULE_INFO(license, _license)
#define MODULE_AUTHOR(_author)		MODULE_INFO(author, _author)
#define MODULE_DESCRIPTION(_desc)	MODULE_INFO(description, _desc)
#define MODULE_VERSION(_version)	MODULE_INFO(version, _version)
#define MODULE_ALIAS(_alias)		MODULE_INFO(alias, _alias)

#define module_init(initfn)						\
	int init_module(void) __attribute__((__alias__(#initfn)))
#define module_exit(exitfn)						\
	void cleanup_module(void) __attribute__((__alias__(#exitfn)))

/* Nothing in these modules is exported. */
#define EXPORT_SYMBOL(sym)
#define EXPORT_SYMBOL_GPL(sym)

#endif
