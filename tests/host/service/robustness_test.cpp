// The service under clients that misbehave or crowd it: random and
// malformed lines (each gets exactly one reply, and the connection goes
// on), many clients gone in the middle of a line, and 200 clients
// subscribing at the same moment, each of which then gets every record.
#include <gtest/gtest.h>

#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <nlohmann/json.hpp>

#include <atomic>
#include <cstring>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "fake_nodes.hpp"
#include "panel/client/service_panel.hpp"
#include "service.hpp"

using namespace std::chrono_literals;
using nlohmann::json;
using panel::client::KeyRecord;
using panel::client::ServicePanel;

namespace {

// Drops the input events, so the service runs without a real input device.
class NoDevice : public paneld::EventSink {
public:
    void emit(const std::vector<paneld::InputEvent> &) override {}
};

// A raw client: bytes in, lines out.
class RawClient {
public:
    // A failed connection is recorded and not thrown; the tests assert connected(). The length
    // check comes first because unix_address() cuts a path that is too long, and the cut one names
    // another socket.
    explicit RawClient(const std::string &path)
    {
        fd_ = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        const sockaddr_un address = paneld::test::unix_address(path);
        connected_ =
            path.size() < sizeof(address.sun_path) &&
            ::connect(fd_, reinterpret_cast<const sockaddr *>(&address), sizeof(address)) == 0;
    }
    ~RawClient() { close(); }
    RawClient(const RawClient &) = delete;
    RawClient &operator=(const RawClient &) = delete;

    bool connected() const { return connected_; }
    // Setting the descriptor to -1 lets the destructor call this again without closing a number
    // that may since belong to another socket.
    void close()
    {
        if (fd_ >= 0)
            ::close(fd_);
        fd_ = -1;
    }

    bool send(std::string_view bytes)
    {
        // A stream socket may take only part of the bytes, so the rest is sent again. MSG_NOSIGNAL
        // turns a closed peer into a false result; SIGPIPE would otherwise end the whole test
        // program.
        while (!bytes.empty()) {
            const ssize_t n = ::send(fd_, bytes.data(), bytes.size(), MSG_NOSIGNAL);
            if (n <= 0)
                return false;
            bytes.remove_prefix(static_cast<std::size_t>(n));
        }
        return true;
    }

    // The next line (without its newline); nullopt after 10 s or at the end.
    std::optional<std::string> line()
    {
        for (;;) {
            // Lines already received are handed out before the socket is touched. If one read
            // brings "a\nb", this returns "a" and keeps "b" for the next call.
            if (auto at = buffer_.find('\n'); at != std::string::npos) {
                std::string out = buffer_.substr(0, at);
                buffer_.erase(0, at + 1);
                return out;
            }
            pollfd p{fd_, POLLIN, 0};
            // The ten seconds count anew for each wait. A closed peer also wakes poll; the read
            // then gives 0 and the result is nullopt.
            if (::poll(&p, 1, 10000) != 1)
                return std::nullopt;
            char chunk[4096];
            const ssize_t n = ::read(fd_, chunk, sizeof(chunk));
            if (n <= 0)
                return std::nullopt;
            buffer_.append(chunk, static_cast<std::size_t>(n));
        }
    }

private:
    int fd_ = -1;
    bool connected_ = false;
    std::string buffer_;
};

class Robustness : public testing::Test {
protected:
    // The settings are changed before the service is built from them. Its event loop then runs on
    // a thread of its own, so the test body can use blocking sockets.
    void start()
    {
        config_.socket_path = nodes_.socket();
        config_.poll_interval = 1ms;
        config_.max_line = 1024;
        service_ = std::make_unique<paneld::Service>(
            io_, config_, "", panel::nodes::KeypadNode(nodes_.keypad()),
            panel::nodes::ShiftRegisterNode(nodes_.image()), std::make_unique<NoDevice>(),
            [](const std::string &, const paneld::KeyMap &) {
                return std::make_unique<NoDevice>();
            },
            false);
        thread_ = std::thread([this] { io_.run(); });
    }
    void TearDown() override
    {
        // Nothing to stop when the test never called start().
        if (!thread_.joinable())
            return;
        // stop() is posted so that it runs on the loop's thread, between the service's own
        // handlers. The join then waits for run() to come back, and only after that is the service
        // destroyed.
        asio::post(io_, [this] { service_->stop(); });
        thread_.join();
        service_.reset();
    }
    bool clients_become(unsigned clients)
    {
        ServicePanel panel(nodes_.socket());
        for (int i = 0; i < 1000; ++i) {
            // One more than asked for, because this panel is itself a connected client. The
            // service learns of clients coming and going in its own time, so the count is polled:
            // up to 1000 tries, 10 ms apart.
            if (panel.status().clients == clients + 1)
                return true;
            std::this_thread::sleep_for(10ms);
        }
        return false;
    }

