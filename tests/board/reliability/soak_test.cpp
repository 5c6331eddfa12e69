// The soak: all eight encoders stepping as fast as the pad stand-in lets
// user space move them, two readers on the keypad node (threads on dup'd
// descriptors of its one open), a writer on each node, for the set time.
// Every record must be well formed, and every step offered must show up
// either as a record or as one full-queue line, exactly; then the queue is
// filled on purpose with the readers stopped, and the same sum must hold
// with the overflow counted in full-queue lines.
#include <fcntl.h>
#include <unistd.h>

#include <array>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "keypad_board.hpp"
#include "kmsg.hpp"
#include "padsim.hpp"
#include "panel_test.hpp"
#include "reliability_board.hpp"
#include "shift595_board.hpp"

using namespace panel::vmtest;
namespace rel = panel::vmtest::reliability;

namespace {

using Record = std::pair<std::uint8_t, std::uint8_t>;
using Counts = std::map<Record, std::uint64_t>;

constexpr std::size_t kQueueCapacity = 1024;
// The readers and writers pause (a reader only when the queue was empty) so
// that the two CPUs go to the encoders' interrupts first.
constexpr auto kWriterPause = std::chrono::milliseconds(1);

bool well_formed(const Record &r)
{
    const auto [code, value] = r;
    if (code >= 'C' && code <= 'J')
        return value == 3 || value == 4;
    if (code == 'K' || code == 'A' || code == 'B')
        return value == 0 || value == 1;
    return false;
}

// One encoder's steps: phase A alternates low and high and phase B follows a
// pattern of its own, so both values occur. Counts what each step offers.
// Phase B moves only when its pattern changes (every third step): each
// write to the pad stand-in is a system call and a run of the board's CPU.
struct Turner {
    int encoder = 0;
    unsigned step = 0;
    int a = 1; // the levels after load
    int b = 1;

    Record next()
    {
        a = a ? 0 : 1;
        const int wanted_b = static_cast<int>((step++ / 3) % 2);
        if (wanted_b != b) {
            b = wanted_b;
            padsim::set_level(keypad::phase_b_pad(encoder), b);
        }
        padsim::set_level(keypad::phase_a_pad(encoder), a);
        return {keypad::encoder_code(encoder), keypad::step_value(a, b)};
    }
};

std::uint64_t total(const Counts &c)
{
    std::uint64_t n = 0;
    for (const auto &[r, k] : c)
        n += k;
    return n;
}

} // namespace

