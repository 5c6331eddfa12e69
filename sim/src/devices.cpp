// Registries of character device regions, classes and devices, with the
// kernel's rules: dynamic majors from 254 down to 234, then 511 to 384;
// overlapping regions are refused; class names are unique; device names are
// unique within a class. Releasing something that is not registered is
// silently ignored by the kernel but is always a fault in the caller, so
// the bench reports it.
#include <sim/devices.hpp>

#include <cstdarg>
#include <cstdio>
#include <list>
#include <memory>
#include <mutex>

#include "devices_internal.hpp"
#include "fault_state.hpp"
#include "reports.hpp"

#include <sim/hooks.h>
#include <linux/device.h>
#include <linux/fs.h>
#include <linux/printk.h>

namespace panel::sim {
namespace {

// The address of cls is the handle callers hold and find_class compares, so an entry must stay at
// one address while it is registered.
struct ClassEntry {
    sim_class cls{};
    std::string name;
};

// owner_class is a plain pointer into the class list and owns nothing.
struct DeviceEntry {
    device dev{};
    std::string name;
    ClassEntry *owner_class = nullptr;
};

// One lock guards all three containers. The helpers below do not take it themselves, so their
// callers must already hold it.
struct Registry {
    std::mutex lock;
    std::vector<CharDevice> regions;
    std::list<std::unique_ptr<ClassEntry>> classes;
    std::list<std::unique_ptr<DeviceEntry>> devices;
};

Registry &registry()
{
    // Never deleted, so the registry stays usable while static objects are destroyed at exit.
    static Registry &r = *new Registry;
    return r;
}

bool overlaps(const CharDevice &r, unsigned int major, unsigned int baseminor, unsigned int count)
{
    // Compares half-open minor ranges. Against a region with base 0 and count 4, base 3 count 2
    // overlaps (3 < 4 and 0 < 5), while base 4 count 1 does not (4 < 4 fails).
    return r.major == major && baseminor < r.baseminor + r.count && r.baseminor < baseminor + count;
}

// One region is enough to make a major taken, even if the minors wanted would not overlap it.
bool major_free(unsigned int major)
{
    for (const auto &r : registry().regions)
        if (r.major == major)
            return false;
    return true;
}

// Hands out 254 first, then 253 while 254 is held, and moves to 511 once 234 is taken too. Returns
// 0 when both ranges are full, which cannot be mistaken for a major because neither range contains
// it.
unsigned int find_dynamic_major()
{
    for (unsigned int major = 254; major >= 234; --major)
        if (major_free(major))
            return major;
    for (unsigned int major = 511; major >= 384; --major)
        if (major_free(major))
            return major;
    return 0;
}

ClassEntry *find_class(const sim_class *cls)
{
    for (auto &entry : registry().classes)
        if (&entry->cls == cls)
            return entry.get();
    return nullptr;
}

} // namespace

std::vector<CharDevice> char_devices()
{
    std::lock_guard guard(registry().lock);
    return registry().regions;
}

std::vector<DeviceClass> device_classes()
{
    std::lock_guard guard(registry().lock);
    std::vector<DeviceClass> list;
    for (const auto &entry : registry().classes)
        list.push_back({entry->name, entry->cls.owner});
    return list;
}

std::vector<Device> devices()
{
    std::lock_guard guard(registry().lock);
    std::vector<Device> list;
    for (const auto &entry : registry().devices)
        list.push_back({entry->owner_class->name, entry->dev.devt, entry->name});
    return list;
}

// Looks through the devices of every class, and the oldest one with a matching name wins. A device
// whose number no region covers gives -ENXIO, an unknown name -ENOENT. The lock is released on
// return, so the result describes the registry at that moment.
detail::NodeTarget detail::find_node(std::string_view name)
{
    std::lock_guard guard(registry().lock);
    for (const auto &entry : registry().devices) {
        if (entry->name != name)
            continue;
        const std::uint32_t devt = entry->dev.devt;
        for (const auto &r : registry().regions)
            if (overlaps(r, MAJOR(devt), MINOR(devt), 1))
                return {0, devt, r.fops};
        return {-ENXIO, devt, nullptr};
    }
    return {-ENOENT, 0, nullptr};
}

} // namespace panel::sim

using namespace panel::sim;

extern "C" int __register_chrdev(unsigned int major, unsigned int baseminor, unsigned int count,
                                 const char *name, const struct file_operations *fops)
{
    sim_might_sleep("__register_chrdev");
    // An armed fault comes before the argument checks and leaves the registry untouched.
    if (auto err = detail::chrdev_fault())
        return *err;
    // The sum is the last minor of the region. The separate test for a zero count is needed
    // because base 5 with count 0 would give 4 and pass the range check.
    if (major >= CHRDEV_MAJOR_MAX || count == 0 || baseminor + count - 1 > MINORMASK)
        return -EINVAL;
    // Held from the choice of a major to the insertion, so two callers cannot be given the same
    // free one.
    std::lock_guard guard(registry().lock);
    unsigned int assigned = major;
    if (major == 0) {
        assigned = find_dynamic_major();
        if (assigned == 0) {
            printk(KERN_ERR "CHRDEV \"%s\" dynamic allocation region is full\n", name);
            return -EBUSY;
        }
    }
    // Matters for a major the caller chose, which may hold several regions as long as their minors
    // are disjoint; a dynamic major has no regions yet.
    for (const auto &r : registry().regions)
        if (overlaps(r, assigned, baseminor, count))
            return -EBUSY;
    registry().regions.push_back({assigned, baseminor, count, name, fops});
    // A dynamic caller has to keep this value, for example 254, since unregistering needs the
    // major.
    return major ? 0 : static_cast<int>(assigned);
}

