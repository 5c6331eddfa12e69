// Per-thread kernel context on the bench: each host thread stands for a CPU
// of its own, with its own interrupt mask and preemption count.
#pragma once

namespace panel::sim::detail {

// Small number of the calling thread, in order of first use (0, 1, ...).
int this_cpu();
// Bench thread number + 1: the owner value the lock stand-ins store.
int this_owner();
bool irqs_off();
void set_irqs_off(bool off);
int preempt_count();

} // namespace panel::sim::detail
