/*
 * Compares whole header values as plain text, case included, so with port 8765 a Host of
 * LOCALHOST:8765 fails.
 */
#include "request_guard.hpp"

namespace panel::web {

bool host_allowed(std::string_view host, int port)
{
    const std::string suffix = ":" + std::to_string(port);
    return host == "127.0.0.1" + suffix || host == "localhost" + suffix;
}

bool origin_allowed(std::string_view origin, int port)
{
    if (origin.empty())
        return true;
    constexpr std::string_view scheme = "http://";
    return origin.substr(0, scheme.size()) == scheme &&
           host_allowed(origin.substr(scheme.size()), port);
}

bool fetch_site_allowed(std::string_view fetch_site)
{
    return fetch_site.empty() || fetch_site == "same-origin" || fetch_site == "none";
}

} // namespace panel::web
