/*
 * Drives the key LED probe module through two debugfs files: a command is written to one, and the
 * state is read back from the other and parsed strictly, line by line. A KeyLedProbe loads the
 * module on construction, and command() and state() open their file anew each time, so no
 * descriptor stays open between calls. Unloading goes through one method, which the destructor
 * calls too. The pad record filter at the end needs no probe object.
 */
#include "key_led_probe.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <fstream>
#include <sstream>

#include "kmodule.hpp"

namespace panel::vmtest::key_led {
namespace {

constexpr const char *kCommandPath = "/sys/kernel/debug/panel_keyled/command";
constexpr const char *kStatePath = "/sys/kernel/debug/panel_keyled/state";

std::optional<std::string> read_text(const char *path)
{
    std::ifstream in(path);
    if (!in)
        return std::nullopt;
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// "key value" with an unsigned value; false when the line is not that.
bool keyed_number(std::string_view line, std::string_view key, unsigned &out)
{
    // The length test comes before the index, so a line that is just the key is refused and not
    // read past its end.
    if (line.substr(0, key.size()) != key || line.size() <= key.size() || line[key.size()] != ' ')
        return false;
    line.remove_prefix(key.size() + 1);
    // from_chars takes no leading space or sign here, and the end check refuses trailing text:
    // "key_pwm 40" gives 40, "key_pwm 40%" fails.
    auto [end, ec] = std::from_chars(line.data(), line.data() + line.size(), out);
    return ec == std::errc{} && end == line.data() + line.size();
}

} // namespace

std::optional<KeyLedState> parse_key_led_state(std::string_view text)
{
    KeyLedState state;
    std::istringstream in{std::string(text)};
    std::string line;
    unsigned idle = 0;
    if (!std::getline(in, line) || !keyed_number(line, "chip_count", state.chip_count))
        return std::nullopt;
    if (!std::getline(in, line) || !keyed_number(line, "key_pwm", state.key_pwm))
        return std::nullopt;
    if (!std::getline(in, line) || !keyed_number(line, "idle_thread", idle) || idle > 1)
        return std::nullopt;
    state.idle_thread = idle == 1;
    if (!std::getline(in, line) || line.substr(0, 3) != "out")
        return std::nullopt;
    std::istringstream words(line.substr(3));
    unsigned w;
    while (words >> w) {
        if (w > 0xFFFF)
            return std::nullopt;
        state.out.push_back(static_cast<std::uint16_t>(w));
    }
    // Extraction also stops at text such as "x", which leaves eof unset; the whole state is then
    // refused instead of returned with a shortened frame.
    if (!words.eof())
        return std::nullopt;
    return state;
}

KeyLedProbe::KeyLedProbe() : load_result_(load_module(kKeyLedProbeFile)), loaded_(load_result_ == 0)
{
}

KeyLedProbe::~KeyLedProbe() { unload(); }

int KeyLedProbe::command(std::string_view line)
{
    int fd = open(kCommandPath, O_WRONLY | O_CLOEXEC);
    if (fd < 0)
        return -errno;
    ssize_t n = write(fd, line.data(), line.size());
    // errno is saved before close(), which may overwrite it.
    int err = n < 0 ? -errno : 0;
    close(fd);
    if (err == 0 && static_cast<std::size_t>(n) != line.size())
        err = -EIO;
    return err;
}

std::optional<KeyLedState> KeyLedProbe::state() const
{
    auto text = read_text(kStatePath);
    if (!text)
        return std::nullopt;
    return parse_key_led_state(*text);
}

int KeyLedProbe::unload()
{
    if (!loaded_)
        return 0;
    int rc = unload_module(kKeyLedProbeName);
    // After a failed unload the flag stays set, so the destructor tries again; after a successful
    // one, further calls return 0 at once.
    if (rc == 0)
        loaded_ = false;
    return rc;
}

std::vector<PadCall> calls_on_pad(const std::vector<PadCall> &calls, int pad)
{
    std::vector<PadCall> on_pad;
    std::copy_if(calls.begin(), calls.end(), std::back_inserter(on_pad),
                 [pad](const PadCall &c) { return c.pad == pad; });
    return on_pad;
}

} // namespace panel::vmtest::key_led
