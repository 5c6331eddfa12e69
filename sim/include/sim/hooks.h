/* SPDX-License-Identifier: GPL-2.0 */
/*
 * Host bench: the few entry points the kernel stand-in headers call into the
 * bench itself. Plain C, so module sources and bench sources share them.
 */
#ifndef PANEL_SIM_HOOKS_H
#define PANEL_SIM_HOOKS_H

#ifdef __cplusplus
extern "C" {
#endif

/* Records a "sleeping function called from invalid context" report. */
void sim_might_sleep(const char *where);
void sim_preempt_disable(void);
void sim_preempt_enable(void);

/* A kernel WARN: recorded, and the running test fails. */
void sim_warn(const char *file, int line, const char *what);
/* A kernel BUG: the run ends here. */
__attribute__((noreturn)) void sim_bug(const char *file, int line,
				       const char *what);
/* Called by stand-ins the bench does not model; they must never run. */
__attribute__((noreturn)) void sim_unreachable(const char *what);

#ifdef __cplusplus
}
#endif

#endif
