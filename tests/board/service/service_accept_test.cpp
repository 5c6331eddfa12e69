// paneld out of descriptors (its limit lowered from outside, as a crowd of
// clients would use them up): the accept that fails is tried again after a
// pause, with one warning, not at once and for ever; once descriptors are
// back the client that waited is served.
#include <dirent.h>
#include <poll.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "kmodule.hpp"
#include "panel_test.hpp"
#include "service_board.hpp"

using namespace std::chrono_literals;
using namespace panel::vmtest;
using namespace panel::vmtest::service;

namespace {

int highest_fd_of(pid_t pid)
{
    int highest = 2;
    DIR *dir = ::opendir(("/proc/" + std::to_string(pid) + "/fd").c_str());
    while (dirent *entry = dir != nullptr ? ::readdir(dir) : nullptr)
        highest = std::max(highest, std::atoi(entry->d_name));
    if (dir != nullptr)
        ::closedir(dir);
    return highest;
}

std::size_t count(const std::string &text, const std::string &part)
{
    std::size_t n = 0;
    for (auto at = text.find(part); at != std::string::npos; at = text.find(part, at + 1))
        ++n;
    return n;
}

} // namespace

PANEL_TEST(service, out_of_descriptors_accept_waits_with_one_warning_and_serves_after)
{
    Modules modules;
    write_config("", kNoKeyPolling);
    Paneld paneld;
    REQUIRE(paneld.ready());
    rlimit old{};
    REQUIRE_EQ(::prlimit(paneld.pid(), RLIMIT_NOFILE, nullptr, &old), 0);
    rlimit low = old;
    low.rlim_cur = static_cast<rlim_t>(highest_fd_of(paneld.pid())) + 1;
    REQUIRE_EQ(::prlimit(paneld.pid(), RLIMIT_NOFILE, &low, nullptr), 0);
    // The first clients fill what is free below the limit; the next waits.
    std::vector<int> clients;
    while (clients.size() < 64 && !paneld.wait_for_log("Too many open files", 100ms))
        clients.push_back(connect_to(kSocket));
    REQUIRE(paneld.log().find("Too many open files") != std::string::npos);
    note(std::to_string(clients.size()) + " clients connected; the last one waits");
    // A second of it: a service that tried again at once would log a line
    // per try, thousands by now.
    paneld.wait_for_log("(nothing of the kind)", 1000ms);
    CHECK_EQ(count(paneld.log(), "accept on"), 1u);
    note(paneld.log().substr(0, 600));

    REQUIRE_EQ(::prlimit(paneld.pid(), RLIMIT_NOFILE, &old, nullptr), 0);
    const std::string request = "{\"request\":\"get\"}\n";
    REQUIRE_EQ(::write(clients.back(), request.data(), request.size()),
               static_cast<ssize_t>(request.size()));
    pollfd p{clients.back(), POLLIN, 0};
    CHECK_EQ(::poll(&p, 1, 10000), 1);
    char reply[256] = {};
    CHECK(::read(clients.back(), reply, sizeof(reply) - 1) > 0);
    CHECK_EQ(std::string(reply),
             std::string(R"({"ok":true,"request":"get","image":0,"hex":"0x0000000000000000"})"
                         "\n"));
    CHECK(paneld.wait_for_log("accepting clients again"));
    for (int fd : clients)
        ::close(fd);
    CHECK_EQ(paneld.stop(SIGTERM), 0);
}
