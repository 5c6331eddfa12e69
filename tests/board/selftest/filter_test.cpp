// Which tests a run's arguments select: GLOB selects, !GLOB leaves out, and
// a final test comes last in every run that runs another test.
#include "panel_test.hpp"

#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <sstream>
#include <string>
#include <vector>

namespace {

// The names this program lists for the given filters.
std::vector<std::string> listed(std::vector<std::string> filters)
{
    int fds[2];
    REQUIRE_EQ(pipe(fds), 0);
    const pid_t pid = fork();
    REQUIRE_GE(pid, 0);
    if (pid == 0) {
        dup2(fds[1], STDOUT_FILENO);
        close(fds[0]);
        close(fds[1]);
        std::vector<char *> argv{const_cast<char *>("self"), const_cast<char *>("--list")};
        for (auto &f : filters)
            argv.push_back(f.data());
        argv.push_back(nullptr);
        execv("/proc/self/exe", argv.data());
        _exit(127);
    }
    close(fds[1]);
    std::string out;
    char buf[4096];
    for (ssize_t n; (n = read(fds[0], buf, sizeof(buf))) > 0;)
        out.append(buf, static_cast<std::size_t>(n));
    close(fds[0]);
    int status = 0;
    waitpid(pid, &status, 0);
    CHECK(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    std::vector<std::string> names;
    std::istringstream in(out);
    for (std::string line; std::getline(in, line);)
        names.push_back(line);
    return names;
}

bool has(const std::vector<std::string> &names, const std::string &name)
{
    return std::find(names.begin(), names.end(), name) != names.end();
}

constexpr const char *kFinal = "final.runs_last_and_sees_every_test_before_it";

} // namespace

PANEL_TEST(filter, globs_select_bang_globs_leave_out_and_the_final_test_comes_last)
{
    const auto kmsg = listed({"kmsg.*", "!kmsg.waits_*"});
    CHECK(has(kmsg, "kmsg.sees_a_written_line_with_its_level"));
    CHECK(!has(kmsg, "kmsg.waits_for_a_record_logged_later"));
    CHECK(!has(kmsg, "check.shows_values_readably"));
    REQUIRE(!kmsg.empty());
    CHECK_EQ(kmsg.back(), std::string(kFinal));

    // Only leaving out: everything else.
    const auto all_but_check = listed({"!check.*"});
    CHECK(!has(all_but_check, "check.shows_values_readably"));
    CHECK(has(all_but_check, "kmsg.sees_a_written_line_with_its_level"));
    CHECK(has(all_but_check, kFinal));

    // The final test alone when named, left out when named so.
    CHECK_EQ(listed({"final.*"}), std::vector<std::string>{kFinal});
    CHECK(!has(listed({"check.*", "!final.*"}), kFinal));
    // Nothing else selected: no final test either.
    CHECK(!has(listed({"nothing.matches"}), kFinal));
}
