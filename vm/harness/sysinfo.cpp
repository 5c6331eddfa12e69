/*
 * Answers questions about interrupts, devices, tasks and the kernel version by reading /proc, /sys
 * and /dev afresh on each call; nothing is cached, so two calls can see different states. Text
 * goes from a whole-file read through splitting into words to strict number parsing, and the
 * public lookups filter what those steps yield. A file or directory that cannot be opened reads as
 * empty, so lookups report absence rather than an error, which also covers tasks that exit during
 * a scan.
 */
#include "sysinfo.hpp"

#include <dirent.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/utsname.h>

#include <charconv>
#include <fstream>
#include <sstream>

namespace panel::vmtest {
namespace {

std::string read_file(const std::string &path)
{
    // Copies the stream to its end instead of asking for a size first, because /proc files report
    // a size of 0. A file that fails to open gives an empty string.
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// Runs of blanks count as one separator, so no returned word is empty; parse_interrupts relies on
// that when it calls back() on the first word.
std::vector<std::string> words(std::string_view line)
{
    std::vector<std::string> out;
    std::istringstream in{std::string(line)};
    std::string w;
    while (in >> w)
        out.push_back(w);
    return out;
}

// True only when the whole of s is a number that fits T: "45" passes, "45:" and "self" do not. On
// failure out may already hold the leading digits, so use it only after a true result.
template <typename T> bool number(std::string_view s, T &out)
{
    auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), out);
    return ec == std::errc{} && end == s.data() + s.size() && !s.empty();
}

std::vector<pid_t> numeric_entries(const std::string &dir)
{
    std::vector<pid_t> ids;
    DIR *d = opendir(dir.c_str());
    if (!d)
        return ids;
    while (dirent *e = readdir(d)) {
        pid_t id = 0;
        // Drops ".", ".." and the named entries of /proc, leaving the ids.
        if (number(std::string_view(e->d_name), id))
            ids.push_back(id);
    }
    closedir(d);
    return ids;
}

} // namespace

std::uint64_t InterruptRow::total() const
{
    std::uint64_t sum = 0;
    for (std::uint64_t n : per_cpu)
        sum += n;
    return sum;
}

// With a two-CPU header, "45: 3 0 padsim 7 Edge keypad" gives irq 45, counts {3, 0}, chip padsim,
// hwirq 7, trigger Edge and name keypad. The index i only moves forward, and an optional column
// that is absent leaves it in place for the next test.
std::vector<InterruptRow> parse_interrupts(std::string_view text)
{
    std::vector<InterruptRow> rows;
    std::istringstream in{std::string(text)};
    std::string line;
    if (!std::getline(in, line))
        return rows;
    const size_t cpus = words(line).size(); // header: CPU0 CPU1 ...
    while (std::getline(in, line)) {
        std::vector<std::string> w = words(line);
        InterruptRow row;
        if (w.empty() || w[0].back() != ':' ||
            !number(std::string_view(w[0]).substr(0, w[0].size() - 1), row.irq))
            continue; // IPI0:, Err: and the like have no irq number
        size_t i = 1;
        for (; i < w.size() && row.per_cpu.size() < cpus; ++i) {
            std::uint64_t n = 0;
            if (!number(std::string_view(w[i]), n))
                break;
            row.per_cpu.push_back(n);
        }
        if (i < w.size())
            row.chip = w[i++];
        std::uint64_t hw = 0;
        if (i < w.size() && number(std::string_view(w[i]), hw))
            row.hwirq = w[i++];
        if (i < w.size() && (w[i] == "Edge" || w[i] == "Level"))
            row.trigger = w[i++];
        // What remains is the handler list, rejoined with single spaces since the column padding
        // is gone.
        for (; i < w.size(); ++i)
            row.name += (row.name.empty() ? "" : " ") + w[i];
        rows.push_back(std::move(row));
    }
    return rows;
}

std::vector<InterruptRow> read_interrupts()
{
    return parse_interrupts(read_file("/proc/interrupts"));
}

std::optional<InterruptRow> find_interrupt(std::string_view name)
{
    for (InterruptRow &row : read_interrupts()) {
        // Compares the whole joined list, so a row shared by several handlers matches only on its
        // full text.
        if (row.name == name)
            return row;
    }
    return std::nullopt;
}

