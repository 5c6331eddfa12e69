// The service on the virtual board, as its tests drive it: both modules
// freshly loaded (each node opens once per load), paneld run as a program
// with a configuration of the test's, its log read as it comes, and the
// input device read back through libevdev.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <cstdint>
#include <optional>
#include <ostream>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

struct libevdev;

namespace panel::vmtest::service {

inline constexpr const char *kKeypadModule = "drv_ms_cus_tormel_keypad";
inline constexpr const char *kShiftModule = "drv_ms_cus_tch74hc595";
inline constexpr const char *kPaneld = "/bin/paneld";
inline constexpr const char *kDir = "/tmp/paneld-test";
inline constexpr const char *kSocket = "/tmp/paneld-test/panel.sock";
inline constexpr const char *kConfig = "/tmp/paneld-test/paneld.toml";

// A raw connection to the service's socket at @path, for a client that
// misbehaves; the test stops when it cannot connect.
int connect_to(const char *path);

// Unloads both modules if loaded; with @load, resets the pad stand-in and
// loads both again (side by side). Unloads them at the end of the test.
class Modules {
public:
    explicit Modules(bool load = true);
    ~Modules();
    Modules(const Modules &) = delete;
    Modules &operator=(const Modules &) = delete;

    bool loaded() const { return loaded_; }
    // Loads both (0) or returns the first -errno. The shift register's
    // load first, and the keypad's once it is done; or, with @side_by_side
    // (where nothing waits for the nodes meanwhile), the keypad's on a
    // thread of its own while the shift register's blinks, which is mostly
    // sleep.
    int load(bool side_by_side = false);
    // Unloads both, side by side; 0 or the first -errno.
    int unload();

private:
    bool loaded_ = false;
};

// Writes kConfig: @top TOML lines (top-level settings), the test socket,
// and @extra TOML lines after it (in its table, or tables of their own).
void write_config(const std::string &extra = "", const std::string &top = "");

// Top-level settings for a test that reads no key: the keypad poll, a
// wake-up every 5 ms by default, costs about a third of a board CPU on the
// board's debug kernels; such a test has it once a second.
inline constexpr const char *kNoKeyPolling = "poll_interval_ms = 1000\n";

// Who a program runs as: its user, group and supplementary groups.
struct Credentials {
    uid_t uid = 0;
    gid_t gid = 0;
    std::vector<gid_t> groups;
};

// paneld --foreground with @args, its stderr collected; as @as when given
// (which leaves it no capabilities). Killed at the end of the test if still
// running.
class Paneld {
public:
    explicit Paneld(const std::vector<std::string> &args = {"--config", kConfig},
                    const std::optional<Credentials> &as = std::nullopt);
    ~Paneld();
    Paneld(const Paneld &) = delete;
    Paneld &operator=(const Paneld &) = delete;

    // Waits until its log holds @text; false after @timeout or its exit.
    bool wait_for_log(std::string_view text,
                      std::chrono::milliseconds timeout = std::chrono::seconds(20));
    // Waits for its "ready" line; on a timeout or an exit, prints its log.
    bool ready();
    // Sends @signal and waits for the exit; its exit status, or -1.
    int stop(int signal);
    // Waits for it to end by itself; its exit status, or -1 after @timeout.
    int wait_exit(std::chrono::milliseconds timeout = std::chrono::seconds(20));
    const std::string &log() const { return log_; }
    pid_t pid() const { return pid_; }

private:
    bool read_some(int timeout_ms);

    pid_t pid_ = -1;
    int err_fd_ = -1;
    int status_ = -1;
    std::string log_;
};

// An evdev event as read back.
struct Event {
    unsigned type = 0;
    unsigned code = 0;
    int value = 0;
    // NOLINTNEXTLINE(modernize-use-nullptr): clang-tidy 14 misreads a defaulted <=>
    auto operator<=>(const Event &) const = default;
};
// "EV_KEY KEY_PROG1 1", as evtest names them.
std::ostream &operator<<(std::ostream &os, const Event &event);

// The input device read back through libevdev.
class InputReader {
public:
    explicit InputReader(const std::string &devnode);
    ~InputReader();
    InputReader(const InputReader &) = delete;
    InputReader &operator=(const InputReader &) = delete;

    std::string name() const;
    // Every (type, code) the device has, for EV_KEY and EV_REL.
    std::set<std::pair<unsigned, unsigned>> codes() const;
    // The next @count events (SYN included), waiting for each at most @timeout.
    std::vector<Event> next(std::size_t count,
                            std::chrono::milliseconds timeout = std::chrono::seconds(5));

private:
    int fd_ = -1;
    ::libevdev *dev_ = nullptr;
};

} // namespace panel::vmtest::service
