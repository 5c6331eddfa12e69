// The stand-in pad driver on its own, driven through its debugfs files and
// a small test module (padsim_selftest.ko) that holds one pad's interrupt
// as the keypad holds its encoder lines: threaded, no primary handler,
// one-shot, falling edge first.
#include <dirent.h>
#include <fcntl.h>
#include <linux/gpio.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <chrono>
#include <cstring>
#include <ctime>
#include <fstream>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "kmemleak.hpp"
#include "kmodule.hpp"
#include "kmsg.hpp"
#include "padsim.hpp"
#include "panel_test.hpp"

using namespace std::chrono_literals;
using namespace panel::vmtest;

namespace {

constexpr const char *kModule = "padsim_selftest";
constexpr const char *kModuleFile = "padsim_selftest.ko";
constexpr int kPad = 100;
constexpr const char *kCtl = "/sys/kernel/debug/padsim_selftest/";

struct Runs {
    int count = -1;
    int level = -1;
};

Runs runs()
{
    Runs r;
    std::ifstream in(std::string(kCtl) + "runs");
    in >> r.count >> r.level;
    return r;
}

int write_ctl(const char *file, const std::string &text)
{
    int fd = open((std::string(kCtl) + file).c_str(), O_WRONLY);
    if (fd < 0)
        return -errno;
    ssize_t n = write(fd, text.data(), text.size());
    int rc = n < 0 ? -errno : 0;
    close(fd);
    return rc;
}

// The test module loaded on a freshly reset pad driver, unloaded at the end.
class Selftest {
public:
    explicit Selftest(const std::string &params = "")
    {
        if (is_loaded(kModule)) // left behind by a test that crashed
            unload_module(kModule);
        padsim::reset();
        result_ = load_module(kModuleFile, params);
    }
    ~Selftest()
    {
        if (is_loaded(kModule))
            unload_module(kModule);
        padsim::reset();
    }
    Selftest(const Selftest &) = delete;
    Selftest &operator=(const Selftest &) = delete;
    int result() const { return result_; }

private:
    int result_;
};

// errno of a client call that is expected to be refused, 0 if it was not.
template <typename F> int refused(F &&call)
{
    try {
        call();
    } catch (const padsim::PadsimError &e) {
        note(e.what());
        return e.error();
    }
    return 0;
}

// The GPIO character device of the stand-in's chip, found by its label;
// nullopt on a kernel without GPIO support or without the chip.
std::optional<std::string> padsim_gpiochip()
{
    DIR *dev = opendir("/dev");
    if (!dev)
        return std::nullopt;
    std::optional<std::string> found;
    while (dirent *entry = readdir(dev)) {
        if (std::strncmp(entry->d_name, "gpiochip", 8) != 0)
            continue;
        const std::string path = std::string("/dev/") + entry->d_name;
        int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
        gpiochip_info info{};
        if (fd >= 0 && ioctl(fd, GPIO_GET_CHIPINFO_IOCTL, &info) == 0 &&
            std::string(info.label) == "padsim")
            found = path;
        if (fd >= 0)
            close(fd);
    }
    closedir(dev);
    return found;
}

// One line of the chip requested through the character device, as any GPIO
// consumer would: input, with the edges in @flags.
class GpioLine {
public:
    GpioLine(const std::string &chip, unsigned offset, std::uint64_t flags)
    {
        int fd = open(chip.c_str(), O_RDONLY | O_CLOEXEC);
        if (fd < 0) {
            error_ = errno;
            return;
        }
        gpio_v2_line_request req{};
        req.offsets[0] = offset;
        req.num_lines = 1;
        req.config.flags = GPIO_V2_LINE_FLAG_INPUT | flags;
        std::strncpy(req.consumer, "padsim-selftest", sizeof(req.consumer) - 1);
        if (ioctl(fd, GPIO_V2_GET_LINE_IOCTL, &req) < 0)
            error_ = errno;
        else
            fd_ = req.fd;
        close(fd);
    }
    ~GpioLine()
    {
        if (fd_ >= 0)
            close(fd_);
    }
    GpioLine(const GpioLine &) = delete;
    GpioLine &operator=(const GpioLine &) = delete;

