/*
 * Drives the kernel's leak detector through one debugfs file: commands are written to it, and a
 * scan then reads the same file back and cuts the text into blocks.
 */
#include "kmemleak.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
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
    // Saved before close, which may overwrite errno and so spoil the message below.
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
        // Searching from position 0 backwards matches only at the start of the line.
        if (line.rfind("unreferenced object", 0) == 0)
            reports.emplace_back();
        // Lines before the first header belong to no block and are dropped, so text without a
        // header gives an empty vector.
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
    text << in.rdbuf();
    return parse_reports(text.str());
}

void clear() { command("clear"); }

} // namespace panel::vmtest::kmemleak
