// An input device's events, one line each in evtest's format:
//   Event: time 41.528953, type 1 (EV_KEY), code 148 (KEY_PROG1), value 1
//   Event: time 41.528953, -------------- SYN_REPORT ------------
#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <vector>

struct libevdev;

namespace panel::board {

class InputReader {
public:
    // Throws std::runtime_error naming @path.
    explicit InputReader(const std::string &path);
    ~InputReader();
    InputReader(const InputReader &) = delete;
    InputReader &operator=(const InputReader &) = delete;

    std::string name() const;

    // The next event's line, or nothing when none came within @timeout.
    std::optional<std::string> next(std::chrono::milliseconds timeout);

    // Lines until @reports SYN_REPORTs have come, or none has for @idle.
    std::vector<std::string> read(int reports, std::chrono::milliseconds idle);

private:
    int fd_ = -1;
    ::libevdev *dev_ = nullptr;
    bool last_was_report_ = false;
};

} // namespace panel::board
