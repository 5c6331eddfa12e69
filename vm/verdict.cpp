// Decides whether a run of the virtual board passed, from its two logs.
//
//   verdict [--name vm-6.1] [--demo [--what WORD]] [--quit-ok] OUT_DIR
//
// OUT_DIR/results.log is what the program printed (TAP) followed by init's
// "panel-init: exit status N"; OUT_DIR/console.log is the kernel console.
// A run passes only on evidence:
//   - a plan 1..N with N > 0 and exactly one ok/not ok line for each K in
//     1..N, all ok (not required with --demo, where no plan is expected);
//   - "panel-init: exit status 0";
//   - "reboot: Power down" on the console (with --quit-ok, a console that
//     ends in qemu's own "QEMU: Terminated" instead was left with Ctrl-A x
//     by the person at the terminal: noted, not failed);
//   - none of the kernel's fault reports on the console.
// Each failure is printed with the lines that show it, then one summary:
//   <name>: N passed, N failed[, N skipped]
// where the checks of the run itself count as one failure each and an
// "ok K - name # SKIP reason" line counts as skipped, not passed. A program
// that reports failed tests exits non-zero because of them: that status is
// noted, not counted a second time (a status of its own, with no failed test
// or from a signal, is a failure of the run). With --demo (no tests to
// count) "<name>: WORD passed, kernel log clean" or "<name>: WORD failed (N
// problems)", WORD saying what ran ("run" unless --what names it: "demo",
// "benchmark"). The exit status is 0 only when nothing failed.
#include <algorithm>
#include <fstream>
#include <iostream>
#include <map>
#include <optional>
#include <regex>
#include <string>
#include <string_view>
#include <vector>

namespace {

// What the kernel prints when something went wrong, whatever the tests say.
const char *const kKernelFaults[] = {
    "Oops",
    "Kernel panic",
    "BUG:",
    "WARNING:",
    "INFO: possible",
    "lockdep",
    "KASAN",
    "UBSAN",
    "sleeping function called from invalid context",
    "suspected memory leak",
    "Unable to handle kernel",
};
// Boot banners that contain a fault pattern without reporting a fault.
struct Benign {
    const char *pattern;
    const char *line_part;
};
const Benign kBenign[] = {
    {"lockdep", "RCU lockdep checking is enabled."},
    // 4.9 logs a name already taken in sysfs (a refused registration, which
    // the caller sees as -EEXIST) as a warning with a stack; later kernels
    // log the same without one.
    {"WARNING:", " sysfs_warn_dup+"},
};

bool benign(const char *pattern, const std::string &line)
{
    for (const Benign &b : kBenign) {
        if (std::string_view(pattern) == b.pattern && line.find(b.line_part) != std::string::npos)
            return true;
    }
    return false;
}

constexpr const char *kPowerDown = "reboot: Power down";
// What qemu's console multiplexer prints when Ctrl-A x quits it.
constexpr const char *kQuitByUser = "QEMU: Terminated";
constexpr const char *kInitPrefix = "panel-init: ";
constexpr const char *kExitPrefix = "panel-init: exit status ";
constexpr size_t kMaxShown = 12;

struct Line {
    size_t number; // 1-based, as an editor shows it
    std::string text;
};

std::optional<std::vector<Line>> read_lines(const std::string &path)
{
    std::ifstream in(path, std::ios::binary);
    if (!in)
        return std::nullopt;
    std::vector<Line> lines;
    std::string text;
    while (std::getline(in, text)) {
        while (!text.empty() && (text.back() == '\r' || text.back() == '\n'))
            text.pop_back();
        lines.push_back({lines.size() + 1, text});
    }
    return lines;
}

class Report {
public:
    Report(std::string name, bool demo, std::string what)
        : name_(std::move(name)), what_(std::move(what)), demo_(demo)
    {
    }

    void fail(const std::string &reason, const std::vector<Line> &evidence = {},
              const std::string &file = {})
    {
        ++run_failures_;
        std::cout << "FAIL: " << reason << "\n";
        show(evidence, file);
    }
    void test_failed(const std::string &reason, const std::vector<Line> &evidence,
                     const std::string &file, int count = 1)
    {
        tests_failed_ += count;
        std::cout << "FAIL: " << reason << "\n";
        show(evidence, file);
    }
    void test_passed() { ++tests_passed_; }
    // Tests that reported a failure or never reported.
    int tests_failed() const { return tests_failed_; }
    void test_skipped() { ++tests_skipped_; }

