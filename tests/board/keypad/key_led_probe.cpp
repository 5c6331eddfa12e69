/*
 * Loads the probe module once per object, passes it commands through a debugfs file, and filters
 * recorded pad calls by pad.
 */
#include "key_led_probe.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

#include "kmodule.hpp"

namespace panel::vmtest::key_led {
namespace {
constexpr const char *kCommandPath = "/sys/kernel/debug/panel_keyled/command";
} // namespace

// load_result_ is declared before loaded_, so it is already set when loaded_ reads it.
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
    // Saved before close(), which may overwrite errno.
    int err = n < 0 ? -errno : 0;
    close(fd);
    // A short write counts as failure: 3 of 4 bytes taken gives -EIO.
    if (err == 0 && static_cast<std::size_t>(n) != line.size())
        err = -EIO;
    return err;
}

int KeyLedProbe::unload()
{
    if (!loaded_)
        return 0;
    int rc = unload_module(kKeyLedProbeName);
    // After a failed unload this stays true, so the destructor tries again.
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