    int error() const { return error_; }
    int value() const
    {
        gpio_v2_line_values values{};
        values.mask = 1;
        if (ioctl(fd_, GPIO_V2_LINE_GET_VALUES_IOCTL, &values) < 0)
            return -errno;
        return static_cast<int>(values.bits & 1);
    }
    // The edge events queued now, without waiting for more.
    std::vector<gpio_v2_line_event> events() const
    {
        std::vector<gpio_v2_line_event> out;
        pollfd p{fd_, POLLIN, 0};
        while (poll(&p, 1, 0) == 1) {
            gpio_v2_line_event ev{};
            if (read(fd_, &ev, sizeof(ev)) != static_cast<ssize_t>(sizeof(ev)))
                break;
            out.push_back(ev);
        }
        return out;
    }

private:
    int fd_ = -1;
    int error_ = 0;
};

std::uint64_t monotonic_ns()
{
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<std::uint64_t>(ts.tv_sec) * 1000000000ULL +
           static_cast<std::uint64_t>(ts.tv_nsec);
}

} // namespace

PANEL_TEST(padsim, gpio_chip_lines_read_the_pad_levels)
{
    const auto chip = padsim_gpiochip();
    if (!chip)
        SKIP("no GPIO chip \"padsim\": the kernel has no GPIO support (GPIOLIB)");
    int fd = open(chip->c_str(), O_RDONLY | O_CLOEXEC);
    REQUIRE_GE(fd, 0);
    gpiochip_info info{};
    REQUIRE_EQ(ioctl(fd, GPIO_GET_CHIPINFO_IOCTL, &info), 0);
    close(fd);
    CHECK_EQ(info.lines, 256u);

    padsim::reset();
    GpioLine line(*chip, kPad, 0);
    REQUIRE_EQ(line.error(), 0);
    CHECK_EQ(line.value(), 1); // a pad reads high after load
    for (int level : {0, 1, 0, 7}) {
        note("pad level " + std::to_string(level));
        padsim::set_level(kPad, level);
        CHECK_EQ(line.value(), level != 0 ? 1 : 0);
    }
    padsim::set_level(kPad, 1);
    // Reading through the chip is not a call of the board's pad operations.
    padsim::clear_trace();
    CHECK_EQ(line.value(), 1);
    CHECK(padsim::trace().empty());
}

PANEL_TEST(padsim, gpio_chip_edges_reach_the_consumer_with_their_time)
{
    const auto chip = padsim_gpiochip();
    if (!chip)
        SKIP("no GPIO chip \"padsim\": the kernel has no GPIO support (GPIOLIB)");
    padsim::reset();
    {
        GpioLine line(*chip, kPad, GPIO_V2_LINE_FLAG_EDGE_RISING | GPIO_V2_LINE_FLAG_EDGE_FALLING);
        REQUIRE_EQ(line.error(), 0);
        // The consumer holds the pad's own interrupt line, both edges.
        auto irq = padsim::irq_line(kPad);
        REQUIRE(irq.has_value());
        CHECK(irq->requested);
        CHECK_EQ(irq->trigger, 3);

        struct Edge {
            int level;
            std::uint32_t id;
        };
        for (const Edge e :
             {Edge{0, GPIO_V2_LINE_EVENT_FALLING_EDGE}, Edge{1, GPIO_V2_LINE_EVENT_RISING_EDGE},
              Edge{0, GPIO_V2_LINE_EVENT_FALLING_EDGE}}) {
            note("to level " + std::to_string(e.level));
            const std::uint64_t before = monotonic_ns();
            padsim::set_level(kPad, e.level); // returns once the handler ran
            const std::uint64_t after = monotonic_ns();
            auto events = line.events();
            REQUIRE_EQ(events.size(), 1u);
            CHECK_EQ(events[0].id, e.id);
            CHECK_GE(events[0].timestamp_ns, before);
            CHECK_LE(events[0].timestamp_ns, after);
        }
        padsim::set_level(kPad, 0); // no edge, no event
        CHECK(line.events().empty());

        // A second consumer of a held line is refused, by the chip's own
        // bookkeeping, before the interrupt is asked for.
        GpioLine second(*chip, kPad, GPIO_V2_LINE_FLAG_EDGE_FALLING);
        CHECK_EQ(second.error(), EBUSY);
        // The stand-in's reset leaves a line that someone holds alone.
        CHECK_EQ(refused([] { padsim::reset(); }), EBUSY);
    }
    auto irq = padsim::irq_line(kPad);
    REQUIRE(irq.has_value());
    CHECK(!irq->requested); // the consumer let it go
    padsim::reset();
}

