// The server on its event loop, over real sockets on 127.0.0.1: strict
// headers, who may open a stream or send a command, the port held alone,
// and the bounds on connections, streams, time and queues.
#include <gtest/gtest.h>

#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <future>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <boost/asio.hpp>

#include "http_server.hpp"
#include "hub.hpp"
#include "routes.hpp"

namespace {

namespace net = boost::asio;
using namespace std::chrono_literals;
using json = nlohmann::json;

// Any wait of a client: long enough that only a server that never answers
// runs it out.
constexpr int kWaitMs = 30000;

// A blocking client socket; every read waits at most kWaitMs.
class Client {
public:
    // A constructor cannot use the ASSERT macros, which return from the function, so a failed
    // connect is recorded and the test goes on.
    explicit Client(int port)
    {
        // SOCK_CLOEXEC keeps the socket out of a program that a test starts with popen.
        fd_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_port = htons(static_cast<std::uint16_t>(port));
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        if (connect(fd_, reinterpret_cast<sockaddr *>(&addr), sizeof(addr)) != 0)
            ADD_FAILURE() << "connect: " << std::strerror(errno);
    }
    ~Client() { close(fd_); }
    Client(const Client &) = delete;
    Client &operator=(const Client &) = delete;

    // Errors end the sending without a report, because some tests write to connections the server
    // may already have closed; they judge by what comes back.
    void send(std::string_view text) const
    {
        while (!text.empty()) {
            // MSG_NOSIGNAL turns a write to a closed connection into an error; a SIGPIPE would end
            // the whole test program. send may take only part of the text, hence the loop.
            ssize_t n = ::send(fd_, text.data(), text.size(), MSG_NOSIGNAL);
            if (n <= 0)
                return;
            text.remove_prefix(static_cast<std::size_t>(n));
        }
    }
    // What arrives until `until` is in it, the peer closes, or the wait ends.
    std::string read(std::string_view until = {})
    {
        // With no text to look for, this runs until the peer closes or a wait ends. What was
        // received is kept, so text that came earlier is found at once, without waiting.
        while ((until.empty() || received_.find(until) == std::string::npos) && more()) {
        }
        return received_;
    }
    // The status of the first answer.
    int status()
    {
        read("\r\n\r\n");
        // In "HTTP/1.1 200 OK" the status is the three characters from offset 9. Because received_
        // is not consumed, repeated calls give the first answer again.
        return received_.size() > 12 ? std::stoi(received_.substr(9, 3)) : 0;
    }
    // The status of the next whole answer (by its Content-Length) after
    // those taken before; 0 when none came.
    int next_answer()
    {
        auto header_end = std::string::npos;
        while ((header_end = received_.find("\r\n\r\n", taken_)) == std::string::npos)
            if (!more())
                return 0;
        // The length must lie within this answer's header; one found beyond header_end belongs to
        // something later.
        const auto at = received_.find("Content-Length: ", taken_);
        if (at == std::string::npos || at > header_end)
            return 0;
        // Skips the four characters of the blank line, then the body. The number starts 16
        // characters after the start of "Content-Length: ", and stoul stops at the line's end.
        // With header_end at 100 and a length of 5, the answer ends at 109.
        const auto end = header_end + 4 + std::stoul(received_.substr(at + 16));
        while (received_.size() < end)
            if (!more())
                return 0;
        const int status = std::stoi(received_.substr(taken_ + 9, 3));
        taken_ = end;
        return status;
    }
    bool closed() const { return closed_; }
    int fd() const { return fd_; }

private:
    // Waits for one piece of data and appends it. The limit applies to each wait, not to a whole
    // read, so a peer that keeps sending can hold a reader longer than kWaitMs.
    bool more()
    {
        char buf[4096];
        pollfd p{fd_, POLLIN, 0};
        if (closed_ || poll(&p, 1, kWaitMs) != 1)
            return false;
        ssize_t n = recv(fd_, buf, sizeof(buf), 0);
        // An orderly close and a reset both count as closed. A wait that ran out returns above
        // without setting closed_, so closed() tells a server that ended the connection from one
        // that stayed silent.
        if (n <= 0) {
            closed_ = true;
            return false;
        }
        received_.append(buf, static_cast<std::size_t>(n));
        return true;
    }

