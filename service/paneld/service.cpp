#include "service.hpp"

#include <sys/socket.h>

#include <cmath>
#include <csignal>

#include "input_device.hpp"
#include "logger.hpp"
#include "panel/client/protocol_text.hpp"
#include "service_manager.hpp"

namespace paneld {

Service::Service(asio::io_context &io, Config config, std::string config_path,
                 panel::nodes::KeypadNode keypad, panel::nodes::ShiftRegisterNode shift_register,
                 std::unique_ptr<EventSink> sink, SinkFactory make_sink, bool handle_signals)
    : io_(io), config_(std::move(config)), config_path_(std::move(config_path)),
      keypad_(std::move(keypad)), shift_register_(std::move(shift_register)),
      make_sink_(std::move(make_sink)), sink_(std::move(sink)), sink_name_(config_.device_name),
      sink_map_(config_.key_map), handler_(keypad_, shift_register_, [this] { return status(); }),
      listener_(io, config_.socket_path, config_.socket_group, config_.socket_mode),
      poll_ticker_(io, config_.poll_interval), accept_timer_(io),
      started_(std::chrono::steady_clock::now())
{
    if (handle_signals) {
        signals_ = std::make_unique<asio::signal_set>(io, SIGTERM, SIGINT, SIGHUP);
        wait_for_signal();
    }
    accept_next();
    schedule_poll();
}

Service::~Service()
{
    // Walks a copy, because the callback given to each session erases it from sessions_, which
    // would invalidate the iterator of a loop over the set itself. The copy also keeps each
    // session alive during its close().
    for (const auto &session : std::set(sessions_))
        session->close();
}

void Service::stop()
{
    if (stopped_)
        return;
    stopped_ = true;
    service_manager::stopping();
    std::error_code ignored;
    accept_timer_.cancel();
    poll_ticker_.cancel();
    if (signals_)
        signals_->cancel(ignored);
    listener_.acceptor().close(ignored);
    for (const auto &session : std::set(sessions_))
        session->close();
}

void Service::wait_for_signal()
{
    signals_->async_wait([this](std::error_code error, int signal) {
        if (error)
            return;
        // Only a reload waits for the next signal; after a stop no new wait is left to keep the
        // io_context busy.
        if (signal == SIGHUP) {
            reload();
            wait_for_signal();
            return;
        }
        Logger::info(std::string("stopping on ") + (signal == SIGTERM ? "SIGTERM" : "SIGINT"));
        stop();
    });
}

const InputDevice *Service::input_device() const
{
    return dynamic_cast<const InputDevice *>(sink_.get());
}

std::string Service::ready_text() const
{
    std::string device;
    if (const InputDevice *input = input_device())
        device = " " + input->devnode();
    return "socket " + config_.socket_path + ", input device \"" + sink_name_ + "\"" + device +
           ", polling every " + std::to_string(config_.poll_interval.count()) + " ms";
}

void Service::announce_ready()
{
    Logger::info("ready: " + ready_text());
    service_manager::ready("serving: " + ready_text());
}

void Service::reload()
{
    if (config_path_.empty()) {
        Logger::info("SIGHUP: no configuration file to re-read");
        return;
    }
    service_manager::reloading();
    reread_config();
    service_manager::ready("serving: " + ready_text());
}

void Service::reread_config()
{
    Config fresh;
    try {
        fresh = load_config(config_path_, true);
    } catch (const ConfigError &error) {
        Logger::error(std::string(error.what()) + "; keeping the key map in use");
        return;
    }
    if (fresh.key_map.capabilities() != sink_map_.capabilities() ||
        fresh.device_name != sink_name_) {
        try {
            sink_ = make_sink_(fresh.device_name, fresh.key_map);
        } catch (const std::exception &error) {
            Logger::error(std::string("cannot remake the input device: ") + error.what() +
                          "; keeping the key map in use");
            return;
        }
        sink_name_ = fresh.device_name;
        sink_map_ = fresh.key_map;
        Logger::info("key map re-read from " + config_path_ + "; input device made anew");
    } else {
        Logger::info("key map re-read from " + config_path_);
    }
    config_.key_map = fresh.key_map;
}

void Service::schedule_poll()
{
    poll_ticker_.async_wait([this] {
        if (stopped_)
            return;
        poll_keypad();
        // Waits again only after the drain, so two polls never overlap.
        schedule_poll();
    });
}

void Service::poll_keypad()
{
    // A read returns one record or 0, never waits: drain all there is.
    for (;;) {
        std::optional<panel::client::KeyRecord> record;
        try {
            record = keypad_.poll();
        } catch (const std::system_error &error) {
            if (!read_error_logged_)
                Logger::error(error.what());
            read_error_logged_ = true;
            return;
        }
        if (!record)
            return;
        ++records_;
        try {
            sink_->emit(config_.key_map.translate(*record));
        } catch (const std::system_error &error) {
            Logger::error(error.what());
        }
        const std::string line = panel::client::key_event_line(*record);
        for (const auto &session : std::set(sessions_))
            if (session->subscribed())
                session->send(line);
    }
}

void Service::accept_next()
{
    listener_.acceptor().async_accept([this](std::error_code error, ClientSession::Socket socket) {
        if (stopped_ || error == asio::error::operation_aborted)
            return;
        if (error) {
            accept_failed(error);
            return;
        }
        if (accept_failures_ > 0)
            Logger::info("accepting clients again on " + listener_.path() + " (" +
                         std::to_string(accept_failures_) + " failed tries)");
        accept_failures_ = 0;
        accept_pause_ = std::chrono::milliseconds(0);
        if (sessions_.size() >= config_.max_clients)
            refuse(std::move(socket));
        else
            serve(std::move(socket));
        accept_next();
    });
}

void Service::accept_failed(std::error_code error)
{
    // A connection that went before it was taken: the next one is there.
    if (error == asio::error::connection_aborted || error == asio::error::interrupted ||
        error == asio::error::would_block || error == std::errc::protocol_error) {
        accept_next();
        return;
    }
    // Out of descriptors or memory (EMFILE, ENFILE, ENOBUFS, ENOMEM), or
    // worse: the connection stays queued and a try at once would fail alike,
    // for ever. Wait, longer each time, up to a second; say so once.
    if (accept_failures_++ == 0)
        Logger::warning("accept on " + listener_.path() + ": " + error.message() +
                        "; trying again every second at most until it works (the clients wait)");
    accept_pause_ = std::min(std::max(accept_pause_ * 2, std::chrono::milliseconds(10)),
                             std::chrono::milliseconds(1000));
    accept_timer_.expires_after(accept_pause_);
    accept_timer_.async_wait([this](std::error_code wait_error) {
        if (!wait_error && !stopped_)
            accept_next();
    });
}

void Service::serve(ClientSession::Socket socket)
{
    refusing_ = false;
    auto session = std::make_shared<ClientSession>(
        std::move(socket), next_client_++, handler_, config_.max_line, config_.max_queued_lines,
        [this](ClientSession &closed) {
            for (auto it = sessions_.begin(); it != sessions_.end(); ++it)
                if (it->get() == &closed) {
                    sessions_.erase(it);
                    break;
                }
        });
    sessions_.insert(session);
    session->start();
}

void Service::refuse(ClientSession::Socket socket)
{
    const std::string limit = std::to_string(config_.max_clients);
    if (!refusing_)
        Logger::warning("refusing clients: " + limit +
                        " connected, the most socket.max_clients allows");
    refusing_ = true;
    // A new connection's socket buffer is empty: the line fits, and the
    // send never blocks.
    const std::string line = R"({"ok":false,"error":"too many clients: the service serves )" +
                             limit + R"( at once (socket.max_clients); try again later"})" + "\n";
    if (::send(socket.native_handle(), line.data(), line.size(), MSG_DONTWAIT | MSG_NOSIGNAL) < 0) {
        // The client has gone already; nothing to tell.
    }
    std::error_code ignored;
    socket.close(ignored);
}

nlohmann::ordered_json Service::status() const
{
    unsigned subscribers = 0;
    for (const auto &session : sessions_)
        subscribers += session->subscribed() ? 1 : 0;
    std::string input;
    if (const InputDevice *device = input_device())
        input = device->devnode();
    const std::chrono::duration<double> uptime = std::chrono::steady_clock::now() - started_;
    return {{"keypad_node", keypad_.path()},
            {"shift_register_node", shift_register_.path()},
            {"input_device", input},
            {"records", records_},
            {"clients", sessions_.size()},
            {"subscribers", subscribers},
            {"uptime_s", std::round(uptime.count() * 1000) / 1000}};
}

} // namespace paneld
