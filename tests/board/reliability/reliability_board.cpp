/*
 * Turns raw system state into values a test can compare: numbers from the kernel command line,
 * matching lines from log records, and the pads whose interrupt is still requested. The functions
 * share no state. Callers collect the log themselves and pass it in, so one collected log can go
 * through both log scans.
 */
#include "reliability_board.hpp"

#include <array>
#include <fstream>
#include <sstream>

#include "keypad_board.hpp"
#include "padsim.hpp"

namespace panel::vmtest::reliability {

std::uint64_t setting(std::string_view name, std::uint64_t fallback)
{
    std::ifstream in("/proc/cmdline");
    const std::string key = "panel_reliability." + std::string(name) + "=";
    std::string word;
    // The first matching word decides, even if the setting appears again later.
    while (in >> word) {
        if (word.rfind(key, 0) != 0)
            continue;
        try {
            // Reads leading digits, so "20x" gives 20; a value with none throws and gives the
            // fallback.
            return std::stoull(word.substr(key.size()));
        } catch (const std::exception &) {
            return fallback;
        }
    }
    return fallback;
}

std::vector<std::string> fault_lines(const std::vector<KmsgRecord> &records)
{
    static constexpr std::array<std::string_view, 12> markers = {
        "Oops",           "BUG:",         "WARNING:",         "Unable to handle",
        "UBSAN",          "KASAN",        "kmemleak:",        "possible circular locking",
        "lock held when", "inconsistent", "blocked for more", "Kernel panic",
    };
    std::vector<std::string> found;
    for (const auto &r : records) {
        // Facility 0 is the kernel's own; text that user space writes to the log is skipped even
        // if it contains a marker.
        if (r.facility != 0)
            continue;
        for (auto m : markers)
            if (r.text.find(m) != std::string::npos) {
                found.push_back(r.text);
                // A record with several markers is listed once.
                break;
            }
    }
    return found;
}

std::vector<int> requested_encoder_lines()
{
    std::vector<int> pads;
    for (int e = 0; e < keypad::kEncoders; ++e) {
        const auto line = padsim::irq_line(keypad::phase_a_pad(e));
        if (line && line->requested)
            pads.push_back(line->pad);
    }
    return pads;
}

int queue_full_lines(const std::vector<KmsgRecord> &records)
{
    int n = 0;
    for (const auto &r : records)
        n += r.text == "kfifo_avail fail, fifo No memory space";
    return n;
}

} // namespace panel::vmtest::reliability
