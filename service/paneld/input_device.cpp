#include "input_device.hpp"

#include <fcntl.h>
#include <linux/input.h>
#include <linux/uinput.h>
#include <sys/ioctl.h>

#include <libevdev/libevdev-uinput.h>
#include <libevdev/libevdev.h>

#include "panel/nodes/system_error.hpp"

namespace paneld {

using panel::nodes::FileDescriptor;
using panel::nodes::throw_errno;

void InputDevice::DeviceDeleter::operator()(libevdev *dev) const { libevdev_free(dev); }

void InputDevice::UinputDeleter::operator()(libevdev_uinput *uidev) const
{
    libevdev_uinput_destroy(uidev);
}

InputDevice::InputDevice(const std::string &name,
                         const std::set<std::pair<unsigned, unsigned>> &codes)
    : name_(name), codes_(codes), device_(libevdev_new())
{
    if (!device_)
        throw_errno(ENOMEM, "libevdev_new");
    libevdev_set_name(device_.get(), name.c_str());
    libevdev_set_id_bustype(device_.get(), BUS_VIRTUAL);
    for (const auto &[type, code] : codes) {
        int error = libevdev_enable_event_code(device_.get(), type, code, nullptr);
        if (error < 0)
            throw_errno(-error, "enable " + std::string(libevdev_event_type_get_name(type)) +
                                    " code " + std::to_string(code));
    }
    // libevdev gives uinput the name and ids, not the physical path: that
    // takes an ioctl of its own before the device is made.
    uinput_fd_ = FileDescriptor(::open(uinput_path, O_RDWR | O_CLOEXEC));
    if (!uinput_fd_) {
        const int error = errno;
        std::string what = std::string("open ") + uinput_path;
        if (error == ENOENT || error == ENODEV || error == ENXIO)
            what += " (is the uinput module loaded? modprobe uinput)";
        throw_errno(error, what);
    }
    if (::ioctl(uinput_fd_.get(), UI_SET_PHYS, phys) < 0)
        throw_errno(errno, std::string("set the input device's physical path ") + phys);
    libevdev_uinput *uidev = nullptr;
    int error = libevdev_uinput_create_from_device(device_.get(), uinput_fd_.get(), &uidev);
    if (error < 0)
        throw_errno(-error, std::string("create the input device through ") + uinput_path);
    uinput_.reset(uidev);
}

// uinput_ is declared after device_, so the uinput device is destroyed before its description is
// freed.
InputDevice::~InputDevice() = default;

// Adds no SYN_REPORT, so the list must contain its own. A throw leaves the earlier events of the
// list written.
void InputDevice::emit(const std::vector<InputEvent> &events)
{
    for (const auto &event : events) {
        int error = libevdev_uinput_write_event(uinput_.get(), event.type, event.code, event.value);
        if (error < 0)
            throw_errno(-error, "write to the input device");
    }
}

std::string InputDevice::devnode() const
{
    const char *node = libevdev_uinput_get_devnode(uinput_.get());
    return node != nullptr ? node : "";
}

} // namespace paneld
