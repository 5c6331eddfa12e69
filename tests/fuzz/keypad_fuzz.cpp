// The keypad node under a fuzzer: writes of any count and content, with
// short copies, reads of any count into short buffers, and level changes on
// the buttons' and the encoders' pads between them. The module is loaded
// once and its node opened once (it opens once per load); a model of the
// node follows every call and each result is checked against it exactly:
// the write's count or -EFAULT, the brightness a write stores, the command
// buffer after a short copy, and each key record a read reports (buttons
// first, then the queued encoder steps, else 0).
#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <memory>
#include <vector>

#include <sim/board.hpp>
#include <sim/module.hpp>
#include <sim/user_file.hpp>

#include "fuzz_input.hpp"

extern "C" {
#include "common/panel_module.h"
#include "keypad/encoder.h"
#include "keypad/key_color.h"
#include "keypad/key_event.h"
#include "keypad/key_event_queue.h"
#include "keypad/keypad_node.h"
#include "tests/host/keypad/keypad_node_access.h"
}

#include <linux/errno.h>

namespace {

namespace sim = panel::sim;
using panel::fuzz::Input;

constexpr std::array<std::uint8_t, KEYPAD_BUTTON_COUNT> button_pads = {
    KEYPAD_BUTTON_K_PAD, KEYPAD_BUTTON_A_PAD, KEYPAD_BUTTON_B_PAD};
constexpr std::array<std::uint8_t, KEYPAD_BUTTON_COUNT> button_codes = {
    KEY_CODE_BUTTON_K, KEY_CODE_BUTTON_A, KEY_CODE_BUTTON_B};

struct Record {
    std::uint8_t code;
    std::uint8_t value;
};

// What the node should do, from the calls made so far.
struct Model {
    std::array<unsigned char, COMMAND_BUFFER_SIZE> command{};
    std::uint8_t pwm = 0;
    std::array<std::uint8_t, 256> level{};
    std::array<std::uint8_t, KEYPAD_BUTTON_COUNT> button_last{1, 1, 1};
    std::array<std::uint8_t, ENCODER_COUNT> last_a{};
    std::deque<Record> queue;
};

std::unique_ptr<sim::UserFile> node;
Model model;

void set_level(std::uint8_t pad, std::uint8_t level)
{
    const std::uint8_t old = model.level[pad];
    model.level[pad] = level;
    sim::set_level(pad, level);
    if (pad < ENCODER_FIRST_PAD || pad > ENCODER_LAST_PAD || (pad - ENCODER_FIRST_PAD) % 2)
        return;
    // A phase A edge (low to high or back) runs the encoder's line: its
    // trigger always points at the edge opposite to the level it last read.
    if ((old == 0) == (level == 0))
        return;
    const int encoder = (pad - ENCODER_FIRST_PAD) / 2;
    const std::uint8_t a = level;
    const std::uint8_t b = model.level[pad + 1];
    if (a == model.last_a[encoder])
        return;
    model.last_a[encoder] = a;
    if (a > 1 || b > 1)
        return;
    const Record r{
        static_cast<std::uint8_t>(KEY_CODE_ENCODER_0 + encoder),
        static_cast<std::uint8_t>(a == b ? KEY_VALUE_PHASES_EQUAL : KEY_VALUE_PHASES_DIFFER)};
    if (model.queue.size() < KEY_EVENT_QUEUE_SIZE)
        model.queue.push_back(r);
}

void write(Input &in)
{
    // A short copy runs no command.
    if (panel::fuzz::checked_write(in, *node, keypad_bench_command_buffer, model.command) &&
        model.command[0] == KEYPAD_CMD_BRIGHTNESS)
        model.pwm = model.command[1];
    FUZZ_CHECK(key_pwm == model.pwm);
}

void read(Input &in)
{
    const std::size_t count = in.count();
    const std::size_t mapped = in.mapped(count);
    // The record the node should report, used up whatever the copy does.
    bool have = false;
    Record expected{};
    for (std::size_t i = 0; i < button_pads.size() && !have; ++i) {
        const std::uint8_t level = model.level[button_pads[i]];
        if (model.button_last[i] == level)
            continue;
        model.button_last[i] = level;
        expected = {button_codes[i],
                    static_cast<std::uint8_t>(level == 0 ? KEY_VALUE_PRESSED : KEY_VALUE_RELEASED)};
        have = true;
    }
    if (!have && !model.queue.empty()) {
        expected = model.queue.front();
        model.queue.pop_front();
        have = true;
    }
    sim::UserBuffer buffer(mapped);
    if (mapped)
        std::fill_n(buffer.data(), mapped, 0xee);
    const ssize_t ret = node->read(buffer.data(), count);
    const std::size_t wanted = std::min<std::size_t>(count, 2);
    if (!have) {
        FUZZ_CHECK(ret == 0);
        return;
    }
    if (mapped < wanted) {
        FUZZ_CHECK(ret == -EFAULT);
        return;
    }
    FUZZ_CHECK(ret == 2);
    const unsigned char *got = buffer.data();
    if (wanted >= 1)
        FUZZ_CHECK(got[0] == expected.code);
    if (wanted >= 2)
        FUZZ_CHECK(got[1] == expected.value);
    for (std::size_t i = wanted; i < mapped; ++i)
        FUZZ_CHECK(got[i] == 0xee);
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    if (sim::load_module() != 0)
        panel::fuzz::fail("the keypad module did not load");
    node = std::make_unique<sim::UserFile>("tormel_keypad");
    if (node->open_result() != 0)
        panel::fuzz::fail("the keypad node did not open");
    model.pwm = key_pwm; // the level load starts from
    for (std::size_t pad = 0; pad < model.level.size(); ++pad)
        model.level[pad] = sim::pad_state(static_cast<std::uint8_t>(pad)).level;
    for (std::size_t e = 0; e < ENCODER_COUNT; ++e)
        model.last_a[e] = model.level[ENCODER_FIRST_PAD + 2 * e];
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    Input in(data, size);
    // A run of calls; the queue is not drained between inputs, so an input
    // starts from what the ones before it left.
    for (int calls = 0; !in.done() && calls < 64; ++calls) {
        switch (in.byte() % 6) {
        case 0: write(in); break;
        case 1:
        case 2: read(in); break;
        case 3: set_level(button_pads[in.byte() % 3], in.byte() % 3); break;
        case 4: set_level(ENCODER_FIRST_PAD + 2 * (in.byte() % 8), in.byte() % 3); break;
        default: set_level(ENCODER_FIRST_PAD + 1 + 2 * (in.byte() % 8), in.byte() % 3); break;
        }
        sim::clear_pad_calls();
    }
    panel::fuzz::end_input();
    return 0;
}