std::optional<unsigned> char_major(std::string_view driver)
{
    std::istringstream in(read_file("/proc/devices"));
    std::string line;
    bool in_char = false;
    while (std::getline(in, line)) {
        if (line.empty())
            continue;
        if (line.back() == ':') { // a section header
            // A name can also stand under the block devices with another major, so only lines of
            // the character section count.
            in_char = line == "Character devices:";
            continue;
        }
        std::vector<std::string> w = words(line);
        unsigned major = 0;
        if (in_char && w.size() == 2 && w[1] == driver && number(std::string_view(w[0]), major))
            return major;
    }
    return std::nullopt;
}

bool class_exists(std::string_view name)
{
    struct stat st {};
    std::string path = "/sys/class/" + std::string(name);
    return stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

bool DevNode::is_char() const { return S_ISCHR(mode); }

std::optional<DevNode> stat_dev(std::string_view node)
{
    struct stat st {};
    std::string path = "/dev/" + std::string(node);
    if (stat(path.c_str(), &st) != 0)
        return std::nullopt;
    // st_rdev is the device the node stands for; st_dev would be the filesystem holding the node.
    return DevNode{major(st.st_rdev), minor(st.st_rdev), st.st_mode};
}

namespace {

// A task's name from its comm file at @dir; empty when it has exited.
std::string read_comm(const std::string &dir)
{
    std::string comm = read_file(dir + "/comm");
    if (!comm.empty() && comm.back() == '\n')
        comm.pop_back();
    return comm;
}

} // namespace

std::vector<TaskThread> list_threads()
{
    std::vector<TaskThread> threads;
    for (pid_t pid : numeric_entries("/proc")) {
        std::string task_dir = "/proc/" + std::to_string(pid) + "/task";
        // A process that exits after the outer listing has no task directory left and simply adds
        // no threads.
        for (pid_t tid : numeric_entries(task_dir)) {
            std::string comm = read_comm(task_dir + "/" + std::to_string(tid));
            if (!comm.empty()) // else exited meanwhile
                threads.push_back({pid, tid, comm});
        }
    }
    return threads;
}

namespace {

// User tasks keep 15 characters of their name, and so do kernel threads
// before 5.17 (later ones show the whole name).
bool comm_matches(std::string_view shown, std::string_view comm)
{
    constexpr std::size_t kKept = 15;
    // "panel_keypad_worker" has 19 characters, so it also matches a task shown as
    // "panel_keypad_wo". Long names that share their first 15 characters cannot be told apart
    // here.
    return shown == comm || (comm.size() > kKept && shown == comm.substr(0, kKept));
}

} // namespace

std::vector<TaskThread> threads_by_comm(std::string_view comm)
{
    std::vector<TaskThread> found;
    for (TaskThread &t : list_threads()) {
        if (comm_matches(t.comm, comm))
            found.push_back(std::move(t));
    }
    return found;
}

std::vector<TaskThread> group_leaders_by_comm(std::string_view comm)
{
    std::vector<TaskThread> found;
    for (pid_t pid : numeric_entries("/proc")) {
        std::string shown = read_comm("/proc/" + std::to_string(pid));
        if (!shown.empty() && comm_matches(shown, comm)) // empty: exited meanwhile
            found.push_back({pid, pid, shown});
    }
    return found;
}

KernelRelease parse_kernel_release(std::string_view text)
{
    KernelRelease r;
    r.text = std::string(text);
    int major = 0, minor = 0;
    const char *end = text.data() + text.size();
    auto [p, ec] = std::from_chars(text.data(), end, major);
    if (ec != std::errc() || p == end || *p != '.')
        return r;
    auto [q, ec2] = std::from_chars(p + 1, end, minor);
    if (ec2 != std::errc() || q == p + 1)
        return r;
    // Stored only once both numbers have parsed, so "4" or "4.x" stays 0.0 instead of becoming
    // 4.0; text is kept either way.
    r.major = major;
    r.minor = minor;
    return r;
}

KernelRelease kernel_release()
{
    struct utsname u {};
    if (uname(&u) != 0)
        return {};
    return parse_kernel_release(u.release);
}

// Compares numbers, not text, so 4.9 is before 4.19. An unreadable release counts as 0.0 and
// therefore as older than any real version.
bool kernel_before(int major, int minor)
{
    const KernelRelease r = kernel_release();
    return r.major < major || (r.major == major && r.minor < minor);
}

} // namespace panel::vmtest
