// The chain's start-up on the link's pads and its idle thread, through the
// probe (what start-up leaves in the frames and the chip count is proven by
// the KUnit suite keypad_key_led); and the keypad module itself, whose load,
// node and unload never touch the chain.
#include <fcntl.h>
#include <unistd.h>

#include <chrono>
#include <thread>
#include <vector>

#include "key_led_probe.hpp"
#include "kmodule.hpp"
#include "kmsg.hpp"
#include "mbi6023_frame.hpp"
#include "padsim.hpp"
#include "panel_test.hpp"
#include "sysinfo.hpp"

using namespace std::chrono_literals;
using namespace panel;
using namespace panel::vmtest;
using namespace panel::vmtest::key_led;

namespace {

constexpr const char *kIdleThread = "update_led_thread";
constexpr const char *kKeypadFile = "drv_ms_cus_tormel_keypad.ko";
constexpr const char *kKeypadName = "drv_ms_cus_tormel_keypad";

// Newer kernels show a kernel thread's whole name; older ones the 15
// characters a task's comm keeps (threads_by_comm takes either).
std::size_t idle_threads() { return threads_by_comm(kIdleThread).size(); }

// A stopped thread may linger in /proc for a moment before it is reaped.
bool idle_threads_drop_to(std::size_t count)
{
    for (int i = 0; i < 100; ++i) {
        if (idle_threads() == count)
            return true;
        std::this_thread::sleep_for(10ms);
    }
    return false;
}

int open_when_present(const char *path)
{
    for (int i = 0; i < 100; ++i) {
        int fd = open(path, O_RDWR | O_CLOEXEC);
        if (fd >= 0 || errno != ENOENT)
            return fd;
        std::this_thread::sleep_for(10ms);
    }
    return -1;
}

} // namespace

PANEL_TEST(key_led_lifecycle, init_readies_the_link_and_starts_an_idle_thread)
{
    const std::size_t before = idle_threads();
    KeyLedProbe probe;
    REQUIRE_EQ(probe.load_result(), 0);
    Kmsg log;
    padsim::clear_trace();
    REQUIRE_EQ(probe.command("init"), 0);

    auto line = log.wait_for("update_led_thread start", 2000ms);
    REQUIRE(line.has_value());
    CHECK_EQ(line->text, std::string("update_led_thread start!!!\r"));
    CHECK_EQ(idle_threads(), before + 1);

    // Two idle periods: the thread itself sends and reads nothing.
    std::this_thread::sleep_for(450ms);
    const std::vector<PadCall> link = mbi6023_link_calls(padsim::trace());
    REQUIRE_EQ(link.size(), 4u);
    const PadOp want_ops[] = {PadOp::oen, PadOp::oen, PadOp::low, PadOp::low};
    const int want_pads[] = {139, 140, 139, 140};
    for (std::size_t i = 0; i < link.size(); ++i) {
        CHECK_EQ(pad_op_name(link[i].op), pad_op_name(want_ops[i]));
        CHECK_EQ(link[i].pad, want_pads[i]);
    }
    CHECK(decode_mbi6023_frames(link).empty());

    REQUIRE_EQ(probe.unload(), 0);
    CHECK(idle_threads_drop_to(before));
    CHECK_EQ(idle_threads(), before);
}

PANEL_TEST(key_led_lifecycle, keypad_module_never_touches_the_link_pads)
{
    if (is_loaded(kKeypadName))
        REQUIRE_EQ(unload_module(kKeypadName), 0);
    padsim::clear_trace();
    REQUIRE_EQ(load_module(kKeypadFile), 0);

    int fd = open_when_present("/dev/tormel_keypad");
    CHECK_GE(fd, 0);
    if (fd >= 0) {
        unsigned char record[2];
        for (int i = 0; i < 4; ++i)
            CHECK_GE(read(fd, record, sizeof(record)), 0);
        const unsigned char colour[] = {0x00, 0x05, 0x0D};
        const unsigned char brightness[] = {0x01, 0x28};
        const unsigned char full[] = {0x01, 0x64};
        CHECK_EQ(write(fd, colour, sizeof(colour)), 3);
        CHECK_EQ(write(fd, brightness, sizeof(brightness)), 2);
        CHECK_EQ(write(fd, brightness, 0), 0);
        CHECK_EQ(write(fd, full, sizeof(full)), 2);
        close(fd);
    }
    CHECK_EQ(unload_module(kKeypadName), 0);

    const std::vector<PadCall> calls = padsim::trace();
    note(std::to_string(calls.size()) + " pad calls recorded over load, use and unload");
    // The record did capture the module: every read polls button K.
    CHECK_GE(calls_on_pad(calls, 147).size(), 4u);
    CHECK(calls_on_pad(calls, kMbi6023ClockPad).empty());
    CHECK(calls_on_pad(calls, kMbi6023DataPad).empty());
}
