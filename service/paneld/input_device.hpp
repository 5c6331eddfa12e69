// The standard input device, made through uinput with libevdev: exactly the
// codes of a key map, destroyed with the object.
#pragma once

#include <memory>
#include <set>
#include <string>
#include <utility>

#include "event_sink.hpp"
#include "panel/nodes/file_descriptor.hpp"

struct libevdev;
struct libevdev_uinput;

namespace paneld {

class InputDevice : public EventSink {
public:
    // The device's physical path; the udev rule gives the device to the
    // panel group by it, whatever its configured name.
    static constexpr const char *phys = "paneld/input0";
    static constexpr const char *uinput_path = "/dev/uinput";

    // Throws std::system_error with the errno text (ENOENT: uinput missing,
    // EACCES: the service is not in /dev/uinput's group).
    InputDevice(const std::string &name, const std::set<std::pair<unsigned, unsigned>> &codes);
    ~InputDevice() override;
    InputDevice(const InputDevice &) = delete;
    InputDevice &operator=(const InputDevice &) = delete;

    void emit(const std::vector<InputEvent> &events) override;

    // /dev/input/eventN, when the kernel has named it.
    std::string devnode() const;
    const std::set<std::pair<unsigned, unsigned>> &codes() const { return codes_; }
    const std::string &name() const { return name_; }

private:
    struct DeviceDeleter {
        void operator()(libevdev *dev) const;
    };
    struct UinputDeleter {
        void operator()(libevdev_uinput *uidev) const;
    };

    std::string name_;
    std::set<std::pair<unsigned, unsigned>> codes_;
    std::unique_ptr<libevdev, DeviceDeleter> device_;
    // Declared before the device made on it, so it is closed after the
    // device is destroyed.
    panel::nodes::FileDescriptor uinput_fd_;
    std::unique_ptr<libevdev_uinput, UinputDeleter> uinput_;
};

} // namespace paneld
