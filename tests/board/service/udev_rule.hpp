// The packaged udev rule (packaging/60-panel.rules, built into the test
// program) read the way udev reads it, for the few keys it uses: a board
// without udev can still show which group each real device would get.
#pragma once

#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace panel::vmtest::service {

// The text of packaging/60-panel.rules as it is installed.
extern const std::string_view kPackagedRules;

struct UdevRule {
    struct Key {
        std::string name; // "KERNEL", "SUBSYSTEM", "ATTRS{phys}", "GROUP", ...
        std::string op;   // "==", "!=", "=", "+="
        std::string value;
    };
    int line = 0;
    std::vector<Key> keys;
};

// The rules of @text, one per line (comments and blank lines left out).
// Throws std::runtime_error on a line it cannot split into keys.
std::vector<UdevRule> parse_udev_rules(std::string_view text);

// Whether every match key of @rule holds for the device at @syspath (a
// path under /sys/devices): KERNEL and SUBSYSTEM on the device itself,
// ATTRS{name} on it or any parent, with udev's patterns (* ? [] and |).
// Throws std::runtime_error for a match key this check does not read.
bool udev_rule_matches(const UdevRule &rule, const std::string &syspath);

// The GROUP the rules give the device at @syspath (the last one assigned),
// and the lines that matched it; an empty group when none matched.
std::pair<std::string, std::vector<int>> udev_group_of(const std::vector<UdevRule> &rules,
                                                       const std::string &syspath);

} // namespace panel::vmtest::service