    int fd_;
    std::string received_;
    // Offset in received_ just past the last answer that next_answer returned; the next one starts
    // here.
    std::size_t taken_ = 0;
    bool closed_ = false;
};

// extra is whole header lines, each with its own line end, since the last line end added here
// closes the header.
std::string get(std::string_view target, int port, std::string_view extra = {})
{
    return "GET " + std::string(target) + " HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(port) +
           "\r\n" + std::string(extra) + "\r\n";
}

// Content-Length is counted from body, so a test that needs a wrong length has to write its
// request by hand.
std::string post(std::string_view target, int port, std::string_view body,
                 std::string_view extra = {})
{
    return "POST " + std::string(target) + " HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(port) +
           "\r\nContent-Type: application/json\r\nContent-Length: " + std::to_string(body.size()) +
           "\r\n" + std::string(extra) + "\r\n" + std::string(body);
}

// The server on a free port, on a thread of its own, with the page's real
// files and a board that takes every command.
class Server {
public:
    // Port 0 lets the system choose a free port. Members are built in the order of their
    // declaration, so the hub and the routes exist before the server that uses them; commands_ is
    // built after the lambda that fills it, which is harmless as no request is served before the
    // loop runs.
    explicit Server(panel::web::Limits limits = {})
        : hub_(limits.streams, "test"), routes_{0, panel::web::load_page(PANEL_WEB_PAGE),
                                                [this](const json &c) {
                                                    commands_.push_back(c);
                                                    return true;
                                                }},
          server_(io_, 0, limits, hub_,
                  [this](const panel::web::Request &r) { return route(routes_, r); })
    {
        // The routes compare Host with this port, so the real one must be filled in before the
        // first request. The thread starts last, and from then on the loop alone may touch the
        // hub, the server and commands_.
        routes_.port = server_.port();
        server_.start();
        thread_ = std::thread([this] { io_.run(); });
    }
    ~Server()
    {
        // stop must run on the loop like all other use of the server. The join waits until run has
        // no work left, so no handler is still running when the members are destroyed.
        net::post(io_, [this] { server_.stop(); });
        thread_.join();
    }
    // Read without going through the loop: the port is written before the thread starts and not
    // changed afterwards.
    int port() const { return routes_.port; }
    // Runs on the server's loop and waits for it.
    template <typename F> auto on_loop(F f)
    {
        // The task lives on this stack and is posted by reference, which works because get blocks
        // until the loop has run it. Calling this from the loop's own thread would wait for ever.
        std::packaged_task<decltype(f())()> task(std::move(f));
        auto done = task.get_future();
        net::post(io_, [&task] { task(); });
        return done.get();
    }
    void publish(const json &message, int times = 1)
    {
        // All the messages go out within one handler, so no other handler of the loop runs between
        // them and a burst reaches the streams as a burst.
        on_loop([&] {
            for (int i = 0; i < times; ++i)
                hub_.publish(message);
            return 0;
        });
    }
    std::size_t connections()
    {
        return on_loop([this] { return server_.connections(); });
    }
    std::vector<json> commands()
    {
        // Returns a copy made on the loop, which the test can read while the server goes on.
        return on_loop([this] { return commands_; });
    }

private:
    net::io_context io_;
    panel::web::Hub hub_;
    panel::web::RouteContext routes_;
    // Written by the routes' send function on the loop's thread; tests read it through commands().
    std::vector<json> commands_;
    panel::web::HttpServer server_;
    std::thread thread_;
};

// Uses a connection of its own and closes it on return, even when the answer is an event stream
// that would go on.
int status_of(int port, const std::string &request)
{
    Client c(port);
    c.send(request);
    return c.status();
}

// ------------------------------------------------------------- strictness

TEST(HttpServer, RefusesAmbiguousHeaders)
{
    Server s;
    const int p = s.port();
    const std::string host = "Host: 127.0.0.1:" + std::to_string(p) + "\r\n";
    // This body is 23 bytes long, so the lengths written by hand below have the right value and
    // only their form is at fault; 17 in the chunked case is 23 in hexadecimal.
    const std::string body = R"({"key":"K","down":true})";
    const std::string start =
        "POST /api/button HTTP/1.1\r\n" + host + "Content-Type: application/json\r\n";
    const std::string length = "Content-Length: " + std::to_string(body.size()) + "\r\n";
    // The last two cases pass the default limits of 8 KiB for a header and 1 KiB for a body. The
    // case without a Host is well formed and gets 403 from the route's Host check, not 400.
    struct Case {
        std::string name, request;
        int want;
    } cases[] = {
        {"one of each", start + length + "\r\n" + body, 200},
        {"two equal Content-Length", start + length + length + "\r\n" + body, 400},
        {"a list in Content-Length", start + "Content-Length: 23, 23\r\n\r\n" + body, 400},
        {"Content-Length with letters", start + "Content-Length: 23abc\r\n\r\n" + body, 400},
        {"Content-Length with a sign", start + "Content-Length: +23\r\n\r\n" + body, 400},
        {"Content-Length and chunked",
         start + length + "Transfer-Encoding: chunked\r\n\r\n17\r\n" + body + "\r\n0\r\n\r\n", 400},
        {"two Host", "GET / HTTP/1.1\r\n" + host + host + "\r\n", 400},
        {"two Host, another first", "GET / HTTP/1.1\r\nHost: evil.example\r\n" + host + "\r\n",
         400},
        {"no Host", "GET / HTTP/1.1\r\n\r\n", 403},
        {"not HTTP", "GET / SPDY/9\r\n" + host + "\r\n", 400},
        {"a header of 9 KiB",
         get("/", p, "X-Pad: " + std::string(std::size_t{9} * 1024, 'x') + "\r\n"), 431},
        {"a body of 2 KiB", post("/api/button", p, std::string(2048, ' ')), 413},
    };
    for (const auto &c : cases)
        EXPECT_EQ(status_of(p, c.request), c.want) << c.name;
    EXPECT_EQ(s.commands().size(), 1u) << "only the well-formed command reaches the board";
}

TEST(HttpServer, RefusesOutOfRangeNumbersWithoutRelaying)
{
    Server s;
    const int p = s.port();
    // The two refused values are 2^63 and 2^64 - 1, both beyond a signed 64-bit number.
    EXPECT_EQ(status_of(p, post("/api/turn", p, R"({"encoder":2,"steps":9223372036854775808})")),
              400);
    EXPECT_EQ(status_of(p, post("/api/turn", p, R"({"encoder":2,"steps":18446744073709551615})")),
              400);
    EXPECT_EQ(status_of(p, post("/api/turn", p, R"({"encoder":2,"steps":-3})")), 200);
    const auto commands = s.commands();
    // Must be an ASSERT: with an empty list the next line would read past its end.
    ASSERT_EQ(commands.size(), 1u);
    EXPECT_EQ(commands[0]["steps"], -3);
}

// ------------------------------------------------------------ other sites

TEST(HttpServer, StreamsAndCommandsOnlyForOurOwnPage)
{
    Server s;
    const int p = s.port();
    const std::string body = R"({"key":"A","down":true})";
    struct Case {
        const char *headers;
        int want;
    } cases[] = {
        {"", 200},
        {"Sec-Fetch-Site: same-origin\r\n", 200},
        {"Sec-Fetch-Site: none\r\n", 200},
        // Frames, images, scripts and no-cors fetches of a page on another
        // port (same-site) or another site send no Origin.
        {"Sec-Fetch-Site: same-site\r\nSec-Fetch-Mode: navigate\r\nSec-Fetch-Dest: iframe\r\n",
         403},
        {"Sec-Fetch-Site: same-site\r\nSec-Fetch-Mode: no-cors\r\n", 403},
        {"Sec-Fetch-Site: cross-site\r\nSec-Fetch-Mode: no-cors\r\n", 403},
        {"Origin: http://127.0.0.1:1\r\n", 403},
        {"Origin: null\r\n", 403},
    };
    for (const auto &c : cases) {
        // The three rows that want 200 each open a stream. With four slots by default they fit
        // even if the server has not yet noticed that the earlier ones closed.
        EXPECT_EQ(status_of(p, get("/events", p, c.headers)), c.want) << "/events " << c.headers;
        EXPECT_EQ(status_of(p, post("/api/button", p, body, c.headers)), c.want)
            << "/api/button " << c.headers;
    }
    // The page itself may still be opened from a link of another site.
    EXPECT_EQ(status_of(p, get("/", p, "Sec-Fetch-Site: cross-site\r\n")), 200);
}

// ------------------------------------------------------------ the port

TEST(HttpServer, ASecondServerOnATakenPortFails)
{
    Server s;
    net::io_context io;
    panel::web::Hub hub(1, "second");
    try {
        // The port is taken in the constructor, so the failure must come from there, without a
        // call to start. The handler is only there to satisfy the signature.
        panel::web::HttpServer second(io, s.port(), {}, hub,
                                      [](const panel::web::Request &) -> panel::web::Reply {
                                          return panel::web::Response{};
                                      });
        FAIL() << "a second server took port " << s.port();
    } catch (const std::runtime_error &e) {
        EXPECT_NE(std::string(e.what()).find("is in use"), std::string::npos) << e.what();
    }
    // The program says so and ends at once, before it looks for the board.
    const std::string command = std::string(PANEL_WEB_BINARY) +
                                " --agent /nonexistent/agent.sock --connect-timeout 1 --port " +
                                std::to_string(s.port()) + " --root " PANEL_WEB_PAGE " 2>&1";
    FILE *out = popen(command.c_str(), "r");
    ASSERT_NE(out, nullptr);
    std::string text;
    char buf[256];
    while (std::fgets(buf, sizeof(buf), out))
        text += buf;
    // pclose returns a wait status, from which WEXITSTATUS takes the exit code; 1 is a failed
    // start, while a bad command line would give 2.
    const int status = pclose(out);
    EXPECT_EQ(WEXITSTATUS(status), 1) << text;
    // The whole output is compared, so a "listening" line or a message about the agent would fail
    // the test too.
    EXPECT_EQ(text, "panel-web: port " + std::to_string(s.port()) +
                        " on 127.0.0.1 is in use by another program\n");
    // Every request still reaches the first server.
    for (int i = 0; i < 8; ++i)
        EXPECT_EQ(status_of(s.port(), get("/", s.port())), 200);
}

// ------------------------------------------------------------- streams

TEST(HttpServer, StreamStartsWithInstanceAndRecordNumbers)
{
    Server s;
    // Records are numbered from 1, so these are 1 to 40, all published before any page is
    // connected.
    for (int i = 0; i < 40; ++i)
        s.publish({{"t", "key"}, {"code", "F"}, {"value", 3}});
    Client c(s.port());
    c.send(get("/events", s.port()));
    // Waiting for the newest record ensures that all the older ones kept have arrived before the
    // text is searched.
    const std::string text = c.read(R"("n":40)");
    EXPECT_NE(text.find("Content-Type: text/event-stream"), std::string::npos);
    // The last 32 records are kept: 9 to 40.
    EXPECT_NE(text.find(R"(data: {"from":9,"instance":"test","streams":4,"t":"stream"})"),
              std::string::npos)
        << text;
    // The comma ends the number, so 8 is matched as a whole and not as the start of a longer one.
    EXPECT_EQ(text.find(R"("n":8,)"), std::string::npos);
    EXPECT_NE(text.find(R"("n":9,)"), std::string::npos);
    // Published while the stream is open: it must arrive on the same connection and carry on the
    // numbering.
    s.publish({{"t", "key"}, {"code", "F"}, {"value", 4}});
    EXPECT_NE(c.read(R"("n":41)").find(R"("n":41)"), std::string::npos);
}

TEST(HttpServer, AStreamSlotIsFreeAsSoonAsItsPageGoes)
{
    Server s;
    std::vector<std::unique_ptr<Client>> pages;
    for (int i = 0; i < 4; ++i) {
        pages.push_back(std::make_unique<Client>(s.port()));
        pages.back()->send(get("/events", s.port()));
        // Waiting for each answer makes sure that the slot is taken before the next page asks, so
        // the fifth is surely the one too many.
        ASSERT_EQ(pages.back()->status(), 200);
    }
    Client fifth(s.port());
    fifth.send(get("/events", s.port()));
    EXPECT_EQ(fifth.status(), 503);
    EXPECT_NE(fifth.read("}").find("too many pages open (at most 4)"), std::string::npos);

    // Nothing is published: the server notices the close by itself.
    pages.erase(pages.begin());
    int got = 0;
    // The close is noticed at some later moment, so this tries again every 20 ms; 300 tries give
    // it at least 6 seconds in all.
    for (int tries = 0; tries < 300 && got != 200; ++tries) {
        Client again(s.port());
        again.send(get("/events", s.port()));
        got = again.status();
        if (got != 200)
            std::this_thread::sleep_for(20ms);
    }
    EXPECT_EQ(got, 200);
}

TEST(HttpServer, AStreamThatDoesNotReadIsDropped)
{
    panel::web::Limits limits;
    limits.stream_queue = std::size_t{64} * 1024;
    Server s(limits);
    Client idle(s.port());
    // A small receive buffer lets the system take in less on the client's behalf, so the unsent
    // data piles up in the server's queue sooner.
    int small = 4096;
    setsockopt(idle.fd(), SOL_SOCKET, SO_RCVBUF, &small, sizeof(small));
    idle.send(get("/events", s.port()));
    // The stream must be open before the burst, or the frames would not be queued for it.
    ASSERT_NE(idle.read(R"("t":"stream")").find(R"("t":"stream")"), std::string::npos);
    const json frame = {{"t", "frame"}, {"value", "0x1"}, {"wave", std::string(2000, 'w')}};
    // 4 MB: far beyond the queue and both sockets' buffers.
    s.publish(frame, 2000);
    // Reads what was already on its way until the server's close; closed() then shows that the
    // connection was ended and the wait did not just run out.
    const std::string text = idle.read();
    EXPECT_TRUE(idle.closed());
    // About 4.1 million bytes were published. The bound leaves ample room for the 64 KiB queue and
    // the sockets' buffers, yet is less than a quarter of the whole.
    EXPECT_LT(text.size(), 1000000u) << "the stream was not bounded";
    std::printf("a stream that did not read was dropped after %zu of %d bytes\n", text.size(),
                2000 * 2050);
    // Its slot is free again: four pages may stream.
    std::vector<std::unique_ptr<Client>> pages;
    // idle is still in scope with its socket open, so the fourth page gets a slot only if the
    // server itself gave up the dropped stream.
    for (int i = 0; i < 4; ++i) {
        pages.push_back(std::make_unique<Client>(s.port()));
        pages.back()->send(get("/events", s.port()));
        EXPECT_EQ(pages.back()->status(), 200);
    }
}

// ------------------------------------------------------------- time limits

TEST(HttpServer, TimeLimitsEndSlowRequests)
{
    panel::web::Limits limits;
    limits.header_time = 1s;
    limits.body_time = 1s;
    Server s(limits);
    // Three ways to stall: no byte at all, a header cut short, and a whole header whose body stops
    // after 5 of 30 bytes.
    Client silent(s.port()), half_header(s.port()), half_body(s.port());
    half_header.send("GET / HTTP/1.1\r\nHo");
    half_body.send("POST /api/turn HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(s.port()) +
                   "\r\nContent-Type: application/json\r\nContent-Length: 30\r\n\r\n{\"enc");
    for (Client *c : {&silent, &half_header, &half_body}) {
        // An empty text together with closed() means that the server ended the connection without
        // sending an answer.
        EXPECT_EQ(c->read(), "");
        EXPECT_TRUE(c->closed());
    }
    EXPECT_TRUE(s.commands().empty());
}

TEST(HttpServer, AtTheConnectionLimitTheLongestWaitingMakesRoom)
{
    panel::web::Limits limits;
    limits.connections = 8;
    Server s(limits);
    std::vector<std::unique_ptr<Client>> idle;
    for (int i = 0; i < 8; ++i) {
        idle.push_back(std::make_unique<Client>(s.port()));
        // Each is known to the server before the next comes.
        while (s.connections() < idle.size())
            std::this_thread::sleep_for(1ms);
    }
    // This is the ninth connection with a limit of eight; it is answered only if one of the others
    // gives way.
    EXPECT_EQ(status_of(s.port(), get("/", s.port())), 200);
    idle.front()->read();
    EXPECT_TRUE(idle.front()->closed()) << "the oldest idle connection stays";
    // The second oldest must still be usable, which shows that a single newcomer did not push out
    // more than the oldest.
    idle[1]->send(get("/", s.port()));
    EXPECT_EQ(idle[1]->status(), 200) << "a younger one was closed";
}

// Measured, not judged: a page load (the three files and the stream's first
// event) while 200 clients sit connected without a word and 10 send their
// header a byte a second.
TEST(HttpServer, PageLoadUnderIdleAndTricklingClients)
{
    // The default limit is 256 connections; 200 idle, 10 slow and 2 for the page load make 212, so
    // nobody has to make room.
    Server s;
    const int p = s.port();
    // Published before the page connects, so the new stream must begin with the state the board
    // already has.
    s.publish({{"t", "board"}, {"state", "running"}});
    std::vector<std::unique_ptr<Client>> idle;
    idle.reserve(200);
    for (int i = 0; i < 200; ++i)
        idle.push_back(std::make_unique<Client>(p));
    std::vector<std::unique_ptr<Client>> slow;
    slow.reserve(10);
    for (int i = 0; i < 10; ++i)
        slow.push_back(std::make_unique<Client>(p));
    std::atomic<bool> done{false};
    std::thread trickle([&] {
        const std::string request = get("/", p);
        // Each round sends the same single byte on all ten connections, so their headers stay
        // unfinished during the measurement.
        for (std::size_t i = 0; i < request.size() && !done; ++i) {
            for (auto &c : slow)
                c->send(request.substr(i, 1));
            // The second is split into 100 short sleeps so that the thread sees done within about
            // 10 ms and the join is quick.
            for (int t = 0; t < 100 && !done; ++t)
                std::this_thread::sleep_for(10ms);
        }
    });
    std::this_thread::sleep_for(2s); // the trickle is under way
    // Counts all 210 clients as known to the server before the clock starts, so accepting them is
    // not part of the time.
    while (s.connections() < 210)
        std::this_thread::sleep_for(1ms);

    const auto start = std::chrono::steady_clock::now();
    // One connection fetches all three files in turn, so next_answer is needed to tell the answers
    // apart; status would return the first one each time.
    Client browser(p);
    for (const char *file : {"/", "/panel.css", "/panel.js"}) {
        browser.send(get(file, p));
        EXPECT_EQ(browser.next_answer(), 200) << file;
    }
    Client events(p);
    events.send(get("/events", p, "Sec-Fetch-Site: same-origin\r\n"));
    const std::string first = events.read(R"("state":"running")");
    const auto ms =
        std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
    done = true;
    // The thread uses slow and done by reference and must end before they do. The checks before
    // this are EXPECTs, since returning early with the thread unjoined would terminate the
    // program.
    trickle.join();
    EXPECT_NE(first.find(R"("state":"running")"), std::string::npos);
    std::printf("page load with 200 idle and 10 trickling clients: %.1f ms (%zu connections)\n", ms,
                s.connections());
}

} // namespace
