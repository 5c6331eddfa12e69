/*
 * Drives the keypad and shift-register modules, a paneld child process and an evdev device on
 * behalf of the service tests. A test normally holds a Modules first, calls write_config, then
 * starts a Paneld, which reads that file when run with its default arguments. The child's stderr
 * arrives through a pipe, and read_some is the one place that appends it to log_; waiting for a
 * line, readiness and exit all build on it. Destructors undo what was set up, so declaring Modules
 * before Paneld ends the process before the modules are unloaded.
 */
#include "service_board.hpp"

#include <fcntl.h>
#include <grp.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <libevdev/libevdev.h>

#include <cerrno>
#include <csignal>
#include <cstring>
#include <fstream>
#include <stdexcept>
#include <thread>

#include "kmodule.hpp"
#include "padsim.hpp"
#include "panel_test.hpp"

namespace panel::vmtest::service {
namespace {

using Clock = std::chrono::steady_clock;

// Clamped at 0 because a negative timeout makes poll wait without limit. Part milliseconds are cut
// off, so 0.9 ms left counts as 0.
int left_ms(Clock::time_point deadline)
{
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
    return left.count() < 0 ? 0 : static_cast<int>(left.count());
}

} // namespace

std::ostream &operator<<(std::ostream &os, const Event &event)
{
    const char *type = libevdev_event_type_get_name(event.type);
    const char *code = libevdev_event_code_get_name(event.type, event.code);
    // libevdev returns null for a type or code it has no name for; the type then prints as "?" and
    // the code as its number.
    os << (type ? type : "?") << ' ';
    if (code)
        os << code;
    else
        os << event.code;
    return os << ' ' << event.value;
}

Modules::Modules(bool load)
{
    unload();
    if (load) {
        padsim::reset();
        // The parameter load hides the method of the same name, hence this->.
        int result = this->load(true);
        if (result != 0)
            throw std::runtime_error("loading the modules: " + std::string(std::strerror(-result)));
    }
}

Modules::~Modules() { unload(); }

int Modules::load(bool side_by_side)
{
    // The shift-register module's load blinks for about 1.9 s.
    int shift = 0, keypad = 0;
    if (side_by_side) {
        std::thread keypad_load(
            [&keypad] { keypad = load_module(std::string(kKeypadModule) + ".ko"); });
        shift = load_module(std::string(kShiftModule) + ".ko");
        keypad_load.join();
    } else {
        shift = load_module(std::string(kShiftModule) + ".ko");
        // After a shift-register failure the keypad is not tried, whereas side by side both are.
        // Either way the shift register's error is the one returned.
        if (shift == 0)
            keypad = load_module(std::string(kKeypadModule) + ".ko");
    }
    loaded_ = shift == 0 && keypad == 0;
    return shift != 0 ? shift : keypad;
}

int Modules::unload()
{
    // Side by side: each unload stops its module's threads (the keypad's
    // interrupt threads; the shift register's refresh thread, which sleeps
    // up to 200 ms between frames).
    int results[2] = {0, 0};
    // Each thread writes only its own slot, and the slots are read after the join, so no lock is
    // needed.
    std::thread keypad_unload([&results] {
        if (is_loaded(kKeypadModule))
            results[0] = unload_module(kKeypadModule);
    });
    if (is_loaded(kShiftModule))
        results[1] = unload_module(kShiftModule);
    keypad_unload.join();
    loaded_ = false;
    return results[0] != 0 ? results[0] : results[1];
}

int connect_to(const char *path)
{
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    // Strictly less, to leave room for the terminating null that strcpy writes.
    REQUIRE(std::strlen(path) < sizeof(address.sun_path));
    std::strcpy(address.sun_path, path);
    REQUIRE_EQ(::connect(fd, reinterpret_cast<const sockaddr *>(&address), sizeof(address)), 0);
    return fd;
}

void write_config(const std::string &extra, const std::string &top)
{
    ::mkdir(kDir, 0755);
    std::ofstream file(kConfig, std::ios::trunc);
    // In TOML a key belongs to the table header above it, so top-level settings must come before
    // [socket].
    file << top << "[socket]\npath = \"" << kSocket << "\"\n" << extra << "\n";
}

Paneld::Paneld(const std::vector<std::string> &args, const std::optional<Credentials> &as)
{
    int pipe_fds[2];
    if (pipe2(pipe_fds, O_CLOEXEC) < 0)
        throw std::runtime_error("pipe");
    pid_ = fork();
    if (pid_ == 0) {
        // The copy made by dup2 does not carry close-on-exec, so stderr survives execv while both
        // original pipe ends close.
        dup2(pipe_fds[1], STDERR_FILENO);
        // The user is changed last: once root is given up, setgroups and setgid would be refused.
        if (as && (setgroups(as->groups.size(), as->groups.data()) < 0 || setgid(as->gid) < 0 ||
                   setuid(as->uid) < 0))
            _exit(126);
        std::vector<char *> argv{const_cast<char *>(kPaneld), const_cast<char *>("--foreground")};
        for (const auto &arg : args)
            argv.push_back(const_cast<char *>(arg.c_str()));
        argv.push_back(nullptr);
        execv(kPaneld, argv.data());
        _exit(127);
    }
    ::close(pipe_fds[1]);
    err_fd_ = pipe_fds[0];
}

Paneld::~Paneld()
{
    // A status_ of 0 or more means wait_exit has reaped the child, and its pid may by then belong
    // to another process.
    if (status_ < 0 && pid_ > 0) {
        kill(pid_, SIGKILL);
        waitpid(pid_, nullptr, 0);
    }
    if (err_fd_ >= 0)
        ::close(err_fd_);
}

// Adds at most one chunk to log_. False means timeout, error or end of file alike.
bool Paneld::read_some(int timeout_ms)
{
    pollfd p{err_fd_, POLLIN, 0};
    if (poll(&p, 1, timeout_ms) <= 0)
        return false;
    char buffer[1024];
    ssize_t got = ::read(err_fd_, buffer, sizeof(buffer));
    if (got <= 0)
        return false;
    log_.append(buffer, static_cast<std::size_t>(got));
    return true;
}

// Searches the whole log so far, so a line logged before the call counts at once, and text split
// over two reads is still found.
bool Paneld::wait_for_log(std::string_view text, std::chrono::milliseconds timeout)
{
    const auto deadline = Clock::now() + timeout;
    while (log_.find(text) == std::string::npos)
        if (!read_some(left_ms(deadline)))
            return log_.find(text) != std::string::npos;
    return true;
}

bool Paneld::ready()
{
    if (wait_for_log("paneld: ready"))
        return true;
    note("paneld said: " + log_);
    return false;
}

int Paneld::wait_exit(std::chrono::milliseconds timeout)
{
    const auto deadline = Clock::now() + timeout;
    // Its stderr closes when it ends; read what it said until then.
    while (read_some(left_ms(deadline)))
        ;
    for (;;) {
        int status = 0;
        pid_t done = waitpid(pid_, &status, WNOHANG);
        if (done == pid_) {
            // A death by signal n becomes 128 + n, as in a shell: SIGKILL (9) gives 137.
            status_ = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
            return status_;
        }
        if (left_ms(deadline) == 0)
            return -1;
        usleep(2000);
    }
}

int Paneld::stop(int signal)
{
    kill(pid_, signal);
    return wait_exit();
}

InputReader::InputReader(const std::string &devnode)
{
    // Non-blocking, so that libevdev reports -EAGAIN when nothing is pending and next can apply
    // its timeout.
    fd_ = ::open(devnode.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd_ < 0)
        throw std::runtime_error("open " + devnode + ": " + std::strerror(errno));
    int error = libevdev_new_from_fd(fd_, &dev_);
    if (error < 0)
        throw std::runtime_error("libevdev_new_from_fd: " + std::string(std::strerror(-error)));
}

InputReader::~InputReader()
{
    // libevdev_free leaves the descriptor open, so it is closed separately.
    libevdev_free(dev_);
    if (fd_ >= 0)
        ::close(fd_);
}

std::string InputReader::name() const { return libevdev_get_name(dev_); }

std::set<std::pair<unsigned, unsigned>> InputReader::codes() const
{
    std::set<std::pair<unsigned, unsigned>> codes;
    for (unsigned type : {EV_KEY, EV_REL})
        for (unsigned code = 0; code <= static_cast<unsigned>(libevdev_event_type_get_max(type));
             ++code)
            if (libevdev_has_event_code(dev_, type, code))
                codes.emplace(type, code);
    return codes;
}

std::vector<Event> InputReader::next(std::size_t count, std::chrono::milliseconds timeout)
{
    std::vector<Event> events;
    while (events.size() < count) {
        input_event ev{};
        int rc = libevdev_next_event(dev_, LIBEVDEV_READ_FLAG_NORMAL, &ev);
        if (rc == LIBEVDEV_READ_STATUS_SUCCESS) {
            events.push_back({ev.type, ev.code, ev.value});
            continue;
        }
        // Polling comes only after -EAGAIN, since libevdev may still hold events it has already
        // read from the descriptor. Any other result ends the loop with the events gathered so
        // far.
        if (rc != -EAGAIN)
            break;
        pollfd p{fd_, POLLIN, 0};
        if (poll(&p, 1, static_cast<int>(timeout.count())) <= 0)
            break;
    }
    return events;
}

} // namespace panel::vmtest::service
