// paneld: the front panel's service. See docs/service.md.
#include <CLI/CLI.hpp>
#include <asio.hpp>

#include <csignal>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <optional>
#include <unistd.h>

#include "config.hpp"
#include "input_device.hpp"
#include "logger.hpp"
#include "panel/nodes/node_open_error.hpp"
#include "service.hpp"
#include "service_manager.hpp"
#include "socket_listener.hpp"

#ifndef PANELD_VERSION
#define PANELD_VERSION "unknown"
#endif

namespace {

using panel::nodes::KeypadNode;
using panel::nodes::ShiftRegisterNode;
using paneld::Logger;

struct Nodes {
    KeypadNode keypad;
    ShiftRegisterNode shift_register;
};

// Whether @path exists; else throws the node's "not loaded" error, before
// any node is opened (each opens only once per module load).
void check_present(const std::string &path, const char *module)
{
    if (::access(path.c_str(), F_OK) < 0)
        throw panel::nodes::NodeOpenError(errno, path, module);
}

// Opens both nodes; with @wait, retries every config.wait_retry (logging
// each new failure) until they open or SIGTERM/SIGINT arrives. A node that opened is
// kept across the retries.
std::optional<Nodes> open_nodes(const paneld::Config &config, bool wait)
{
    sigset_t stop_signals;
    sigemptyset(&stop_signals);
    sigaddset(&stop_signals, SIGTERM);
    sigaddset(&stop_signals, SIGINT);
    sigprocmask(SIG_BLOCK, &stop_signals, nullptr);
    std::string last;
    std::optional<KeypadNode> keypad;
    std::optional<ShiftRegisterNode> shift_register;
    std::optional<Nodes> nodes;
    for (;;) {
        try {
            check_present(config.keypad_node, KeypadNode::module_name);
            check_present(config.shift_register_node, ShiftRegisterNode::module_name);
            if (!keypad)
                keypad.emplace(config.keypad_node);
            if (!shift_register)
                shift_register.emplace(config.shift_register_node);
            nodes.emplace(Nodes{std::move(*keypad), std::move(*shift_register)});
            break;
        } catch (const std::system_error &error) {
            if (!wait) {
                sigprocmask(SIG_UNBLOCK, &stop_signals, nullptr);
                throw;
            }
            if (last != error.what()) {
                Logger::warning(std::string(error.what()) + "; waiting (--wait)");
                paneld::service_manager::status(std::string("waiting for the nodes: ") +
                                                error.what());
            }
            last = error.what();
        }
        const auto retry = config.wait_retry.count();
        const timespec period{static_cast<time_t>(retry / 1000),
                              static_cast<long>(retry % 1000) * 1000000};
        if (sigtimedwait(&stop_signals, nullptr, &period) > 0) {
            Logger::info("stopped while waiting for the nodes");
            break;
        }
    }
    sigprocmask(SIG_UNBLOCK, &stop_signals, nullptr);
    return nodes;
}

// Forks; the parent waits until the child is ready (exit 0) or has failed
// (exit 1), so whoever started the service learns the outcome.
int daemonize(int &ready_fd)
{
    int pipe_fds[2];
    if (pipe2(pipe_fds, O_CLOEXEC) < 0) {
        Logger::error(std::string("pipe: ") + std::strerror(errno));
        return 1;
    }
    pid_t pid = fork();
    if (pid < 0) {
        Logger::error(std::string("fork: ") + std::strerror(errno));
        return 1;
    }
    if (pid > 0) {
        ::close(pipe_fds[1]);
        char status = 1;
        if (::read(pipe_fds[0], &status, 1) != 1)
            status = 1;
        std::_Exit(status);
    }
    ::close(pipe_fds[0]);
    ready_fd = pipe_fds[1];
    setsid();
    if (chdir("/") < 0)
        Logger::warning(std::string("chdir /: ") + std::strerror(errno));
    int null = ::open("/dev/null", O_RDWR | O_CLOEXEC);
    if (null >= 0) {
        dup2(null, STDIN_FILENO);
        dup2(null, STDOUT_FILENO);
        ::close(null);
    }
    return -1;
}

void tell_parent(int &ready_fd, char status)
{
    if (ready_fd < 0)
        return;
    if (::write(ready_fd, &status, 1) < 0) {
        // The parent is gone; nothing else to tell.
    }
    ::close(ready_fd);
    ready_fd = -1;
}

int run(int argc, char **argv)
{
    CLI::App app{"paneld: owns the front panel's two nodes, shares them through a socket and "
                 "publishes the keys as an input device"};
    std::string config_path = paneld::Config::default_path;
    bool foreground = false;
    bool wait = false;
    bool use_syslog = false;
    auto *config_option = app.add_option("-c,--config", config_path, "configuration file (TOML)")
                              ->capture_default_str();
    app.add_flag("-f,--foreground", foreground, "stay in the foreground");
    app.add_flag("-w,--wait", wait, "wait for the modules' nodes instead of failing");
    app.add_flag("--syslog", use_syslog, "log to syslog too");
    app.set_version_flag("-V,--version", "paneld " PANELD_VERSION);
    CLI11_PARSE(app, argc, argv);

    Logger::use_syslog(use_syslog);
    // Writing to a client that has gone is an error of that client only.
    std::signal(SIGPIPE, SIG_IGN);

    paneld::Config config;
    try {
        // The default file may be absent (the defaults hold); a named one not.
        config = paneld::load_config(config_path, config_option->count() == 0);
    } catch (const paneld::ConfigError &error) {
        Logger::error(std::string("not starting: ") + error.what());
        return 1;
    }

    int ready_fd = -1;
    if (!foreground) {
        int status = daemonize(ready_fd);
        if (status >= 0)
            return status;
    }

    try {
        // Each node opens once per module load, so whatever else can fail
        // is tried first: the socket's path, folder and group, and the
        // input device.
        paneld::prepare_socket_path(config.socket_path, config.socket_group);
        const paneld::Service::SinkFactory make_device = [](const std::string &name,
                                                            const paneld::KeyMap &map) {
            return std::make_unique<paneld::InputDevice>(name, map.capabilities());
        };
        auto device = make_device(config.device_name, config.key_map);
        auto nodes = open_nodes(config, wait);
        if (!nodes) {
            tell_parent(ready_fd, 0);
            return 0;
        }
        asio::io_context io;
        paneld::Service service(io, config, config_path, std::move(nodes->keypad),
                                std::move(nodes->shift_register), std::move(device), make_device);
        service.announce_ready();
        tell_parent(ready_fd, 0);
        io.run();
    } catch (const std::exception &error) {
        Logger::error(std::string("not starting: ") + error.what());
        tell_parent(ready_fd, 1);
        return 1;
    }
    Logger::info("stopped: socket removed, input device destroyed, nodes closed");
    return 0;
}

} // namespace

int main(int argc, char **argv)
{
    // Whatever escapes the service's own handling (the command line's
    // set-up, a failed allocation) still ends it with a message.
    try {
        return run(argc, argv);
    } catch (const std::exception &error) {
        std::fprintf(stderr, "paneld: error: %s\n", error.what());
    } catch (...) {
        std::fprintf(stderr, "paneld: error: unknown failure\n");
    }
    return 1;
}