extern "C" void __unregister_chrdev(unsigned int major, unsigned int baseminor, unsigned int count,
                                    const char *name)
{
    sim_might_sleep("__unregister_chrdev");
    std::lock_guard guard(registry().lock);
    auto &regions = registry().regions;
    for (auto it = regions.begin(); it != regions.end(); ++it) {
        // Major, base and count must all equal the registered ones, so part of a region cannot be
        // released. The name is used just in the report.
        if (it->major == major && it->baseminor == baseminor && it->count == count) {
            regions.erase(it);
            return;
        }
    }
    detail::report("__unregister_chrdev(" + std::to_string(major) + ", " +
                   std::to_string(baseminor) + ", " + std::to_string(count) + ", " +
                   (name ? name : "(null)") + "): no such region is registered");
}

extern "C" struct sim_class *__class_create(struct module *owner, const char *name,
                                            struct lock_class_key *key)
{
    (void)key;
    sim_might_sleep("__class_create");
    if (auto err = detail::class_fault())
        return static_cast<sim_class *>(ERR_PTR(*err));
    std::lock_guard guard(registry().lock);
    for (const auto &entry : registry().classes) {
        if (entry->name == name) {
            printk(KERN_ERR "kobject: kobject_add_internal failed for %s with -EEXIST, don't try "
                            "to register things with the same name in the same directory.\n",
                   name);
            return static_cast<sim_class *>(ERR_PTR(-EEXIST));
        }
    }
    auto entry = std::make_unique<ClassEntry>();
    entry->name = name;
    entry->cls.name = name;
    entry->cls.owner = owner;
    // Taken before the move; moving the unique_ptr leaves the entry itself where it is, so the
    // handle remains valid.
    sim_class *cls = &entry->cls;
    registry().classes.push_back(std::move(entry));
    return cls;
}

extern "C" void class_destroy(struct sim_class *cls)
{
    // Lets a caller pass on the error pointer of a failed __class_create without a report.
    if (IS_ERR_OR_NULL(cls))
        return;
    sim_might_sleep("class_destroy");
    std::lock_guard guard(registry().lock);
    ClassEntry *entry = find_class(cls);
    if (!entry) {
        detail::report("class_destroy of a class that is not registered");
        return;
    }
    // Devices refer to their class entry, so they have to be destroyed first; each one left gets
    // its own report.
    for (const auto &dev : registry().devices)
        if (dev->owner_class == entry)
            detail::report("class_destroy(" + entry->name + ") while device " + dev->name +
                           " is still in it");
    registry().classes.remove_if([entry](const auto &e) { return e.get() == entry; });
}

extern "C" struct device *device_create(struct sim_class *cls, struct device *parent,
                                        __kernel_dev_t devt, void *drvdata, const char *fmt, ...)
{
    (void)parent;
    sim_might_sleep("device_create");
    if (auto err = detail::device_fault())
        return static_cast<device *>(ERR_PTR(*err));
    if (IS_ERR_OR_NULL(cls))
        return static_cast<device *>(ERR_PTR(-ENODEV));

    // Longer names are cut to 255 characters, and the duplicate check below compares the cut name.
    char name[256];
    va_list args;
    va_start(args, fmt);
    std::vsnprintf(name, sizeof(name), fmt, args);
    va_end(args);

    std::lock_guard guard(registry().lock);
    ClassEntry *owner = find_class(cls);
    // A null or error pointer was answered with -ENODEV above; any other unknown handle ends the
    // run here.
    if (!owner)
        sim_bug(__FILE__, __LINE__, "device_create in a class that is not registered");
    // Just the name within this class has to be unique; the same name in another class, or a
    // repeated devt, is accepted.
    for (const auto &dev : registry().devices) {
        if (dev->owner_class == owner && dev->name == name) {
            printk(KERN_ERR "sysfs: cannot create duplicate filename '/devices/virtual/%s/%s'\n",
                   owner->name.c_str(), name);
            return static_cast<device *>(ERR_PTR(-EEXIST));
        }
    }
    auto entry = std::make_unique<DeviceEntry>();
    entry->dev.devt = devt;
    entry->dev.class_of = cls;
    entry->dev.driver_data = drvdata;
    entry->name = name;
    entry->owner_class = owner;
    device *dev = &entry->dev;
    registry().devices.push_back(std::move(entry));
    return dev;
}

extern "C" void device_destroy(struct sim_class *cls, __kernel_dev_t devt)
{
    sim_might_sleep("device_destroy");
    std::lock_guard guard(registry().lock);
    auto &list = registry().devices;
    for (auto it = list.begin(); it != list.end(); ++it) {
        // The handle is compared by address and not dereferenced. If two devices of a class share
        // a devt, one call removes the older one.
        if (&(*it)->owner_class->cls == cls && (*it)->dev.devt == devt) {
            list.erase(it);
            return;
        }
    }
    detail::report("device_destroy(" + std::to_string(MAJOR(devt)) + ":" +
                   std::to_string(MINOR(devt)) + "): no such device in that class");
}
