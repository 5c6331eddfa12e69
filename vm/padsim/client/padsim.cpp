/*
 * Turns typed calls into short text commands written to the driver's debugfs files, and parses the
 * text those files return into structs. Commands pass through command(), which throws on any
 * failure, or through write_command(), which hands back the code; both end in
 * write_command_file(). Reads go through read_file(), which opens the file anew each time, and
 * then through a parser that rejects lines it does not understand. The only state kept here is the
 * per-thread set of open command descriptors, which close_command_files() empties.
 */
#include "padsim.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <map>
#include <sstream>

namespace panel::vmtest::padsim {
namespace {

std::string path_of(std::string_view file) { return std::string(kDir) + "/" + std::string(file); }

// The driver's command files stay open for writing, one descriptor per file
// and thread: an open and a close cost more on the board than most commands,
// and threads that send commands at the same time must not share one (writes
// through one open file take turns).
class CommandFiles {
public:
    ~CommandFiles() { close_all(); }
    void close_all()
    {
        for (const auto &[path, fd] : fds_)
            close(fd);
        // Forgetting the numbers matters as much as closing them: get() would otherwise hand out a
        // closed descriptor. After this the next get() opens the file again.
        fds_.clear();
    }
    // The descriptor for @path, or -errno.
    int get(const std::string &path)
    {
        auto it = fds_.find(path);
        if (it != fds_.end())
            return it->second;
        int fd = open(path.c_str(), O_WRONLY | O_CLOEXEC);
        // A failed open is not stored, so a later call tries again, for instance once the driver
        // is loaded.
        if (fd < 0)
            return -errno;
        fds_.emplace(path, fd);
        return fd;
    }

private:
    std::map<std::string, int> fds_;
};

int write_fd(int fd, std::string_view text)
{
    ssize_t n = ::write(fd, text.data(), text.size());
    if (n < 0)
        return -errno;
    // A short write counts as a failure and the rest is not sent, since a second write would reach
    // the driver as a command of its own.
    return static_cast<std::size_t>(n) == text.size() ? 0 : -EIO;
}

int write_path(const std::string &path, std::string_view text)
{
    int fd = open(path.c_str(), O_WRONLY | O_CLOEXEC);
    if (fd < 0)
        return -errno;
    int rc = write_fd(fd, text);
    close(fd);
    return rc;
}

CommandFiles &command_files()
{
    // Built at a thread's first command and destroyed when that thread ends, which closes its
    // descriptors.
    thread_local CommandFiles files;
    return files;
}

// A command to one of the driver's files; the trace opens afresh each time.
int write_command_file(std::string_view file, std::string_view text)
{
    if (file == "trace")
        return write_path(path_of(file), text);
    int fd = command_files().get(path_of(file));
    // A negative value from get() is already -errno and is passed on as the result.
    return fd < 0 ? fd : write_fd(fd, text);
}

// Sends one command; throws with the file, the command and the errno.
void command(std::string_view file, const std::string &text)
{
    int rc = write_command_file(file, text);
    if (rc != 0)
        throw PadsimError(-rc, "padsim: " + std::string(file) + " \"" + text +
                                   "\": " + std::strerror(-rc));
}

std::string join(std::initializer_list<long long> numbers)
{
    std::string s;
    // The separator is added only once something is there: {54, 0} gives "54 0", and an empty list
    // gives an empty string.
    for (long long n : numbers)
        s += (s.empty() ? "" : " ") + std::to_string(n);
    return s;
}

std::vector<std::string> lines_of(const std::string &text)
{
    std::vector<std::string> lines;
    std::istringstream in(text);
    std::string line;
    while (std::getline(in, line))
        if (!line.empty())
            lines.push_back(line);
    return lines;
}

// EPROTO marks text this client cannot parse, as opposed to an errno from opening, reading or
// writing a file.
[[noreturn]] void bad_line(std::string_view file, const std::string &line)
{
    throw PadsimError(EPROTO,
                      "padsim: unexpected line in " + std::string(file) + ": \"" + line + "\"");
}

Direction direction_from(const std::string &word, const std::string &line)
{
    if (word == "none")
        return Direction::none;
    if (word == "in")
        return Direction::in;
    if (word == "out")
        return Direction::out;
    bad_line("level", line);
}

void set_failslab(const char *knob, const char *value)
{
    std::string path = std::string("/sys/kernel/debug/failslab/") + knob;
    int rc = write_path(path, value);
    if (rc != 0)
        throw PadsimError(-rc, "padsim: cannot set " + path + " to " + value + ": " +
                                   std::strerror(-rc));
}

} // namespace

PadsimError::PadsimError(int err, const std::string &what) : std::runtime_error(what), err_(err) {}

int write_command(std::string_view file, std::string_view text)
{
    return write_command_file(file, text);
}

std::string read_file(std::string_view file)
{
    std::string path = path_of(file);
    int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        // errno is saved first because building the message can change it.
        int err = errno;
        throw PadsimError(err, "padsim: cannot open " + path + ": " + std::strerror(err));
    }
    std::string text;
    char buf[65536];
    // One read may return less than the whole text, so reading goes on until it returns 0.
    for (;;) {
        ssize_t n = ::read(fd, buf, sizeof(buf));
        if (n < 0) {
            int err = errno;
            close(fd);
            throw PadsimError(err, "padsim: cannot read " + path + ": " + std::strerror(err));
        }
        if (n == 0)
            break;
        text.append(buf, static_cast<std::size_t>(n));
    }
    close(fd);
    return text;
}

void set_level(int pad, int level) { command("level", join({pad, level})); }

void glitch(int pad, int level, unsigned hold_us)
{
    command("glitch", join({pad, level, hold_us}));
}

void fire(int pad) { command("fire", std::to_string(pad)); }