PANEL_TEST(reliability, soak_every_step_is_a_record_or_a_full_queue_line)
{
    const auto seconds = rel::setting("soak_s", 2);
    shift595::Load hc595;
    REQUIRE_EQ(hc595.result(), 0);
    // The shift-register module holds no interrupt: the keypad may reset
    // nothing the other needs, and keeps the board as it is.
    keypad::Load load({}, keypad::Board::as_is);
    REQUIRE_EQ(load.result(), 0);
    keypad::Node node;
    REQUIRE_EQ(node.open_error(), 0);
    const int hc_fd = ::open("/dev/tch74hc595", O_RDWR | O_CLOEXEC);
    REQUIRE_GE(hc_fd, 0);
    Kmsg kmsg;

    std::array<Turner, keypad::kEncoders> turners;
    for (int e = 0; e < keypad::kEncoders; ++e)
        turners[e].encoder = e;
    std::mutex mutex;
    Counts offered, delivered;
    std::atomic<std::uint64_t> malformed{0}, read_errors{0}, keypad_writes{0}, image_writes{0},
        image_mismatches{0};
    std::atomic<bool> turning{true}, reading{true};

    auto reader = [&](int fd) {
        Counts mine;
        std::uint64_t idle_after_stop = 0;
        while (reading.load() || idle_after_stop < 2) {
            std::uint8_t bytes[2];
            const ssize_t n = ::read(fd, bytes, sizeof(bytes));
            if (n < 0) {
                read_errors++;
                continue;
            }
            if (n == 0) {
                // Empty once the turners stopped: another empty read to be
                // sure the other reader took nothing after it.
                if (!turning.load())
                    idle_after_stop++;
                std::this_thread::sleep_for(std::chrono::microseconds(200));
                continue;
            }
            idle_after_stop = 0;
            const Record r{bytes[0], bytes[1]};
            if (n != 2 || !well_formed(r))
                malformed++;
            mine[r]++;
        }
        std::lock_guard lock(mutex);
        for (const auto &[r, k] : mine)
            delivered[r] += k;
    };
    const int fd2 = ::dup(node.fd());
    REQUIRE_GE(fd2, 0);
    std::thread reader1(reader, node.fd()), reader2(reader, fd2);

    // The writers: brightness and colour commands on the keypad, images on
    // the shift register, each image read back at once (no other writer).
    std::thread keypad_writer([&] {
        for (std::uint8_t i = 0; turning.load(); ++i) {
            const std::uint8_t cmd[3] = {static_cast<std::uint8_t>(i % 2), i,
                                         static_cast<std::uint8_t>(i % 11)};
            if (::write(fd2, cmd, sizeof(cmd)) == 3)
                keypad_writes++;
            std::this_thread::sleep_for(kWriterPause);
        }
    });
    std::thread image_writer([&] {
        for (std::uint64_t i = 1; turning.load(); ++i) {
            const std::uint64_t image = i * 0x9e3779b97f4a7c15ULL;
            std::uint8_t out[8], in[8] = {};
            for (int b = 0; b < 8; ++b)
                out[b] = static_cast<std::uint8_t>(image >> (8 * b));
            if (::write(hc_fd, out, 8) == 8)
                image_writes++;
            if (::read(hc_fd, in, 8) != 8 || std::memcmp(in, out, 8) != 0)
                image_mismatches++;
            std::this_thread::sleep_for(kWriterPause);
        }
    });

    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
    std::vector<std::thread> stepping;
    stepping.reserve(turners.size());
    for (auto &t : turners)
        stepping.emplace_back([&, t = &t] {
            Counts mine;
            while (std::chrono::steady_clock::now() < end)
                mine[t->next()]++;
            std::lock_guard lock(mutex);
            for (const auto &[r, k] : mine)
                offered[r] += k;
        });
    for (auto &t : stepping)
        t.join();
    turning = false;
    keypad_writer.join();
    image_writer.join();
    reading = false;
    reader1.join();
    reader2.join();

    const auto soak_log = kmsg.collect();
    const int full = rel::queue_full_lines(soak_log);
    note("soak of " + std::to_string(seconds) + " s: " + std::to_string(total(offered)) +
         " steps offered, " + std::to_string(total(delivered)) + " delivered, " +
         std::to_string(full) + " full-queue lines; " + std::to_string(keypad_writes.load()) +
         " keypad writes, " + std::to_string(image_writes.load()) + " images written and read");
    CHECK_EQ(malformed.load(), 0u);
    CHECK_EQ(read_errors.load(), 0u);
    CHECK_EQ(image_mismatches.load(), 0u);
    CHECK_EQ(total(delivered) + static_cast<std::uint64_t>(full), total(offered));
    if (full == 0)
        CHECK(delivered == offered); // nothing lost, and each step as it was made
    CHECK_GT(keypad_writes.load(), 0u);
    CHECK_GT(image_writes.load(), 0u);
    CHECK_EQ(rel::fault_lines(soak_log), std::vector<std::string>{});

    note("the queue filled on purpose: no reader while the steps come");
    kmsg.clear();
    constexpr std::size_t kExtra = 40;
    Counts filled, kept; // kept: the steps that found room, the first ones
    for (std::size_t i = 0; i < kQueueCapacity + kExtra; ++i) {
        const Record r = turners[i % keypad::kEncoders].next();
        filled[r]++;
        if (i < kQueueCapacity)
            kept[r]++;
    }
    Counts got;
    std::uint64_t bad = 0;
    for (const auto &r : node.drain()) {
        bad += !well_formed(r);
        got[r]++;
    }
    const int dropped = rel::queue_full_lines(kmsg.collect());
    note("full queue: " + std::to_string(total(filled)) + " offered, " +
         std::to_string(total(got)) + " delivered, " + std::to_string(dropped) + " dropped");
    CHECK_EQ(bad, 0u);
    CHECK_EQ(total(got), kQueueCapacity);
    CHECK(got == kept);
    CHECK_EQ(static_cast<std::size_t>(dropped), kExtra);
    CHECK_EQ(total(got) + static_cast<std::uint64_t>(dropped), total(filled));
    CHECK_EQ(rel::fault_lines(kmsg.collect()), std::vector<std::string>{});
    ::close(fd2);
    ::close(hc_fd);
}
