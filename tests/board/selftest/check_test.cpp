// The harness's checks: what they print for each kind of value, and that
// they compare integers by value.
#include "panel_test.hpp"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

using panel::vmtest::detail::show;

PANEL_TEST(check, shows_values_readably)
{
    CHECK_EQ(show(std::uint8_t{200}), std::string("200"));
    CHECK_EQ(show(std::int8_t{-3}), std::string("-3"));
    CHECK_EQ(show(true), std::string("true"));
    CHECK_EQ(show('A'), std::string("'A' (65)"));
    CHECK_EQ(show(std::string("pad")), std::string("\"pad\""));
    CHECK_EQ(show(std::vector<std::uint8_t>{0x12, 0xff}), std::string("{18, 255}"));
    CHECK_EQ(show(std::optional<int>{}), std::string("nullopt"));
    CHECK_EQ(show(std::optional<int>{7}), std::string("7"));
}

PANEL_TEST(check, compares_mixed_sign_integers_by_value)
{
    // A plain -1 < 1u would compare 0xffffffff < 1 and fail.
    CHECK_LT(-1, 1u);
    CHECK_NE(-1, 0xffffffffu);
    CHECK_GE(std::uint64_t{1} << 40, 1);
}
