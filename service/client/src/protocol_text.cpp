#include "panel/client/protocol_text.hpp"

#include <cstdio>

#include <nlohmann/json.hpp>

namespace panel::client {

std::string image_text(std::uint64_t image)
{
    char text[24];
    std::snprintf(text, sizeof(text), "0x%016llx", static_cast<unsigned long long>(image));
    return text;
}

std::string key_event_line(const KeyRecord &record)
{
    // Ordered: the fields in the order the protocol documents them.
    const nlohmann::ordered_json event = {{"event", "key"},
                                          {"code", std::string(1, static_cast<char>(record.code))},
                                          {"value", record.value}};
    return event.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
}

} // namespace panel::client
