// The panel service (paneld) on the board, at its default poll interval and
// at the shortest one its configuration takes. For each, both modules are
// reloaded, since each node opens once per load, and paneld started on them
// with a configuration of the benchmark's. Then:
//
// - Latency: steps far apart, as for the direct reader, but at a rate that
//   is no multiple of the poll rate, so the steps fall at every point of a
//   poll period. A record enters the keypad queue right after its handler's
//   read of phase B, the handler's last pad call (the stand-in's record);
//   it reaches the input device when the input core stamps its first event
//   (an evdev reader asks for the monotonic clock, the stand-in's), and a
//   socket client when read() hands it the event line.
// - Idle: the service's processor time (every thread's
//   se.sum_exec_runtime) over a window with nothing to read, with a
//   subscriber and an evdev reader attached, against the window's length:
//   one board CPU's time, against a bare thread that wakes as often.
//
// The keypad node never waits and offers no readiness notification, so the
// service polls it; the two intervals show what the poll costs in latency
// and in processor time.
#include <dirent.h>
#include <fcntl.h>
#include <linux/input.h>
#include <poll.h>
#include <sys/epoll.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/timerfd.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <asio.hpp>
#include <nlohmann/json.hpp>

#include <array>
#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <functional>
#include <ctime>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>
#include <system_error>
#include <thread>
#include <utility>
#include <vector>

#include "bench.hpp"
#include "bench_kmod.hpp"
#include "board_io.hpp"
#include "kmodule.hpp"
#include "padsim.hpp"
#include "stats.hpp"

namespace panel::bench {
namespace {

namespace padsim = panel::vmtest::padsim;

constexpr const char *kPaneld = "/bin/paneld";
constexpr const char *kDir = "/tmp/paneld-bench";
constexpr const char *kSocket = "/tmp/paneld-bench/panel.sock";
constexpr const char *kConfig = "/tmp/paneld-bench/paneld.toml";
constexpr const char *kKeypadModule = "drv_ms_cus_tormel_keypad";
constexpr const char *kShiftModule = "drv_ms_cus_tch74hc595";
constexpr int kDefaultPollMs = 5;  // the service's default
constexpr int kShortestPollMs = 1; // the shortest its configuration takes
constexpr unsigned kStepRate = 65; // 15.4 ms apart: one in flight, no multiple of the poll
constexpr double kQuietS = 0.2;    // no event for this long: everything has come out

// The key map the service is given, written out (the defaults) so that the
// events can be told apart by encoder whatever the defaults become. A step
// here is value 4, so an axis moves by -1 and a key pair presses "down".
struct EncoderEvent {
    const char *setting;
    unsigned type;
    unsigned code;
};
constexpr std::array<EncoderEvent, kEncoders> kEncoderEvents{{
    {R"(axis = "REL_DIAL")", EV_REL, REL_DIAL},
    {R"(axis = "REL_WHEEL")", EV_REL, REL_WHEEL},
    {R"(axis = "REL_HWHEEL")", EV_REL, REL_HWHEEL},
    {R"(axis = "REL_MISC")", EV_REL, REL_MISC},
    {R"(keys = ["KEY_VOLUMEUP", "KEY_VOLUMEDOWN"])", EV_KEY, KEY_VOLUMEDOWN},
    {R"(keys = ["KEY_BRIGHTNESSUP", "KEY_BRIGHTNESSDOWN"])", EV_KEY, KEY_BRIGHTNESSDOWN},
    {R"(keys = ["KEY_CHANNELUP", "KEY_CHANNELDOWN"])", EV_KEY, KEY_CHANNELDOWN},
    {R"(keys = ["KEY_NEXTSONG", "KEY_PREVIOUSSONG"])", EV_KEY, KEY_PREVIOUSSONG},
}};

void write_config(int poll_ms)
{
    ::mkdir(kDir, 0755);
    std::string text = "poll_interval_ms = " + std::to_string(poll_ms) + "\n[socket]\npath = \"" +
                       kSocket + "\"\n";
    for (int e = 0; e < kEncoders; ++e)
        text += "[encoders." + std::to_string(e) + "]\n" + kEncoderEvents.at(e).setting + "\n";
    int fd = ::open(kConfig, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0 || ::write(fd, text.data(), text.size()) != static_cast<ssize_t>(text.size()))
        throw std::system_error(errno, std::generic_category(), std::string("write ") + kConfig);
    ::close(fd);
}

void reload_modules()
{
    for (const char *module : {kKeypadModule, kShiftModule})
        if (vmtest::is_loaded(module))
            if (int rc = vmtest::unload_module(module); rc != 0)
                throw std::system_error(-rc, std::generic_category(),
                                        std::string("unloading ") + module);
    // The shift-register module first: its load blinks for about 2 s.
    for (const char *module : {kShiftModule, kKeypadModule})
        if (int rc = vmtest::load_module(std::string(module) + ".ko"); rc != 0)
            throw std::system_error(-rc, std::generic_category(), std::string("loading ") + module);
}

// paneld --foreground, its stderr collected until it is ready.
class Paneld {
public:
    Paneld()
    {
        int fds[2];
        if (pipe2(fds, O_CLOEXEC) < 0)
            throw std::system_error(errno, std::generic_category(), "pipe");
        pid_ = fork();
        if (pid_ == 0) {
            dup2(fds[1], STDERR_FILENO);
            const char *argv[] = {kPaneld, "--foreground", "--config", kConfig, nullptr};
            execv(kPaneld, const_cast<char **>(argv));
            _exit(127);
        }
        ::close(fds[1]);
        err_fd_ = fds[0];
        if (pid_ < 0)
            throw std::system_error(errno, std::generic_category(), "fork");
    }
    // Stops it as its users would (SIGTERM), and kills it if it has not
    // ended within 10 s.
    ~Paneld()
    {
        if (pid_ > 0) {
            kill(pid_, SIGTERM);
            const std::uint64_t limit = now_ns() + 10'000'000'000ULL;
            while (waitpid(pid_, nullptr, WNOHANG) == 0) {
                if (now_ns() > limit) {
                    kill(pid_, SIGKILL);
                    waitpid(pid_, nullptr, 0);
                    break;
                }
                sleep_seconds(0.005);
            }
        }
        ::close(err_fd_);
    }
    Paneld(const Paneld &) = delete;
    Paneld &operator=(const Paneld &) = delete;

