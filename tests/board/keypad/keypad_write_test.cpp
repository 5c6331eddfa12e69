// Writes to the keypad node: the colour command's log line, lengths, a
// command byte that is no command, and faults.
#include <cerrno>
#include <cstring>
#include <unistd.h>

#include "keypad_board.hpp"
#include "panel_test.hpp"

using namespace panel::vmtest;
using namespace panel::vmtest::keypad;

namespace {

std::string colour_line(int key)
{
    return "key val=[" + std::to_string(key) + "] > KEY_NULL2 val=[0]\r";
}

// The colour lines logged since @kmsg was opened, as key indexes.
std::vector<std::string> colour_lines(Kmsg &kmsg)
{
    std::vector<std::string> lines;
    for (const auto &r : kmsg.collect())
        if (r.text.starts_with("key val=")) {
            lines.push_back(r.text);
            CHECK_EQ(r.level, 4); // the default level: no level given
        }
    return lines;
}

} // namespace

PANEL_TEST(keypad_write, colour_command_logs_the_key_for_every_colour)
{
    struct Case {
        std::vector<std::uint8_t> bytes;
        int key;
    };
    // The colour byte selects a table entry modulo 11 and changes nothing seen.
    const Case cases[] = {{{0, 5, 13}, 5}, {{0, 0, 11}, 0}, {{0, 255, 21}, 255}, {{0, 9, 255}, 9}};
    Load load;
    REQUIRE_EQ(load.result(), 0);
    Node node;
    for (const auto &c : cases) {
        Kmsg kmsg;
        CHECK_EQ(node.write(c.bytes), 3L);
        CHECK_EQ(colour_lines(kmsg), std::vector<std::string>{colour_line(c.key)});
    }
}

PANEL_TEST(keypad_write, lengths_and_what_the_buffer_keeps)
{
    Load load;
    REQUIRE_EQ(load.result(), 0);
    Node node;
    {
        Kmsg kmsg;
        CHECK_EQ(node.write({0, 7, 1}), 3L);
        // Empty: returns 0 and runs the command the buffer holds again.
        CHECK_EQ(node.write({}), 0L);
        // One byte: bytes 1 and 2 are still those of the earlier write.
        CHECK_EQ(node.write({0}), 1L);
        CHECK_EQ(colour_lines(kmsg),
                 (std::vector<std::string>{colour_line(7), colour_line(7), colour_line(7)}));
    }
    {
        // 100 bytes: the full count back, the command in bytes 0 to 2 runs.
        std::vector<std::uint8_t> long_write(100, 0xAA);
        long_write[0] = 0;
        long_write[1] = 42;
        Kmsg kmsg;
        CHECK_EQ(node.write(long_write), 100L);
        CHECK_EQ(colour_lines(kmsg), std::vector<std::string>{colour_line(42)});
    }
    {
        // No command, and the brightness command: nothing logged.
        Kmsg kmsg;
        CHECK_EQ(node.write({2, 5, 5, 5}), 4L);
        CHECK_EQ(node.write({1, 50}), 2L);
        CHECK_EQ(node.write({}), 0L);
        CHECK(colour_lines(kmsg).empty());
    }
}

PANEL_TEST(keypad_write, a_fault_runs_no_command_and_keeps_what_arrived)
{
    Load load;
    REQUIRE_EQ(load.result(), 0);
    Node node;
    REQUIRE_EQ(node.write({0, 9, 0}), 3L);
    {
        // Nothing readable: no command runs, nothing is logged, the span is zeroed.
        Kmsg kmsg;
        errno = 0;
        CHECK_EQ(::write(node.fd(), unmapped_address(), 3), -1L);
        CHECK_EQ(errno, EFAULT);
        CHECK(colour_lines(kmsg).empty());
        CHECK_EQ(node.write({}), 0L);
        CHECK_EQ(colour_lines(kmsg), std::vector<std::string>{colour_line(0)});
    }
    {
        // Readable bytes before a hole: what the kernel's copy got before
        // the fault stays (ARM copies in blocks of up to 32 bytes, so the
        // first block of 48 readable bytes arrives), the rest is zeroed.
        std::uint8_t *edge = buffer_before_hole(48);
        edge[0] = 0;
        edge[1] = 33;
        edge[2] = 0;
        Kmsg kmsg;
        CHECK_EQ(::write(node.fd(), edge, 64), -1L);
        CHECK(colour_lines(kmsg).empty());
        CHECK_EQ(node.write({}), 0L);
        CHECK_EQ(colour_lines(kmsg), std::vector<std::string>{colour_line(33)});
    }
}
