/*
 * Records the kernel's teardown calls and the key colour changes as text, and merges them with the
 * kernel log into one ordered timeline. The linker's wrap option sends a call of a wrapped
 * function to its __wrap_ version, which notes the call and passes it on to the __real_ one. Calls
 * made within the object that defines the function are not redirected. The registration wrapper
 * adds no line and only keeps the major. One mutex guards the calls and the major.
 */
#include "kernel_call_trace.hpp"

#include <cstdio>
#include <mutex>

#include <sim/klog.hpp>

#include <linux/device.h>
#include <linux/fs.h>
#include <linux/interrupt.h>
#include <linux/kdev_t.h>

extern "C" {
#include "keypad/encoder.h"
}

#include "keypad_node_access.h"

namespace panel::bench {
namespace {

struct Call {
    std::string text;
    // Number of log records already printed when the call was made; timeline() uses it to place
    // the call among them.
    std::size_t log_records_before;
};

struct Trace {
    std::mutex lock;
    std::vector<Call> calls;
    int major = 0;
};

Trace &trace()
{
    // Never freed, so wrappers that run while static objects are being destroyed still find a
    // valid trace.
    static Trace &t = *new Trace;
    return t;
}

void record(std::string text)
{
    // Counted before the lock is taken, so the trace lock is not held during a call into the
    // simulator.
    const std::size_t logged = sim::printk_records();
    std::lock_guard guard(trace().lock);
    trace().calls.push_back({std::move(text), logged});
}

std::string cookie_name(const void *cookie)
{
    // An interrupt's cookie is recognised by address alone and is never dereferenced, so an
    // unknown pointer is harmless here.
    for (int e = 0; e < ENCODER_COUNT; ++e)
        if (cookie == encoder_cookie(e))
            return "encoder " + std::to_string(e);
    return cookie ? "an unknown cookie" : "NULL";
}

std::string hex(unsigned int value)
{
    char buf[16];
    // Pads to six digits, so 0xff becomes 0x0000ff; a full 32-bit value takes ten characters and
    // still fits.
    std::snprintf(buf, sizeof(buf), "0x%06x", value);
    return buf;
}

} // namespace

std::vector<std::string> timeline()
{
    const auto log = sim::kernel_log();
    std::vector<Call> calls;
    {
        // Copies the calls under the lock and formats them after releasing it.
        std::lock_guard guard(trace().lock);
        calls = trace().calls;
    }
    std::vector<std::string> out;
    std::size_t next_log = 0;
    for (const Call &call : calls) {
        // With calls recorded at counts 1 and 3 and four log records, the result is log 0, first
        // call, logs 1 and 2, second call, log 3. The size check is needed because the log was
        // copied before the calls, so a later call can carry a count beyond that copy.
        for (; next_log < call.log_records_before && next_log < log.size(); ++next_log)
            out.push_back(sim::format_log_record(log[next_log]));
        out.push_back(call.text);
    }
    for (; next_log < log.size(); ++next_log)
        out.push_back(sim::format_log_record(log[next_log]));
    return out;
}

// Empties the log and the calls together, because each call's count is used as a position in the
// log. The major is kept.
void clear_timeline()
{
    sim::clear_kernel_log();
    std::lock_guard guard(trace().lock);
    trace().calls.clear();
}

int registered_major()
{
    std::lock_guard guard(trace().lock);
    return trace().major;
}

} // namespace panel::bench

using panel::bench::record;

extern "C" {

int __real___register_chrdev(unsigned int major, unsigned int baseminor, unsigned int count,
                             const char *name, const struct file_operations *fops);
void __real___unregister_chrdev(unsigned int major, unsigned int baseminor, unsigned int count,
                                const char *name);
void __real_class_destroy(struct sim_class *cls);
void __real_device_destroy(struct sim_class *cls, __kernel_dev_t devt);
const void *__real_free_irq(unsigned int irq, void *dev_id);
void __real_kfree(const void *object);
void __real_key_set_color(u8 key, u32 color);

int __wrap___register_chrdev(unsigned int major, unsigned int baseminor, unsigned int count,
                             const char *name, const struct file_operations *fops)
{
    // The real call comes first because its result is what gets stored: the major when a dynamic
    // one was asked for, or a negative errno on failure.
    const int ret = __real___register_chrdev(major, baseminor, count, name, fops);
    {
        std::lock_guard guard(panel::bench::trace().lock);
        panel::bench::trace().major = ret;
    }
    return ret;
}

void __wrap___unregister_chrdev(unsigned int major, unsigned int baseminor, unsigned int count,
                                const char *name)
{
    record("__unregister_chrdev(" + std::to_string(major) + ", " + std::to_string(baseminor) +
           ", " + std::to_string(count) + ", " + (name ? name : "NULL") + ")");
    __real___unregister_chrdev(major, baseminor, count, name);
}

void __wrap_class_destroy(struct sim_class *cls)
{
    // The name is read before the real call, after which cls may no longer be used. An error
    // pointer is not a valid address, so it is named without being dereferenced.
    record(std::string("class_destroy(") + (IS_ERR_OR_NULL(cls) ? "an error or NULL" : cls->name) +
           ")");
    __real_class_destroy(cls);
}

void __wrap_device_destroy(struct sim_class *cls, __kernel_dev_t devt)
{
    record(std::string("device_destroy(") + (IS_ERR_OR_NULL(cls) ? "an error or NULL" : cls->name) +
           ", " + std::to_string(MAJOR(devt)) + ":" + std::to_string(MINOR(devt)) + ")");
    __real_device_destroy(cls, devt);
}

const void *__wrap_free_irq(unsigned int irq, void *dev_id)
{
    record("free_irq(" + std::to_string(irq) + ", " + panel::bench::cookie_name(dev_id) + ")");
    return __real_free_irq(irq, dev_id);
}

void __wrap_kfree(const void *object)
{
    // NULL is tested first, so it is reported as such even when the module's command buffer is
    // itself NULL. The comparison comes before the release, while the pointer is still valid.
    record(!object                                   ? "kfree(NULL)"
           : object == keypad_bench_command_buffer() ? "kfree(command_buffer)"
                                                     : "kfree(other memory)");
    __real_kfree(object);
}

void __wrap_key_set_color(u8 key, u32 color)
{
    record("key_set_color(" + std::to_string(key) + ", " + panel::bench::hex(color) + ")");
    __real_key_set_color(key, color);
}

} // extern "C"