std::vector<PadState> pad_states()
{
    std::vector<PadState> states;
    for (const auto &line : lines_of(read_file("level"))) {
        std::istringstream in(line);
        PadState s;
        std::string dir, func;
        // All four fields must be present and the last must be a known word: "54 0 in gpio" gives
        // pad 54, level 0, direction in, gpio true.
        if (!(in >> s.pad >> s.level >> dir >> func) || (func != "gpio" && func != "none"))
            bad_line("level", line);
        s.dir = direction_from(dir, line);
        s.gpio = func == "gpio";
        states.push_back(s);
    }
    return states;
}

std::vector<IrqLine> irq_lines()
{
    std::vector<IrqLine> lines;
    for (const auto &text : lines_of(read_file("irq"))) {
        std::istringstream in(text);
        IrqLine l;
        // The flags are read as numbers, and any non-zero value counts as true.
        int masked = 0, requested = 0;
        if (!(in >> l.pad >> l.virq >> l.trigger >> masked >> requested))
            bad_line("irq", text);
        l.masked = masked != 0;
        l.requested = requested != 0;
        lines.push_back(l);
    }
    return lines;
}

std::optional<IrqLine> irq_line(int pad)
{
    for (const auto &l : irq_lines())
        if (l.pad == pad)
            return l;
    return std::nullopt;
}

void fail_to_irq(int pad, int err) { command("to_irq_fail", join({pad, err})); }

void clear_faults()
{
    command("to_irq_fail", "clear");
    command("fail_nth", "clear");
}

void claim(int pad) { command("claim", std::to_string(pad)); }

void release(int pad) { command("claim", "release " + std::to_string(pad)); }

std::vector<int> claimed()
{
    std::vector<int> pads;
    for (const auto &line : lines_of(read_file("claim")))
        pads.push_back(std::stoi(line));
    return pads;
}

// The failslab knobs must be in place before the final command, because on 4.9 arming itself
// allocates until one allocation fails and gives -EIO if none does. With n = 3, that failure uses
// one of the two times and leaves the count on a multiple of 3, so the third allocation of the
// init is the next to fail.
void arm_fail_nth(std::string_view module, unsigned n)
{
    set_failslab("ignore-gfp-wait", "N");
    // With this filter on, failslab considers only caches whose own failslab attribute is set,
    // which is why writing 0 to that attribute below takes a cache out of the count.
    set_failslab("cache-filter", "Y");
    set_failslab("verbose", "0");
    if (::access("/proc/self/fail-nth", F_OK) != 0) {
        // No per-task counter (4.9): failslab fails every Nth allocation of
        // a flagged task, twice; the stand-in flags the loading task and
        // lines the count up (see its README). Its own caches keep kmemleak
        // out of the count, as the boot's slub_debug does elsewhere.
        for (const char *cache : {"kmemleak_object", "kmemleak_scan_area"}) {
            const std::string path = std::string("/sys/kernel/slab/") + cache + "/failslab";
            // A cache this kernel does not have is skipped; only a failed write to an existing
            // attribute stops the arming.
            if (::access(path.c_str(), F_OK) == 0 && write_path(path, "0") != 0)
                throw PadsimError(EIO, "padsim: cannot clear " + path);
        }
        // The filter goes in before the probability is raised: at 100 percent without it,
        // allocations of unrelated tasks would fail too.
        set_failslab("task-filter", "Y");
        set_failslab("space", "0");
        set_failslab("interval", std::to_string(n).c_str());
        set_failslab("times", "2");
        set_failslab("probability", "100");
    }
    command("fail_nth", std::string(module) + " " + std::to_string(n));
}

FailNthState fail_nth_state()
{
    // An armed load that has finished reads as "disarmed" followed by, say, "last foo 3 1":
    // armed_module stays empty, and last holds n = 3 with 1 left, so the init made only two
    // counted allocations.
    FailNthState state;
    for (const auto &line : lines_of(read_file("fail_nth"))) {
        std::istringstream in(line);
        std::string word;
        in >> word;
        if (word == "armed") {
            std::string module;
            if (!(in >> module >> state.armed_n))
                bad_line("fail_nth", line);
            state.armed_module = module;
        } else if (word == "last") {
            FailNthResult r;
            if (!(in >> r.module >> r.n >> r.left))
                bad_line("fail_nth", line);
            state.last = r;
        } else if (word != "disarmed") {
            bad_line("fail_nth", line);
        }
    }
    return state;
}

std::optional<unsigned> fail_nth_left()
{
    auto last = fail_nth_state().last;
    // Test the optional itself, not its number: a present 0 means the allocation was failed, while
    // nullopt means no result is recorded.
    if (!last)
        return std::nullopt;
    return last->left;
}

std::vector<PadCall> trace() { return parse_pad_calls(read_file("trace")); }

void clear_trace() { command("trace", "clear"); }

TraceStats trace_stats()
{
    TraceStats s;
    for (const auto &line : lines_of(read_file("trace_stats"))) {
        std::istringstream in(line);
        std::string key;
        unsigned long long value = 0;
        if (!(in >> key >> value))
            bad_line("trace_stats", line);
        // Unknown keys are ignored as long as their value is a number, and a key that does not
        // appear leaves its field at 0.
        if (key == "entries")
            s.entries = value;
        else if (key == "capacity")
            s.capacity = value;
        else if (key == "overruns")
            s.overruns = value;
        else if (key == "next_seq")
            s.next_seq = value;
    }
    return s;
}

void reset() { command("reset", "1"); }

// Reaches only the calling thread's descriptors. Other threads that sent commands must call this
// themselves or end before the driver can be unloaded.
void close_command_files() { command_files().close_all(); }

} // namespace panel::vmtest::padsim
