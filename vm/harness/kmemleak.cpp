/*
 * Drives the kernel's leak detector through its debugfs file, which takes commands when written
 * and gives reports when read. scan() writes its command, reads the file back and has
 * parse_reports() split the text into one string per object; report_origin() then picks the
 * process and age out of such a string. The two parsers work on text alone and need no kernel
 * support.
 */
#include "kmemleak.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <stdexcept>

namespace panel::vmtest::kmemleak {
namespace {

constexpr const char *kControl = "/sys/kernel/debug/kmemleak";

void command(const char *cmd)
{
    int fd = open(kControl, O_WRONLY | O_CLOEXEC);
    if (fd < 0)
        throw std::runtime_error(std::string("open ") + kControl + ": " + std::strerror(errno));
    ssize_t n = write(fd, cmd, std::strlen(cmd));
    // Saved before close, which may overwrite errno.
    int err = errno;
    close(fd);
    if (n < 0)
        throw std::runtime_error(std::string("kmemleak ") + cmd + ": " + std::strerror(err));
}

} // namespace

bool available() { return access(kControl, R_OK | W_OK) == 0; }

std::vector<std::string> parse_reports(const std::string &text)
{
    std::vector<std::string> reports;
    std::istringstream in(text);
    std::string line;
    while (std::getline(in, line)) {
        // rfind from position 0 matches only at the start of the line. Such a line opens a new
        // report; lines before the first one are dropped.
        if (line.rfind("unreferenced object", 0) == 0)
            reports.emplace_back();
        if (!reports.empty())
            reports.back() += line + "\n";
    }
    return reports;
}

std::vector<std::string> scan()
{
    command("scan");
    std::ifstream in(kControl);
    if (!in)
        throw std::runtime_error(std::string("read ") + kControl);
    std::stringstream text;
    // An empty file sets failbit on text, but str() is still empty, so the result is no reports.
    text << in.rdbuf();
    return parse_reports(text.str());
}

void clear() { command("clear"); }

void set_automatic_scan(bool on) { command(on ? "scan=on" : "scan=off"); }

// Pid and age are looked up independently; one that is missing or does not parse keeps its initial
// value in origin.
ReportOrigin report_origin(const std::string &report)
{
    // "  comm "vm_tests", pid 154, jiffies 4294939730 (age 8.350s)"
    ReportOrigin origin;
    const auto pid_at = report.find(", pid ");
    if (pid_at != std::string::npos) {
        char *end = nullptr;
        const long pid = std::strtol(report.c_str() + pid_at + 6, &end, 10);
        // strtol leaves end at its start when it finds no number.
        if (end != report.c_str() + pid_at + 6)
            origin.pid = static_cast<int>(pid);
    }
    const auto age_at = report.find("(age ");
    if (age_at != std::string::npos) {
        char *end = nullptr;
        const double seconds = std::strtod(report.c_str() + age_at + 5, &end);
        // The number must be followed directly by 's': "(age 8.350s)" gives 8350 ms.
        if (end != report.c_str() + age_at + 5 && *end == 's')
            origin.age = std::chrono::milliseconds(static_cast<long long>(seconds * 1000));
    }
    return origin;
}

} // namespace panel::vmtest::kmemleak