PANEL_TEST(padsim, records_every_call_with_its_context)
{
    Selftest st;
    REQUIRE_EQ(st.result(), 0);
    padsim::clear_trace();
    REQUIRE_EQ(write_ctl("calls", "1"), 0);

    auto calls = padsim::trace();
    using panel::PadOp;
    struct Want {
        PadOp op;
        int pad;
        bool irqs_off;
        int value;
    };
    const std::vector<Want> want = {
        {PadOp::init, 0, false, 0},        {PadOp::set, kPad + 1, false, 0},
        {PadOp::odn, kPad + 1, false, 0},  {PadOp::oen, kPad + 1, false, 0},
        {PadOp::high, kPad + 1, true, 0},  {PadOp::low, kPad + 1, true, 0},
        {PadOp::read, kPad + 1, false, 0},
    };
    REQUIRE_EQ(calls.size(), want.size());
    for (std::size_t i = 0; i < want.size(); ++i) {
        CHECK_EQ(calls[i].op, want[i].op);
        CHECK_EQ(calls[i].pad, want[i].pad);
        CHECK_EQ(calls[i].irqs_off, want[i].irqs_off);
        CHECK_EQ(calls[i].value, want[i].value);
        if (i > 0) {
            CHECK_EQ(calls[i].seq, calls[i - 1].seq + 1);
            CHECK_GE(calls[i].t_ns, calls[i - 1].t_ns);
        }
    }
    CHECK_EQ(padsim::trace_stats().entries, want.size());
    CHECK_GE(padsim::trace_stats().capacity, 262144u);

    // The driven output keeps its level, direction and function.
    bool seen = false;
    for (const auto &s : padsim::pad_states())
        if (s.pad == kPad + 1) {
            seen = true;
            CHECK_EQ(s.level, 0);
            CHECK(s.dir == padsim::Direction::out);
            CHECK(s.gpio);
        }
    CHECK(seen);

    padsim::clear_trace();
    CHECK(padsim::trace().empty());
}

PANEL_TEST(padsim, load_maps_the_line_and_records_to_irq)
{
    padsim::reset();
    padsim::clear_trace();
    Selftest st;
    REQUIRE_EQ(st.result(), 0);
    auto line = padsim::irq_line(kPad);
    REQUIRE(line.has_value());
    CHECK_EQ(line->trigger, 2);
    CHECK(!line->masked);
    CHECK(line->requested);
    bool seen = false;
    for (const auto &c : padsim::trace())
        if (c.op == panel::PadOp::to_irq && c.pad == kPad) {
            seen = true;
            CHECK_EQ(c.value, line->virq);
        }
    CHECK(seen);
}

PANEL_TEST(padsim, matching_edge_runs_the_handler_once_before_level_returns)
{
    Selftest st;
    REQUIRE_EQ(st.result(), 0);
    CHECK_EQ(runs().count, 0);

    padsim::set_level(kPad, 0); // falling: fires
    Runs r = runs();
    CHECK_EQ(r.count, 1);
    CHECK_EQ(r.level, 0);
    padsim::set_level(kPad, 0); // no edge
    padsim::set_level(kPad, 1); // rising: not selected
    CHECK_EQ(runs().count, 1);
    padsim::set_level(kPad, 2); // high to high: no edge
    padsim::set_level(kPad, 0);
    CHECK_EQ(runs().count, 2);
}

PANEL_TEST(padsim, set_type_selects_the_edges_that_fire)
{
    Selftest st;
    REQUIRE_EQ(st.result(), 0);
    struct Case {
        int type;
        int falls_fire;
        int rises_fire;
    };
    for (const Case c : {Case{1, 0, 1}, Case{2, 1, 0}, Case{3, 1, 1}}) {
        note("trigger type " + std::to_string(c.type));
        REQUIRE_EQ(write_ctl("type", std::to_string(c.type)), 0);
        CHECK_EQ(padsim::irq_line(kPad)->trigger, c.type);
        int before = runs().count;
        padsim::set_level(kPad, 0);
        CHECK_EQ(runs().count, before + c.falls_fire);
        padsim::set_level(kPad, 1);
        CHECK_EQ(runs().count, before + c.falls_fire + c.rises_fire);
    }
    // Level triggers are refused and leave the edge in place.
    CHECK_EQ(write_ctl("type", "4"), -EINVAL);
    CHECK_EQ(padsim::irq_line(kPad)->trigger, 3);
}

