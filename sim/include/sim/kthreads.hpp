// Kernel threads the module created, in creation order.
#pragma once

#include <string>
#include <vector>

namespace panel::sim {

enum class KThreadState {
    created,  // never woken
    running,  // woken, its function not yet returned
    finished, // its function returned, not yet stopped
    stopped,  // kthread_stop returned
};

struct KThreadInfo {
    std::string name;
    KThreadState state = KThreadState::created;
    bool ran = false; // its function was called
};

std::vector<KThreadInfo> kernel_threads();

} // namespace panel::sim
