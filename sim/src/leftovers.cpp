/*
 * Builds one line of text for each simulated kernel object still registered or running, so an
 * empty list means that everything was released. The sources are read one after another under no
 * common lock, so call it when no other thread is registering or freeing.
 */
#include <string>
#include <vector>

#include <sim/devices.hpp>
#include <sim/irq.hpp>
#include <sim/kthreads.hpp>
#include <sim/memory.hpp>
#include <sim/leftovers.hpp>

#include <linux/kdev_t.h>

namespace panel::sim {

std::vector<std::string> leftovers()
{
    std::vector<std::string> list;
    for (const auto &r : char_devices())
        list.push_back("character device " + r.name + " (major " + std::to_string(r.major) + ")");
    for (const auto &c : device_classes())
        list.push_back("class " + c.name);
    for (const auto &d : devices())
        list.push_back("device " + d.name + " (" + std::to_string(MAJOR(d.devt)) + ":" +
                       std::to_string(MINOR(d.devt)) + ")");
    for (const auto &line : requested_irqs())
        list.push_back("irq " + std::to_string(line.irq) + " (" + line.name + ")");
    // A thread created but never woken is listed too.
    for (const auto &k : kernel_threads())
        if (k.state != KThreadState::stopped && k.state != KThreadState::finished)
            list.push_back("kernel thread " + k.name);
    // Zero-sized requests are not in this total, since kmalloc does not record them.
    if (auto n = live_allocations())
        list.push_back(std::to_string(n) + " allocation(s)");
    return list;
}

} // namespace panel::sim
