// Every allocation of the load fails in turn, counted from the module's
// init (the pad stand-in sets the loading task's fail-nth counter). Each
// attempt either loads, blinks and unloads, or fails with a negative error
// and leaves nothing registered. Past the registration nothing fails the
// load: a missing command buffer leaves writes without effect (each returns
// its count, logs nothing, and leaves the write path unlocked for the next),
// a missing refresh thread leaves the outputs as the blink left them.
#include <algorithm>
#include <cerrno>
#include <set>
#include <string>

#include "kmodule.hpp"
#include "kmsg.hpp"
#include "padsim.hpp"
#include "panel_test.hpp"
#include "shift595_board.hpp"
#include "sysinfo.hpp"

using namespace panel;
using namespace panel::vmtest;
using namespace panel::vmtest::shift595;

namespace {

// Far more than a load makes; the sweep ends when an attempt runs clean.
constexpr unsigned kMaxAttempts = 400;

bool nothing_registered()
{
    return !is_loaded(kModule) && !char_major(kNode) && !class_exists(kClass) && !stat_dev(kNode);
}

bool logged(const std::vector<KmsgRecord> &log, std::string_view prefix)
{
    for (const auto &r : log)
        if (r.text.rfind(prefix, 0) == 0)
            return true;
    return false;
}

struct Tally {
    unsigned failed_loads = 0;
    unsigned without_thread = 0;
    unsigned without_buffer = 0;
    std::set<std::string> failure_messages;
};

void check_failed_load(int result, const std::vector<KmsgRecord> &log, Tally &tally)
{
    tally.failed_loads++;
    CHECK_LT(result, 0);
    CHECK(nothing_registered());
    CHECK_EQ(pad_trace().size(), 0u);
    for (const char *message : {"Failed to register device, error code: ", "Failed to create class",
                                "Failed to create device"})
        if (logged(log, message))
            tally.failure_messages.insert(message);
}

void check_loaded(std::uint64_t loaded_ns, const std::vector<KmsgRecord> &log, Tally &tally)
{
    // The blink's six frames; the refresh thread may add one before load returns.
    const auto sent = frames(pad_trace());
    REQUIRE_GE(sent.size(), 6u);
    for (std::size_t i = 0; i < 6; ++i)
        CHECK_EQ(sent[i].value, i % 2 == 0 ? hc595_wire_mask : 0u);
    // A thread whose full name the kernel could not store goes by the
    // first 15 characters of it, which the lookup matches as well.
    const bool thread = !group_leaders_by_comm(kThread).empty();
    CHECK_EQ(logged(log, "update_led_thread start!!!"), thread);
    if (!thread) {
        tally.without_thread++;
        sleep_ms(500);
        auto calls = pad_trace();
        CHECK(calls.empty() || calls.back().t_ns < loaded_ns);
    }
    Node node;
    CHECK_EQ(node.open_error(), 0);
    Kmsg kmsg;
    CHECK_EQ(node.write(image_bytes(0x5a5a)), 8);
    auto image = node.image();
    if (image == std::optional<std::uint64_t>(0)) {
        tally.without_buffer++;
        // Every length returns its count and stores nothing; a write that
        // kept the lock would hang the next one.
        CHECK_EQ(node.write(std::vector<std::uint8_t>(100, 0x55)), 100);
        CHECK_EQ(node.write({}), 0);
        CHECK_EQ(node.image(), std::optional<std::uint64_t>(0));
        const auto records = kmsg.collect();
        CHECK(std::none_of(records.begin(), records.end(), [](const KmsgRecord &r) {
            return r.text.find("kenel write") != std::string::npos;
        }));
    } else {
        CHECK_EQ(image, std::optional<std::uint64_t>(0x5a5a));
    }
    node.close();
    CHECK_EQ(unload_module(kModule), 0);
    CHECK(nothing_registered());
}

// Loads with allocation n failed; returns whether the load made fewer than n
// allocations (nothing failed).
bool attempt(unsigned n, Tally &tally, unsigned &last_failed_load)
{
    padsim::reset();
    padsim::arm_fail_nth(kModule, n);
    Kmsg kmsg;
    const int result = load_module(kModuleFile);
    const std::uint64_t loaded_ns = now_ns();
    kmsg_mark("shift595 test: load returned");
    const auto log = kernel_records(kmsg.collect());
    const auto outcome = padsim::fail_nth_state().last;
    REQUIRE(outcome.has_value());
    REQUIRE_EQ(outcome->module, std::string(kModule));
    REQUIRE_EQ(outcome->n, n);
    const bool ran_clean = outcome->left > 0;
    note("allocation " + std::to_string(n) + (ran_clean ? " not reached" : " failed") + ": load " +
         std::to_string(result));
    if (result != 0) {
        REQUIRE(!ran_clean);
        last_failed_load = n;
        check_failed_load(result, log, tally);
    } else {
        check_loaded(loaded_ns, log, tally);
    }
    return ran_clean;
}

} // namespace

PANEL_TEST(shift595_alloc_fault, each_failed_allocation_of_the_load_is_survived)
{
    // What an attempt leaks, the run's leak check at the end reports.
    Tally tally;
    bool ran_clean = false;
    unsigned last_failed_load = 0;
    unsigned clean_n = 0;
    for (unsigned n = 1; n <= kMaxAttempts && !ran_clean; ++n) {
        ran_clean = attempt(n, tally, last_failed_load);
        clean_n = n;
    }
    REQUIRE(ran_clean);

    // How many allocations the kernel makes for the node varies by one or
    // two from load to load, so a sweep may step over the refresh thread's
    // creation or the command buffer's. The attempts past the registration
    // then run again, ten rounds at most, until one has run without the
    // thread and one without the buffer.
    const auto both_seen = [&] { return tally.without_thread > 0 && tally.without_buffer > 0; };
    for (unsigned round = 1; round <= 10 && !both_seen(); ++round) {
        note("no attempt ran without the refresh thread or without the command buffer; the "
             "loaded attempts again, round " +
             std::to_string(round));
        for (unsigned n = last_failed_load + 1; n < clean_n && !both_seen(); ++n)
            attempt(n, tally, last_failed_load);
    }
    padsim::clear_faults();

    // Each registration step and the thread's allocations were reached.
    CHECK_EQ(tally.failure_messages.size(), 3u);
    CHECK_GE(tally.without_thread, 1u);
    CHECK_GE(tally.without_buffer, 1u);
}