    // Members are destroyed from the last to the first: the service goes before the io_context it
    // was built on, and the folder goes last.
    paneld::test::FakeNodes nodes_;
    paneld::Config config_;
    asio::io_context io_;
    std::unique_ptr<paneld::Service> service_;
    std::thread thread_;
};

// Lines no client should send: random bytes, JSON cut short, JSON of the
// wrong shape, deep nesting, huge numbers, odd characters; never a newline
// inside, never empty.
std::vector<std::string> bad_lines(std::mt19937 &rng, std::size_t count)
{
    // Some numbers sit just past a limit: 18446744073709551616 is 2^64, and 4294967296 is 2^32,
    // which would turn into key 0 if cut to 32 bits. "\r" becomes an empty line, since the newline
    // added later makes it a CR LF ending.
    const std::vector<std::string> shapes = {
        R"({"request":)",
        R"({"request":"status")",
        R"({"request":5})",
        R"({"request":null})",
        R"({"request":["status"]})",
        R"({"request":"set","image":-1})",
        R"({"request":"set","image":"0xzz"})",
        R"({"request":"set","image":18446744073709551616})",
        R"({"request":"set","image":1e999})",
        R"({"request":"set_bits","bit":"abc"})",
        R"({"request":"set_bits","bit":-1})",
        R"({"request":"set_bits","mask":{}})",
        R"({"request":"color","key":4294967296,"color":1})",
        R"({"request":"brightness","level":101})",
        R"({"request":"brightness"})",
        R"({"request":"nonsense","id":{"deep":[1,2,3]}})",
        R"({"request":"status","id":"\u0000\ud800"})",
        R"({"request":"status"}{"request":"status"})",
        R"([])",
        R"("status")",
        R"(null)",
        "\xef\xbb\xbf{\"request\":\"status\"}",
        "{\"request\":\"st\xff\xfe\"}",
        "\r",
        " ",
    };
    std::vector<std::string> lines;
    for (std::size_t i = 0; i < count; ++i) {
        std::string line;
        switch (rng() % 4) {
        case 0: { // random bytes
            const std::size_t n = 1 + rng() % 200;
            for (std::size_t k = 0; k < n; ++k) {
                // A newline here would make two lines out of one and bring two replies, so it is
                // replaced.
                char c = static_cast<char>(rng() % 256);
                line += c == '\n' ? '?' : c;
            }
            break;
        }
        case 1: line = shapes[rng() % shapes.size()]; break;
        case 2: { // nesting as deep as the line allows
            // At most 500 characters, below the 1024 that start() allows, so the JSON parser meets
            // the nesting and the line is not turned away for its length.
            const std::size_t depth = 1 + rng() % 500;
            line = std::string(depth, rng() % 2 ? '[' : '{');
            break;
        }
        default: { // a valid request cut at a random point, or with a tail
            const std::string whole = R"({"request":"get","id":12345})";
            // Keeps from one character to all but the last, so the object is never closed.
            line = whole.substr(0, 1 + rng() % (whole.size() - 1));
            if (rng() % 2)
                line = whole + std::string(1 + rng() % 8, ',');
            break;
        }
        }
        lines.push_back(line);
    }
    return lines;
}

} // namespace

TEST_F(Robustness, EveryBadLineGetsOneReplyAndTheConnectionGoesOn)
{
    start();
    RawClient client(nodes_.socket());
    ASSERT_TRUE(client.connected());
    // A fixed seed: mt19937 gives the same sequence on every run, so a failure at line i can be
    // repeated.
    std::mt19937 rng(14);
    auto lines = bad_lines(rng, 600);
    lines.emplace_back(5000, 'x'); // longer than max_line
    std::size_t i = 0;
    for (const auto &line : lines) {
        // Sent in pieces cut at random points: the reader must join them.
        const std::string whole = line + "\n";
        std::size_t at = 0;
        while (at < whole.size()) {
            // A piece may reach past the end; substr() cuts it there, and the sum then ends the
            // loop.
            const std::size_t n = 1 + rng() % whole.size();
            ASSERT_TRUE(client.send(std::string_view(whole).substr(at, n)));
            at += n;
        }
        // The reply is awaited before the next line goes out. A surplus reply would stay in the
        // stream and displace the exact replies compared after the loop.
        const auto reply = client.line();
        ASSERT_TRUE(reply.has_value()) << "no reply to line " << i;
        // With false as the last argument a bad text gives a discarded value and no exception, so
        // the assertion can print it.
        const json parsed = json::parse(*reply, nullptr, false);
        ASSERT_FALSE(parsed.is_discarded()) << "reply to line " << i << " is no JSON: " << *reply;
        // Either value of ok will do: what counts is that a well-formed reply came.
        ASSERT_TRUE(parsed.contains("ok") && parsed["ok"].is_boolean()) << *reply;
        ++i;
    }
    // A number no type holds is a bad line like any other (it once ended the
    // service).
    ASSERT_TRUE(client.send("{\"request\":\"set\",\"image\":1e999}\n"));
    auto reply = client.line();
    ASSERT_TRUE(reply.has_value());
    EXPECT_EQ(*reply, R"({"ok":false,"error":"bad JSON: number overflow parsing '1e999'"})");
    // The same connection still answers, and nothing it sent changed the image.
    ASSERT_TRUE(client.send("{\"request\":\"get\",\"id\":7}\n"));
    reply = client.line();
    ASSERT_TRUE(reply.has_value());
    // The image is still the zero that FakeNodes wrote, and the id shows that this reply belongs
    // to this request.
    EXPECT_EQ(*reply, R"({"ok":true,"id":7,"request":"get","image":0,"hex":"0x0000000000000000"})");
}

