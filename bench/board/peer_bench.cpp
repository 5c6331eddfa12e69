// The panel's encoder path beside the kernel's own rotary-encoder driver,
// on the same pads (encoder 0: pads 54 and 55, through the stand-in's GPIO
// chip) and the same steps: one encoder, its two edges spaced as a knob
// turned at a steady speed makes them (phase B, then phase A half a step
// later). The keypad's interrupts hold the encoder pads, so the two take
// turns: the keypad module first (reloaded, its node read by a reader
// polling without pause), then the peer (the keypad module unloaded, the
// peer's input device read by an evdev reader blocked in read()).
//
// For each: edge to the record or event in the reader's hands (steps far
// apart), the highest step rate without loss (a sweep), and the processor
// time of the handler threads per step (their se.sum_exec_runtime over the
// latency run). The panel's figures are divided by the peer's of the run.
//
// Button A (pad 70) the same way: presses and releases far apart, each
// edge to the keypad's record in a polling reader's hands, and to the event
// of the kernel's polled GPIO keys driver (polling every 5 ms, as the panel
// service polls the node) in an evdev reader's.
#include <dirent.h>
#include <fcntl.h>
#include <linux/input.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <ctime>
#include <functional>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>
#include <system_error>
#include <thread>
#include <utility>
#include <vector>

#include "bench.hpp"
#include "rate_search.hpp"
#include "bench_kmod.hpp"
#include "board_io.hpp"
#include "key_reader.hpp"
#include "kmodule.hpp"
#include "padsim.hpp"
#include "panel/nodes/keypad_node.hpp"
#include "stats.hpp"

namespace panel::bench {
namespace {

namespace padsim = panel::vmtest::padsim;

constexpr const char *kKeypadModule = "drv_ms_cus_tormel_keypad";
constexpr const char *kEncoderPeer = "rotary_encoder";
constexpr const char *kPeerDevice = "rotary-encoder"; // its input device's name
constexpr int kPadA = kFirstAPad, kPadB = kFirstAPad + 1;
// 20 ms apart: one step in flight, and an arrival belongs to the latest
// step before it even when the emulator stalls for a few milliseconds.
constexpr double kLatencyRate = 50;
constexpr double kQuietS = 0.2;
// The generator's steps (phase B leads) turn the peer's relative axis down.
constexpr int kPeerStepValue = -1;
constexpr const char *kButtonsPeer = "gpio_keys_polled";
constexpr const char *kButtonsDevice = "gpio-keys-polled";
constexpr int kButtonPad = 70;       // button A, record code 'A', the peer's KEY_A
constexpr double kPressGapS = 0.023; // no multiple of a 5 ms poll

// What a reader of either path has seen: one arrival time per correct
// record or event, and how many others came.
struct Arrivals {
    std::vector<std::uint64_t> t_ns;
    unsigned misread = 0;
    std::string first_misread; // what the first of them was
};

// The two paths behind one face, so one latency run and one sweep serve both.
struct Path {
    std::function<std::size_t()> mark;
    std::function<Arrivals(std::size_t)> since;
    std::function<void()> wait_quiet;
    std::function<void()> prepare; // before each run: pads where the decoder expects them
    std::vector<int> handler_pads; // whose interrupt threads do the work
};

// An evdev reader blocked in read(), stamping each event as read() returns.
class EvdevReader {
public:
    explicit EvdevReader(const std::string &devnode)
    {
        fd_ = ::open(devnode.c_str(), O_RDONLY | O_CLOEXEC);
        if (fd_ < 0)
            throw std::system_error(errno, std::generic_category(), "open " + devnode);
        int clock = CLOCK_MONOTONIC;
        if (ioctl(fd_, EVIOCSCLOCKID, &clock) < 0 || pipe2(wake_, O_CLOEXEC) < 0) {
            const int err = errno;
            ::close(fd_);
            throw std::system_error(err, std::generic_category(), "set up " + devnode);
        }
        thread_ = std::thread([this] { run(); });
    }
    ~EvdevReader()
    {
        stop_ = true;
        ::close(wake_[1]);
        thread_.join();
        ::close(wake_[0]);
        ::close(fd_);
    }
    EvdevReader(const EvdevReader &) = delete;
    EvdevReader &operator=(const EvdevReader &) = delete;

