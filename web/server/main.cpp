// panel-web: the virtual front panel in a browser.
//
//   panel-web --agent SOCKET [--port N] [--root DIR] [--quit-after SECONDS]
//             [--connect-timeout SECONDS]
//
// Listens on 127.0.0.1:N (default 8765) and serves the page in DIR (default
// web/page next to this checkout's build), an event stream of the board's
// state (/events) and two commands (/api/button, /api/turn), which it relays
// to the agent in the board over SOCKET. Prints
//   panel page: http://127.0.0.1:N/
// once the agent has answered. With --quit-after, asks the agent to stop that
// many seconds later (the board then powers off). Exits once the board has
// stopped: 0, or 1 when it never came up.
//
// Every request must name the loopback address as its Host; commands must
// come as JSON and from this origin, so that no page of another site can
// drive the board. Clients, streams and request sizes are bounded.
#include <condition_variable>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <optional>
#include <deque>
#include <thread>
#include <variant>
#include <vector>
#include <sstream>
#include <string>

#include <httplib.h>
#include <nlohmann/json.hpp>

#include "agent_link.hpp"
#include "hub.hpp"
#include "request_guard.hpp"

using json = nlohmann::json;
using namespace std::chrono_literals;

namespace {

constexpr std::size_t kMaxBody = 1024;
constexpr std::size_t kWorkers = 8;    // requests served at once
constexpr std::size_t kMaxStreams = 4; // event streams (pages) at once
constexpr std::size_t kMaxQueued = 256;
constexpr int kMaxSteps = 32;

struct Options {
    std::string agent;
    int port = 8765;
    std::string root;
    std::optional<int> quit_after;
    int connect_timeout = 120;
};

[[noreturn]] void usage_error(const std::string &message)
{
    std::fprintf(stderr,
                 "panel-web: %s\n"
                 "usage: panel-web --agent SOCKET [--port N] [--root DIR] "
                 "[--quit-after SECONDS] [--connect-timeout SECONDS]\n",
                 message.c_str());
    std::exit(2);
}

int number_arg(const std::string &name, const char *text, int low, int high)
{
    char *end = nullptr;
    long value = std::strtol(text, &end, 10);
    if (!*text || *end || value < low || value > high)
        usage_error(name + " wants a number from " + std::to_string(low) + " to " +
                    std::to_string(high) + ", not '" + text + "'");
    return static_cast<int>(value);
}

Options parse(int argc, char **argv)
{
    Options opt;
    for (int i = 1; i < argc; ++i) {
        std::string arg = argv[i];
        if (i + 1 >= argc)
            usage_error("unknown or incomplete argument '" + arg + "'");
        const char *value = argv[++i];
        if (arg == "--agent")
            opt.agent = value;
        else if (arg == "--port")
            opt.port = number_arg(arg, value, 1, 65535);
        else if (arg == "--root")
            opt.root = value;
        else if (arg == "--quit-after")
            opt.quit_after = number_arg(arg, value, 0, 30 * 24 * 3600);
        else if (arg == "--connect-timeout")
            opt.connect_timeout = number_arg(arg, value, 1, 3600);
        else
            usage_error("unknown argument '" + arg + "'");
    }
    if (opt.agent.empty())
        usage_error("--agent is required");
    if (opt.root.empty())
        opt.root = "web/page";
    return opt;
}

// The page's files, read once: the server never maps a request path to a
// file name.
std::map<std::string, std::pair<std::string, std::string>> load_page(const std::string &root)
{
    const std::map<std::string, std::pair<std::string, std::string>> files = {
        {"/", {"index.html", "text/html; charset=utf-8"}},
        {"/panel.css", {"panel.css", "text/css; charset=utf-8"}},
        {"/panel.js", {"panel.js", "text/javascript; charset=utf-8"}},
    };
    std::map<std::string, std::pair<std::string, std::string>> page;
    for (const auto &[path, file] : files) {
        std::ifstream in(root + "/" + file.first, std::ios::binary);
        if (!in) {
            std::fprintf(stderr, "panel-web: cannot read %s/%s\n", root.c_str(),
                         file.first.c_str());
            std::exit(1);
        }
        std::stringstream text;
        text << in.rdbuf();
        page[path] = {text.str(), file.second};
    }
    return page;
}

// Runs a connection on one of a fixed set of threads; when all are busy the
// accepting thread serves it itself, so no more connections are taken until
// one is done and the rest wait in the listen backlog.
class BoundedPool : public httplib::TaskQueue {
public:
    explicit BoundedPool(std::size_t workers)
    {
        for (std::size_t i = 0; i < workers; ++i)
            threads_.emplace_back([this] { work(); });
    }
    void enqueue(std::function<void()> fn) override
    {
        {
            std::unique_lock lock(mutex_);
            if (busy_ + jobs_.size() < threads_.size()) {
                jobs_.push_back(std::move(fn));
                ready_.notify_one();
                return;
            }
        }
        fn();
    }
    void shutdown() override
    {
        {
            std::lock_guard lock(mutex_);
            stopping_ = true;
        }
        ready_.notify_all();
        for (auto &t : threads_)
            t.join();
    }

private:
    void work()
    {
        for (;;) {
            std::function<void()> fn;
            {
                std::unique_lock lock(mutex_);
                ready_.wait(lock, [this] { return stopping_ || !jobs_.empty(); });
                if (jobs_.empty())
                    return;
                fn = std::move(jobs_.front());
                jobs_.pop_front();
                ++busy_;
            }
            fn();
            std::lock_guard lock(mutex_);
            --busy_;
        }
    }
    std::vector<std::thread> threads_;
    std::deque<std::function<void()>> jobs_;
    std::mutex mutex_;
    std::condition_variable ready_;
    std::size_t busy_ = 0;
    bool stopping_ = false;
};

void reply_json(httplib::Response &res, int status, const json &body)
{
    res.status = status;
    res.set_content(body.dump(), "application/json");
}

void refuse(httplib::Response &res, int status, const std::string &why)
{
    reply_json(res, status, {{"ok", false}, {"error", why}});
}

// The command a request body asks for, or the reason it is refused.
std::variant<json, std::string> command_of(const std::string &what, const std::string &body)
{
    json request = json::parse(body, nullptr, false);
    if (!request.is_object())
        return std::string("the body must be a JSON object");
    if (what == "button") {
        const json key = request.value("key", json()), down = request.value("down", json());
        if (!key.is_string() || (key != "K" && key != "A" && key != "B") || !down.is_boolean())
            return std::string(R"(a button wants {"key": "K"|"A"|"B", "down": true|false})");
        return json{{"do", "button"}, {"key", key}, {"down", down}};
    }
    const json encoder = request.value("encoder", json()), steps = request.value("steps", json());
    if (!encoder.is_number_integer() || encoder.get<long long>() < 0 ||
        encoder.get<long long>() > 7 || !steps.is_number_integer() || steps.get<long long>() == 0 ||
        std::llabs(steps.get<long long>()) > kMaxSteps)
        return std::string(R"(a turn wants {"encoder": 0..7, "steps": -32..32, not 0})");
    return json{{"do", "turn"}, {"encoder", encoder}, {"steps", steps}};
}

int serve(int argc, char **argv)
{
    std::signal(SIGPIPE, SIG_IGN);
    const Options opt = parse(argc, argv);
    const auto page = load_page(opt.root);

    panel::web::Hub hub(kMaxStreams, kMaxQueued);
    httplib::Server server;
    std::mutex state_mutex;
    std::condition_variable state_changed;
    bool board_up = false, board_gone = false;
    std::optional<std::chrono::steady_clock::time_point> quit_at;

    panel::web::AgentLink link(
        opt.agent, std::chrono::seconds(opt.connect_timeout),
        {.message = [&](const json &m) { hub.publish(m); },
         .ready =
             [&] {
                 hub.publish({{"t", "board"}, {"state", "running"}});
                 std::printf("panel page: http://127.0.0.1:%d/\n", opt.port);
                 std::fflush(stdout);
                 std::lock_guard lock(state_mutex);
                 board_up = true;
                 if (opt.quit_after)
                     quit_at =
                         std::chrono::steady_clock::now() + std::chrono::seconds(*opt.quit_after);
                 state_changed.notify_all();
             },
         .closed =
             [&](const std::string &why) {
                 hub.publish({{"t", "board"}, {"state", "stopped"}, {"text", why}});
                 std::fprintf(stderr, "panel-web: %s\n", why.c_str());
                 std::lock_guard lock(state_mutex);
                 board_gone = true;
                 state_changed.notify_all();
             }});

    server.new_task_queue = [] { return new BoundedPool(kWorkers); };
    server.set_payload_max_length(kMaxBody);
    server.set_read_timeout(5, 0);
    server.set_write_timeout(5, 0);
    server.set_keep_alive_max_count(100);
    server.set_pre_routing_handler([&](const httplib::Request &req, httplib::Response &res) {
        res.set_header("X-Content-Type-Options", "nosniff");
        res.set_header("X-Frame-Options", "DENY");
        res.set_header("Cache-Control", "no-store");
        if (!panel::web::host_allowed(req.get_header_value("Host"), opt.port)) {
            refuse(res, 403,
                   "this server answers only requests for 127.0.0.1:" + std::to_string(opt.port));
            return httplib::Server::HandlerResponse::Handled;
        }
        // Another site's page would not see the answers, but could still
        // take up the event streams or send a command.
        if (!panel::web::origin_allowed(req.get_header_value("Origin"), opt.port)) {
            refuse(res, 403, "requests are taken only from this server's own page");
            return httplib::Server::HandlerResponse::Handled;
        }
        if (req.method != "GET" && req.method != "HEAD") {
            if (req.get_header_value("Content-Type").rfind("application/json", 0) != 0) {
                refuse(res, 415, "commands are JSON (Content-Type: application/json)");
                return httplib::Server::HandlerResponse::Handled;
            }
        }
        return httplib::Server::HandlerResponse::Unhandled;
    });

    for (const auto &[path, file] : page) {
        server.Get(path, [&file = file](const httplib::Request &, httplib::Response &res) {
            res.set_header("Content-Security-Policy",
                           "default-src 'self'; frame-ancestors 'none'; base-uri 'none'");
            res.set_content(file.first, file.second);
        });
    }

    server.Get("/favicon.ico",
               [](const httplib::Request &, httplib::Response &res) { res.status = 204; });

    server.Get("/events", [&](const httplib::Request &, httplib::Response &res) {
        auto stream = hub.subscribe();
        if (!stream) {
            refuse(res, 503, "too many pages open (at most " + std::to_string(kMaxStreams) + ")");
            return;
        }
        res.set_chunked_content_provider(
            "text/event-stream",
            [stream](std::size_t, httplib::DataSink &sink) {
                auto message = stream->next(15s);
                if (stream->closed())
                    return false;
                std::string chunk = message ? "data: " + *message + "\n\n" : ": keep-alive\n\n";
                return sink.write(chunk.data(), chunk.size());
            },
            [&hub, stream](bool) { hub.unsubscribe(stream); });
    });

    for (const std::string what : {"button", "turn"}) {
        server.Post("/api/" + what, [&, what](const httplib::Request &req, httplib::Response &res) {
            auto command = command_of(what, req.body);
            if (auto *why = std::get_if<std::string>(&command)) {
                refuse(res, 400, *why);
                return;
            }
            if (!link.send(std::get<json>(command))) {
                refuse(res, 503, "the board is not running");
                return;
            }
            reply_json(res, 200, {{"ok", true}});
        });
    }

    if (!server.bind_to_port("127.0.0.1", opt.port)) {
        std::fprintf(stderr, "panel-web: cannot listen on 127.0.0.1:%d (in use?)\n", opt.port);
        return 1;
    }
    std::thread http([&] { server.listen_after_bind(); });
    link.start();

    // Until the board stops; with --quit-after, the agent is asked to end
    // that long after the page came up.
    {
        std::unique_lock lock(state_mutex);
        while (!board_gone) {
            if (quit_at && std::chrono::steady_clock::now() >= *quit_at) {
                quit_at.reset();
                lock.unlock();
                link.send({{"do", "quit"}});
                lock.lock();
                continue;
            }
            if (quit_at)
                state_changed.wait_until(lock, *quit_at);
            else
                state_changed.wait(lock);
        }
    }
    // Let the pages hear that the board stopped before the streams end.
    std::this_thread::sleep_for(500ms);
    hub.close_all();
    server.stop();
    http.join();
    return board_up ? 0 : 1;
}

} // namespace

int main(int argc, char **argv)
try {
    return serve(argc, argv);
} catch (const std::exception &e) {
    std::fprintf(stderr, "panel-web: %s\n", e.what());
    return 1;
}