    // Waits for its "ready" line; false when it ends or says nothing in time.
    bool ready(double limit_s)
    {
        const std::uint64_t limit = now_ns() + static_cast<std::uint64_t>(limit_s * 1e9);
        while (log_.find("paneld: ready") == std::string::npos) {
            const std::uint64_t now = now_ns();
            pollfd p{err_fd_, POLLIN, 0};
            if (now >= limit || poll(&p, 1, static_cast<int>((limit - now) / 1000000) + 1) <= 0)
                return false;
            char buf[1024];
            ssize_t n = ::read(err_fd_, buf, sizeof(buf));
            if (n <= 0)
                return false;
            log_.append(buf, static_cast<std::size_t>(n));
        }
        return true;
    }
    // @field of the scheduler's, summed over all its threads.
    double sched_sum(std::string_view field) const
    {
        const std::string tasks = "/proc/" + std::to_string(pid_) + "/task";
        DIR *dir = opendir(tasks.c_str());
        if (!dir)
            throw std::system_error(errno, std::generic_category(), "opendir " + tasks);
        double sum = 0;
        while (dirent *entry = readdir(dir))
            if (entry->d_name[0] != '.')
                sum += sched_value(std::stoi(entry->d_name), field);
        closedir(dir);
        return sum;
    }
    const std::string &log() const { return log_; }

private:
    pid_t pid_ = -1;
    int err_fd_ = -1;
    std::string log_;
};

int connect_socket()
{
    int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::strncpy(address.sun_path, kSocket, sizeof(address.sun_path) - 1);
    if (fd < 0 || connect(fd, reinterpret_cast<const sockaddr *>(&address), sizeof(address)) < 0) {
        const int err = errno;
        if (fd >= 0)
            ::close(fd);
        throw std::system_error(err, std::generic_category(), std::string("connect ") + kSocket);
    }
    return fd;
}

// One request, its reply; before any subscription, so no event comes between.
nlohmann::json request(int fd, const std::string &line)
{
    const std::string out = line + "\n";
    if (::write(fd, out.data(), out.size()) != static_cast<ssize_t>(out.size()))
        throw std::system_error(errno, std::generic_category(), "write to the service");
    std::string reply;
    char c = 0;
    while (reply.size() < 65536) {
        pollfd p{fd, POLLIN, 0};
        if (poll(&p, 1, 10000) <= 0 || ::read(fd, &c, 1) != 1)
            throw std::runtime_error("no reply from the service to " + line);
        if (c == '\n')
            break;
        reply += c;
    }
    auto json = nlohmann::json::parse(reply);
    if (!json.value("ok", false))
        throw std::runtime_error("the service refused " + line + ": " + reply);
    return json;
}

// A step's record as it came out of the service.
struct Arrival {
    std::uint64_t t_ns = 0;
    int encoder = 0;
};

// Reads the input device and a subscribed socket in one thread polling
// both, and stamps what comes: an input event with the input core's own
// stamp (and when read() returned it), an event line when read() returned
// it.
class Listener {
public:
    Listener(const std::string &devnode, int socket_fd) : socket_(socket_fd)
    {
        input_ = ::open(devnode.c_str(), O_RDONLY | O_CLOEXEC);
        if (input_ < 0)
            throw std::system_error(errno, std::generic_category(), "open " + devnode);
        int clock = CLOCK_MONOTONIC;
        if (ioctl(input_, EVIOCSCLOCKID, &clock) < 0)
            throw std::system_error(errno, std::generic_category(), "EVIOCSCLOCKID " + devnode);
        if (pipe2(wake_, O_CLOEXEC) < 0)
            throw std::system_error(errno, std::generic_category(), "pipe");
        thread_ = std::thread([this] { run(); });
    }
    ~Listener()
    {
        stop_ = true;
        // Closing the write end wakes the reader's poll for good.
        ::close(wake_[1]);
        thread_.join();
        ::close(input_);
        ::close(wake_[0]);
    }
    Listener(const Listener &) = delete;
    Listener &operator=(const Listener &) = delete;

