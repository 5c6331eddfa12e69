// When the node cannot be registered, load fails with the kernel's error,
// logs the failed step at the alert level after undoing the earlier ones,
// and leaves nothing behind: no character device, no class, no node, no
// frame.
#include <cerrno>
#include <string>

#include "kmodule.hpp"
#include "panel_test.hpp"
#include "shift595_board.hpp"
#include "sysinfo.hpp"

using namespace panel;
using namespace panel::vmtest;
using namespace panel::vmtest::shift595;

namespace {

constexpr const char *kSquatter = "panel_squatter";

// Holds what panel_squatter takes for the lifetime of the object.
class Squatter {
public:
    explicit Squatter(std::string_view params)
    {
        REQUIRE_EQ(load_module("panel_squatter.ko", params), 0);
    }
    ~Squatter() { unload_module(kSquatter); }
};

// Index of the first record whose text starts with prefix; size() if none.
std::size_t find_text(const std::vector<KmsgRecord> &log, std::string_view prefix)
{
    for (std::size_t i = 0; i < log.size(); ++i)
        if (log[i].text.rfind(prefix, 0) == 0)
            return i;
    return log.size();
}

// The squatter's class of the same name stays, when it took one.
void check_nothing_registered(bool class_squatted = false)
{
    CHECK(!is_loaded(kModule));
    CHECK(!char_major(kNode).has_value());
    CHECK_EQ(class_exists(kClass), class_squatted);
    CHECK(!stat_dev(kNode).has_value());
    auto calls = pad_trace();
    CHECK_EQ(calls.size(), 0u);
}

} // namespace

PANEL_TEST(shift595_registration, class_already_registered)
{
    Squatter squatter(std::string("class_name=") + kClass);
    Load load;
    note("load returned " + std::to_string(load.result()));
    CHECK_EQ(load.result(), -EEXIST);
    // The kernel's own complaint about the duplicate name may come between.
    const auto &log = load.log();
    auto registered = find_text(log, "Registered correctly with major number ");
    auto failed = find_text(log, "Failed to create class");
    REQUIRE(registered < log.size());
    REQUIRE(failed < log.size());
    CHECK_LT(registered, failed);
    CHECK_EQ(log[registered].level, 6);
    CHECK_EQ(log[failed].text, "Failed to create class");
    CHECK_EQ(log[failed].level, 1);
    CHECK_EQ(find_text(log, "Class created successfully"), log.size());
    check_nothing_registered(true);
}

PANEL_TEST(shift595_registration, no_free_major)
{
    Squatter squatter("fill_majors=1");
    Load load;
    CHECK_EQ(load.result(), -EBUSY);
    const auto log = logged_by_this_thread(load.log());
    REQUIRE(!log.empty());
    CHECK_EQ(log.back().text,
             "Failed to register device, error code: " + std::to_string(load.result()));
    CHECK_EQ(log.back().level, 1);
    check_nothing_registered();
}