    int finish() const
    {
        int failed = tests_failed_ + run_failures_;
        if (!demo_)
            std::cout << name_ << ": " << tests_passed_ << " passed, " << failed << " failed"
                      << (tests_skipped_ > 0 ? ", " + std::to_string(tests_skipped_) + " skipped"
                                             : std::string())
                      << "\n";
        else if (failed == 0)
            std::cout << name_ << ": " << what_ << " passed, kernel log clean\n";
        else
            std::cout << name_ << ": " << what_ << " failed (" << failed
                      << (failed == 1 ? " problem)\n" : " problems)\n");
        return failed == 0 ? 0 : 1;
    }

private:
    static void show(const std::vector<Line> &evidence, const std::string &file)
    {
        size_t shown = 0;
        for (const Line &l : evidence) {
            if (shown++ == kMaxShown) {
                std::cout << "    ... " << evidence.size() - kMaxShown << " more in " << file
                          << "\n";
                break;
            }
            std::cout << "    " << file << ":" << l.number << ": " << l.text << "\n";
        }
    }

    std::string name_;
    std::string what_;
    bool demo_ = false;
    int tests_passed_ = 0;
    int tests_skipped_ = 0;
    int tests_failed_ = 0;
    int run_failures_ = 0;
};

struct Result {
    bool ok;
    bool skipped;
    Line line;
    std::vector<Line> output; // what the test printed between start and result
};

void check_tap(const std::vector<Line> &lines, const std::string &file, Report &report)
{
    static const std::regex plan_re(R"(^1\.\.(\d+)(\s+#.*)?$)");
    static const std::regex result_re(R"(^(not )?ok (\d+)\b.*$)");
    static const std::regex skip_re(R"(^ok \d+\b[^#]*#\s*SKIP\b.*$)", std::regex::icase);
    static const std::regex start_re(R"(^# start (.+)$)");

    std::vector<Line> plans;
    std::optional<long> planned;
    std::map<long, Result> results;
    std::vector<Line> duplicates, out_of_plan;
    std::optional<std::string> pending; // started, not yet reported
    std::vector<Line> pending_output;
    std::smatch m;

    for (const Line &l : lines) {
        if (std::regex_match(l.text, m, plan_re)) {
            plans.push_back(l);
            planned = std::stol(m[1]);
        } else if (std::regex_match(l.text, m, result_re)) {
            long k = std::stol(m[2]);
            Result r{!m[1].matched, std::regex_match(l.text, skip_re), l, pending_output};
            if (!results.emplace(k, r).second)
                duplicates.push_back(l);
            pending.reset();
            pending_output.clear();
        } else if (std::regex_match(l.text, m, start_re)) {
            pending = m[1];
            pending_output.clear();
        } else if (pending) {
            pending_output.push_back(l);
        }
    }

    if (plans.empty()) {
        report.fail("no TAP plan (1..N) in the results");
        return;
    }
    if (plans.size() > 1) {
        report.fail("more than one TAP plan", plans, file);
        return;
    }
    if (*planned <= 0) {
        report.fail("the plan announces no tests", plans, file);
        return;
    }
    if (!duplicates.empty())
        report.fail("a test number is reported more than once", duplicates, file);

    for (const auto &[k, r] : results) {
        if (k < 1 || k > *planned)
            out_of_plan.push_back(r.line);
    }
    if (!out_of_plan.empty())
        report.fail("results outside the plan 1.." + std::to_string(*planned), out_of_plan, file);

    long missing = 0;
    for (long k = 1; k <= *planned; ++k) {
        auto it = results.find(k);
        if (it == results.end()) {
            ++missing;
            continue;
        }
        const Result &r = it->second;
        if (r.ok) {
            if (r.skipped)
                report.test_skipped();
            else
                report.test_passed();
            continue;
        }
        std::vector<Line> evidence = r.output;
        evidence.push_back(r.line);
        report.test_failed("test " + std::to_string(k) + " failed", evidence, file);
    }
    if (missing > 0) {
        std::string reason = std::to_string(missing) + " of " + std::to_string(*planned) +
                             " planned tests never reported (crash?)";
        if (pending)
            reason += "; last test started: " + *pending;
        // Each unreported test is a failed test.
        report.test_failed(reason, pending_output, file, static_cast<int>(missing));
    }
}

void check_exit_status(const std::vector<Line> &lines, const std::string &file, Report &report)
{
    std::vector<Line> found, init_says;
    for (const Line &l : lines) {
        if (l.text.rfind(kExitPrefix, 0) == 0)
            found.push_back(l);
        else if (l.text.rfind(kInitPrefix, 0) == 0)
            init_says.push_back(l);
    }
    if (found.empty()) {
        report.fail("init never reported the program's exit status (" + std::string(kExitPrefix) +
                    "N missing)");
        return;
    }
    const Line &last = found.back();
    std::string status = last.text.substr(std::string(kExitPrefix).size());
    if (status == "0")
        return;
    // init says why when the program could not even start (a module that
    // did not load, a program that is not there).
    if (!init_says.empty()) {
        init_says.push_back(last);
        report.fail("init failed the run: " + init_says.front().text, init_says, file);
        return;
    }
    std::string reason = "program exit status " + status;
    bool signalled = false;
    try {
        int n = std::stoi(status);
        signalled = n > 128;
        if (signalled)
            reason += " (killed by signal " + std::to_string(n - 128) + ")";
    } catch (const std::exception &) {
    }
    // The program says it failed because its tests did: one fault, counted
    // once, with the tests.
    if (!signalled && report.tests_failed() > 0) {
        std::cout << "note: " << reason << ", from its " << report.tests_failed() << " failed test"
                  << (report.tests_failed() == 1 ? "" : "s") << "\n";
        return;
    }
    report.fail(reason, {last}, file);
}

void check_console(const std::vector<Line> &lines, const std::string &file, bool quit_ok,
                   Report &report)
{
    for (const char *pattern : kKernelFaults) {
        std::vector<Line> hits;
        for (const Line &l : lines) {
            if (l.text.find(pattern) != std::string::npos && !benign(pattern, l.text))
                hits.push_back(l);
        }
        if (!hits.empty())
            report.fail(std::string("kernel log reports \"") + pattern + "\"", hits, file);
    }
    bool powered_off = false;
    for (const Line &l : lines)
        powered_off = powered_off || l.text.find(kPowerDown) != std::string::npos;
    if (!powered_off && quit_ok) {
        auto last = std::find_if(lines.rbegin(), lines.rend(),
                                 [](const Line &l) { return !l.text.empty(); });
        if (last != lines.rend() && last->text.find(kQuitByUser) != std::string::npos) {
            std::cout << "note: qemu was quit from its console (Ctrl-A x), no power-off\n";
            return;
        }
    }
    if (!powered_off) {
        std::vector<Line> tail(lines.size() > 5 ? lines.end() - 5 : lines.begin(), lines.end());
        report.fail("no clean power-off (\"" + std::string(kPowerDown) +
                        "\" missing); the console ends with:",
                    tail, file);
    }
}

int usage()
{
    std::cerr << "usage: verdict [--name NAME] [--demo [--what WORD]] [--quit-ok] OUT_DIR\n";
    return 2;
}

} // namespace

