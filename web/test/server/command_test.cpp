// The commands' bodies: what is relayed to the agent, and what is refused
// before any number is converted.
#include <gtest/gtest.h>

#include "command.hpp"

namespace {

using panel::web::command_of;

// One row of the table: what is the command's name as it stands after /api/ in the path, body the
// text that is posted.
struct Case {
    const char *what;
    const char *body;
    const char *command; // the agent's command, or nullptr: refused
};

// Holds no state; it ties the test to the Case type, and each row runs as a test of its own.
class CommandTest : public testing::TestWithParam<Case> {};

TEST_P(CommandTest, RelaysOrRefuses)
{
    const Case &c = GetParam();
    auto result = command_of(c.what, c.body);
    if (c.command) {
        // The streamed text is evaluated only when the assertion fails, and then the result holds
        // the reason, so get finds a string.
        ASSERT_TRUE(std::holds_alternative<nlohmann::json>(result))
            << c.body << ": " << std::get<std::string>(result);
        // Both sides are compared as parsed JSON, so the order of keys and the spacing do not
        // matter.
        EXPECT_EQ(std::get<nlohmann::json>(result), nlohmann::json::parse(c.command)) << c.body;
    } else {
        EXPECT_TRUE(std::holds_alternative<std::string>(result))
            << c.body << " was taken as " << std::get<nlohmann::json>(result).dump();
    }
}

// The rows sit on both sides of each limit: encoders 0 and 7 pass while -1 and 8 do not, steps of
// -32 and 32 pass while 0, -33 and 33 do not. 4294967296 is 2^32, which would become encoder 0 if
// it were cut to 32 bits. 1.0 and 1e1 are whole in value, but the JSON library parses them as
// floating point, and they must be refused.
INSTANTIATE_TEST_SUITE_P(
    Bodies, CommandTest,
    testing::Values(
        Case{"button", R"({"key":"K","down":true})", R"({"do":"button","key":"K","down":true})"},
        Case{"button", R"({"key":"B","down":false})", R"({"do":"button","key":"B","down":false})"},
        Case{"button", R"({"key":"C","down":true})", nullptr},
        Case{"button", R"({"key":"K","down":1})", nullptr},
        Case{"button", R"({"key":"K"})", nullptr}, Case{"button", R"(["K",true])", nullptr},
        Case{"turn", R"({"encoder":0,"steps":1})", R"({"do":"turn","encoder":0,"steps":1})"},
        Case{"turn", R"({"encoder":7,"steps":-32})", R"({"do":"turn","encoder":7,"steps":-32})"},
        Case{"turn", R"({"encoder":7,"steps":32})", R"({"do":"turn","encoder":7,"steps":32})"},
        Case{"turn", R"({"encoder":8,"steps":1})", nullptr},
        Case{"turn", R"({"encoder":-1,"steps":1})", nullptr},
        Case{"turn", R"({"encoder":2,"steps":0})", nullptr},
        Case{"turn", R"({"encoder":2,"steps":33})", nullptr},
        Case{"turn", R"({"encoder":2,"steps":-33})", nullptr},
        // Unsigned in JSON: read as signed, these were -1 and -2^63.
        Case{"turn", R"({"encoder":2,"steps":18446744073709551615})", nullptr},
        Case{"turn", R"({"encoder":2,"steps":9223372036854775808})", nullptr},
        Case{"turn", R"({"encoder":2,"steps":-9223372036854775808})", nullptr},
        Case{"turn", R"({"encoder":18446744073709551616,"steps":1})", nullptr},
        Case{"turn", R"({"encoder":4294967296,"steps":1})", nullptr},
        Case{"turn", R"({"encoder":2,"steps":1.0})", nullptr},
        Case{"turn", R"({"encoder":2,"steps":1e1})", nullptr},
        Case{"turn", R"({"encoder":"2","steps":1})", nullptr},
        Case{"turn", R"({"encoder":2,"steps":true})", nullptr},
        Case{"turn", R"({"encoder":2})", nullptr}, Case{"turn", "not json", nullptr}));

} // namespace
