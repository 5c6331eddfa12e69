// panel-web: the virtual front panel in a browser.
//
//   panel-web --agent SOCKET [--port N] [--root DIR] [--quit-after SECONDS] ...
//
// Listens on 127.0.0.1:N (default 8765) alone, and says so on stderr
// ("panel-web: listening on 127.0.0.1:N"), or ends at once with status 1
// when the port is taken. Serves the page in DIR (default web/page), an
// event stream of the board's state (/events) and two commands
// (/api/button, /api/turn), which it relays to the agent in the board over
// SOCKET. Prints
//   panel page: http://127.0.0.1:N/
// once the agent has answered. With --quit-after, asks the agent to stop that
// many seconds later (the board then powers off). Exits once the board has
// stopped: 0, or 1 when it never came up; SIGTERM or SIGINT end it with 0.
//
// Every connection is served on one event loop. Every request must name the
// loopback address as its Host; the event stream and the commands must come
// from this server's own page (Origin, Sec-Fetch-Site), commands as JSON.
// Connections, streams, time limits and sizes are bounded (settings.hpp).
#include <chrono>
#include <csignal>
#include <cstdio>
#include <random>

#include <boost/asio.hpp>
#include <nlohmann/json.hpp>

#include "agent_link.hpp"
#include "http_server.hpp"
#include "hub.hpp"
#include "routes.hpp"
#include "settings.hpp"

namespace net = boost::asio;
using json = nlohmann::json;
using namespace std::chrono_literals;

namespace {

// Names this run's count of key records, so a page can tell a restarted
// server from the one it knew.
std::string new_instance()
{
    std::random_device random;
    char text[17];
    std::snprintf(text, sizeof(text), "%08x%08x", random(), random());
    return text;
}

int serve(int argc, char **argv)
{
    const auto settings = panel::web::parse_settings(argc, argv);
    net::io_context io;
    panel::web::Hub hub(settings.limits.streams, new_instance());
    bool board_up = false, stopping = false;
    net::steady_timer quit_timer(io), stop_timer(io);
    net::signal_set signals(io, SIGTERM, SIGINT);
    std::optional<panel::web::HttpServer> server;

    // Lets the pages hear the last news, then ends every connection.
    auto stop = [&] {
        if (stopping)
            return;
        stopping = true;
        hub.finish_all();
        stop_timer.expires_after(500ms);
        stop_timer.async_wait([&](boost::system::error_code) {
            quit_timer.cancel();
            signals.cancel();
            server->stop();
        });
    };

    panel::web::AgentLink link(
        settings.agent, std::chrono::seconds(settings.connect_timeout),
        {.message = [&](const json &m) { net::post(io, [&hub, m] { hub.publish(m); }); },
         .ready =
             [&] {
                 net::post(io, [&] {
                     hub.publish({{"t", "board"}, {"state", "running"}});
                     std::printf("panel page: http://127.0.0.1:%d/\n", settings.port);
                     std::fflush(stdout);
                     board_up = true;
                     if (!settings.quit_after)
                         return;
                     quit_timer.expires_after(std::chrono::seconds(*settings.quit_after));
                     quit_timer.async_wait([&](boost::system::error_code ec) {
                         if (!ec)
                             link.send({{"do", "quit"}});
                     });
                 });
             },
         .closed =
             [&](const std::string &why) {
                 net::post(io, [&, why] {
                     json message = {{"t", "board"}, {"state", "stopped"}};
                     if (!why.empty()) {
                         message["text"] = why;
                         std::fprintf(stderr, "panel-web: %s\n", why.c_str());
                     }
                     hub.publish(message);
                     stop();
                 });
             }});

    const panel::web::RouteContext routes{
        settings.port, panel::web::load_page(settings.root),
        [&link](const json &command) { return link.send(command); }};
    server.emplace(io, settings.port, settings.limits, hub,
                   [&routes](const panel::web::Request &r) { return route(routes, r); });
    std::fprintf(stderr, "panel-web: listening on 127.0.0.1:%d\n", server->port());

    signals.async_wait([&](boost::system::error_code ec, int) {
        if (!ec) {
            board_up = true; // asked to end: not a failure
            stop();
        }
    });
    server->start();
    link.start();
    io.run();
    return board_up ? 0 : 1;
}

} // namespace

int main(int argc, char **argv)
try {
    std::signal(SIGPIPE, SIG_IGN);
    return serve(argc, argv);
} catch (const std::exception &e) {
    std::fprintf(stderr, "panel-web: %s\n", e.what());
    return 1;
}