    struct Event {
        std::uint64_t read_ns;  // read() returned it
        std::uint64_t stamp_ns; // the input core's stamp
        unsigned type;
        unsigned code;
        int value;
    };
    std::size_t mark() const
    {
        std::lock_guard lock(mutex_);
        return events_.size();
    }
    std::vector<Event> since(std::size_t mark) const
    {
        std::lock_guard lock(mutex_);
        if (mark >= events_.size())
            return {};
        return {events_.begin() + static_cast<std::ptrdiff_t>(mark), events_.end()};
    }
    void wait_quiet(double quiet_s, double limit_s) const
    {
        const std::uint64_t start = now_ns();
        const auto quiet = static_cast<std::uint64_t>(quiet_s * 1e9);
        const std::uint64_t limit = start + static_cast<std::uint64_t>(limit_s * 1e9);
        for (std::uint64_t now = start; now < limit; now = now_ns()) {
            if (now > std::max(last_ns_.load(), start) + quiet)
                return;
            sleep_seconds(quiet_s / 4);
        }
    }

private:
    void run()
    {
        std::array<pollfd, 2> p{{{fd_, POLLIN, 0}, {wake_[0], POLLIN, 0}}};
        std::array<input_event, 64> buf{};
        while (!stop_) {
            if (poll(p.data(), p.size(), -1) < 0) {
                if (errno == EINTR)
                    continue; // revents are not set: a read could block
                return;
            }
            if (stop_ || (p[0].revents & POLLIN) == 0)
                continue;
            const ssize_t n = ::read(fd_, buf.data(), sizeof(buf));
            const std::uint64_t now = now_ns();
            if (n <= 0)
                return;
            std::lock_guard lock(mutex_);
            for (std::size_t i = 0; i < static_cast<std::size_t>(n) / sizeof(input_event); ++i) {
                const input_event &ev = buf[i];
                if (ev.type == EV_SYN)
                    continue;
                const std::uint64_t stamp =
                    static_cast<std::uint64_t>(ev.input_event_sec) * 1000000000ULL +
                    static_cast<std::uint64_t>(ev.input_event_usec) * 1000ULL;
                events_.push_back({now, stamp, ev.type, ev.code, ev.value});
            }
            last_ns_ = now;
        }
    }

