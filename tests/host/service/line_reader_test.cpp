// Lines of a client's byte stream, however they are cut, and the limit.
#include <gtest/gtest.h>

#include "line_reader.hpp"

using paneld::Line;
using paneld::LineReader;

TEST(LineReader, LinesCutAnywhereComeOutWhole)
{
    LineReader reader(64);
    EXPECT_EQ(reader.feed("{\"a\""), std::vector<Line>{});
    EXPECT_TRUE(reader.mid_line());
    EXPECT_EQ(reader.feed(":1}\n{\"b\":2}\r\n{"),
              (std::vector<Line>{{"{\"a\":1}", false}, {"{\"b\":2}", false}}));
    EXPECT_EQ(reader.feed("}\n"), (std::vector<Line>{{"{}", false}}));
    EXPECT_FALSE(reader.mid_line());
}

TEST(LineReader, EmptyLinesAreLinesToo)
{
    LineReader reader(8);
    EXPECT_EQ(reader.feed("\n\n"), (std::vector<Line>{{"", false}, {"", false}}));
}

TEST(LineReader, ALineAtTheLimitPassesOneBeyondIsReportedOnce)
{
    LineReader reader(8);
    EXPECT_EQ(reader.feed("12345678\n"), (std::vector<Line>{{"12345678", false}}));
    // 20 bytes in three pieces: one report, then the next line as usual.
    EXPECT_EQ(reader.feed("1234567"), std::vector<Line>{});
    EXPECT_EQ(reader.feed("89abcdef"), (std::vector<Line>{{"", true}}));
    EXPECT_EQ(reader.feed("ghij\nok\n"), (std::vector<Line>{{"ok", false}}));
}

TEST(LineReader, ALongLineAndItsEndInOnePiece)
{
    LineReader reader(4);
    EXPECT_EQ(reader.feed("toolong\nfine\n"), (std::vector<Line>{{"", true}, {"fine", false}}));
}
