// The line to the agent in the board: the Unix socket behind the board's
// virtio-serial port (qemu listens on it). Messages both ways are JSON
// objects, one a line.
#pragma once

#include <atomic>
#include <chrono>
#include <functional>
#include <mutex>
#include <string>
#include <thread>

#include <nlohmann/json.hpp>

namespace panel::web {

class AgentLink {
public:
    struct Handlers {
        std::function<void(const nlohmann::json &)> message; // every message of the agent
        std::function<void()> ready;                         // first hello
        std::function<void(const std::string &)> closed;     // the board is gone (why)
    };

    AgentLink(std::string socket_path, std::chrono::seconds connect_timeout, Handlers handlers);
    ~AgentLink();
    AgentLink(const AgentLink &) = delete;
    AgentLink &operator=(const AgentLink &) = delete;

    void start();
    // False when the board is not connected.
    bool send(const nlohmann::json &command);
    bool connected() const { return fd_.load() >= 0; }

private:
    void run();
    void serve(int fd);

    std::string path_;
    std::chrono::seconds connect_timeout_;
    Handlers handlers_;
    std::atomic<int> fd_{-1};
    std::atomic<bool> stopping_{false};
    std::mutex write_mutex_;
    std::thread thread_;
};

} // namespace panel::web
