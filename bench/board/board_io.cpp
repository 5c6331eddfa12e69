/*
 * Reads the monotonic clock, sleeps, and moves whole texts to and from files through plain
 * descriptors. The scheduler figures are built on read_text: runtime_ms asks sched_value for one
 * field, which searches the task's sched text line by line. A failed open, read or write throws
 * with the errno of the call that failed.
 */
#include "board_io.hpp"

#include <fcntl.h>
#include <ctime>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <sstream>
#include <stdexcept>
#include <system_error>
#include <thread>

namespace panel::bench {

std::uint64_t now_ns()
{
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<std::uint64_t>(ts.tv_sec) * 1000000000ULL +
           static_cast<std::uint64_t>(ts.tv_nsec);
}

void sleep_seconds(double seconds)
{
    std::this_thread::sleep_for(std::chrono::duration<double>(seconds));
}

std::string read_text(const std::string &path)
{
    int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        throw std::system_error(errno, std::generic_category(), "open " + path);
    std::string text;
    char buf[65536];
    for (;;) {
        // One read may return only part of the text, so reading goes on until a call returns 0; an
        // interrupted call is repeated.
        ssize_t n = read(fd, buf, sizeof(buf));
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0) {
            // close() may change errno, so it is saved first.
            int err = errno;
            close(fd);
            throw std::system_error(err, std::generic_category(), "read " + path);
        }
        if (n == 0)
            break;
        text.append(buf, static_cast<std::size_t>(n));
    }
    close(fd);
    return text;
}

void write_text(const std::string &path, std::string_view text)
{
    int fd = open(path.c_str(), O_WRONLY | O_CLOEXEC);
    if (fd < 0)
        throw std::system_error(errno, std::generic_category(), "open " + path);
    // A single write hands the kernel file the whole request in one call.
    ssize_t n = write(fd, text.data(), text.size());
    int err = errno;
    close(fd);
    if (n < 0)
        throw std::system_error(err, std::generic_category(),
                                "write \"" + std::string(text) + "\" to " + path);
}

double sched_value(int pid, std::string_view field)
{
    std::istringstream in(read_text("/proc/" + std::to_string(pid) + "/sched"));
    std::string line;
    while (std::getline(in, line)) {
        // The name must be followed by a space or a colon, otherwise a field whose name merely
        // begins with the one asked for would match.
        if (line.rfind(field, 0) != 0 || line.size() <= field.size() ||
            (line[field.size()] != ' ' && line[field.size()] != ':'))
            continue;
        auto colon = line.find(':');
        if (colon != std::string::npos)
            return std::stod(line.substr(colon + 1));
    }
    throw std::runtime_error("no " + std::string(field) + " in /proc/" + std::to_string(pid) +
                             "/sched");
}

double runtime_ms(int pid) { return sched_value(pid, "se.sum_exec_runtime"); }

} // namespace panel::bench
