/*
 * Reads one input device through libevdev and turns its events into text lines. The constructor
 * opens the node and hands the descriptor to libevdev; next() takes an event from libevdev first
 * and polls the descriptor only when none is left. read() repeats next() and counts reports by the
 * flag that next() leaves in last_was_report_.
 */
#include "input_reader.hpp"

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <libevdev/libevdev.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <stdexcept>

namespace panel::board {
namespace {

std::string line_of(const input_event &ev)
{
    char text[160];
    // %06ld keeps the leading zeros of the microseconds: 41 s and 5 us print as 41.000005.
    if (ev.type == EV_SYN)
        std::snprintf(text, sizeof(text), "Event: time %ld.%06ld, -------------- %s ------------",
                      static_cast<long>(ev.input_event_sec), static_cast<long>(ev.input_event_usec),
                      libevdev_event_code_get_name(ev.type, ev.code));
    else
        std::snprintf(text, sizeof(text),
                      "Event: time %ld.%06ld, type %u (%s), code %u (%s), value %d",
                      static_cast<long>(ev.input_event_sec), static_cast<long>(ev.input_event_usec),
                      ev.type, libevdev_event_type_get_name(ev.type), ev.code,
                      libevdev_event_code_get_name(ev.type, ev.code), ev.value);
    return text;
}

} // namespace

InputReader::InputReader(const std::string &path)
{
    // Non-blocking, so that libevdev reports -EAGAIN on an empty queue and next() can apply its
    // own timeout in poll.
    fd_ = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd_ < 0)
        throw std::runtime_error("open " + path + ": " + std::strerror(errno));
    int error = libevdev_new_from_fd(fd_, &dev_);
    // The destructor does not run when a constructor throws, so the descriptor is closed here.
    // libevdev returns a negative errno, hence -error.
    if (error < 0) {
        ::close(fd_);
        throw std::runtime_error("libevdev on " + path + ": " + std::strerror(-error));
    }
}

InputReader::~InputReader()
{
    // libevdev_free leaves the descriptor open; it is closed separately, after its user is gone.
    libevdev_free(dev_);
    ::close(fd_);
}

std::string InputReader::name() const { return libevdev_get_name(dev_); }

std::optional<std::string> InputReader::next(std::chrono::milliseconds timeout)
{
    for (;;) {
        input_event ev{};
        int rc = libevdev_next_event(dev_, LIBEVDEV_READ_FLAG_NORMAL, &ev);
        if (rc == LIBEVDEV_READ_STATUS_SUCCESS) {
            last_was_report_ = ev.type == EV_SYN && ev.code == SYN_REPORT;
            return line_of(ev);
        }
        if (rc != -EAGAIN)
            throw std::runtime_error(std::string("read an input event: ") + std::strerror(-rc));
        pollfd p{fd_, POLLIN, 0};
        int ready = poll(&p, 1, static_cast<int>(timeout.count()));
        if (ready < 0 && errno == EINTR)
            continue;
        if (ready <= 0)
            return std::nullopt;
    }
}

std::vector<std::string> InputReader::read(int reports, std::chrono::milliseconds idle)
{
    std::vector<std::string> lines;
    while (reports > 0) {
        auto line = next(idle);
        if (!line)
            break;
        lines.push_back(std::move(*line));
        // The flag counts as 1 or 0: a key event and its SYN_REPORT add two lines but use up one
        // report.
        reports -= last_was_report_;
    }
    return lines;
}

} // namespace panel::board
