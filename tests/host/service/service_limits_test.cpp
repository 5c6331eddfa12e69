// What a crowd of clients cannot do to the service: clients past
// max_clients are told so and let go. (An accept that fails for want of
// descriptors is shown on the board, tests/board/service: here the
// sanitizers' own runtime needs descriptors.) Also what the service tells
// systemd, and the client library's bound on the events it keeps for a
// subscriber that only sends requests.
#include <gtest/gtest.h>

#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <cstddef>
#include <cstdlib>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "panel/client/service_connection.hpp"
#include "panel/client/service_error.hpp"
#include "panel/client/service_panel.hpp"
#include "running_service.hpp"

using namespace std::chrono_literals;
using namespace paneld::test;
using panel::client::KeyRecord;
using panel::client::ServicePanel;

namespace {

// The next line on @fd (without its newline); nothing at its end or after
// 10 s.
std::optional<std::string> read_line(int fd)
{
    std::string line;
    char c = 0;
    for (;;) {
        pollfd p{fd, POLLIN, 0};
        if (::poll(&p, 1, 10000) <= 0 || ::read(fd, &c, 1) != 1)
            return std::nullopt;
        if (c == '\n')
            return line;
        line += c;
    }
}

} // namespace

TEST_F(Running, ClientsPastMaxClientsGetOneErrorLineEachAndAreLetGo)
{
    config_.max_clients = 2;
    start();
    ServicePanel first(nodes_.socket());
    std::optional<ServicePanel> second(nodes_.socket());
    ASSERT_TRUE(clients_become(first, 2));
    for (int i = 0; i < 3; ++i) {
        const int extra = raw_client(nodes_.socket());
        EXPECT_EQ(read_line(extra), R"({"ok":false,"error":"too many clients: the service serves )"
                                    R"(2 at once (socket.max_clients); try again later"})");
        EXPECT_EQ(read_line(extra), std::nullopt); // closed after it
        ::close(extra);
    }
    // Room again once one goes.
    second.reset();
    ASSERT_TRUE(clients_become(first, 1));
    EXPECT_EQ(ServicePanel(nodes_.socket()).read_image(), 0u);
}

// systemd's side of Type=notify: a datagram socket named by NOTIFY_SOCKET.
class Notified : public Running {
protected:
    void SetUp() override
    {
        path_ = nodes_.dir() + "/notify";
        fd_ = ::socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
        const sockaddr_un address = unix_address(path_);
        ASSERT_EQ(::bind(fd_, reinterpret_cast<const sockaddr *>(&address), sizeof(address)), 0);
        ::setenv("NOTIFY_SOCKET", path_.c_str(), 1);
    }
    void TearDown() override
    {
        Running::TearDown();
        ::unsetenv("NOTIFY_SOCKET");
        ::close(fd_);
    }
    // The next message, or nothing after 10 s.
    std::string next()
    {
        pollfd p{fd_, POLLIN, 0};
        if (::poll(&p, 1, 10000) <= 0)
            return "";
        char buffer[4096];
        const ssize_t got = ::recv(fd_, buffer, sizeof(buffer), 0);
        return got > 0 ? std::string(buffer, static_cast<std::size_t>(got)) : "";
    }

    std::string path_;
    int fd_ = -1;
};

TEST_F(Notified, ReadyOnceServingAndReloadingThenReadyOnSighup)
{
    config_path_ = nodes_.dir() + "/paneld.toml";
    std::ofstream(config_path_) << "[keys]\nK = \"KEY_ENTER\"\n";
    start();
    asio::post(io_, [this] { service_->announce_ready(); });
    const std::string ready = next();
    EXPECT_EQ(ready.substr(0, ready.find("\nSTATUS=")), "READY=1");
    EXPECT_EQ(ready.substr(ready.find("\nSTATUS=") + 1),
              "STATUS=serving: socket " + nodes_.socket() +
                  ", input device \"Front panel\", polling every 1 ms");
    struct stat st {};
    EXPECT_EQ(::lstat(nodes_.socket().c_str(), &st), 0);

    asio::post(io_, [this] { service_->reload(); });
    const std::string reloading = next();
    EXPECT_EQ(reloading.substr(0, reloading.find('\n')), "RELOADING=1");
    EXPECT_NE(reloading.find("\nMONOTONIC_USEC="), std::string::npos);
    EXPECT_EQ(next().substr(0, 8), "READY=1\n");
    // A bad file keeps the map in use; the manager still hears it is done.
    std::ofstream(config_path_) << "[keys]\nK = 5\n";
    asio::post(io_, [this] { service_->reload(); });
    EXPECT_EQ(next().substr(0, 12), "RELOADING=1\n");
    EXPECT_EQ(next().substr(0, 8), "READY=1\n");
    stop();
    EXPECT_EQ(next().substr(0, 11), "STOPPING=1\n");
}

TEST_F(Running, ASubscriberThatOnlySendsRequestsKeepsTheNewestEventsAndHearsOfTheRest)
{
    start();
    ServicePanel panel(nodes_.socket());
    ASSERT_FALSE(panel.next_key(0ms).has_value()); // subscribed
    constexpr std::size_t kept = panel::client::ServiceConnection::max_queued_events;
    std::vector<KeyRecord> records;
    for (std::size_t i = 0; i < kept + 500; ++i)
        records.push_back(
            {static_cast<std::uint8_t>('C' + i % 8), static_cast<std::uint8_t>(3 + i / 8 % 2)});
    // Requests only: the events that come before each reply wait in the
    // library. Once the service has read a batch, every event of it came
    // before the reply that says so. The batches are small enough that the
    // service never holds more lines for this client than its own bound
    // (a client that stops reading is let go, which is not this test's case).
    constexpr std::size_t batch = 100;
    for (std::size_t from = 0; from < records.size(); from += batch) {
        const auto to = std::min(records.size(), from + batch);
        nodes_.push({records.begin() + static_cast<std::ptrdiff_t>(from),
                     records.begin() + static_cast<std::ptrdiff_t>(to)});
        for (int i = 0; i < 1000 && panel.status().records < to; ++i)
            std::this_thread::sleep_for(10ms);
        ASSERT_EQ(panel.status().records, to);
    }
    try {
        panel.next_key(0ms);
        FAIL() << "no word of the dropped events";
    } catch (const panel::client::ServiceError &error) {
        EXPECT_EQ(std::string(error.what()),
                  "500 events dropped: more than 1024 arrived while only replies were read; the "
                  "1024 newest are kept");
    }
    std::vector<KeyRecord> got;
    while (auto record = panel.next_key(0ms))
        got.push_back(*record);
    EXPECT_EQ(got, std::vector<KeyRecord>(records.end() - kept, records.end()));
}
