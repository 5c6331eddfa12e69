#include "shift595_board.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <ctime>
#include <stdexcept>

#include "kmodule.hpp"
#include "padsim.hpp"
#include "panel_test.hpp"

namespace panel::vmtest::shift595 {
namespace {

// The last 1000 us wait of a frame: no call of the frame's CPU comes earlier.
constexpr std::uint64_t frame_gap_ns = 1000 * kUs;
constexpr std::uint64_t clock_phase_ns = 100 * kUs;

} // namespace

std::uint64_t now_ns()
{
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<std::uint64_t>(ts.tv_sec) * 1'000'000'000u +
           static_cast<std::uint64_t>(ts.tv_nsec);
}

// Works on its own copy because nth_element reorders it. An even count gives the upper of the two
// middle values: {1, 2, 3, 4} yields 3.
std::uint64_t median(std::vector<std::uint64_t> values)
{
    if (values.empty())
        throw std::invalid_argument("median of no values");
    auto middle = values.begin() + static_cast<std::ptrdiff_t>(values.size() / 2);
    std::nth_element(values.begin(), middle, values.end());
    return *middle;
}

void sleep_ms(unsigned ms)
{
    timespec ts{static_cast<time_t>(ms / 1000), static_cast<long>(ms % 1000) * 1'000'000};
    // An interrupted nanosleep leaves the time still to go in ts, so the next round sleeps only
    // the remainder.
    while (nanosleep(&ts, &ts) != 0 && errno == EINTR) {
    }
}

std::vector<PadCall> pad_trace() { return padsim::trace(); }

void clear_pad_trace() { padsim::clear_trace(); }

std::vector<Hc595Frame> frames(const std::vector<PadCall> &calls, std::uint64_t after)
{
    std::vector<Hc595Frame> out;
    for (auto &f : decode_hc595_frames(calls))
        if (f.complete && f.start_ns >= after)
            out.push_back(std::move(f));
    return out;
}

std::optional<std::vector<PadCall>> wait_for_frames(std::size_t count, std::uint64_t after,
                                                    unsigned timeout_ms)
{
    const std::uint64_t deadline = now_ns() + timeout_ms * kMs;
    for (;;) {
        // Examined before the deadline, so even a zero timeout looks once. The whole trace is
        // returned, earlier calls included, because a frame's end_index counts from its start.
        auto calls = pad_trace();
        if (frames(calls, after).size() >= count)
            return calls;
        if (now_ns() > deadline)
            return std::nullopt;
        sleep_ms(20);
    }
}

std::optional<PadCall> next_call_on_cpu(const std::vector<PadCall> &calls, std::size_t index,
                                        int cpu)
{
    for (std::size_t i = index + 1; i < calls.size(); ++i)
        if (calls[i].cpu == cpu)
            return calls[i];
    return std::nullopt;
}

void check_frame(const std::vector<PadCall> &calls, const Hc595Frame &frame)
{
    note(describe_hc595_frame(frame));
    CHECK(frame.shape_ok());
    CHECK_EQ(frame.clock_rises, 48);
    CHECK_GE(frame.min_clock_high_ns(), clock_phase_ns);
    CHECK_GE(frame.min_clock_low_ns(), clock_phase_ns);
    CHECK(frame.irqs_masked);
    // Calls on other CPUs may fall inside the gap. The last frame on its CPU has no follower, and
    // its gap goes unchecked.
    if (auto next = next_call_on_cpu(calls, frame.end_index, frame.cpu))
        CHECK_GE(next->t_ns - frame.end_ns, frame_gap_ns);
}

void kmsg_mark(std::string_view text)
{
    int fd = ::open("/dev/kmsg", O_WRONLY);
    REQUIRE_GE(fd, 0);
    std::string line(text);
    line += '\n';
    CHECK_EQ(::write(fd, line.data(), line.size()), static_cast<ssize_t>(line.size()));
    ::close(fd);
}

std::vector<KmsgRecord> kernel_records(const std::vector<KmsgRecord> &records)
{
    std::vector<KmsgRecord> out;
    // Facility 0 is the kernel's own; lines written to /dev/kmsg from user space carry another, so
    // the marks of kmsg_mark drop out here.
    for (const auto &r : records)
        if (r.facility == 0)
            out.push_back(r);
    return out;
}

std::vector<std::uint8_t> image_bytes(std::uint64_t image)
{
    // Lowest byte first: 0x0102 becomes 02, 01 and six zeros. Node::image puts them together again
    // from the top byte down.
    std::vector<std::uint8_t> bytes(8);
    for (int i = 0; i < 8; ++i)
        bytes[i] = static_cast<std::uint8_t>(image >> (8 * i));
    return bytes;
}

Load::Load(std::string_view params)
{
    padsim::reset();
    Kmsg kmsg;
    start_ns_ = now_ns();
    result_ = load_module(kModuleFile, params);
    end_ns_ = now_ns();
    note("load " + std::string(kModuleFile) + ": " + std::to_string(result_) + " after " +
         std::to_string((end_ns_ - start_ns_) / kMs) + " ms");
    // Records without a trailing newline surface once another follows.
    kmsg_mark("shift595 test: load returned");
    log_ = kernel_records(kmsg.collect());
}

Load::~Load()
{
    // A test may have unloaded the module itself, or the load may have failed; neither leaves
    // anything to unload.
    if (is_loaded(kModule))
        unload();
}

int Load::unload() { return unload_module(kModule); }

Node::Node()
{
    fd_ = ::open(("/dev/" + std::string(kNode)).c_str(), O_RDWR);
    if (fd_ < 0)
        open_error_ = -errno;
}

Node::~Node() { close(); }

void Node::close()
{
    if (fd_ >= 0)
        ::close(fd_);
    // Makes a second close harmless: the destructor runs after an explicit close and must not
    // close a descriptor number reused since.
    fd_ = -1;
}

ReadResult Node::read(std::size_t count)
{
    ReadResult r;
    // The 16 extra bytes and the 0xee fill let a test see which bytes the read left alone and
    // whether it wrote past count. The vector keeps this full size even after a short or failed
    // read.
    r.bytes.assign(count + 16, 0xee);
    r.result = read_raw(r.bytes.data(), count);
    return r;
}

std::optional<std::uint64_t> Node::image()
{
    auto r = read(8);
    if (r.result != 8)
        return std::nullopt;
    std::uint64_t image = 0;
    for (int i = 7; i >= 0; --i)
        image = image << 8 | r.bytes[i];
    return image;
}

long Node::write(const std::vector<std::uint8_t> &bytes)
{
    return write_raw(bytes.data(), bytes.size());
}

long Node::write_raw(const void *buf, std::size_t count)
{
    ssize_t n = ::write(fd_, buf, count);
    return n < 0 ? -errno : n;
}

long Node::read_raw(void *buf, std::size_t count)
{
    ssize_t n = ::read(fd_, buf, count);
    return n < 0 ? -errno : n;
}

int try_open()
{
    int fd = ::open(("/dev/" + std::string(kNode)).c_str(), O_RDWR);
    if (fd < 0)
        return -errno;
    ::close(fd);
    return 0;
}

} // namespace panel::vmtest::shift595