    struct Seen {
        std::vector<Arrival> input;        // the input core's stamp
        std::vector<double> input_read_us; // from that stamp to read() returning it
        std::vector<Arrival> socket;
        unsigned other = 0; // anything else: a record not of a step
    };
    Seen take()
    {
        std::lock_guard lock(mutex_);
        return std::exchange(seen_, {});
    }
    // Waits until every step that reached the input device has reached the
    // socket too and nothing has come for @quiet_s, at most @limit_s.
    void wait_settled(double quiet_s, double limit_s) const
    {
        const std::uint64_t start = now_ns();
        const std::uint64_t limit = start + static_cast<std::uint64_t>(limit_s * 1e9);
        const auto quiet = static_cast<std::uint64_t>(quiet_s * 1e9);
        for (std::uint64_t now = start; now < limit; now = now_ns()) {
            bool caught_up = false;
            {
                std::lock_guard lock(mutex_);
                caught_up = seen_.socket.size() >= seen_.input.size();
            }
            if (caught_up && now > std::max(last_ns_.load(), start) + quiet)
                return;
            sleep_seconds(quiet_s / 4);
        }
    }
    // Why the reader stopped early; empty while it runs.
    std::string error() const
    {
        std::lock_guard lock(mutex_);
        return error_;
    }

private:
    void fail(const std::string &why)
    {
        std::lock_guard lock(mutex_);
        error_ = why;
    }
    // One thread reads both: each path's arrival waits for the same reader,
    // so neither figure carries a scheduling delay the other does not.
    void run()
    {
        std::string line;
        std::array<pollfd, 3> p{{{input_, POLLIN, 0}, {socket_, POLLIN, 0}, {wake_[0], POLLIN, 0}}};
        while (!stop_) {
            if (poll(p.data(), p.size(), -1) < 0) {
                if (errno == EINTR)
                    continue;
                fail(std::string("poll: ") + std::strerror(errno));
                return;
            }
            if (stop_)
                return;
            if ((p[0].revents & (POLLIN | POLLHUP | POLLERR)) != 0 && !read_input())
                return;
            if ((p[1].revents & (POLLIN | POLLHUP | POLLERR)) != 0 && !read_socket(line))
                return;
        }
    }
    bool read_input()
    {
        std::array<input_event, 64> events{};
        ssize_t n = ::read(input_, events.data(), sizeof(events));
        const std::uint64_t now = now_ns();
        if (n <= 0) {
            fail("read the input device: " + std::string(std::strerror(errno)));
            return false;
        }
        on_events(events.data(), static_cast<std::size_t>(n) / sizeof(input_event), now);
        return true;
    }
    bool read_socket(std::string &line)
    {
        char buf[4096];
        ssize_t n = ::read(socket_, buf, sizeof(buf));
        const std::uint64_t now = now_ns();
        if (n <= 0) {
            fail("the service closed the socket");
            return false;
        }
        for (ssize_t i = 0; i < n; ++i) {
            if (buf[i] != '\n') {
                line += buf[i];
                continue;
            }
            on_line(line, now);
            line.clear();
        }
        return true;
    }
    void on_events(const input_event *events, std::size_t count, std::uint64_t now)
    {
        std::lock_guard lock(mutex_);
        for (std::size_t i = 0; i < count; ++i) {
            const input_event &ev = events[i];
            if (ev.type == EV_SYN || (ev.type == EV_KEY && ev.value != 1))
                continue; // a report's end, a key pair's release
            const std::uint64_t t = static_cast<std::uint64_t>(ev.input_event_sec) * 1000000000ULL +
                                    static_cast<std::uint64_t>(ev.input_event_usec) * 1000ULL;
            int encoder = -1;
            for (int e = 0; e < kEncoders; ++e)
                if (kEncoderEvents.at(e).type == ev.type && kEncoderEvents.at(e).code == ev.code)
                    encoder = e;
            if (encoder < 0) {
                ++seen_.other;
                continue;
            }
            seen_.input.push_back({t, encoder});
            seen_.input_read_us.push_back(now > t ? static_cast<double>(now - t) / 1e3 : 0);
        }
        last_ns_ = now;
    }
    void on_line(const std::string &text, std::uint64_t now)
    {
        auto json = nlohmann::json::parse(text, nullptr, false);
        std::lock_guard lock(mutex_);
        last_ns_ = now;
        if (json.is_discarded() || json.value("event", "") != "key") {
            ++seen_.other;
            return;
        }
        const std::string code = json.value("code", "");
        const int encoder = code.size() == 1 ? code[0] - kFirstCode : -1;
        if (encoder < 0 || encoder >= kEncoders || json.value("value", -1) != kStepValue) {
            ++seen_.other;
            return;
        }
        seen_.socket.push_back({now, encoder});
    }

