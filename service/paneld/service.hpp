// The service: owns both nodes for its whole life, polls the keypad node on
// a timer, publishes every record on the input device and to subscribers,
// and answers the clients of its socket one request at a time.
//   SIGTERM, SIGINT  stop (run() returns; the destructor removes the socket,
//                    destroys the input device and closes the nodes)
//   SIGHUP           re-read the key map (and the device name) from the file
// A client past max_clients is told so in one error line and closed; an
// accept that fails for want of descriptors or memory is tried again after
// a pause that grows to a second, so the service never spins on it.
#pragma once

#include <asio.hpp>

#include <chrono>
#include <functional>
#include <memory>
#include <set>
#include <string>

#include "client_session.hpp"
#include "config.hpp"
#include "event_sink.hpp"
#include "panel/nodes/keypad_node.hpp"
#include "panel/nodes/shift_register_node.hpp"
#include "poll_ticker.hpp"
#include "request_handler.hpp"
#include "socket_listener.hpp"

namespace paneld {

class InputDevice;

class Service {
public:
    // Makes the input device for a name and key map (InputDevice, or a
    // recorder in tests). Throws when it cannot.
    using SinkFactory =
        std::function<std::unique_ptr<EventSink>(const std::string &name, const KeyMap &map)>;

    // Takes over the opened nodes and the input device made for
    // config.device_name and config.key_map; makes the socket. @make_sink
    // makes the device anew when a re-read changes it. @config_path is
    // re-read on SIGHUP (empty: nothing to re-read).
    Service(asio::io_context &io, Config config, std::string config_path,
            panel::nodes::KeypadNode keypad, panel::nodes::ShiftRegisterNode shift_register,
            std::unique_ptr<EventSink> sink, SinkFactory make_sink, bool handle_signals = true);
    ~Service();
    Service(const Service &) = delete;
    Service &operator=(const Service &) = delete;

    // Logs the ready line and tells the service manager (READY=1).
    void announce_ready();
    // Re-reads the key map; a bad file is logged and the old map kept. The
    // service manager is told RELOADING=1, then READY=1.
    void reload();
    // Ends the service's work on its io_context.
    void stop();

    nlohmann::ordered_json status() const;
    const EventSink &sink() const { return *sink_; }

private:
    void schedule_poll();
    void poll_keypad();
    void reread_config();
    void accept_next();
    void accept_failed(std::error_code error);
    void serve(ClientSession::Socket socket);
    void refuse(ClientSession::Socket socket);
    void wait_for_signal();
    // The sink as the uinput device it is outside the tests; null otherwise.
    const InputDevice *input_device() const;
    std::string ready_text() const;

    asio::io_context &io_;
    Config config_;
    std::string config_path_;
    panel::nodes::KeypadNode keypad_;
    panel::nodes::ShiftRegisterNode shift_register_;
    SinkFactory make_sink_;
    std::unique_ptr<EventSink> sink_;
    std::string sink_name_;
    KeyMap sink_map_;
    RequestHandler handler_;
    SocketListener listener_;
    std::set<std::shared_ptr<ClientSession>> sessions_;
    PollTicker poll_ticker_;
    std::unique_ptr<asio::signal_set> signals_;
    asio::steady_timer accept_timer_;
    std::chrono::milliseconds accept_pause_{0};
    std::uint64_t accept_failures_ = 0; // since the last accept that worked
    bool refusing_ = false;             // since the last client served
    std::chrono::steady_clock::time_point started_;
    std::uint64_t records_ = 0;
    unsigned next_client_ = 1;
    bool stopped_ = false;
    bool read_error_logged_ = false;
};

} // namespace paneld
