// How much of the server one client, or many, may take. Each is a setting
// of panel-web (see docs/web.md); the defaults suit one developer's
// browser on the same machine.
#pragma once

#include <chrono>
#include <cstddef>

namespace panel::web {

struct Limits {
    // Open connections of every kind; at the limit the connection that has
    // waited longest for its request makes room for a new one.
    std::size_t connections = 256;
    // Event streams (open pages) at once.
    std::size_t streams = 4;
    // From the connection's start, or the end of the last answer, to the
    // end of the request's header.
    std::chrono::seconds header_time{10};
    // From the end of the header to the end of the body.
    std::chrono::seconds body_time{10};
    // An answer, or a part of a stream, that the client does not take in
    // this long ends its connection.
    std::chrono::seconds send_time{10};
    // What a stream may hold unsent before it is ended (bytes).
    std::size_t stream_queue = 256 * 1024;
    // A request's header and body (bytes).
    std::size_t header_size = 8 * 1024;
    std::size_t body_size = 1024;
};

} // namespace panel::web
