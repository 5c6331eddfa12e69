// What a request must carry to reach the board: the page is served on the
// loopback address only, and a page of another site must not drive it or
// take up its event streams.
#pragma once

#include <string>
#include <string_view>

namespace panel::web {

// Host is 127.0.0.1:PORT or localhost:PORT (a name that some other site
// resolves to 127.0.0.1 does not pass).
bool host_allowed(std::string_view host, int port);

// Origin, when the browser sent one, is this server's own.
bool origin_allowed(std::string_view origin, int port);

// Sec-Fetch-Site, when the browser sent it, says the request comes from
// this server's own page (same-origin) or from the user (none: typed,
// bookmarked). A page on another port of this machine is "same-site" and
// is refused: browsers send no Origin for its frames, images, scripts and
// no-cors fetches, so this header is what tells them apart.
bool fetch_site_allowed(std::string_view fetch_site);

} // namespace panel::web
