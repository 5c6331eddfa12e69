// What the service reports about itself.
#pragma once

#include <cstdint>
#include <string>

namespace panel::client {

struct Status {
    std::string keypad_node;
    std::string shift_register_node;
    std::string input_device;  // the event node of the input device, if known
    std::uint64_t records = 0; // key records read since the start
    unsigned clients = 0;
    unsigned subscribers = 0;
    double uptime_s = 0;
};

} // namespace panel::client
