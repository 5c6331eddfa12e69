// Character device regions, device classes and devices, as registered now.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

struct file_operations;
struct module;

namespace panel::sim {

struct CharDevice {
    unsigned int major = 0;
    unsigned int baseminor = 0;
    unsigned int count = 0;
    std::string name;
    const file_operations *fops = nullptr;
};

struct DeviceClass {
    std::string name;
    const module *owner = nullptr;
};

struct Device {
    std::string class_name;
    std::uint32_t devt = 0; // the kernel's encoding: major << 20 | minor
    std::string name;       // the node's name under /dev
};

std::vector<CharDevice> char_devices();
std::vector<DeviceClass> device_classes();
std::vector<Device> devices();

} // namespace panel::sim
