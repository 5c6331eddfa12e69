/*
 * Splits rule text into keys of name, operator and value, then tests rules against a device's
 * directory in sysfs. udev_group_of runs udev_rule_matches on the parsed rules, which asks
 * key_holds about match keys until one fails. key_holds reads names, links and attribute files
 * from disk at that moment, so the device has to exist while the check runs.
 */
#include "udev_rule.hpp"

#include <fnmatch.h>

#include <climits>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <stdexcept>

namespace panel::vmtest::service {
namespace {

std::string trim(std::string text)
{
    while (!text.empty() && (text.back() == '\n' || text.back() == ' ' || text.back() == '\r'))
        text.pop_back();
    return text;
}

// udev's value patterns: shell globs, alternatives split by '|'.
bool pattern_matches(const std::string &pattern, const std::string &value)
{
    std::size_t start = 0;
    for (;;) {
        const std::size_t bar = pattern.find('|', start);
        // After the last bar the length exceeds what is left and substr clamps it: "event*|mouse*"
        // is tried as "event*", then as "mouse*".
        const std::string one = pattern.substr(start, bar - start);
        if (fnmatch(one.c_str(), value.c_str(), 0) == 0)
            return true;
        if (bar == std::string::npos)
            return false;
        start = bar + 1;
    }
}

std::string base_name(const std::string &path) { return path.substr(path.rfind('/') + 1); }

// Empty when the path does not resolve; base_name keeps that empty, so a device without a
// subsystem link is compared as an empty name instead of raising an error.
std::string real_path(const std::string &path)
{
    char resolved[PATH_MAX];
    return ::realpath(path.c_str(), resolved) != nullptr ? std::string(resolved) : std::string();
}

// The attribute's value as udev compares it (trailing white space dropped),
// or nothing when the device has no such attribute.
bool read_attribute(const std::string &dir, const std::string &name, std::string &value)
{
    std::ifstream file(dir + "/" + name);
    if (!file)
        return false;
    std::ostringstream text;
    text << file.rdbuf();
    value = trim(text.str());
    return true;
}

bool key_holds(const UdevRule::Key &key, const std::string &syspath)
{
    bool found = false;
    if (key.name == "KERNEL") {
        found = pattern_matches(key.value, base_name(syspath));
    } else if (key.name == "SUBSYSTEM") {
        found = pattern_matches(key.value, base_name(real_path(syspath + "/subsystem")));
    } else if (key.name.rfind("ATTRS{", 0) == 0 && key.name.back() == '}') {
        // "ATTRS{phys}" has 11 characters, so 4 are taken from position 6, which gives "phys".
        const std::string attribute = key.name.substr(6, key.name.size() - 7);
        // Climbs one directory at a time and stops at "/sys"; a level whose value differs does not
        // end the search.
        for (std::string dir = syspath; dir.size() > std::string("/sys").size();
             dir.resize(dir.rfind('/'))) {
            std::string value;
            if (read_attribute(dir, attribute, value) && pattern_matches(key.value, value)) {
                found = true;
                break;
            }
        }
    } else {
        throw std::runtime_error("the rule matches on " + key.name +
                                 ", which this check does not read");
    }
    // A != key also holds when the attribute is found nowhere, since found is then still false.
    return key.op == "==" ? found : !found;
}

} // namespace

std::vector<UdevRule> parse_udev_rules(std::string_view text)
{
    std::vector<UdevRule> rules;
    std::istringstream lines{std::string(text)};
    std::string line;
    for (int number = 1; std::getline(lines, line); ++number) {
        std::size_t at = line.find_first_not_of(' ');
        if (at == std::string::npos || line[at] == '#')
            continue;
        UdevRule rule;
        rule.line = number;
        while (at < line.size()) {
            const std::size_t op_at = line.find_first_of("=!+", at);
            const std::size_t quote = line.find('"', op_at);
            const std::size_t end = quote == std::string::npos ? quote : line.find('"', quote + 1);
            if (op_at == std::string::npos || end == std::string::npos)
                throw std::runtime_error("60-panel.rules:" + std::to_string(number) +
                                         ": cannot read \"" + line.substr(at) + "\"");
            // In GROUP="panel" the operator is at 5 and the quotes at 6 and 12, so the parts are
            // GROUP, = and the 5 characters from 7.
            rule.keys.push_back({line.substr(at, op_at - at), line.substr(op_at, quote - op_at),
                                 line.substr(quote + 1, end - quote - 1)});
            at = line.find_first_not_of(", ", end + 1);
        }
        rules.push_back(std::move(rule));
    }
    return rules;
}

bool udev_rule_matches(const UdevRule &rule, const std::string &syspath)
{
    // Assignments are passed over, so a rule without match keys applies to every device.
    for (const auto &key : rule.keys)
        if ((key.op == "==" || key.op == "!=") && !key_holds(key, syspath))
            return false;
    return true;
}

std::pair<std::string, std::vector<int>> udev_group_of(const std::vector<UdevRule> &rules,
                                                       const std::string &syspath)
{
    std::string group;
    std::vector<int> lines;
    for (const auto &rule : rules) {
        if (!udev_rule_matches(rule, syspath))
            continue;
        // Recorded even when the rule sets no GROUP, so lines can be filled while group stays
        // empty.
        lines.push_back(rule.line);
        for (const auto &key : rule.keys)
            if (key.name == "GROUP" && key.op == "=")
                group = key.value;
    }
    return {group, lines};
}

} // namespace panel::vmtest::service
