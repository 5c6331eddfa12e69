// A bounded run of random system calls on both nodes from several threads:
// open, read, write, close and dup with random counts, into and out of
// ordinary, unmapped, read-only, null and half-mapped buffers. Whatever each
// call returns, the kernel must log no fault, and afterwards both modules
// must still answer exactly: the image written is the image read, and a
// step is the record it makes. The seed is printed (and is a setting).
#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

#include <array>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <mutex>
#include <optional>
#include <random>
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

constexpr std::array<std::size_t, 14> kCounts = {
    0, 1, 2, 3, 7, 8, 9, 63, 64, 65, 4096, 0x7ffff000, SIZE_MAX / 2, SIZE_MAX};

struct Buffers {
    std::uint8_t *plain = nullptr;     // 2 pages, readable and writable
    std::uint8_t *read_only = nullptr; // 1 page, PROT_READ
    void *unmapped = nullptr;
    void *none = nullptr;                        // a null buffer pointer
    std::array<std::uint8_t *, 4> before_hole{}; // 0, 1, 3 and 7 bytes before a hole
};

Buffers make_buffers()
{
    Buffers b;
    const long page = sysconf(_SC_PAGESIZE);
    b.plain = static_cast<std::uint8_t *>(
        mmap(nullptr, 2 * page, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0));
    b.read_only = static_cast<std::uint8_t *>(
        mmap(nullptr, page, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0));
    if (b.plain == MAP_FAILED || b.read_only == MAP_FAILED)
        throw std::runtime_error("mmap failed");
    std::memset(b.read_only, 0x01, page);
    mprotect(b.read_only, page, PROT_READ);
    b.unmapped = keypad::unmapped_address();
    const std::array<std::size_t, 4> mapped = {0, 1, 3, 7};
    for (std::size_t i = 0; i < mapped.size(); ++i)
        b.before_hole[i] = keypad::buffer_before_hole(mapped[i]);
    return b;
}

void *pick_buffer(const Buffers &b, std::mt19937 &rng)
{
    switch (rng() % 8) {
    case 0: return b.read_only;
    case 1: return b.unmapped;
    case 2: return nullptr;
    case 3: return b.before_hole[rng() % b.before_hole.size()];
    default: return b.plain;
    }
}

} // namespace

PANEL_TEST(reliability, random_syscalls_then_both_nodes_answer_exactly)
{
    const auto calls = rel::setting("syscalls", 200);
    const auto seed = rel::setting(
        "seed",
        static_cast<std::uint64_t>(std::chrono::system_clock::now().time_since_epoch().count()));
    note("seed " + std::to_string(seed) + " (panel_reliability.seed=N repeats it)");
    shift595::Load hc595;
    REQUIRE_EQ(hc595.result(), 0);
    keypad::Load load({}, keypad::Board::as_is);
    REQUIRE_EQ(load.result(), 0);
    // Each node opens once per load: these stay open, the threads work on
    // duplicates of them (and try opens of their own, refused).
    const int keypad_fd = ::open("/dev/tormel_keypad", O_RDWR | O_CLOEXEC);
    const int hc_fd = ::open("/dev/tch74hc595", O_RDWR | O_CLOEXEC);
    REQUIRE_GE(keypad_fd, 0);
    REQUIRE_GE(hc_fd, 0);
    const Buffers buffers = make_buffers();
    Kmsg kmsg;

    constexpr int kThreads = 4;
    std::atomic<std::uint64_t> made{0}, failed{0}, opened{0};
    std::vector<std::thread> threads;
    threads.reserve(kThreads);
    for (int t = 0; t < kThreads; ++t)
        threads.emplace_back([&, t] {
            std::mt19937 rng(static_cast<std::uint32_t>(seed + t));
            std::array<int, 2> fds = {::dup(keypad_fd), ::dup(hc_fd)};
            const std::array<int, 2> masters = {keypad_fd, hc_fd};
            const std::array<const char *, 2> paths = {"/dev/tormel_keypad", "/dev/tch74hc595"};
            for (std::uint64_t i = 0; i < calls; ++i) {
                const unsigned node = rng() % 2;
                const std::size_t count = kCounts[rng() % kCounts.size()];
                long r = 0;
                switch (rng() % 10) {
                case 0: { // an open of its own: refused while the node is open
                    const int fd = ::open(paths[node], (rng() % 2) ? O_RDONLY : O_RDWR);
                    if (fd >= 0) {
                        opened++;
                        ::close(fd);
                    }
                    r = fd;
                    break;
                }
                case 1: // close a duplicate and take a new one
                    ::close(fds[node]);
                    fds[node] = ::dup(masters[node]);
                    r = fds[node];
                    break;
                case 2:
                case 3:
                case 4:
                case 5: r = ::read(fds[node], pick_buffer(buffers, rng), count); break;
                default: {
                    auto *buf = static_cast<std::uint8_t *>(pick_buffer(buffers, rng));
                    if (buf == buffers.plain)
                        for (int k = 0; k < 64; ++k)
                            buf[k] = static_cast<std::uint8_t>(rng());
                    r = ::write(fds[node], buf, count);
                    break;
                }
                }
                made++;
                failed += r < 0;
            }
            for (int fd : fds)
                ::close(fd);
        });
    for (auto &t : threads)
        t.join();
    note(std::to_string(made.load()) + " random calls from " + std::to_string(kThreads) +
         " threads, " + std::to_string(failed.load()) + " of them failed (as they may), " +
         std::to_string(opened.load()) + " second opens succeeded");
    CHECK_EQ(opened.load(), 0u);
    CHECK_EQ(rel::fault_lines(kmsg.collect()), std::vector<std::string>{});

    note("afterwards: the image written is the image read");
    const std::array<std::uint8_t, 8> image = {0x5a, 0xa5, 0x0f, 0xf0, 0x11, 0x22, 0x33, 0x44};
    CHECK_EQ(::write(hc_fd, image.data(), image.size()), 8);
    std::array<std::uint8_t, 8> back{};
    CHECK_EQ(::read(hc_fd, back.data(), back.size()), 8);
    CHECK(back == image);

    note("afterwards: a step is the record it makes, and the queue is empty after it");
    std::uint8_t record[2];
    while (::read(keypad_fd, record, 2) == 2) {
    }
    keypad::turn(3, 0, 0);
    std::array<std::uint8_t, 2> got{};
    CHECK_EQ(::read(keypad_fd, got.data(), 2), 2);
    CHECK(got == (std::array<std::uint8_t, 2>{'F', 4}));
    CHECK_EQ(::read(keypad_fd, record, 2), 0);
    ::close(keypad_fd);
    ::close(hc_fd);
}
