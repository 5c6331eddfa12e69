// Which Host, Origin and Sec-Fetch-Site values reach the board.
#include <gtest/gtest.h>

#include "request_guard.hpp"

namespace {

using namespace panel::web;

// Pins three independent checks by example: host and origin are compared against port 8765, fetch
// site by its value alone.
TEST(RequestGuard, HostNamesThisServerOnLoopback)
{
    EXPECT_TRUE(host_allowed("127.0.0.1:8765", 8765));
    EXPECT_TRUE(host_allowed("localhost:8765", 8765));
    // A prefix match would let "localhost:87650" through, and a check of the port alone
    // "evil.example:8765".
    for (const char *host : {"", "127.0.0.1", "127.0.0.1:8766", "evil.example:8765",
                             "127.0.0.1.evil.example:8765", "localhost:87650", "[::1]:8765"})
        EXPECT_FALSE(host_allowed(host, 8765)) << host;
}

TEST(RequestGuard, OriginWhenSentIsOurOwn)
{
    // Empty passes here, unlike an empty host.
    EXPECT_TRUE(origin_allowed("", 8765));
    EXPECT_TRUE(origin_allowed("http://127.0.0.1:8765", 8765));
    // Browsers send "null" for an opaque origin, such as a sandboxed frame.
    for (const char *origin : {"null", "http://127.0.0.1:8766", "https://127.0.0.1:8765",
                               "http://evil.example", "http://127.0.0.1:8765.evil.example"})
        EXPECT_FALSE(origin_allowed(origin, 8765)) << origin;
}

TEST(RequestGuard, FetchSiteWhenSentIsOurPageOrTheUser)
{
    // Browsers send "none" when the user starts the navigation, as with a typed address.
    for (const char *site : {"", "same-origin", "none"})
        EXPECT_TRUE(fetch_site_allowed(site)) << site;
    // Another port of this machine is the same site to a browser.
    for (const char *site : {"same-site", "cross-site", "Same-Origin", "same-origin, none"})
        EXPECT_FALSE(fetch_site_allowed(site)) << site;
}

} // namespace