TEST_F(Robustness, ClientsGoneMidLineAreForgotten)
{
    start();
    std::mt19937 rng(7);
    {
        // The inner block ends the lives of all 50 clients together; their destructors close the
        // sockets.
        std::vector<std::unique_ptr<RawClient>> gone;
        for (int i = 0; i < 50; ++i) {
            gone.push_back(std::make_unique<RawClient>(nodes_.socket()));
            ASSERT_TRUE(gone.back()->connected());
            // Half of them subscribed first and never read an event.
            if (i % 2)
                ASSERT_TRUE(gone.back()->send("{\"request\":\"subscribe\"}\n"));
            // At least one character is sent and never the whole text or a newline, so the service
            // is left with an unfinished line.
            const std::string part = R"({"request":"set","image":)";
            ASSERT_TRUE(gone.back()->send(part.substr(0, 1 + rng() % (part.size() - 1))));
        }
        // Without this wait the clients could be gone before the service had accepted them all.
        ASSERT_TRUE(clients_become(50));
        // A hundred records for 25 subscribers that read nothing and close right after, so the
        // service may still be writing to them when they vanish.
        nodes_.push(std::vector<KeyRecord>(100, KeyRecord{'D', 4}));
    }
    // Once the panel is the only client left, it must still get answers, and the 25 subscriptions
    // must have ended with their connections.
    EXPECT_TRUE(clients_become(0));
    ServicePanel panel(nodes_.socket());
    EXPECT_EQ(panel.read_image(), 0u);
    EXPECT_EQ(panel.status().subscribers, 0u);
}

TEST_F(Robustness, TwoHundredClientsSubscribingAtOnceEachGetEveryRecord)
{
    start();
    constexpr int kClients = 200;
    std::vector<std::unique_ptr<RawClient>> clients;
    for (int i = 0; i < kClients; ++i) {
        clients.push_back(std::make_unique<RawClient>(nodes_.socket()));
        ASSERT_TRUE(clients.back()->connected()) << "client " << i;
    }
    // Every subscribe is on its way before the first is answered.
    std::atomic<int> ready{0};
    std::atomic<int> refused{0};
    std::vector<std::thread> threads;
    threads.reserve(clients.size());
    // The pointer is copied into the lambda, because the reference c moves on to the next client
    // while the thread runs.
    for (auto &c : clients)
        threads.emplace_back([&, c = c.get()] {
            // A starting gate: each thread counts itself in and spins until all 200 have, and then
            // they send together.
            ready++;
            while (ready.load() < kClients)
                std::this_thread::yield();
            if (!c->send("{\"request\":\"subscribe\"}\n") ||
                c->line() != std::optional<std::string>(R"({"ok":true,"request":"subscribe"})"))
                refused++;
        });
    // The clients are read from this thread later on, so their own threads must have ended first.
    for (auto &t : threads)
        t.join();
    EXPECT_EQ(refused.load(), 0);
    ServicePanel panel(nodes_.socket());
    const auto status = panel.status();
    // The 200 raw clients and the panel that asks.
    EXPECT_EQ(status.clients, kClients + 1u);
    EXPECT_EQ(status.subscribers, static_cast<unsigned>(kClients));

    std::vector<KeyRecord> records;
    records.reserve(40);
    // The codes run from 'C' to 'J' and the values alternate between 3 and 4: record 0 is C 3,
    // record 1 is D 4. Neighbours always differ, so a lost, doubled or swapped record shows up as
    // a wrong line.
    for (int i = 0; i < 40; ++i)
        records.push_back(
            {static_cast<std::uint8_t>('C' + i % 8), static_cast<std::uint8_t>(3 + i % 2)});
    // Pushed only after the status has confirmed 200 subscribers; a client that subscribed later
    // could miss the first records.
    nodes_.push(records);
    int complete = 0;
    for (auto &c : clients) {
        bool all = true;
        for (const auto &r : records) {
            // The clients are read one after another, so the lines for the later ones have to wait
            // until their turn.
            const auto line = c->line();
            const std::string want = std::string(R"({"event":"key","code":")") +
                                     static_cast<char>(r.code) + R"(","value":)" +
                                     std::to_string(r.value) + "}";
            // The first wrong or missing line ends this client's check, so a silent client costs
            // one timeout and not forty.
            if (line != std::optional<std::string>(want)) {
                all = false;
                break;
            }
        }
        // Adds 1 for a client that got all 40 records in order, and 0 otherwise.
        complete += all;
    }
    EXPECT_EQ(complete, kClients);
}
