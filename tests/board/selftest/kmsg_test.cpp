// The kernel log reader: records come back with their level and exact text.
#include "kmsg.hpp"
#include "panel_test.hpp"

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <string>

using namespace std::chrono_literals;
using panel::vmtest::Kmsg;
using panel::vmtest::KmsgRecord;

namespace {

// Logs raw (with its "<level>" prefix) through /dev/kmsg in one write.
void log_raw(const std::string &raw)
{
    // The kernel makes one record of each write, so the whole line goes out in a single call. The
    // descriptor is closed before the count is checked, so a failure does not leak it.
    int fd = open("/dev/kmsg", O_WRONLY | O_CLOEXEC);
    REQUIRE_GE(fd, 0);
    ssize_t n = write(fd, raw.data(), raw.size());
    close(fd);
    REQUIRE_EQ(n, static_cast<ssize_t>(raw.size()));
}

} // namespace

PANEL_TEST(kmsg, sees_a_written_line_with_its_level)
{
    Kmsg kmsg;
    log_raw("<4>vm-selftest: level four\n");
    auto rec = kmsg.wait_for("vm-selftest: level four", 5s);
    REQUIRE(rec.has_value());
    CHECK_EQ(rec->level, 4);
    CHECK_EQ(rec->facility, 1); // user space writers log as LOG_USER
    CHECK_EQ(rec->text, std::string("vm-selftest: level four"));
}

PANEL_TEST(kmsg, undoes_the_kernels_escapes)
{
    Kmsg kmsg;
    // The kernel hands out a tab as \x09 and a backslash as \x5c. The text holds a literal \x41,
    // which is read as \x5cx41; decoding it twice would wrongly give A.
    const std::string text = "vm-selftest: tab\there, backslash\\x41, bell\a.";
    log_raw("<6>" + text + "\n");
    // The awaited text stops short of the tab, so the record is found even if decoding is broken
    // and the comparison below shows the difference.
    auto rec = kmsg.wait_for("vm-selftest: tab", 5s);
    REQUIRE(rec.has_value());
    CHECK_EQ(rec->text, text);
    CHECK_EQ(rec->level, 6);
}

PANEL_TEST(kmsg, a_message_without_newline_is_a_record_of_its_own)
{
    Kmsg kmsg;
    log_raw("<6>vm-selftest: first, no newline");
    log_raw("<6>vm-selftest: second\n");
    // Once the second line is in, the first must be too. The wait must not use up the records it
    // passes, as collect is expected to return both.
    REQUIRE(kmsg.wait_for("vm-selftest: second", 5s).has_value());
    std::vector<std::string> texts;
    for (const KmsgRecord &r : kmsg.collect()) {
        if (r.text.rfind("vm-selftest: ", 0) == 0)
            texts.push_back(r.text);
    }
    CHECK_EQ(texts,
             (std::vector<std::string>{"vm-selftest: first, no newline", "vm-selftest: second"}));
}

PANEL_TEST(kmsg, starts_after_the_records_already_logged)
{
    log_raw("<6>vm-selftest: before the reader\n");
    Kmsg kmsg;
    log_raw("<6>vm-selftest: after the reader\n");
    REQUIRE(kmsg.wait_for("vm-selftest: after the reader", 5s).has_value());
    bool saw_before = false;
    for (const KmsgRecord &r : kmsg.collect())
        saw_before = saw_before || r.text == "vm-selftest: before the reader";
    CHECK(!saw_before);

    kmsg.clear();
    CHECK_EQ(kmsg.collect().size(), 0u);
}

PANEL_TEST(kmsg, waits_for_a_record_logged_later)
{
    Kmsg kmsg;
    // Nothing has logged the line yet, so this wait has to run out and return empty.
    CHECK(!kmsg.wait_for("vm-selftest: late", 200ms).has_value());
    pid_t child = fork();
    REQUIRE_GE(child, 0);
    if (child == 0) {
        // Longer than the parent needs to reach its wait, so the record normally arrives while it
        // is waiting.
        usleep(300 * 1000);
        int fd = open("/dev/kmsg", O_WRONLY);
        const char msg[] = "<5>vm-selftest: late\n";
        ssize_t n = write(fd, msg, sizeof(msg) - 1);
        _exit(n > 0 ? 0 : 1);
    }
    auto rec = kmsg.wait_for("vm-selftest: late", 10s);
    // Reaps the child before the REQUIRE, which may end the test.
    waitpid(child, nullptr, 0);
    REQUIRE(rec.has_value());
    CHECK_EQ(rec->level, 5);
}
