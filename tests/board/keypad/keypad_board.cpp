#include "keypad_board.hpp"

#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <stdexcept>

#include "kmodule.hpp"
#include "padsim.hpp"
#include "sysinfo.hpp"

namespace panel::vmtest::keypad {
namespace {

constexpr std::uint8_t kUntouched = 0xEE;

long page_size() { return sysconf(_SC_PAGESIZE); }

} // namespace

Load::Load(const PadLevels &levels, Board board)
{
    // A crashed earlier test may have left the module behind.
    if (is_loaded(kModule))
        unload_module(kModule);
    // A reset would also wipe faults or claims the test has just set up, so Board::as_is skips it.
    if (board == Board::fresh)
        padsim::reset();
    for (const auto &[pad, level] : levels)
        padsim::set_level(pad, level);
    // Levels are set before this clear and the log is opened before the load, so the captures
    // start at the load and leave out the preparation.
    padsim::clear_trace();
    Kmsg kmsg;
    result_ = load_module(kModuleFile);
    log_ = kmsg.collect();
    pad_calls_ = padsim::trace();
    padsim::clear_trace();
}

Load::~Load()
{
    if (is_loaded(kModule))
        unload_module(kModule);
}

int Load::unload() { return unload_module(kModule); }

Node::Node()
{
    fd_ = ::open((std::string("/dev/") + kNode).c_str(), O_RDWR | O_CLOEXEC);
    if (fd_ < 0)
        open_error_ = -errno;
}

Node::~Node()
{
    if (fd_ >= 0)
        ::close(fd_);
}

ReadResult Node::read(std::size_t count)
{
    // The extra byte keeps the buffer non-empty for a count of 0; the scan below stops at count
    // and never looks at it.
    std::vector<std::uint8_t> buffer(count + 1, kUntouched);
    ReadResult r;
    r.result = ::read(fd_, buffer.data(), count);
    if (r.result < 0) {
        r.result = -errno;
        return r;
    }
    // Record bytes are letters and small values, never the marker, so the
    // first untouched byte ends what the read delivered.
    std::size_t delivered = 0;
    // Counted from the buffer, not from the return value, so a test can compare the two: a record
    // 'C', 4 read with count 4 leaves the marker at index 2 and gives two bytes.
    while (delivered < count && buffer[delivered] != kUntouched)
        ++delivered;
    r.bytes.assign(buffer.begin(), buffer.begin() + static_cast<long>(delivered));
    return r;
}

std::optional<std::pair<std::uint8_t, std::uint8_t>> Node::read_record()
{
    std::uint8_t bytes[2] = {kUntouched, kUntouched};
    ssize_t got = ::read(fd_, bytes, sizeof(bytes));
    // An error or a short read also gives nullopt, so drain() ends on those as well as on 0.
    if (got != 2)
        return std::nullopt;
    return std::make_pair(bytes[0], bytes[1]);
}

std::vector<std::pair<std::uint8_t, std::uint8_t>> Node::drain()
{
    std::vector<std::pair<std::uint8_t, std::uint8_t>> records;
    while (auto record = read_record())
        records.push_back(*record);
    return records;
}

long Node::write(const std::vector<std::uint8_t> &bytes)
{
    ssize_t put = ::write(fd_, bytes.data(), bytes.size());
    return put < 0 ? -errno : put;
}

void turn(int encoder, int a, int b)
{
    // Phase B must already hold its new level when phase A changes, as the step is judged from
    // both levels at that moment. turn(2, 0, 0) sets pad 59, then pad 58.
    padsim::set_level(phase_b_pad(encoder), b);
    padsim::set_level(phase_a_pad(encoder), a);
}

void *unmapped_address()
{
    // A page mapped without any access stays ours, so nothing else lands there.
    static void *page = mmap(nullptr, page_size(), PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (page == MAP_FAILED)
        throw std::runtime_error(std::string("mmap: ") + std::strerror(errno));
    return page;
}

std::uint8_t *buffer_before_hole(std::size_t mapped)
{
    long page = page_size();
    void *pages =
        mmap(nullptr, 2 * page, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (pages == MAP_FAILED || mprotect(static_cast<char *>(pages) + page, page, PROT_NONE))
        throw std::runtime_error(std::string("mmap: ") + std::strerror(errno));
    // With 4096-byte pages and mapped = 3 this is offset 4093: three usable bytes, then the page
    // without access. mapped must not exceed one page.
    return static_cast<std::uint8_t *>(pages) + page - mapped;
}

int mdrv_interrupt_rows()
{
    int rows = 0;
    for (const auto &row : read_interrupts())
        rows += row.name == kIrqName;
    return rows;
}

bool nothing_registered()
{
    return !char_major(kNode) && !class_exists(kClass) && !stat_dev(kNode) &&
           mdrv_interrupt_rows() == 0;
}

std::vector<PadCall> take_pad_calls()
{
    auto calls = padsim::trace();
    // The record is emptied once copied, so the next call returns only later pad calls.
    padsim::clear_trace();
    return calls;
}

} // namespace panel::vmtest::keypad