static int judge(int argc, char **argv)
{
    std::string name = "vm";
    std::string dir;
    std::string what = "run";
    bool demo = false;
    bool quit_ok = false;
    for (int i = 1; i < argc; ++i) {
        std::string arg = argv[i];
        if (arg == "--name" && i + 1 < argc)
            name = argv[++i];
        else if (arg == "--demo")
            demo = true;
        else if (arg == "--what" && i + 1 < argc)
            what = argv[++i];
        else if (arg == "--quit-ok")
            quit_ok = true;
        else if (!arg.empty() && arg[0] != '-' && dir.empty())
            dir = arg;
        else
            return usage();
    }
    if (dir.empty())
        return usage();

    Report report(name, demo, what);
    const std::string results_path = dir + "/results.log";
    const std::string console_path = dir + "/console.log";
    auto results = read_lines(results_path);
    auto console = read_lines(console_path);

    if (!results) {
        report.fail("no results log " + results_path);
    } else {
        if (!demo)
            check_tap(*results, results_path, report);
        check_exit_status(*results, results_path, report);
    }
    if (!console)
        report.fail("no console log " + console_path);
    else
        check_console(*console, console_path, quit_ok, report);
    return report.finish();
}

int main(int argc, char **argv)
{
    try {
        return judge(argc, argv);
    } catch (const std::exception &e) {
        std::cout << "FAIL: verdict: " << e.what() << "\n";
        return 2;
    }
}
