// SPDX-License-Identifier: GPL-2.0
/*
 * Faults a test can inject: a failing To_Irq, a line already held by
 * someone else, and the Nth allocation of a module's init failing.
 *
 * Allocation failures are counted from the module_load tracepoint, which
 * fires just before the module's init runs, in the loading task. Counting
 * from the start of finit_module instead reaches the ARM loader's own
 * unchecked allocations. The module notifier's LIVE or GOING event ends
 * the window in the same task, so nothing after the init is failed.
 */
#include <linux/interrupt.h>
#include <linux/module.h>
#include <linux/string.h>
#include <linux/tracepoint.h>

#include "padsim.h"

static DEFINE_SPINLOCK(padsim_fail_lock);
static char padsim_fail_module[MODULE_NAME_LEN];
static unsigned int padsim_fail_n;
static bool padsim_fail_armed;
/* The load the counter was set for, until its init has finished. */
static struct module *padsim_fail_mod;
static struct task_struct *padsim_fail_task;
static unsigned int padsim_fail_window_n;
/* How the last armed load went: the counter left when its init ended. */
static char padsim_last_module[MODULE_NAME_LEN];
static unsigned int padsim_last_n;
static unsigned int padsim_last_left;
static bool padsim_last_valid;

static struct tracepoint *padsim_module_load_tp;

int padsim_set_to_irq_fail(u8 pad, int err)
{
	if (err >= 0 || err < -MAX_ERRNO)
		return -EINVAL;
	WRITE_ONCE(padsim_pads[pad].to_irq_err, err);
	return 0;
}

void padsim_clear_to_irq_fail(void)
{
	unsigned int i;

	for (i = 0; i < PADSIM_NR_PADS; i++)
		WRITE_ONCE(padsim_pads[i].to_irq_err, 0);
}

static void padsim_set_claimed(struct padsim_pad *p, bool claimed)
{
	unsigned long flags;

	raw_spin_lock_irqsave(&padsim_lock, flags);
	p->claimed = claimed;
	raw_spin_unlock_irqrestore(&padsim_lock, flags);
}

static irqreturn_t padsim_claim_thread(int irq, void *cookie)
{
	return IRQ_HANDLED;
}

int padsim_claim(u8 pad)
{
	struct padsim_pad *p = &padsim_pads[pad];
	int virq, ret;

	mutex_lock(&padsim_cfg_mutex);
	ret = -EBUSY;
	if (p->claimed)
		goto out_unlock;
	virq = padsim_irq_map(pad);
	ret = virq;
	if (virq < 0)
		goto out_unlock;
	ret = request_threaded_irq(virq, NULL, padsim_claim_thread, IRQF_ONESHOT,
				   "padsim_claim", p);
	if (!ret)
		padsim_set_claimed(p, true);
out_unlock:
	mutex_unlock(&padsim_cfg_mutex);
	return ret;
}

/* Caller holds padsim_cfg_mutex. */
static void __padsim_release(struct padsim_pad *p)
{
	free_irq(p->virq, p);
	padsim_set_claimed(p, false);
}

int padsim_release(u8 pad)
{
	struct padsim_pad *p = &padsim_pads[pad];
	int ret = -ENOENT;

	mutex_lock(&padsim_cfg_mutex);
	if (p->claimed) {
		__padsim_release(p);
		ret = 0;
	}
	mutex_unlock(&padsim_cfg_mutex);
	return ret;
}

/* Caller holds padsim_cfg_mutex. */
void __padsim_release_all(void)
{
	unsigned int i;

	for (i = 0; i < PADSIM_NR_PADS; i++)
		if (padsim_pads[i].claimed)
			__padsim_release(&padsim_pads[i]);
}

int padsim_arm_fail_nth(const char *modname, unsigned int n)
{
	int ret;

	if (!PADSIM_HAVE_FAIL_NTH || !padsim_module_load_tp)
		return -EOPNOTSUPP;
	if (!n || !*modname || strlen(modname) >= MODULE_NAME_LEN)
		return -EINVAL;
	ret = padsim_fail_prepare(n);
	if (ret)
		return ret;

	spin_lock(&padsim_fail_lock);
	strscpy(padsim_fail_module, modname, sizeof(padsim_fail_module));
	padsim_fail_n = n;
	padsim_fail_armed = true;
	spin_unlock(&padsim_fail_lock);
	return 0;
}

