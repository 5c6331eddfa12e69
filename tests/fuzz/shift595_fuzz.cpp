// The shift-register node under a fuzzer: writes of any count and content,
// with short copies, and reads of any count into short buffers. The module
// is loaded once and its node opened once (it opens once per load); a model
// of the command buffer follows every write, and every result is checked
// against it exactly: the write's count or -EFAULT, the buffer after a short
// copy, and the image a read returns (the buffer's first eight bytes, little
// endian, as the last whole write left them).
#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include <sim/board.hpp>
#include <sim/module.hpp>
#include <sim/user_file.hpp>

#include "fuzz_input.hpp"

extern "C" {
#include "common/panel_module.h"
#include "tests/host/shift595/shift595_node_access.h"
}

#include <linux/errno.h>

namespace {

namespace sim = panel::sim;
using panel::fuzz::Input;

constexpr std::size_t image_bytes = 8;

std::unique_ptr<sim::UserFile> node;
std::array<unsigned char, COMMAND_BUFFER_SIZE> command{};
std::array<unsigned char, image_bytes> image{};

void write(Input &in)
{
    // A short copy leaves the image as it was.
    if (panel::fuzz::checked_write(in, *node, hc595_bench_command_buffer, command))
        std::copy_n(command.begin(), image_bytes, image.begin());
}

void read(Input &in)
{
    const std::size_t count = in.count();
    const std::size_t mapped = in.mapped(count);
    sim::UserBuffer buffer(mapped);
    if (mapped)
        std::fill_n(buffer.data(), mapped, 0xee);
    const ssize_t ret = node->read(buffer.data(), count);
    const std::size_t wanted = std::min(count, image_bytes);
    if (mapped < wanted) {
        FUZZ_CHECK(ret == -EFAULT);
        return;
    }
    FUZZ_CHECK(ret == static_cast<ssize_t>(image_bytes));
    FUZZ_CHECK(std::equal(image.begin(), image.begin() + wanted, buffer.data()));
    for (std::size_t i = wanted; i < mapped; ++i)
        FUZZ_CHECK(buffer.data()[i] == 0xee);
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    if (sim::load_module() != 0)
        panel::fuzz::fail("the shift-register module did not load");
    node = std::make_unique<sim::UserFile>("tch74hc595");
    if (node->open_result() != 0)
        panel::fuzz::fail("the shift-register node did not open");
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    Input in(data, size);
    for (int calls = 0; !in.done() && calls < 64; ++calls) {
        if (in.byte() % 2)
            read(in);
        else
            write(in);
    }
    sim::clear_pad_calls();
    panel::fuzz::end_input();
    return 0;
}