PANEL_TEST(padsim, glitch_inside_the_settle_is_read_back_restored)
{
    Selftest st;
    REQUIRE_EQ(st.result(), 0);
    padsim::glitch(kPad, 0, 50);
    Runs r = runs();
    CHECK_EQ(r.count, 1);
    CHECK_EQ(r.level, 1);
    CHECK(padsim::pad_states().empty()); // level back to 1
    // Both edges selected: still one interrupt, delivered after the return.
    REQUIRE_EQ(write_ctl("type", "3"), 0);
    padsim::glitch(kPad, 0, 50);
    r = runs();
    CHECK_EQ(r.count, 2);
    CHECK_EQ(r.level, 1);
}

PANEL_TEST(padsim, fire_runs_the_handler_whatever_the_level)
{
    Selftest st;
    REQUIRE_EQ(st.result(), 0);
    padsim::fire(kPad);
    padsim::fire(kPad);
    CHECK_EQ(runs().count, 2);
    CHECK_EQ(runs().level, 1);
    CHECK_EQ(refused([] { padsim::fire(kPad + 2); }), ENXIO); // never mapped
    CHECK_EQ(unload_module(kModule), 0);
    CHECK_EQ(refused([] { padsim::fire(kPad); }), ENOTCONN); // mapped, not held
}

PANEL_TEST(padsim, edge_while_masked_fires_on_unmask)
{
    // Each run sleeps half a second with its line still masked: the two
    // runs the second edge waits for stay within the 2 s a write waits.
    Selftest st("hold_ms=500");
    REQUIRE_EQ(st.result(), 0);
    int first_error = -1;
    std::jthread first(
        [&first_error] { first_error = refused([] { padsim::set_level(kPad, 0); }); });
    // The count is read before the line: a run that had not ended when the
    // line was seen masked. Read after it, a host that stalls the board
    // between the two reads for the rest of the run would see it ended.
    bool masked = false;
    int runs_before = -1;
    for (int i = 0; i < 1000 && !masked; ++i) {
        std::this_thread::sleep_for(10ms);
        runs_before = runs().count;
        auto line = padsim::irq_line(kPad);
        masked = line && line->masked;
    }
    REQUIRE(masked);
    CHECK_EQ(runs_before, 0);
    // Up and down again while masked: latched, delivered after the first
    // run, and this call returns once that second run is over.
    padsim::set_level(kPad, 1);
    padsim::set_level(kPad, 0);
    CHECK_EQ(runs().count, 2);
    first.join();
    CHECK_EQ(first_error, 0);
    CHECK_EQ(runs().count, 2);
    CHECK(!padsim::irq_line(kPad)->masked);
}

PANEL_TEST(padsim, to_irq_fault_fails_the_load)
{
    padsim::reset();
    padsim::fail_to_irq(kPad, -22);
    padsim::clear_trace();
    CHECK_EQ(load_module(kModuleFile), -EINVAL);
    auto calls = padsim::trace();
    REQUIRE_EQ(calls.size(), 1u);
    CHECK_EQ(calls[0].op, panel::PadOp::to_irq);
    CHECK_EQ(calls[0].value, -22);
    CHECK(!padsim::irq_line(kPad).has_value());
    CHECK_EQ(refused([] { padsim::fail_to_irq(kPad, 5); }), EINVAL);

    padsim::clear_faults();
    Selftest st;
    CHECK_EQ(st.result(), 0);
}

PANEL_TEST(padsim, claimed_line_fails_the_request)
{
    padsim::reset();
    padsim::claim(kPad);
    CHECK_EQ(padsim::claimed(), std::vector<int>{kPad});
    CHECK(padsim::irq_line(kPad)->requested);
    CHECK_EQ(refused([] { padsim::claim(kPad); }), EBUSY);
    CHECK_EQ(load_module(kModuleFile), -EBUSY);
    padsim::release(kPad);
    CHECK_EQ(refused([] { padsim::release(kPad); }), ENOENT);
    CHECK(!padsim::irq_line(kPad)->requested);

    Selftest st; // resets first
    REQUIRE_EQ(st.result(), 0);
    // Someone else holds a line now: reset refuses.
    CHECK_EQ(refused([] { padsim::reset(); }), EBUSY);
    CHECK_EQ(unload_module(kModule), 0);
    CHECK_EQ(refused([] { padsim::reset(); }), 0);
}

