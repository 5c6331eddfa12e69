// The node "tch74hc595": reads always return the 8-byte image, least
// significant byte first; a write copies at most 64 bytes into the command
// buffer and sets the image from its first 8; the node opens once per load.
// One load: the open flag is never cleared, so the whole sequence shares it.
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstddef>
#include <cstring>
#include <vector>

#include "kmodule.hpp"
#include "panel_test.hpp"
#include "shift595_board.hpp"

using namespace panel;
using namespace panel::vmtest;
using namespace panel::vmtest::shift595;

namespace {

using Bytes = std::vector<std::uint8_t>;

// Two pages, the second unmapped: a buffer that ends `mapped` bytes before
// the unmapped page faults after those bytes.
class EdgeOfMapping {
public:
    EdgeOfMapping()
    {
        page_ = static_cast<std::size_t>(sysconf(_SC_PAGESIZE));
        // Both pages are mapped in one call and the upper one is then released, which leaves a
        // hole directly behind the first page.
        void *p =
            mmap(nullptr, 2 * page_, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        REQUIRE(p != MAP_FAILED);
        base_ = static_cast<std::uint8_t *>(p);
        REQUIRE_EQ(munmap(base_ + page_, page_), 0);
    }
    ~EdgeOfMapping() { munmap(base_, page_); }
    std::uint8_t *ending(std::size_t mapped, const Bytes &fill)
    {
        // With 4096-byte pages and mapped = 3, p is base_ + 4093: three bytes are accessible and
        // the fourth faults. With mapped = 0, p is the first unmapped byte and nothing is copied.
        // mapped must not exceed page_.
        std::uint8_t *p = base_ + page_ - mapped;
        std::copy_n(fill.begin(), std::min(mapped, fill.size()), p);
        return p;
    }

private:
    std::size_t page_ = 0;
    std::uint8_t *base_ = nullptr;
};

// The Kmsg has to be created before the write under test, or the error record could be missed.
bool logged_write_error(Kmsg &kmsg)
{
    kmsg_mark("shift595 test: after the write");
    for (const auto &r : kernel_records(kmsg.collect()))
        if (r.text == "595 kenel write, ERROR")
            return true;
    return false;
}

} // namespace

PANEL_TEST(shift595_node, reads_writes_and_opens_once_per_load)
{
    Load load;
    REQUIRE_EQ(load.result(), 0);
    clear_pad_trace();

    note("the first open sets up the GPIO driver and the three pads");
    // Declared after load, so it is destroyed first: an open file would keep the module from being
    // unloaded.
    Node node;
    REQUIRE_EQ(node.open_error(), 0);
    std::vector<PadCall> setup;
    // The refresh thread keeps sending frames meanwhile, so its high and low calls are filtered
    // out.
    for (const auto &c : pad_trace())
        if (c.op != PadOp::high && c.op != PadOp::low)
            setup.push_back(c);
    REQUIRE_EQ(setup.size(), 4u);
    CHECK(setup[0].op == PadOp::init);
    const int outputs[] = {130, 144, 143};
    for (int i = 0; i < 3; ++i) {
        CHECK(setup[1 + i].op == PadOp::oen);
        CHECK_EQ(setup[1 + i].pad, outputs[i]);
    }
    CHECK_EQ(try_open(), -EBUSY);
    // The open node holds a reference to the module, so the unload must fail and leave it loaded.
    CHECK_NE(unload_module(kModule), 0);
    CHECK(is_loaded(kModule));

    note("reads: 8 whatever the count, at most 8 bytes delivered");
    struct ReadCase {
        std::size_t count;
        std::size_t delivered;
    };
    // The image is still 0 here, so delivered bytes differ from the 0xee fill. For a count of 3
    // the buffer has 19 bytes: 3 become 0 and 16 stay 0xee.
    for (const ReadCase rc : {ReadCase{0, 0}, {3, 3}, {8, 8}, {4096, 8}}) {
        auto r = node.read(rc.count);
        CHECK_EQ(r.result, 8);
        const auto delivered = r.bytes.begin() + static_cast<std::ptrdiff_t>(rc.delivered);
        const auto untouched = std::count(delivered, r.bytes.end(), 0xee);
        CHECK_EQ(static_cast<std::size_t>(untouched), r.bytes.size() - rc.delivered);
        CHECK(std::all_of(r.bytes.begin(), delivered, [](std::uint8_t b) { return b == 0; }));
    }

    note("writes: the command buffer keeps what earlier writes left in it");
    CHECK_EQ(node.write({0x00, 0x01}), 2);
    CHECK_EQ(node.image(), std::optional<std::uint64_t>(0x100));
    CHECK_EQ(node.write({0x01, 0x02, 0x03, 0x04, 0x05, 0x06, 0x07, 0x08}), 8);
    auto first8 = node.read(8).bytes;
    first8.resize(8);
    CHECK_EQ(first8, (Bytes{1, 2, 3, 4, 5, 6, 7, 8}));
    CHECK_EQ(node.image(), std::optional<std::uint64_t>(0x0807060504030201));
    // A short write replaces only the low bytes: aa bb cc take the place of 01 02 03, while 04 to
    // 08 remain from the write before.
    CHECK_EQ(node.write({0xaa, 0xbb, 0xcc}), 3);
    CHECK_EQ(node.image(), std::optional<std::uint64_t>(0x0807060504ccbbaa));
    CHECK_EQ(node.write({0x11, 0x22}), 2);
    CHECK_EQ(node.image(), std::optional<std::uint64_t>(0x0807060504cc2211));
    // An empty write brings no new bytes, so the buffer and the image stay as they were.
    CHECK_EQ(node.write({}), 0);
    CHECK_EQ(node.image(), std::optional<std::uint64_t>(0x0807060504cc2211));
    Bytes hundred(100);
    for (std::size_t i = 0; i < hundred.size(); ++i)
        hundred[i] = static_cast<std::uint8_t>(0x90 + i);
    // The full count is returned although fewer bytes are copied; the image comes from the first
    // eight, 0x90 to 0x97.
    CHECK_EQ(node.write(hundred), 100);
    CHECK_EQ(node.image(), std::optional<std::uint64_t>(0x9796959493929190));

    note("a write that faults: -EFAULT, the image kept, the span zeroed past what arrived");
    EdgeOfMapping edge;
    const Bytes source = {0xa1, 0xa2, 0xa3};
    for (std::size_t mapped : {std::size_t{0}, std::size_t{3}}) {
        // All ones make a later change visible, both in the image and in the bytes the fault must
        // zero.
        CHECK_EQ(node.write(Bytes(8, 0xff)), 8);
        // A new Kmsg for each pass keeps the error logged by the first from satisfying the check
        // in the second.
        Kmsg kmsg;
        CHECK_EQ(node.write_raw(edge.ending(mapped, source), 8), -EFAULT);
        CHECK(logged_write_error(kmsg));
        // The failed write has changed the command buffer but not the image, which still holds the
        // ones.
        CHECK_EQ(node.image(), std::optional<std::uint64_t>(~std::uint64_t{0}));
        // A write of 0 bytes then sets the image from what the buffer kept:
        // the bytes that arrived (the copy may stop short of the fault),
        // zeros for the rest.
        CHECK_EQ(node.write({}), 0);
        auto bytes = node.read(8).bytes;
        bytes.resize(8);
        std::size_t arrived = 0;
        // The source bytes are not zero, so the count stops at the first zeroed byte. If two bytes
        // arrived, the buffer reads a1 a2 and then six zeros; with mapped = 0 the loop never runs
        // and all eight must be zero.
        while (arrived < mapped && bytes[arrived] == source[arrived])
            ++arrived;
        note("bytes that arrived before the fault: " + std::to_string(arrived));
        CHECK(std::all_of(bytes.begin() + static_cast<std::ptrdiff_t>(arrived), bytes.end(),
                          [](std::uint8_t b) { return b == 0; }));
    }

    note("a read into memory that is not mapped: -EFAULT, nothing logged");
    {
        Kmsg kmsg;
        // The address lies wholly in the hole, so not even one byte of the image can be delivered.
        CHECK_EQ(node.read_raw(edge.ending(0, {}), 8), -EFAULT);
        CHECK(!logged_write_error(kmsg));
    }

    note("the node stays refused after the first file is closed");
    // Closing gives up the file but not the module's open flag, so the next open is still refused;
    // only the file's hold on the module ends, which lets load unload it.
    node.close();
    CHECK_EQ(try_open(), -EBUSY);
}