    int input_ = -1;
    int socket_;
    int wake_[2] = {-1, -1};
    std::atomic<bool> stop_ = false;
    std::atomic<std::uint64_t> last_ns_ = 0;
    mutable std::mutex mutex_;
    Seen seen_;
    std::string error_;
    std::thread thread_;
};

// When each step's record entered the queue: the handler's read of phase B
// after its read of phase A, the first call on phase A after the step's
// edge. nullopt when the record no longer holds it, or the edge merged with
// the next one.
std::vector<std::optional<std::uint64_t>> queued_at(const std::vector<Step> &steps,
                                                    const std::vector<PadCall> &calls)
{
    std::array<std::vector<const PadCall *>, kEncoders> a_calls, b_reads;
    for (const PadCall &c : calls) {
        const int e = (c.pad - kFirstAPad) / 2;
        if (c.pad < kFirstAPad || e >= kEncoders)
            continue;
        if ((c.pad - kFirstAPad) % 2 == 0 &&
            (c.op == PadOp::high || c.op == PadOp::low || c.op == PadOp::read))
            a_calls.at(e).push_back(&c);
        else if ((c.pad - kFirstAPad) % 2 == 1 && c.op == PadOp::read)
            b_reads.at(e).push_back(&c);
    }
    std::vector<std::optional<std::uint64_t>> queued(steps.size());
    std::array<std::size_t, kEncoders> a_next{}, b_next{};
    for (std::size_t i = 0; i < steps.size(); ++i) {
        const auto e = static_cast<std::size_t>(steps[i].encoder);
        const auto &as = a_calls.at(e);
        auto &k = a_next.at(e);
        while (k < as.size() && (as[k]->op == PadOp::read || as[k]->t_ns < steps[i].t_ns))
            ++k;
        if (k + 1 >= as.size() || as[k + 1]->op != PadOp::read)
            continue;
        const std::uint64_t a_read = as[k + 1]->t_ns;
        const auto &bs = b_reads.at(e);
        auto &j = b_next.at(e);
        while (j < bs.size() && bs[j]->t_ns < a_read)
            ++j;
        if (j < bs.size())
            queued[i] = bs[j]->t_ns;
    }
    return queued;
}

// The step each input event came from: the latest step of its encoder made
// before it (a record reaches the input device well within one round of
// the eight encoders). Later events of an already matched step: nullopt.
std::vector<std::optional<std::size_t>> match_input(const std::vector<Step> &steps,
                                                    const std::vector<Arrival> &arrivals)
{
    std::array<std::vector<std::size_t>, kEncoders> of;
    for (std::size_t i = 0; i < steps.size(); ++i)
        of.at(static_cast<std::size_t>(steps[i].encoder)).push_back(i);
    std::vector<bool> done(steps.size());
    std::array<std::size_t, kEncoders> next{};
    std::vector<std::optional<std::size_t>> step_of(arrivals.size());
    for (std::size_t k = 0; k < arrivals.size(); ++k) {
        const Arrival &a = arrivals[k];
        const auto &idx = of.at(static_cast<std::size_t>(a.encoder));
        auto &i = next.at(static_cast<std::size_t>(a.encoder));
        std::optional<std::size_t> match;
        while (i < idx.size() && steps[idx[i]].t_ns <= a.t_ns)
            match = idx[i++];
        if (match && !done[*match]) {
            done[*match] = true;
            step_of[k] = match;
        }
    }
    return step_of;
}

// The step each event line came from. The service hands every record to
// the input device and then to its subscribers, in the queue's order, so
// the n-th line of an encoder is the record of its n-th input event. (The
// lines may lag by more than a round of the encoders, so their times alone
// cannot tell.)
std::vector<std::optional<std::size_t>>
match_socket(const std::vector<Arrival> &input,
             const std::vector<std::optional<std::size_t>> &input_step,
             const std::vector<Arrival> &lines)
{
    std::array<std::vector<std::optional<std::size_t>>, kEncoders> of;
    for (std::size_t k = 0; k < input.size(); ++k)
        of.at(static_cast<std::size_t>(input[k].encoder)).push_back(input_step[k]);
    std::array<std::size_t, kEncoders> next{};
    std::vector<std::optional<std::size_t>> step_of(lines.size());
    for (std::size_t k = 0; k < lines.size(); ++k) {
        const auto e = static_cast<std::size_t>(lines[k].encoder);
        if (next.at(e) < of.at(e).size())
            step_of[k] = of.at(e)[next.at(e)++];
    }
    return step_of;
}

// For each event line, how long after the read of the same record's input
// event (the n-th line of an encoder against its n-th input event) the
// reader had it; negative when the line came first.
std::vector<double> line_after_event_us(const Listener::Seen &seen)
{
    std::array<std::vector<double>, kEncoders> read_at;
    for (std::size_t k = 0; k < seen.input.size(); ++k)
        read_at.at(static_cast<std::size_t>(seen.input[k].encoder))
            .push_back(static_cast<double>(seen.input[k].t_ns) / 1e3 + seen.input_read_us[k]);
    std::array<std::size_t, kEncoders> next{};
    std::vector<double> out;
    for (const Arrival &line : seen.socket) {
        const auto e = static_cast<std::size_t>(line.encoder);
        if (next.at(e) < read_at.at(e).size())
            out.push_back(static_cast<double>(line.t_ns) / 1e3 - read_at.at(e)[next.at(e)++]);
    }
    return out;
}

// From each matched arrival's step: to it from the queue (@queued, when the
// pad call record still holds it) and from the edge.
struct Latencies {
    std::vector<double> from_queue_us;
    std::vector<double> from_edge_us;
};
Latencies latencies(const std::vector<Step> &steps,
                    const std::vector<std::optional<std::uint64_t>> &queued,
                    const std::vector<Arrival> &arrivals,
                    const std::vector<std::optional<std::size_t>> &step_of)
{
    Latencies out;
    for (std::size_t k = 0; k < arrivals.size(); ++k) {
        if (!step_of[k])
            continue;
        const std::size_t i = *step_of[k];
        const std::uint64_t t = arrivals[k].t_ns;
        if (steps[i].t_ns <= t)
            out.from_edge_us.push_back(static_cast<double>(t - steps[i].t_ns) / 1e3);
        if (queued[i] && *queued[i] <= t)
            out.from_queue_us.push_back(static_cast<double>(t - *queued[i]) / 1e3);
    }
    return out;
}

std::optional<double> row_value(const Report &report, const std::string &key)
{
    for (const Row &row : report.rows)
        if (row.key == key)
            return row.value;
    return std::nullopt;
}

// The rows of one poll interval. The default interval's are the service's
// figures; at the shortest, the rows that show what the poll costs.
struct ServiceRows {
    explicit ServiceRows(int poll_ms) : poll_ms(poll_ms)
    {
        const bool default_poll = poll_ms == kDefaultPollMs;
        const std::string key =
            default_poll ? "service_" : "service_poll" + std::to_string(poll_ms) + "ms_";
        const std::string figure =
            default_poll ? "service: " : "service, " + std::to_string(poll_ms) + " ms poll: ";
        const double interval_us = poll_ms * 1000.0;
        const std::string interval_what = "(poll interval, documented bound)";
        auto row = [&](const char *name, const char *what, const char *unit,
                       std::optional<double> reference, std::string reference_what) {
            return Row{key + name, figure + what, {}, unit, reference, std::move(reference_what),
                       ""};
        };
        input_median = row("input_latency_median_us", "queue to input event, median", "µs",
                           interval_us, interval_what);
        input_p99 = row("input_latency_p99_us", "queue to input event, p99", "µs", interval_us,
                        interval_what);
        socket_median = row("socket_latency_median_us", "queue to socket client, median", "µs",
                            interval_us, interval_what);
        socket_p99 = row("socket_latency_p99_us", "queue to socket client, p99", "µs", interval_us,
                         interval_what);
        edge_to_event = row("edge_to_input_event_median_us", "encoder edge to input event, median",
                            "µs", {}, "(kernel rotary_encoder's edge to event, this run)");
        idle = row("idle_cpu_percent", "idle CPU", "%", {},
                   "(a bare thread waking as often, this run)");
    }

