// What a request must carry to reach the board: the page is served on the
// loopback address only, and a page of another site must not drive it.
#pragma once

#include <string>
#include <string_view>

namespace panel::web {

// Host is 127.0.0.1:PORT or localhost:PORT (a name that some other site
// resolves to 127.0.0.1 does not pass).
bool host_allowed(std::string_view host, int port);

// Origin, when the browser sent one, is this server's own.
bool origin_allowed(std::string_view origin, int port);

} // namespace panel::web
