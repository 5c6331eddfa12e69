// Where the input events of key records go: the uinput device, or a
// recorder in tests.
#pragma once

#include <vector>

#include "input_event.hpp"

namespace paneld {

class EventSink {
public:
    virtual ~EventSink() = default;
    virtual void emit(const std::vector<InputEvent> &events) = 0;
};

} // namespace paneld
