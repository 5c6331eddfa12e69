// The command line's numbers: plain decimal digits in range, nothing else.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "settings.hpp"

namespace panel::web {
namespace {

Settings parse(std::vector<std::string> words)
{
    words.insert(words.begin(), {"panel-web", "--agent", "/run/agent.sock"});
    std::vector<char *> argv;
    argv.reserve(words.size() + 1);
    for (std::string &word : words)
        argv.push_back(word.data());
    argv.push_back(nullptr);
    return parse_settings(static_cast<int>(words.size()), argv.data());
}

TEST(Settings, TakesAPortInRange)
{
    EXPECT_EQ(parse({"--port", "5"}).port, 5);
    EXPECT_EQ(parse({"--port", "65535"}).port, 65535);
}

TEST(SettingsDeathTest, RefusesWhatIsNotAPlainNumberInRange)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // strtol would take the signed, the space- and tab-led ones.
    for (const char *text : {"+5", " 5", "\t5", "\n5", "5x", "", "0", "65536", "-1"})
        EXPECT_EXIT(parse({"--port", text}), testing::ExitedWithCode(2),
                    "--port wants a number from 1 to 65535")
            << "'" << text << "'";
}

} // namespace
} // namespace panel::web