    int poll_ms;
    Row input_median, input_p99, socket_median, socket_p99, edge_to_event, idle;

    void not_measured(const std::string &why)
    {
        for (Row *row :
             {&input_median, &input_p99, &socket_median, &socket_p99, &edge_to_event, &idle})
            row->note = "not measured: " + why;
    }
    void add_to(Report &report) const
    {
        if (poll_ms != kDefaultPollMs) {
            for (const Row *row : {&input_median, &edge_to_event, &idle})
                report.add(*row);
            return;
        }
        for (const Row *row :
             {&input_median, &input_p99, &socket_median, &socket_p99, &edge_to_event, &idle})
            report.add(*row);
    }
};

void latency_rows(const Options &options, const Report &report, Listener &listener,
                  ServiceRows &rows)
{
    const auto count =
        static_cast<unsigned>(options.quick ? 40 : std::max(200.0, options.seconds * 5));
    resync_encoders();
    listener.take();
    padsim::clear_trace();
    run_steps(kStepRate, count);
    listener.wait_settled(kQuietS, 10);
    const auto seen = listener.take();
    const auto steps = step_log();
    const auto queued = queued_at(steps, padsim::trace());

    // Beside the direct reader's figure of the same run: from the edge.
    const std::optional<double> direct = row_value(report, "encoder_edge_to_record_median_us");
    auto fill = [&](Row &median_row, Row &p99_row, const Latencies &latency, std::size_t arrived,
                    const std::string &how) {
        median_row.note = std::to_string(latency.from_queue_us.size()) + " of " +
                          std::to_string(count) + " steps (" + std::to_string(kStepRate) +
                          " a second), " + how + "; from the encoder edge: median " +
                          format_number(median(latency.from_edge_us)) + " µs";
        if (direct)
            median_row.note +=
                " (a reader polling the node without pause: " + format_number(*direct) + " µs)";
        p99_row.note = std::to_string(arrived) + " records came out; longest " +
                       format_number(maximum(latency.from_queue_us)) + " µs";
        if (!latency.from_queue_us.empty()) {
            median_row.value = median(latency.from_queue_us);
            p99_row.value = quantile(latency.from_queue_us, 0.99);
        }
    };
    const auto input_step = match_input(steps, seen.input);
    const auto socket_step = match_socket(seen.input, input_step, seen.socket);
    const Latencies to_input = latencies(steps, queued, seen.input, input_step);
    // The same edge-to-event span the peer's evdev reader measures: from the
    // edge to read() handing over the event.
    std::vector<double> edge_to_read;
    for (std::size_t k = 0; k < seen.input.size(); ++k)
        if (input_step[k] && steps[*input_step[k]].t_ns <= seen.input[k].t_ns)
            edge_to_read.push_back(
                static_cast<double>(seen.input[k].t_ns - steps[*input_step[k]].t_ns) / 1e3 +
                seen.input_read_us[k]);
    rows.edge_to_event.reference = row_value(report, "peer_encoder_edge_to_event_median_us");
    if (!edge_to_read.empty())
        rows.edge_to_event.value = median(edge_to_read);
    rows.edge_to_event.note = std::to_string(edge_to_read.size()) +
                              " steps, to an evdev reader's read() returning the event; p99 " +
                              format_number(quantile(edge_to_read, 0.99)) + " µs";
    if (rows.edge_to_event.value && rows.edge_to_event.reference)
        rows.edge_to_event.note +=
            "; " + format_number(*rows.edge_to_event.value - *rows.edge_to_event.reference) +
            " µs above the peer's";
    else if (!rows.edge_to_event.reference)
        rows.edge_to_event.reference_what = "(peer not measured)";
    fill(rows.input_median, rows.input_p99, to_input, seen.input.size(),
         "to the input core's stamp on the event (an evdev reader had it a median " +
             format_number(median(seen.input_read_us)) + " µs later)");
    fill(rows.socket_median, rows.socket_p99, latencies(steps, queued, seen.socket, socket_step),
         seen.socket.size(), "to a subscriber's read() returning the event line");
    rows.socket_median.note += "; one reader polls both: a line came a median " +
                               format_number(median(line_after_event_us(seen))) +
                               " µs after the read of its input event";
    if (seen.other)
        rows.socket_p99.note += "; " + std::to_string(seen.other) + " events not of a step";
    if (rows.poll_ms != kDefaultPollMs && rows.input_p99.value)
        rows.input_median.note += "; p99 " + format_number(*rows.input_p99.value) + " µs";
}

// A thread that does what a poll with nothing to read costs at least: it
// wakes once a poll interval on the monotonic clock, as the service's
// periodic timer does, and makes one read of /dev/zero, until stopped. Its
// processor time over the same window is the floor of the service's.
// Sleeping, it waits in clock_nanosleep. As an event loop it waits in
// epoll_wait on a periodic timerfd and reads the timer, as the service's
// loop does underneath; as an asio loop it waits on the same timer through
// asio, as the service does. The three tell the kernel's wait, the event
// library and the service's own work apart.
class BareTimer {
public:
    enum class Wait { sleep, event_loop, asio_loop };

