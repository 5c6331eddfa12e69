// Registry, checks and the TAP runner behind panel_test.hpp.
#include "panel_test.hpp"

#include <fnmatch.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <iomanip>
#include <iostream>
#include <sstream>
#include <string>
#include <vector>

namespace panel::vmtest {
namespace {

struct TestCase {
    std::string full_name; // suite.name
    TestFn fn;
    TestFn setup = nullptr; // final tests only
    bool final = false;
};

// A function-local static is built on first use, so registrars that run during static
// initialization find it ready in whatever order source files are initialized. run_tests() keeps
// pointers to its elements, so nothing may be registered once it has begun.
std::vector<TestCase> &registry()
{
    static std::vector<TestCase> tests;
    return tests;
}

// Filled in the runner's process before each fork, so every test sees the
// tests before it.
std::vector<TestRun> g_runs;

std::uint64_t monotonic_ns()
{
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<std::uint64_t>(ts.tv_sec) * 1'000'000'000u +
           static_cast<std::uint64_t>(ts.tv_nsec);
}

// State of the test running in this (child) process.
int g_failed_checks = 0;
// Set while arguments are parsed, before the first fork, so that the test processes inherit it.
bool g_verbose = true;

// How a test process tells the runner its outcome; only a skip's reason travels separately,
// through a pipe.
constexpr int kExitPassed = 0;
constexpr int kExitFailed = 1;
constexpr int kExitSkipped = 2;
constexpr unsigned kDefaultTimeoutSeconds = 600;

// Flushed at once, so the line survives a crash and is not left in a buffer that a fork would
// copy.
void print_line(const std::string &line) { std::cout << line << '\n' << std::flush; }

// Reads until end of file, which comes only when no process holds the write end any more; the
// caller must close its own copy first.
std::string read_all(int fd)
{
    std::string text;
    char buf[512];
    for (;;) {
        ssize_t n = read(fd, buf, sizeof(buf));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        text.append(buf, static_cast<size_t>(n));
    }
    return text;
}

// Runs fn in this process; returns the exit code for the parent.
int run_in_child(TestFn fn, int skip_fd)
{
    try {
        fn();
    } catch (const RequireFailed &) {
        return kExitFailed;
    } catch (const Skipped &s) {
        // The reason goes to the parent through the pipe, as this process's memory is lost to it.
        ssize_t n = write(skip_fd, s.reason.data(), s.reason.size());
        (void)n;
        return kExitSkipped;
    } catch (const std::exception &e) {
        note(std::string("unexpected exception: ") + e.what());
        return kExitFailed;
    } catch (...) {
        note("unexpected exception of unknown type");
        return kExitFailed;
    }
    return g_failed_checks == 0 ? kExitPassed : kExitFailed;
}

enum class Outcome { passed, failed, skipped };

// Runs one test in a forked process, so that a crash or hang ends that process and not the runner.
// The exit status gives the outcome and the pipe fills skip_reason. A test whose pipe or fork
// fails counts as failed and does not enter g_runs.
Outcome run_one(const TestCase &test, unsigned timeout_s, std::string &skip_reason)
{
    TestRun run{test.full_name, 0, monotonic_ns(), 0};
    int fds[2];
    if (pipe(fds) != 0) {
        note(std::string("pipe: ") + std::strerror(errno));
        return Outcome::failed;
    }
    // Text still buffered at the fork would be copied into the child and printed twice.
    std::cout.flush();
    std::fflush(nullptr);
    pid_t pid = fork();
    if (pid < 0) {
        note(std::string("fork: ") + std::strerror(errno));
        close(fds[0]);
        close(fds[1]);
        return Outcome::failed;
    }
    if (pid == 0) {
        close(fds[0]);
        // Its own process group, so whatever it leaves running can be killed.
        setpgid(0, 0);
        // The default action of SIGALRM ends the process, which the parent reports as a timeout. A
        // value of 0 sets no alarm, hence no limit.
        alarm(timeout_s);
        int code = run_in_child(test.fn, fds[1]);
        std::cout.flush();
        std::fflush(nullptr);
        // _exit() skips the exit handlers and static destructors inherited from the runner. It
        // does not flush stdio either, hence the two flushes above.
        _exit(code);
    }
    // With this copy left open, read_all() would never see end of file.
    close(fds[1]);
    // Read before waiting: a child blocked on a full pipe could not exit, and waitpid() would
    // never return.
    skip_reason = read_all(fds[0]);
    close(fds[0]);
    int status = 0;
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    // The child made itself a group leader, so its negated pid addresses whatever it left behind.
    // With nothing left the call fails, and that is ignored.
    kill(-pid, SIGKILL);
    run.pid = pid;
    run.end_ns = monotonic_ns();
    g_runs.push_back(std::move(run));

    if (WIFSIGNALED(status)) {
        int sig = WTERMSIG(status);
        if (sig == SIGALRM)
            note("timed out after " + std::to_string(timeout_s) + " s");
        else
            note("crashed: signal " + std::to_string(sig) + " (" + strsignal(sig) + ")");
        return Outcome::failed;
    }
    int code = WIFEXITED(status) ? WEXITSTATUS(status) : kExitFailed;
    if (code == kExitPassed)
        return Outcome::passed;
    if (code == kExitSkipped)
        return Outcome::skipped;
    // Reached when the test itself ended the process with some other status, such as exit(3).
    if (code != kExitFailed)
        note("test process exited with status " + std::to_string(code));
    return Outcome::failed;
}

// A test's wall-clock time as its result line shows it: "(1.234 s)".
std::string duration_text(std::chrono::steady_clock::duration d)
{
    const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(d).count();
    std::ostringstream os;
    // The padding keeps the fraction at three digits: 5 ms gives "(0.005 s)", not "(0.5 s)".
    os << '(' << ms / 1000 << '.' << std::setw(3) << std::setfill('0') << ms % 1000 << " s)";
    return os.str();
}

// The slowest tests of the run, slowest first, as notes.
void note_slowest(std::size_t count)
{
    std::vector<const TestRun *> runs;
    runs.reserve(g_runs.size());
    for (const TestRun &r : g_runs)
        runs.push_back(&r);
    // Sorts pointers, so g_runs keeps its running order; equally long tests stay in that order
    // too.
    std::stable_sort(runs.begin(), runs.end(), [](const TestRun *a, const TestRun *b) {
        return a->end_ns - a->start_ns > b->end_ns - b->start_ns;
    });
    if (runs.size() > count)
        runs.resize(count);
    if (!runs.empty())
        note("slowest tests:");
    for (const TestRun *r : runs)
        note("  " + duration_text(std::chrono::nanoseconds(r->end_ns - r->start_ns)) + " " +
             r->full_name);
}

// The arguments' filters: GLOB selects, !GLOB leaves out.
struct Filter {
    std::vector<std::string> include;
    std::vector<std::string> exclude;
};

bool matches_any(const std::string &name, const std::vector<std::string> &patterns)
{
    for (const std::string &p : patterns) {
        if (fnmatch(p.c_str(), name.c_str(), 0) == 0)
            return true;
    }
    return false;
}

// Without an including glob everything is included, and an exclusion wins over an inclusion:
// "kmsg.*" with "!kmsg.clear" runs the suite except that one test.
bool selected(const std::string &name, const Filter &filter)
{
    return (filter.include.empty() || matches_any(name, filter.include)) &&
           !matches_any(name, filter.exclude);
}

int usage(const char *argv0)
{
    std::cerr << "usage: " << argv0 << " [--list] [--quiet] [--timeout=SECONDS] [[!]GLOB...]\n"
              << "  GLOB selects tests by suite.name (e.g. 'kmsg.*'), !GLOB leaves them out\n";
    return 2;
}

} // namespace

Registrar::Registrar(const char *suite, const char *name, TestFn fn)
{
    registry().push_back({std::string(suite) + "." + name, fn});
}

FinalRegistrar::FinalRegistrar(const char *suite, const char *name, TestFn setup, TestFn fn)
{
    registry().push_back({std::string(suite) + "." + name, fn, setup, true});
}

const std::vector<TestRun> &tests_run() { return g_runs; }

// Each line of the text gets its own "# ", so a line such as "ok 1" inside a note is not taken for
// a test result: "a\nb" prints as "# a" and "# b".
void note(std::string_view text)
{
    std::string line = "# ";
    for (char c : text) {
        line += c;
        if (c == '\n')
            line += "# ";
    }
    print_line(line);
}

// Records a failure without stopping the test; run_in_child() turns the count into the exit code.
// Failures are printed even with --quiet.
void report_check(bool passed, const char *file, int line, const std::string &what)
{
    if (!passed)
        ++g_failed_checks;
    if (!passed || g_verbose)
        note(std::string(passed ? "pass " : "FAIL ") + file + ":" + std::to_string(line) + ": " +
             what);
}

namespace detail {

bool check_true(bool cond, const char *file, int line, const char *macro, const char *text)
{
    report_check(cond, file, line, std::string(macro) + "(" + text + ")");
    return cond;
}

} // namespace detail

// Selects the tests, runs the final tests' setups, then runs each test and prints its TAP line.
// Returns 0 when none failed, 1 on a failure or when nothing matched, and 2 for a bad option.
int run_tests(int argc, char **argv)
{
    // Whatever a test prints must be out before it can crash, also when
    // stdout is a pipe.
    std::setvbuf(stdout, nullptr, _IOLBF, 0);
    Filter filter;
    bool list = false;
    unsigned timeout_s = kDefaultTimeoutSeconds;
    for (int i = 1; i < argc; ++i) {
        std::string arg = argv[i];
        if (arg.empty())
            continue; // an empty glob selects nothing: leave it out
        // The order matters: known options come before the test for a leading '-', which rejects
        // the rest. "--timeout=" is 10 characters long, so the number is parsed from there; text
        // without digits gives 0, which means no limit.
        if (arg == "--list")
            list = true;
        else if (arg == "--quiet")
            g_verbose = false;
        else if (arg.rfind("--timeout=", 0) == 0)
            timeout_s = static_cast<unsigned>(std::strtoul(arg.c_str() + 10, nullptr, 10));
        else if (arg[0] == '-')
            return usage(argv[0]);
        else if (arg[0] == '!')
            filter.exclude.push_back(arg.substr(1));
        else
            filter.include.push_back(arg);
    }

    std::vector<const TestCase *> tests;
    for (const TestCase &t : registry()) {
        if (!t.final && selected(t.full_name, filter))
            tests.push_back(&t);
    }
    // Taken before final tests are added below, so that they do not count as ordinary ones.
    const bool any_ordinary = !tests.empty();
    // Final tests go to the end of the list. They join whenever an ordinary test was selected,
    // even if no including glob names them, unless an exclusion does. With no ordinary test
    // selected, a glob must name them.
    for (const TestCase &t : registry()) {
        if (t.final && !matches_any(t.full_name, filter.exclude) &&
            (any_ordinary || matches_any(t.full_name, filter.include)))
            tests.push_back(&t);
    }
    if (list) {
        for (const TestCase *t : tests)
            print_line(t->full_name);
        return 0;
    }
    // A mistyped glob must not look like a successful run, so this returns 1.
    if (tests.empty()) {
        note("no test matches");
        print_line("1..0");
        print_line("0 passed, 0 failed");
        return 1;
    }

    print_line("1.." + std::to_string(tests.size()));
    // Setups of the final tests, before any test runs.
    std::vector<const TestCase *> setup_failed;
    for (const TestCase *t : tests) {
        if (!t->setup)
            continue;
        // Setups run in the runner itself, not in a child, so the state they leave is inherited by
        // the tests forked later. One that throws does not stop the others.
        try {
            t->setup();
        } catch (const std::exception &e) {
            note("setup of " + t->full_name + " failed: " + e.what());
            setup_failed.push_back(t);
        }
    }
    int passed = 0, failed = 0, skipped = 0;
    for (size_t k = 1; k <= tests.size(); ++k) {
        const TestCase &t = *tests[k - 1];
        print_line("# start " + t.full_name);
        std::string reason;
        const auto started = std::chrono::steady_clock::now();
        Outcome o = Outcome::failed;
        // A test whose setup failed keeps the outcome failed and still gets its result line, so
        // the number of results agrees with the plan printed above.
        if (std::find(setup_failed.begin(), setup_failed.end(), &t) == setup_failed.end())
            o = run_one(t, timeout_s, reason);
        else
            note("not run: its setup failed");
        // The part shared by all outcomes; with "ok" in front it reads like "ok 3 - kmsg.clear
        // (0.120 s)".
        std::string result = " " + std::to_string(k) + " - " + t.full_name + " " +
                             duration_text(std::chrono::steady_clock::now() - started);
        switch (o) {
        case Outcome::passed:
            ++passed;
            print_line("ok" + result);
            break;
        case Outcome::skipped:
            ++skipped;
            result += " # SKIP ";
            result += reason;
            print_line("ok" + result);
            break;
        case Outcome::failed:
            ++failed;
            print_line("not ok" + result);
            break;
        }
    }
    note_slowest(10);
    print_line(std::to_string(passed) + " passed, " + std::to_string(failed) + " failed" +
               (skipped > 0 ? ", " + std::to_string(skipped) + " skipped" : std::string()));
    // Skipped tests do not make the run fail.
    return failed == 0 ? 0 : 1;
}

} // namespace panel::vmtest