    int fd_ = -1;
    int wake_[2] = {-1, -1};
    std::atomic<bool> stop_ = false;
    std::atomic<std::uint64_t> last_ns_ = 0;
    mutable std::mutex mutex_;
    std::vector<Event> events_;
    std::thread thread_;
};

// /dev/input/eventN of the input device named @name; empty when none is.
std::string event_node(const std::string &name)
{
    std::string found;
    DIR *dir = opendir("/sys/class/input");
    if (!dir)
        return found;
    while (dirent *entry = readdir(dir)) {
        const std::string e = entry->d_name;
        if (e.rfind("event", 0) != 0)
            continue;
        std::string text;
        try {
            text = read_text("/sys/class/input/" + e + "/device/name");
        } catch (const std::exception &) {
            continue;
        }
        while (!text.empty() && text.back() == '\n')
            text.pop_back();
        if (text == name)
            found = "/dev/input/" + e;
    }
    closedir(dir);
    return found;
}

// The kernel threads of the interrupts of @pads ("irq/VIRQ-name").
std::vector<int> handler_threads(const std::vector<int> &pads)
{
    std::vector<std::string> prefixes;
    for (int pad : pads)
        if (auto line = padsim::irq_line(pad); line && line->requested)
            prefixes.push_back("irq/" + std::to_string(line->virq) + "-");
    std::vector<int> tids;
    DIR *dir = opendir("/proc");
    if (!dir)
        return tids;
    while (dirent *entry = readdir(dir)) {
        const char *name = entry->d_name;
        if (name[0] < '0' || name[0] > '9')
            continue;
        std::string comm;
        try {
            comm = read_text(std::string("/proc/") + name + "/comm");
        } catch (const std::exception &) {
            continue;
        }
        for (const std::string &p : prefixes)
            if (comm.rfind(p, 0) == 0)
                tids.push_back(std::stoi(name));
    }
    closedir(dir);
    return tids;
}

double threads_runtime_ms(const std::vector<int> &tids)
{
    double sum = 0;
    for (int tid : tids)
        sum += runtime_ms(tid);
    return sum;
}

// Phase B brought level with phase A, so the first step is a whole one.
void level_encoder_pads()
{
    int a = 1;
    for (const auto &s : padsim::pad_states())
        if (s.pad == kPadA)
            a = s.level != 0;
    padsim::set_level(kPadB, a);
}

struct Figures {
    std::vector<double> latency_us;
    unsigned latency_steps = 0;
    std::string latency_misread; // "; N misread (the first: ...)" or empty
    std::optional<double> sustained_per_s;
    std::string sweep_note;
    std::optional<double> cpu_us_per_step;
    std::string cpu_note;
    std::vector<double> button_latency_us; // each press and release
    unsigned button_edges = 0;
};

// Steps far apart; each arrival belongs to the latest step made before it.
void latency_run(const Options &options, const Path &path, Figures &out)
{
    out.latency_steps =
        options.quick ? 40 : static_cast<unsigned>(std::max(200.0, options.seconds * 5));
    const auto tids = handler_threads(path.handler_pads);
    path.prepare();
    const std::size_t mark = path.mark();
    const double cpu0 = threads_runtime_ms(tids);
    const StepRun run = run_steps(static_cast<unsigned>(kLatencyRate), out.latency_steps, 1, true);
    path.wait_quiet();
    const double cpu1 = threads_runtime_ms(tids);
    const auto steps = step_log();
    const Arrivals seen = path.since(mark);
    if (seen.misread)
        out.latency_misread = "; " + std::to_string(seen.misread) +
                              " misread (the first: " + seen.first_misread + ")";
    std::size_t i = 0;
    std::optional<std::size_t> last_matched;
    for (std::uint64_t t : seen.t_ns) {
        while (i < steps.size() && steps[i].t_ns <= t)
            ++i;
        if (i == 0 || last_matched == i - 1)
            continue; // before the first step, or a second arrival of one
        last_matched = i - 1;
        out.latency_us.push_back(static_cast<double>(t - steps[i - 1].t_ns) / 1e3);
    }
    if (!tids.empty() && run.offered) {
        out.cpu_us_per_step = (cpu1 - cpu0) * 1e3 / run.offered;
        out.cpu_note = std::to_string(tids.size()) + " interrupt thread(s), " +
                       std::to_string(run.offered) + " steps at " + format_number(kLatencyRate) +
                       " a second";
    } else {
        out.cpu_note = "no interrupt thread of the encoder's pads found";
    }
}

// Rising rates; the highest without loss below the first with loss.
void sweep(const Options &options, const Path &path, Figures &out)
{
    const std::vector<double> fractions =
        options.quick ? std::vector<double>{0.025, 0.1, 0.5}
                      : std::vector<double>{0.025, 0.05, 0.1, 0.15, 0.2, 0.3, 0.4, 0.5,
                                            0.6,   0.8,  1,   1.5,  2,   3,   5,   8};
    const double run_s = options.quick ? 0.25 : std::max(0.5, options.seconds / 60);
    struct Point {
        unsigned rate;
        double offered_per_s;
        bool lossless;
        unsigned offered, correct, misread;
        std::string first_misread;
    };
    std::vector<Point> points;
    auto run_at = [&](unsigned rate) {
        path.prepare();
        const std::size_t mark = path.mark();
        const auto count = static_cast<unsigned>(std::max(16.0, std::round(rate * run_s)));
        const StepRun run = run_steps(rate, count, 1, true);
        path.wait_quiet();
        const Arrivals seen = path.since(mark);
        const auto correct = static_cast<unsigned>(seen.t_ns.size());
        Point p{rate,
                run.seconds() > 0 ? run.offered / run.seconds() : 0,
                correct == run.offered && seen.misread == 0,
                run.offered,
                correct,
                seen.misread,
                seen.first_misread};
        points.push_back(p);
        return p.lossless;
    };
    const auto [lo, hi] = search_lossless_rate(fractions, !options.quick, run_at);
    for (const Point &p : points)
        if (lo && p.rate == *lo)
            out.sustained_per_s = p.offered_per_s;
    out.sweep_note = std::to_string(points.size()) + " runs of " + format_number(run_s) + " s";
    if (hi)
        for (const Point &p : points)
            if (p.rate == *hi)
                out.sweep_note += "; first loss at " + format_number(p.offered_per_s) +
                                  " steps/s: " + std::to_string(p.correct) + " of " +
                                  std::to_string(p.offered) + " right, " +
                                  std::to_string(p.misread) + " misread" +
                                  (p.misread ? " (the first: " + p.first_misread + ")" : "");
    if (!lo)
        out.sweep_note += "; steps were lost even at the lowest rate tried";
    if (!hi)
        out.sweep_note += "; no loss up to the highest rate tried";
}

// One edge of button A: when it was made, and the level it went to.
struct ButtonEdge {
    std::uint64_t t_ns;
    int level;
};

std::vector<ButtonEdge> press_button(unsigned presses)
{
    std::vector<ButtonEdge> edges;
    for (unsigned i = 0; i < presses; ++i)
        for (int level : {0, 1}) {
            edges.push_back({now_ns(), level});
            padsim::set_level(kButtonPad, level);
            sleep_seconds(kPressGapS);
        }
    return edges;
}

// Each edge's latency: the first arrival of its state (pressed: 1) after it.
std::vector<double> button_latency(const std::vector<ButtonEdge> &edges,
                                   const std::vector<std::pair<std::uint64_t, int>> &arrivals)
{
    std::vector<double> out;
    std::size_t k = 0;
    for (const ButtonEdge &e : edges) {
        const int pressed = e.level == 0 ? 1 : 0;
        while (k < arrivals.size() && (arrivals[k].first < e.t_ns || arrivals[k].second != pressed))
            ++k;
        if (k == arrivals.size())
            break;
        out.push_back(static_cast<double>(arrivals[k].first - e.t_ns) / 1e3);
        ++k;
    }
    return out;
}

unsigned presses(const Options &options)
{
    return options.quick ? 10 : static_cast<unsigned>(std::max(50.0, options.seconds));
}

Figures measure(const Options &options, const Path &path)
{
    Figures f;
    latency_run(options, path, f);
    sweep(options, path, f);
    return f;
}

// The keypad module on encoder 0 alone, read by a reader polling the node.
Figures measure_ours(const Options &options)
{
    if (vmtest::is_loaded(kKeypadModule))
        if (int rc = vmtest::unload_module(kKeypadModule); rc != 0)
            throw std::system_error(-rc, std::generic_category(), "unloading the keypad module");
    // Both phases at rest (high), as the keypad expects them at load.
    padsim::set_level(kPadA, 1);
    padsim::set_level(kPadB, 1);
    if (int rc = vmtest::load_module(std::string(kKeypadModule) + ".ko"); rc != 0)
        throw std::system_error(-rc, std::generic_category(), "loading the keypad module");
    Figures f;
    {
        panel::nodes::KeypadNode keypad;
        KeyReader reader(keypad);
        reader.start();
        Path path{[&] { return reader.mark(); },
                  [&](std::size_t mark) {
                      Arrivals a;
                      for (const KeyRecord &r : reader.since(mark)) {
                          if (r.code == kFirstCode && r.value == kStepValue) {
                              a.t_ns.push_back(r.t_ns);
                          } else if (a.misread++ == 0) {
                              a.first_misread = std::string("record ") + static_cast<char>(r.code) +
                                                " " + std::to_string(r.value);
                          }
                      }
                      return a;
                  },
                  [&] { reader.wait_quiet(kQuietS, 10); },
                  [] { resync_encoders(); },
                  {kPadA}};
        f = measure(options, path);

        const std::size_t mark = reader.mark();
        const auto edges = press_button(presses(options));
        reader.wait_quiet(kQuietS, 10);
        std::vector<std::pair<std::uint64_t, int>> arrivals;
        for (const KeyRecord &r : reader.since(mark))
            if (r.code == 'A')
                arrivals.emplace_back(r.t_ns, r.value);
        f.button_latency_us = button_latency(edges, arrivals);
        f.button_edges = static_cast<unsigned>(edges.size());
        reader.stop();
    }
    if (int rc = vmtest::unload_module(kKeypadModule); rc != 0)
        throw std::system_error(-rc, std::generic_category(), "unloading the keypad module");
    return f;
}

// The kernel's rotary-encoder driver on the same pads; why not, when it
// cannot be set up.
std::optional<Figures> measure_peer(const Options &options, std::string &why_not)
{
    if (vmtest::is_loaded(kKeypadModule))
        if (int rc = vmtest::unload_module(kKeypadModule); rc != 0)
            throw std::system_error(-rc, std::generic_category(), "unloading the keypad module");
    if (int rc = vmtest::load_module(std::string(kEncoderPeer) + ".ko"); rc != 0) {
        why_not = std::string(kEncoderPeer) + ".ko did not load (errno " + std::to_string(-rc) +
                  "): the kernel lacks CONFIG_INPUT_GPIO_ROTARY_ENCODER as a module";
        return std::nullopt;
    }
    std::optional<Figures> f;
    try {
        peers("add encoder");
    } catch (const std::system_error &e) {
        why_not = e.code().value() == EOPNOTSUPP
                      ? "the kernel has no GPIO support (CONFIG_GPIOLIB) for the stand-in's chip"
                      : std::string("the rotary-encoder device was not taken: ") + e.what();
        vmtest::unload_module(kEncoderPeer);
        return std::nullopt;
    }
    try {
        const std::string node = event_node(kPeerDevice);
        if (node.empty())
            throw std::runtime_error("the rotary-encoder driver made no input device");
        EvdevReader reader(node);
        Path path{[&] { return reader.mark(); },
                  [&](std::size_t mark) {
                      Arrivals a;
                      for (const auto &ev : reader.since(mark)) {
                          if (ev.type == EV_REL && ev.code == REL_X && ev.value == kPeerStepValue) {
                              a.t_ns.push_back(ev.read_ns);
                          } else if (a.misread++ == 0) {
                              a.first_misread = "event " + std::to_string(ev.type) + " " +
                                                std::to_string(ev.code) + " " +
                                                std::to_string(ev.value);
                          }
                      }
                      return a;
                  },
                  [&] { reader.wait_quiet(kQuietS, 10); },
                  level_encoder_pads,
                  {kPadA, kPadB}};
        f = measure(options, path);
    } catch (...) {
        peers("remove encoder");
        vmtest::unload_module(kEncoderPeer);
        throw;
    }
    peers("remove encoder");
    vmtest::unload_module(kEncoderPeer);
    return f;
}

// The kernel's polled GPIO keys driver on the three buttons: each edge of
// button A to its event in the reader's hands (and to the input core's
// stamp on it, in @stamped); nullopt (and why) when it cannot be set up.
std::optional<std::vector<double>>
measure_peer_buttons(const Options &options, std::string &why_not, std::vector<double> &stamped)
{
    if (int rc = vmtest::load_module(std::string(kButtonsPeer) + ".ko"); rc != 0) {
        why_not = std::string(kButtonsPeer) + ".ko did not load (errno " + std::to_string(-rc) +
                  "): the kernel lacks CONFIG_KEYBOARD_GPIO_POLLED as a module";
        return std::nullopt;
    }
    try {
        peers("add buttons");
    } catch (const std::system_error &e) {
        why_not = e.code().value() == EOPNOTSUPP
                      ? "the kernel has no GPIO support (CONFIG_GPIOLIB) for the stand-in's chip"
                      : std::string("the polled keys device was not taken: ") + e.what();
        vmtest::unload_module(kButtonsPeer);
        return std::nullopt;
    }
    std::optional<std::vector<double>> latency;
    try {
        const std::string node = event_node(kButtonsDevice);
        if (node.empty())
            throw std::runtime_error("the polled keys driver made no input device");
        EvdevReader reader(node); // an open device is polled
        sleep_seconds(kQuietS);
        const std::size_t mark = reader.mark();
        const auto edges = press_button(presses(options));
        reader.wait_quiet(kQuietS, 10);
        std::vector<std::pair<std::uint64_t, int>> arrivals, stamps;
        for (const auto &ev : reader.since(mark))
            if (ev.type == EV_KEY && ev.code == KEY_A) {
                arrivals.emplace_back(ev.read_ns, ev.value);
                stamps.emplace_back(ev.stamp_ns, ev.value);
            }
        latency = button_latency(edges, arrivals);
        stamped = button_latency(edges, stamps);
    } catch (...) {
        peers("remove buttons");
        vmtest::unload_module(kButtonsPeer);
        throw;
    }
    peers("remove buttons");
    vmtest::unload_module(kButtonsPeer);
    return latency;
}

} // namespace

void bench_peers(const Options &options, Report &report)
{
    const Figures ours = measure_ours(options);
    std::string why_not;
    const std::optional<Figures> peer = measure_peer(options, why_not);
    std::string buttons_why_not;
    std::vector<double> peer_buttons_stamped;
    const auto peer_buttons = measure_peer_buttons(options, buttons_why_not, peer_buttons_stamped);
    report.ours1_latency_us = ours.latency_us;
    if (peer)
        report.peer_latency_us = peer->latency_us;

    const std::string peer_what = "(kernel rotary_encoder, this run)";
    auto with_peer = [&](Row row, std::optional<double> peer_value) {
        if (peer_value)
            row.reference = peer_value;
        else if (peer)
            row.reference_what = "(the peer gave no figure, see its row)";
        else
            row.reference_what = "(peer not measured, see its row)";
        report.add(row);
    };
    auto optional_median = [](const std::vector<double> &v) {
        return v.empty() ? std::nullopt : std::optional<double>(median(v));
    };
    auto optional_p99 = [](const std::vector<double> &v) {
        return v.empty() ? std::nullopt : std::optional<double>(quantile(v, 0.99));
    };

    if (peer) {
        report.add(
            {"peer_encoder_edge_to_event_median_us",
             "peer: encoder edge to evdev event read, median",
             optional_median(peer->latency_us),
             "µs",
             {},
             "(the peer's own figure)",
             std::to_string(peer->latency_us.size()) + " of " +
                 std::to_string(peer->latency_steps) + " steps, one encoder, edges spaced; p99 " +
                 format_number(quantile(peer->latency_us, 0.99)) + " µs" + peer->latency_misread});
        report.add({"peer_encoder_sustained_steps_per_s", "peer: steps/s sustained, zero loss",
                    peer->sustained_per_s, "steps/s", kRunsPerSecond, "(one run per 260 µs settle)",
                    peer->sweep_note});
        report.add({"peer_encoder_cpu_us_per_step",
                    "peer: interrupt threads' CPU per step",
                    peer->cpu_us_per_step,
                    "µs",
                    {},
                    "(the peer's own figure)",
                    peer->cpu_note});
    } else {
        report.add({"peer_encoder_edge_to_event_median_us",
                    "peer: encoder edge to evdev event read, median",
                    {},
                    "µs",
                    {},
                    "",
                    "not measured: " + why_not});
    }

    with_peer({"ours1_edge_to_record_median_us",
               "one encoder: edge to record read, median",
               optional_median(ours.latency_us),
               "µs",
               {},
               peer_what,
               std::to_string(ours.latency_us.size()) + " of " +
                   std::to_string(ours.latency_steps) +
                   " steps, edges spaced, a reader polling the node" + ours.latency_misread},
              peer ? optional_median(peer->latency_us) : std::nullopt);
    with_peer({"ours1_edge_to_record_p99_us",
               "one encoder: edge to record read, p99",
               optional_p99(ours.latency_us),
               "µs",
               {},
               peer_what,
               "longest " + format_number(maximum(ours.latency_us)) + " µs"},
              peer ? optional_p99(peer->latency_us) : std::nullopt);
    with_peer({"ours1_sustained_steps_per_s",
               "one encoder: steps/s sustained, zero loss",
               ours.sustained_per_s,
               "steps/s",
               {},
               peer_what,
               ours.sweep_note},
              peer ? peer->sustained_per_s : std::nullopt);
    with_peer({"ours1_cpu_us_per_step",
               "one encoder: interrupt thread's CPU per step",
               ours.cpu_us_per_step,
               "µs",
               {},
               peer_what,
               ours.cpu_note},
              peer ? peer->cpu_us_per_step : std::nullopt);

    if (peer_buttons)
        report.add({"peer_button_edge_to_event_median_us",
                    "peer: button edge to evdev event read, median",
                    optional_median(*peer_buttons),
                    "µs",
                    {},
                    "(the peer's own figure)",
                    std::to_string(peer_buttons->size()) +
                        " presses and releases of button A, "
                        "polled every 5 ms; p99 " +
                        format_number(quantile(*peer_buttons, 0.99)) +
                        " µs; to the input core's stamp on the event: median " +
                        format_number(median(peer_buttons_stamped)) + " µs"});
    else
        report.add({"peer_button_edge_to_event_median_us",
                    "peer: button edge to evdev event read, median",
                    {},
                    "µs",
                    {},
                    "",
                    "not measured: " + buttons_why_not});
    Row button{"button_edge_to_record_median_us",
               "button edge to record read, median",
               optional_median(ours.button_latency_us),
               "µs",
               {},
               "(kernel gpio_keys_polled, this run)",
               std::to_string(ours.button_latency_us.size()) + " of " +
                   std::to_string(ours.button_edges) +
                   " presses and releases of button A, a reader polling the node; p99 " +
                   format_number(quantile(ours.button_latency_us, 0.99)) + " µs"};
    if (peer_buttons && !peer_buttons->empty())
        button.reference = median(*peer_buttons);
    else
        button.reference_what = "(peer not measured, see its row)";
    report.add(button);
}

} // namespace panel::bench