PANEL_TEST(padsim, fail_nth_fails_each_allocation_of_the_init_in_turn)
{
    padsim::reset();
    Kmsg log;
    std::vector<int> failed_buffer; // per n: buffer whose allocation failed, 0 none
    bool done = false;
    for (unsigned n = 1; n <= 30 && !done; ++n) {
        log.clear();
        padsim::arm_fail_nth(kModule, n);
        int rc = load_module(kModuleFile);
        auto state = padsim::fail_nth_state();
        CHECK(!state.armed_module.has_value()); // one-shot
        REQUIRE(state.last.has_value());
        CHECK_EQ(state.last->module, std::string(kModule));
        CHECK_EQ(state.last->n, n);
        int buffer = 0;
        for (const auto &r : log.collect())
            for (int b = 1; b <= 3; ++b)
                if (r.text.find("buffer " + std::to_string(b) + " allocation failed") !=
                    std::string::npos)
                    buffer = b;
        failed_buffer.push_back(buffer);
        note("n=" + std::to_string(n) + " load " + std::to_string(rc) + " left " +
             std::to_string(state.last->left) + " buffer " + std::to_string(buffer));
        if (rc == 0) {
            CHECK_EQ(unload_module(kModule), 0);
        } else {
            CHECK_EQ(state.last->left, 0u);
        }
        done = state.last->left > 0;
        if (done)
            CHECK_EQ(rc, 0);
    }
    CHECK(done);
    // Buffers 1, 2 and 3 fail at three consecutive counts.
    std::size_t first = 0;
    while (first < failed_buffer.size() && failed_buffer[first] != 1)
        ++first;
    REQUIRE_LT(first + 2, failed_buffer.size());
    CHECK_EQ(failed_buffer[first + 1], 2);
    CHECK_EQ(failed_buffer[first + 2], 3);

    // The counter (on 4.9 the task's make-it-fail flag) does not outlive the
    // init, and a load without arming fails nothing.
    std::ifstream counter(::access("/proc/thread-self/fail-nth", F_OK) == 0
                              ? "/proc/thread-self/fail-nth"
                              : "/proc/thread-self/make-it-fail");
    unsigned left = 99;
    counter >> left;
    CHECK_EQ(left, 0u);
    Selftest st;
    CHECK_EQ(st.result(), 0);
}

PANEL_TEST(padsim, reset_restores_the_state_after_load)
{
    padsim::reset();
    padsim::set_level(54, 0);
    padsim::set_level(70, 7);
    padsim::claim(kPad);
    padsim::fail_to_irq(60, -5);
    padsim::arm_fail_nth("nothing_loads_this", 3);
    CHECK_EQ(padsim::pad_states().size(), 2u);
    CHECK_EQ(padsim::read_file("to_irq_fail"), std::string("60 -5\n"));

    padsim::reset();
    CHECK(padsim::pad_states().empty());
    CHECK(padsim::irq_lines().empty());
    CHECK(padsim::claimed().empty());
    CHECK_EQ(padsim::read_file("to_irq_fail"), std::string(""));
    CHECK_EQ(padsim::read_file("fail_nth"), std::string("disarmed\n"));
    CHECK_EQ(padsim::trace_stats().entries, 0u);
}

PANEL_TEST(padsim, malformed_commands_are_refused)
{
    padsim::reset();
    struct Case {
        const char *file;
        const char *text;
        int err;
    };
    for (const Case c : {
             Case{"level", "54", EINVAL},
             Case{"level", "256 0", EINVAL},
             Case{"level", "54 256", EINVAL},
             Case{"level", "54 0 1", EINVAL},
             Case{"glitch", "54 0 10001", EINVAL},
             Case{"fire", "x", EINVAL},
             Case{"to_irq_fail", "54 0", EINVAL},
             Case{"claim", "release", EINVAL},
             Case{"fail_nth", "mod 0", EINVAL},
         }) {
        note(std::string(c.file) + " \"" + c.text + "\"");
        CHECK_EQ(padsim::write_command(c.file, c.text), -c.err);
    }
    CHECK(padsim::pad_states().empty());
}

