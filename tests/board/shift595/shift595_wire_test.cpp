// What a written image looks like on the three pads: 48 bits, bit 47 first,
// bits 48-63 never clocked out, each clock phase at least 100 us, interrupts
// masked on the sending CPU for the whole frame and that CPU busy for 1000
// us after the latch.
#include <cstdint>

#include "panel_test.hpp"
#include "shift595_board.hpp"

using namespace panel;
using namespace panel::vmtest;
using namespace panel::vmtest::shift595;

namespace {
constexpr std::uint64_t kShownImage = 0x8001'a5c3'0f1e'2d3c;
} // namespace

PANEL_TEST(shift595_wire, written_images_reach_the_wire_bit_47_first)
{
    Load load;
    REQUIRE_EQ(load.result(), 0);
    Node node;
    REQUIRE_EQ(node.open_error(), 0);

    struct Case {
        const char *what;
        std::uint64_t image;
    };
    const Case cases[] = {
        {"bit 47 only: high for the first pulse only", std::uint64_t{1} << 47},
        {"bit 0 only: high for the last pulse only", 1},
        {"bits 48-63 only: the frame of 0", 0xffff'0000'0000'0000},
        {"every bit", ~std::uint64_t{0}},
        {"a pattern telling each byte apart", kShownImage},
        {"the LCD panel enable line", 0x100},
    };
    for (const auto &c : cases) {
        note(c.what);
        REQUIRE_EQ(node.write(image_bytes(c.image)), 8);
        const std::uint64_t written = now_ns();
        // The thread may have taken the image just before the write: the
        // second frame that starts after it carries the image for certain.
        auto calls = wait_for_frames(2, written, kFrameWaitMs);
        REQUIRE(calls.has_value());
        auto after = frames(*calls, written);
        const auto &frame = after[after[0].value == hc595_wire_value(c.image) ? 0 : 1];
        check_frame(*calls, frame);
        if (c.image == kShownImage) {
            // The frame's calls, after the four that set the levels before
            // it, for pictures of the wire (docs/waveforms.md).
            const std::size_t from = frame.begin_index >= 4 ? frame.begin_index - 4 : 0;
            for (std::size_t i = from; i <= frame.end_index; ++i)
                note("hc595 call " + format_pad_call((*calls)[i]));
        }
        CHECK_EQ(frame.value, hc595_wire_value(c.image));
        CHECK_EQ(after[1].value, hc595_wire_value(c.image));
        CHECK_EQ(node.image(), std::optional<std::uint64_t>(c.image));
    }
}