void padsim_disarm_fail_nth(void)
{
	spin_lock(&padsim_fail_lock);
	padsim_fail_armed = false;
	padsim_last_valid = false;
	spin_unlock(&padsim_fail_lock);
}

int padsim_fail_nth_show(struct seq_file *m, void *v)
{
	spin_lock(&padsim_fail_lock);
	if (padsim_fail_armed)
		seq_printf(m, "armed %s %u\n", padsim_fail_module, padsim_fail_n);
	else
		seq_puts(m, "disarmed\n");
	if (padsim_last_valid)
		seq_printf(m, "last %s %u %u\n", padsim_last_module,
			   padsim_last_n, padsim_last_left);
	spin_unlock(&padsim_fail_lock);
	return 0;
}

/* Runs in the loading task right before the module's init. */
static void padsim_module_load_probe(void *data, struct module *mod)
{
	spin_lock(&padsim_fail_lock);
	if (padsim_fail_armed && !strcmp(mod->name, padsim_fail_module)) {
		padsim_fail_armed = false;
		padsim_fail_mod = mod;
		padsim_fail_task = current;
		padsim_fail_window_n = padsim_fail_n;
		padsim_fail_begin(padsim_fail_n);
	}
	spin_unlock(&padsim_fail_lock);
}

static int padsim_module_event(struct notifier_block *nb, unsigned long state,
			       void *data)
{
	struct module *mod = data;
	unsigned int n = 0, left;

	if (state != MODULE_STATE_LIVE && state != MODULE_STATE_GOING)
		return NOTIFY_DONE;

	spin_lock(&padsim_fail_lock);
	if (mod == padsim_fail_mod && current == padsim_fail_task)
		n = padsim_fail_window_n;
	spin_unlock(&padsim_fail_lock);
	if (!n)
		return NOTIFY_DONE;

	/*
	 * Ending the window may allocate, so it runs outside the lock; only
	 * this task can end it.
	 */
	left = padsim_fail_end(n);
	spin_lock(&padsim_fail_lock);
	strscpy(padsim_last_module, mod->name, sizeof(padsim_last_module));
	padsim_last_n = n;
	padsim_last_left = left;
	padsim_last_valid = true;
	padsim_fail_mod = NULL;
	padsim_fail_task = NULL;
	spin_unlock(&padsim_fail_lock);
	return NOTIFY_DONE;
}

/* First in the chain, so others' LIVE work is not counted as the init's. */
static struct notifier_block padsim_module_nb = {
	.notifier_call = padsim_module_event,
	.priority = INT_MAX,
};

static void padsim_find_module_load(struct tracepoint *tp, void *priv)
{
	if (!strcmp(tp->name, "module_load"))
		*(struct tracepoint **)priv = tp;
}

int padsim_fault_init(void)
{
	struct tracepoint *tp = NULL;
	int ret;

	ret = register_module_notifier(&padsim_module_nb);
	if (ret)
		return ret;

	for_each_kernel_tracepoint(padsim_find_module_load, &tp);
	if (!tp) {
		/* Not fatal: everything but fail_nth still works. */
		pr_warn("padsim: no module_load tracepoint, fail_nth unavailable\n");
		return 0;
	}
	ret = tracepoint_probe_register(tp, (void *)padsim_module_load_probe, NULL);
	if (ret) {
		unregister_module_notifier(&padsim_module_nb);
		return ret;
	}
	padsim_module_load_tp = tp;
	return 0;
}

void padsim_fault_exit(void)
{
	if (padsim_module_load_tp) {
		tracepoint_probe_unregister(padsim_module_load_tp,
					    (void *)padsim_module_load_probe,
					    NULL);
		tracepoint_synchronize_unregister();
	}
	unregister_module_notifier(&padsim_module_nb);
}