// The pad driver reloaded with other parameters, and back to its defaults
// at the end of the test.
class ReloadedPadsim {
public:
    explicit ReloadedPadsim(const std::string &params)
    {
        padsim::reset();
        padsim::close_command_files();
        result_ = unload_module("padsim");
        if (result_ == 0)
            result_ = load_module("padsim.ko", params);
    }
    ~ReloadedPadsim()
    {
        if (is_loaded(kModule))
            unload_module(kModule);
        padsim::close_command_files();
        unload_module("padsim");
        load_module("padsim.ko");
    }
    ReloadedPadsim(const ReloadedPadsim &) = delete;
    ReloadedPadsim &operator=(const ReloadedPadsim &) = delete;
    int result() const { return result_; }

private:
    int result_;
};

PANEL_TEST(padsim, full_record_drops_the_oldest_calls)
{
    ReloadedPadsim small("trace_entries=4000"); // rounded up to 4096
    REQUIRE_EQ(small.result(), 0);
    REQUIRE_EQ(load_module(kModuleFile), 0);
    padsim::clear_trace();
    const auto capacity = padsim::trace_stats().capacity;
    REQUIRE_EQ(capacity, 4096u);
    const unsigned rounds = 1000; // 7000 calls
    REQUIRE_EQ(write_ctl("calls", std::to_string(rounds)), 0);

    const unsigned long long made = 7ull * rounds;
    auto stats = padsim::trace_stats();
    CHECK_EQ(stats.entries, capacity);
    CHECK_EQ(stats.overruns, made - capacity);
    auto calls = padsim::trace();
    REQUIRE_EQ(calls.size(), capacity);
    CHECK_EQ(calls.back().seq + 1, stats.next_seq);
    bool contiguous = true;
    for (std::size_t i = 1; i < calls.size(); ++i)
        contiguous = contiguous && calls[i].seq == calls[i - 1].seq + 1;
    CHECK(contiguous);
    CHECK_EQ(calls.back().op, panel::PadOp::read);
    // A figure, not a check: time between consecutive calls of one round
    // (call and recording included), median and mean.
    std::vector<std::uint64_t> gaps;
    for (std::size_t i = 1; i < calls.size(); ++i)
        if (calls[i].op != panel::PadOp::init)
            gaps.push_back(calls[i].t_ns - calls[i - 1].t_ns);
    std::sort(gaps.begin(), gaps.end());
    double mean = double(calls.back().t_ns - calls.front().t_ns) / double(calls.size() - 1);
    note("pad call with recording: median " + std::to_string(gaps[gaps.size() / 2]) + " ns, mean " +
         std::to_string(static_cast<long long>(mean)) + " ns");
}

PANEL_TEST(padsim, unloads_cleanly_and_loads_again)
{
    if (!kmemleak::available())
        SKIP("kmemleak not available");
    {
        Selftest st("pad=110");
        REQUIRE_EQ(st.result(), 0);
        padsim::set_level(110, 0);
        CHECK_EQ(runs().count, 1);
        REQUIRE_EQ(unload_module(kModule), 0);
    }
    // Leave a mapping, a claim, faults and a full-ish record behind.
    Selftest mapped;
    REQUIRE_EQ(mapped.result(), 0);
    REQUIRE_EQ(write_ctl("calls", "1000"), 0);
    REQUIRE_EQ(unload_module(kModule), 0);
    padsim::claim(120);
    padsim::set_level(3, 0);
    padsim::fail_to_irq(4, -5);
    padsim::arm_fail_nth("nothing_loads_this", 2);
    kmemleak::clear();

    padsim::close_command_files();
    REQUIRE_EQ(unload_module("padsim"), 0);
    struct stat sb;
    CHECK_NE(stat(padsim::kDir, &sb), 0);
    REQUIRE_EQ(load_module("padsim.ko"), 0);
    CHECK(padsim::irq_lines().empty());
    CHECK(padsim::pad_states().empty());

    // kmemleak reports objects unreferenced for a while: wait, scan twice.
    std::this_thread::sleep_for(6s);
    kmemleak::scan();
    auto leaks = kmemleak::scan();
    CHECK_EQ(leaks.size(), 0u);
    for (const auto &leak : leaks)
        note(leak);
}
