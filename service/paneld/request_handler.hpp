// One request line in, one reply line out. Requests are JSON objects with a
// "request" name (docs/service.md lists them); every problem with a request
// gets {"ok":false,"error":...} naming it, and changes nothing.
//
// Bit changes read the image, change it and write it back in one call; the
// service makes these calls one at a time, so changes of different programs
// never undo each other.
#pragma once

#include <functional>
#include <string>

#include <nlohmann/json.hpp>

#include "line_reader.hpp"
#include "panel/nodes/keypad_node.hpp"
#include "panel/nodes/shift_register_node.hpp"

namespace paneld {

class RequestHandler {
public:
    enum class Action { none, subscribe, unsubscribe };
    struct Outcome {
        std::string reply; // one JSON object, no newline
        Action action = Action::none;
    };
    using StatusFn = std::function<nlohmann::ordered_json()>;

    RequestHandler(panel::nodes::KeypadNode &keypad,
                   panel::nodes::ShiftRegisterNode &shift_register, StatusFn status);

    Outcome handle(const Line &line, std::size_t max_line);

private:
    panel::nodes::KeypadNode &keypad_;
    panel::nodes::ShiftRegisterNode &shift_register_;
    StatusFn status_;
};

} // namespace paneld
