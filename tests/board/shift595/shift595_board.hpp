// The shift-register module on the virtual board, as its tests drive it:
// the module loaded (and unloaded when the test ends) with the kernel log
// and the pad calls captured, its node opened as user space opens it, and
// the 74HC595 frames read back from the pad stand-in's call record.
//
// Times are CLOCK_MONOTONIC nanoseconds, the clock the pad stand-in stamps
// its calls with, so a test can place a call before or after a system call.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "hc595_frame.hpp"
#include "kmsg.hpp"
#include "pad_call.hpp"

namespace panel::vmtest::shift595 {

inline constexpr const char *kModule = "drv_ms_cus_tch74hc595";
inline constexpr const char *kModuleFile = "drv_ms_cus_tch74hc595.ko";
inline constexpr const char *kNode = "tch74hc595";
inline constexpr const char *kClass = "t74hc595_char_class";
inline constexpr const char *kThread = "update_led_thread";
inline constexpr std::uint64_t kMs = 1'000'000;
inline constexpr std::uint64_t kUs = 1'000;

// The least time msleep(ms) is sure to take by the clock. It sleeps whole
// ticks counted from the one in progress; up to 6.11 it adds one tick for
// that, from 6.12 on it does not, so there a sleep can end up to a tick
// early. The board's kernels tick at 100 Hz or faster.
inline constexpr std::uint64_t kTickNs = 10 * kMs;
inline constexpr std::uint64_t msleep_floor_ns(std::uint64_t ms) { return ms * kMs - kTickNs; }
// One sleep, timed by the clock, can still look a few ticks short on a busy
// host: when the host stalls the virtual CPU that keeps the tick count, the
// count lags the clock and a sleep started meanwhile ends that much early.
// So repeated sleeps are judged on their median, which a stall of a few of
// them cannot move.
std::uint64_t median(std::vector<std::uint64_t> values);

std::uint64_t now_ns();
void sleep_ms(unsigned ms);

// The pad stand-in's record of pad calls (all it keeps), and clearing it.
std::vector<PadCall> pad_trace();
void clear_pad_trace();

// The complete frames of the record; with `after`, those whose latch fell
// at or after that time.
std::vector<Hc595Frame> frames(const std::vector<PadCall> &calls, std::uint64_t after = 0);
// How long a test waits for frames of the refresh thread (one per 200 ms):
// a bound for a host too busy to run the board's CPUs, never a timing check.
inline constexpr unsigned kFrameWaitMs = 60'000;

// Waits until the record holds `count` complete frames whose latch fell at
// or after `after`, and returns the record. Empty optional after timeout_ms.
std::optional<std::vector<PadCall>> wait_for_frames(std::size_t count, std::uint64_t after,
                                                    unsigned timeout_ms);
// The first call on `cpu` after index `index`, if the record holds one.
std::optional<PadCall> next_call_on_cpu(const std::vector<PadCall> &calls, std::size_t index,
                                        int cpu);
// Checks shape, the 100 us lower bound of each clock phase, interrupts
// masked from latch low to latch high, and that the frame's CPU made no
// call in the 1000 us after it.
void check_frame(const std::vector<PadCall> &calls, const Hc595Frame &frame);

// Writes a line to the kernel log from user space. A record logged without
// a trailing newline becomes readable once another record follows it.
void kmsg_mark(std::string_view text);
// The records of the kernel itself (not of user space) among `records`.
std::vector<KmsgRecord> kernel_records(const std::vector<KmsgRecord> &records);

// The image as the node's bytes: least significant first.
std::vector<std::uint8_t> image_bytes(std::uint64_t image);

// Loads the module with the pad stand-in reset first; unloads it at the end
// of the test if it is still loaded.
class Load {
public:
    explicit Load(std::string_view params = "");
    ~Load();
    Load(const Load &) = delete;
    Load &operator=(const Load &) = delete;

    int result() const { return result_; }
    std::uint64_t start_ns() const { return start_ns_; }
    std::uint64_t end_ns() const { return end_ns_; }
    // Kernel log records from just before the load to its return.
    const std::vector<KmsgRecord> &log() const { return log_; }
    // Unloads now; 0 or -errno.
    int unload();

private:
    int result_ = 0;
    std::uint64_t start_ns_ = 0;
    std::uint64_t end_ns_ = 0;
    std::vector<KmsgRecord> log_;
};

struct ReadResult {
    long result = 0;                 // what read() returned, or -errno
    std::vector<std::uint8_t> bytes; // the buffer afterwards (filled with 0xee before)
};

// /dev/tch74hc595 opened read-write for the lifetime of the object.
class Node {
public:
    Node();
    ~Node();
    Node(const Node &) = delete;
    Node &operator=(const Node &) = delete;

    int open_error() const { return open_error_; }
    ReadResult read(std::size_t count);
    // The image as a read of 8 bytes returns it; nullopt when the read failed.
    std::optional<std::uint64_t> image();
    // write(2) of the bytes; its result or -errno.
    long write(const std::vector<std::uint8_t> &bytes);
    long write_raw(const void *buf, std::size_t count);
    long read_raw(void *buf, std::size_t count);
    void close();

private:
    int fd_ = -1;
    int open_error_ = 0;
};

// Opens the node once more; returns 0 (and closes it again) or -errno.
int try_open();

} // namespace panel::vmtest::shift595
