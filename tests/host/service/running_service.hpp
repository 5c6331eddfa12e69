// The service as a whole on a real socket in a temporary folder, against
// the fake node pair, with the input device replaced by a recorder; run on
// a thread of its own. Clients are the client library's, or raw sockets.
#pragma once

#include <gtest/gtest.h>

#include <sys/socket.h>
#include <sys/un.h>

#include <algorithm>
#include <condition_variable>
#include <cstring>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "fake_nodes.hpp"
#include "panel/client/service_panel.hpp"
#include "service.hpp"

namespace paneld::test {

using paneld::InputEvent;

class Recorder : public paneld::EventSink {
public:
    void emit(const std::vector<InputEvent> &events) override
    {
        std::lock_guard lock(mutex_);
        events_.insert(events_.end(), events.begin(), events.end());
        changed_.notify_all();
    }
    std::vector<InputEvent> wait_for(std::size_t count)
    {
        std::unique_lock lock(mutex_);
        changed_.wait_for(lock, std::chrono::seconds(10), [&] { return events_.size() >= count; });
        return events_;
    }

private:
    std::mutex mutex_;
    std::condition_variable changed_;
    std::vector<InputEvent> events_;
};

class Running : public testing::Test {
protected:
    void start()
    {
        config_.socket_path = nodes_.socket();
        config_.poll_interval = std::chrono::milliseconds(1);
        const paneld::Service::SinkFactory make_recorder = [this](const std::string &,
                                                                  const paneld::KeyMap &) {
            auto sink = std::make_unique<Recorder>();
            recorder_ = sink.get();
            return sink;
        };
        service_ = std::make_unique<paneld::Service>(
            io_, config_, config_path_, panel::nodes::KeypadNode(nodes_.keypad()),
            panel::nodes::ShiftRegisterNode(nodes_.image()),
            make_recorder(config_.device_name, config_.key_map), make_recorder, false);
        thread_ = std::thread([this] { io_.run(); });
    }
    void TearDown() override { stop(); }
    void stop()
    {
        if (!thread_.joinable())
            return;
        asio::post(io_, [this] { service_->stop(); });
        thread_.join();
        service_.reset();
    }
    // Waits (10 s at most) until the service reports @clients clients.
    bool clients_become(panel::client::ServicePanel &panel, unsigned clients)
    {
        for (int i = 0; i < 1000; ++i) {
            if (panel.status().clients == clients)
                return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        return false;
    }

    paneld::test::FakeNodes nodes_;
    paneld::Config config_;
    std::string config_path_;
    asio::io_context io_;
    std::unique_ptr<paneld::Service> service_;
    Recorder *recorder_ = nullptr;
    std::thread thread_;
};

// A raw client socket, for clients that misbehave.
inline int raw_client(const std::string &path)
{
    int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    const sockaddr_un address = unix_address(path);
    EXPECT_EQ(::connect(fd, reinterpret_cast<const sockaddr *>(&address), sizeof(address)), 0);
    return fd;
}

} // namespace paneld::test
