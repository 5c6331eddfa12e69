// The panel through the service (paneld), shared with every other program.
#pragma once

#include "panel/client/panel.hpp"
#include "panel/client/service_connection.hpp"
#include "panel/client/status.hpp"

namespace panel::client {

class ServicePanel : public Panel {
public:
    explicit ServicePanel(const std::string &socket_path = ServiceConnection::default_socket);

    std::uint64_t read_image() override;
    std::uint64_t write_image(std::uint64_t image) override;
    std::uint64_t set_bits(std::uint64_t mask) override;
    std::uint64_t clear_bits(std::uint64_t mask) override;
    std::uint64_t toggle_bits(std::uint64_t mask) override;
    void set_color(unsigned key, unsigned colour) override;
    void set_brightness(unsigned level) override;
    // Subscribes on the first call.
    std::optional<KeyRecord> next_key(std::chrono::milliseconds timeout) override;

    Status status();
    // Sends one raw request line and returns the raw reply line.
    std::string request_line(const std::string &line) { return connection_.request(line); }
    ServiceConnection &connection() { return connection_; }

private:
    ServiceConnection connection_;
    bool subscribed_ = false;
};

} // namespace panel::client
