// The kernel log as a test sees it: the records logged after the reader was
// opened, read from /dev/kmsg.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace panel::vmtest {

struct KmsgRecord {
    int level = 0;    // 0 (emerg) .. 7 (debug)
    int facility = 0; // 0 for the kernel, 1 for user space writers
    std::uint64_t seq = 0;
    std::uint64_t ts_us = 0;
    std::string caller; // "T123" (task) or "C1" (cpu), empty when not logged
    std::string text;   // exactly as logged, \xNN escapes undone
};

// Parses one /dev/kmsg record ("pri,seq,ts,flags[,caller=..];text\n[ KEY=v\n]...").
std::optional<KmsgRecord> parse_kmsg_record(std::string_view raw);

// The records the calling thread logged (caller "T<its id>"), and those that
// carry no caller (4.9 logs none): what a module's load or unload logs from
// the task that asked for it, without what an interrupt or another task
// logged meanwhile (the kernel's one-time note of a late timer interrupt,
// when the host stalls the board, for one).
std::vector<KmsgRecord> logged_by_this_thread(const std::vector<KmsgRecord> &records);

class Kmsg {
public:
    // Opens /dev/kmsg positioned after the last record; throws on failure.
    Kmsg();
    ~Kmsg();
    Kmsg(const Kmsg &) = delete;
    Kmsg &operator=(const Kmsg &) = delete;

    // Every record logged since the reader was opened (or last cleared),
    // including a last message that has no trailing newline: the kernel
    // holds such a message back from readers until another one is logged,
    // so collect() and clear() log a mark of their own (at debug level,
    // user facility) and read up to it; marks never show in the records.
    const std::vector<KmsgRecord> &collect();

    // Forgets the records seen so far; later calls see only newer ones.
    void clear();

    // The first record since opening (or clearing) that matches, waiting up
    // to timeout for it to be logged.
    std::optional<KmsgRecord> wait_for(const std::function<bool(const KmsgRecord &)> &match,
                                       std::chrono::milliseconds timeout);
    // The same for a record whose text contains needle.
    std::optional<KmsgRecord> wait_for(std::string_view needle, std::chrono::milliseconds timeout);

private:
    // Reads what is there; true when @mark was among it.
    bool read_available(std::string_view mark = {});
    void read_through_mark();

    int fd_ = -1;
    std::vector<KmsgRecord> records_;
};

} // namespace panel::vmtest
