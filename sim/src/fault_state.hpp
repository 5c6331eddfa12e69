// The fault switches as the stand-ins consult them.
#pragma once

#include <cstdint>
#include <optional>

namespace panel::sim::detail {

// True when this allocation is the one a test asked to fail.
bool allocation_should_fail();
std::optional<int> chrdev_fault();
std::optional<int> class_fault();
std::optional<int> device_fault();
std::optional<int> irq_lookup_fault(std::uint8_t pad);
std::optional<int> irq_request_fault(unsigned int irq);
bool irq_data_dropped(unsigned int irq);
std::optional<int> kthread_fault();

} // namespace panel::sim::detail
