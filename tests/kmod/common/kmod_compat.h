/* SPDX-License-Identifier: GPL-2.0 */
/*
 * What the test modules use beyond platform/compat.h and older kernels lack.
 * Every version test of the test modules lives here.
 */
#ifndef PANEL_KMOD_COMPAT_H
#define PANEL_KMOD_COMPAT_H

#include <linux/fs.h>
#include <linux/seq_file.h>

/* A read-only seq_file attribute from NAME_show; seq_file has it from 4.16. */
#ifndef DEFINE_SHOW_ATTRIBUTE
#define DEFINE_SHOW_ATTRIBUTE(__name)					\
static int __name ## _open(struct inode *inode, struct file *file)	\
{									\
	return single_open(file, __name ## _show, inode->i_private);	\
}									\
									\
static const struct file_operations __name ## _fops = {		\
	.owner		= THIS_MODULE,					\
	.open		= __name ## _open,				\
	.read		= seq_read,					\
	.llseek		= seq_lseek,					\
	.release	= single_release,				\
}
#endif

#endif