    BareTimer(int poll_ms, Wait wait)
    {
        thread_ = std::thread([this, poll_ms, wait] {
            tid_ = static_cast<int>(gettid());
            const int zero = ::open("/dev/zero", O_RDONLY | O_CLOEXEC);
            if (wait == Wait::sleep)
                sleep_loop(poll_ms, zero);
            else if (wait == Wait::event_loop)
                event_loop(poll_ms, zero);
            else
                asio_loop(poll_ms, zero);
            ::close(zero);
        });
        while (tid_ == 0)
            sleep_seconds(0.001);
    }
    ~BareTimer()
    {
        stop_ = true;
        io_.stop();
        thread_.join();
    }
    BareTimer(const BareTimer &) = delete;
    BareTimer &operator=(const BareTimer &) = delete;
    double runtime_ms() const { return bench::runtime_ms(tid_); }
    std::uint64_t wakeups() const { return wakeups_; }

private:
    void wake(int zero)
    {
        char buf[2];
        if (zero >= 0 && ::read(zero, buf, sizeof(buf)) == 2)
            ++wakeups_;
    }
    void sleep_loop(int poll_ms, int zero)
    {
        const std::uint64_t interval = static_cast<std::uint64_t>(poll_ms) * 1'000'000ULL;
        std::uint64_t next = now_ns();
        while (!stop_) {
            // Late by more than an interval: the missed wake-ups are gone, as
            // a periodic timer's are.
            next = std::max(next + interval, now_ns());
            const timespec at{static_cast<time_t>(next / 1'000'000'000ULL),
                              static_cast<long>(next % 1'000'000'000ULL)};
            while (clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &at, nullptr) == EINTR) {
            }
            wake(zero);
        }
    }
    // A timerfd that expires every @poll_ms, from @poll_ms on; -1 when the
    // kernel will not make one.
    static int periodic_timer(int poll_ms)
    {
        const int timer = timerfd_create(CLOCK_MONOTONIC, TFD_NONBLOCK | TFD_CLOEXEC);
        itimerspec spec{};
        spec.it_interval.tv_nsec = poll_ms * 1'000'000L;
        spec.it_value = spec.it_interval;
        if (timer >= 0 && timerfd_settime(timer, 0, &spec, nullptr) != 0) {
            ::close(timer);
            return -1;
        }
        return timer;
    }
    void event_loop(int poll_ms, int zero)
    {
        const int timer = periodic_timer(poll_ms);
        const int epoll = epoll_create1(EPOLL_CLOEXEC);
        epoll_event event{};
        event.events = EPOLLIN;
        if (timer >= 0 && epoll >= 0 && epoll_ctl(epoll, EPOLL_CTL_ADD, timer, &event) == 0) {
            std::uint64_t expirations = 0;
            while (!stop_) {
                if (epoll_wait(epoll, &event, 1, -1) == 1 &&
                    ::read(timer, &expirations, sizeof(expirations)) ==
                        static_cast<ssize_t>(sizeof(expirations)))
                    wake(zero);
            }
        }
        if (epoll >= 0)
            ::close(epoll);
        if (timer >= 0)
            ::close(timer);
    }
    void asio_loop(int poll_ms, int zero)
    {
        const int timer = periodic_timer(poll_ms);
        if (timer < 0)
            return;
        // The descriptor owns the timer from here on and closes it.
        asio::posix::stream_descriptor descriptor(io_, timer);
        std::function<void(std::error_code)> on_tick = [&](std::error_code error) {
            if (error || stop_)
                return;
            std::uint64_t expirations = 0;
            if (::read(timer, &expirations, sizeof(expirations)) ==
                static_cast<ssize_t>(sizeof(expirations)))
                wake(zero);
            descriptor.async_wait(asio::posix::stream_descriptor::wait_read, on_tick);
        };
        descriptor.async_wait(asio::posix::stream_descriptor::wait_read, on_tick);
        io_.run();
    }

    asio::io_context io_;
    std::atomic<bool> stop_ = false;
    std::atomic<int> tid_ = 0;
    std::atomic<std::uint64_t> wakeups_ = 0;
    std::thread thread_;
};

// Processor time and wake-ups of one thread or process over the window.
struct Usage {
    double cpu_ms = 0;
    double wakeups = 0;
    double percent(double wall_ms) const { return cpu_ms / wall_ms * 100; }
    double us_per_wakeup() const { return wakeups > 0 ? cpu_ms / wakeups * 1000 : 0; }
    double per_second(double wall_ms) const { return wakeups / wall_ms * 1000; }
};

void idle_row(const Options &options, const Report &report, const Paneld &paneld,
              Listener &listener, ServiceRows &rows)
{
    const double window_s = options.quick ? 1 : std::max(5.0, options.seconds / 6);
    listener.take();
    // Both bare threads run beside the service, over the same window.
    BareTimer sleeper(rows.poll_ms, BareTimer::Wait::sleep);
    BareTimer looper(rows.poll_ms, BareTimer::Wait::event_loop);
    BareTimer asio_looper(rows.poll_ms, BareTimer::Wait::asio_loop);
    auto sample = [&] {
        return std::array<Usage, 4>{
            Usage{paneld.sched_sum("se.sum_exec_runtime"),
                  paneld.sched_sum("nr_voluntary_switches")},
            Usage{sleeper.runtime_ms(), static_cast<double>(sleeper.wakeups())},
            Usage{looper.runtime_ms(), static_cast<double>(looper.wakeups())},
            Usage{asio_looper.runtime_ms(), static_cast<double>(asio_looper.wakeups())}};
    };
    const std::uint64_t t0 = now_ns();
    const auto before = sample();
    sleep_seconds(window_s);
    const auto after = sample();
    const std::uint64_t t1 = now_ns();
    const auto seen = listener.take();
    const double wall_ms = static_cast<double>(t1 - t0) / 1e6;
    std::array<Usage, 4> used;
    for (std::size_t i = 0; i < used.size(); ++i)
        used.at(i) = {after.at(i).cpu_ms - before.at(i).cpu_ms,
                      after.at(i).wakeups - before.at(i).wakeups};
    const auto &[service, sleeping, looping, asio_looping] = used;
    rows.idle.value = service.percent(wall_ms);
    rows.idle.reference = sleeping.percent(wall_ms);
    auto wakeups = [&](const Usage &u) {
        return format_number(u.per_second(wall_ms)) + " wake-ups a second, " +
               format_number(u.us_per_wakeup()) + " µs each";
    };
    rows.idle.note =
        "of one board CPU: " + format_number(service.cpu_ms) + " ms of processor time in " +
        format_number(wall_ms / 1000) +
        " s with nothing to read (one subscriber, one evdev reader), " + wakeups(service) +
        "; the bare thread (every " + std::to_string(rows.poll_ms) +
        " ms on the monotonic clock in clock_nanosleep, one /dev/zero read): " + wakeups(sleeping) +
        "; the same in epoll_wait on a periodic timerfd: " +
        format_number(looping.percent(wall_ms)) + " %, " + wakeups(looping) +
        "; on that timerfd through asio: " + format_number(asio_looping.percent(wall_ms)) + " %, " +
        wakeups(asio_looping);
    if (const auto read_us = row_value(report, "keypad_read_us"))
        rows.idle.note += "; one empty keypad read costs " + format_number(*read_us) + " µs";
    if (!seen.input.empty() || !seen.socket.empty() || seen.other)
        rows.idle.note += "; not quiet: events came in the window";
}

// paneld at @poll_ms on freshly loaded modules: the rows of that interval.
void measure_at(const Options &options, Report &report, ServiceRows &rows)
{
    reload_modules();
    write_config(rows.poll_ms);
    Paneld paneld;
    if (!paneld.ready(30)) {
        rows.not_measured("paneld did not start: " + paneld.log());
        return;
    }
    const int socket_fd = connect_socket();
    try {
        const auto status = request(socket_fd, R"({"request":"status"})");
        request(socket_fd, R"({"request":"subscribe"})");
        Listener listener(status.at("input_device").get<std::string>(), socket_fd);
        latency_rows(options, report, listener, rows);
        idle_row(options, report, paneld, listener, rows);
        if (!listener.error().empty())
            rows.socket_p99.note += "; " + listener.error();
    } catch (...) {
        ::close(socket_fd);
        throw;
    }
    ::close(socket_fd);
}

} // namespace

void bench_service(const Options &options, Report &report)
{
    for (int poll_ms : {kDefaultPollMs, kShortestPollMs}) {
        ServiceRows rows(poll_ms);
        if (::access(kPaneld, X_OK) != 0)
            rows.not_measured(std::string(kPaneld) + " is not on the board");
        else if (options.quick && poll_ms != kDefaultPollMs)
            // Another reload and start of the service: the short mode
            // proves the path at the default interval only.
            rows.not_measured("the short mode measures the default interval only");
        else
            measure_at(options, report, rows);
        rows.add_to(report);
    }
}

} // namespace panel::bench
