// Fault switches: make one kernel facility fail the way the kernel can.
// Each switch stays set until cleared, except the allocation switch, which
// fails exactly one allocation. User copy faults come from UserBuffer.
#pragma once

#include <cstdint>

namespace panel::sim::faults {

// The nth kmalloc/kzalloc from now on (1 = the next one) returns NULL.
void fail_nth_allocation(unsigned int n);
// __register_chrdev returns err (e.g. -EBUSY: no free major).
void fail_chrdev_registration(int err);
// class_create returns ERR_PTR(err).
void fail_class_creation(int err);
// device_create returns ERR_PTR(err).
void fail_device_creation(int err);
// MDrv_GPIO_To_Irq(pad) returns err.
void fail_irq_lookup(std::uint8_t pad, int err);
// request_threaded_irq(irq, ...) returns err.
void fail_irq_request(unsigned int irq, int err);
// irq_get_irq_data(irq) returns NULL.
void drop_irq_data(unsigned int irq);
// kthread_create_on_node returns ERR_PTR(err).
void fail_kthread_creation(int err);
void clear_all();

} // namespace panel::sim::faults
