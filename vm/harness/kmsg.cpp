#include "kmsg.hpp"

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cstring>
#include <stdexcept>
#include <string>

namespace panel::vmtest {
namespace {

// Largest record /dev/kmsg hands out in one read (the kernel's limit is 8 KiB).
constexpr size_t kMaxRecord = 8192;

int hex_digit(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

// /dev/kmsg escapes non-printable bytes and '\' itself as \xNN.
std::string unescape(std::string_view in)
{
    std::string out;
    out.reserve(in.size());
    for (size_t i = 0; i < in.size(); ++i) {
        if (in[i] == '\\' && i + 3 < in.size() && in[i + 1] == 'x') {
            int hi = hex_digit(in[i + 2]);
            int lo = hex_digit(in[i + 3]);
            if (hi >= 0 && lo >= 0) {
                out += static_cast<char>(hi * 16 + lo);
                i += 3;
                continue;
            }
        }
        out += in[i];
    }
    return out;
}

template <typename T> bool number(std::string_view s, T &out)
{
    auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), out);
    return ec == std::errc{} && end == s.data() + s.size();
}

} // namespace

std::optional<KmsgRecord> parse_kmsg_record(std::string_view raw)
{
    size_t semi = raw.find(';');
    if (semi == std::string_view::npos)
        return std::nullopt;
    std::string_view prefix = raw.substr(0, semi);
    std::string_view body = raw.substr(semi + 1);
    // The text ends at the first newline; continuation lines (" KEY=value")
    // after it carry the device dictionary.
    body = body.substr(0, body.find('\n'));

    KmsgRecord rec;
    std::vector<std::string_view> fields;
    while (true) {
        size_t comma = prefix.find(',');
        fields.push_back(prefix.substr(0, comma));
        if (comma == std::string_view::npos)
            break;
        prefix.remove_prefix(comma + 1);
    }
    unsigned pri = 0;
    if (fields.size() < 3 || !number(fields[0], pri) || !number(fields[1], rec.seq) ||
        !number(fields[2], rec.ts_us))
        return std::nullopt;
    rec.level = static_cast<int>(pri & 7);
    rec.facility = static_cast<int>(pri >> 3);
    for (size_t i = 4; i < fields.size(); ++i) {
        if (fields[i].rfind("caller=", 0) == 0)
            rec.caller = std::string(fields[i].substr(7));
    }
    rec.text = unescape(body);
    return rec;
}

std::vector<KmsgRecord> logged_by_this_thread(const std::vector<KmsgRecord> &records)
{
    const std::string self = "T" + std::to_string(::gettid());
    std::vector<KmsgRecord> mine;
    for (const auto &r : records)
        if (r.caller.empty() || r.caller == self)
            mine.push_back(r);
    return mine;
}

namespace {

// A record of our own, logged at debug level so the console leaves it out.
constexpr std::string_view kMarkPrefix = "panel-test: log mark ";

std::string write_mark()
{
    static unsigned counter;
    std::string text =
        std::string(kMarkPrefix) + std::to_string(getpid()) + " " + std::to_string(++counter);
    int fd = open("/dev/kmsg", O_WRONLY | O_CLOEXEC);
    if (fd < 0)
        throw std::runtime_error(std::string("open /dev/kmsg: ") + std::strerror(errno));
    std::string line = "<15>" + text + "\n"; // facility user, level debug
    ssize_t n = write(fd, line.data(), line.size());
    int err = errno;
    close(fd);
    if (n != static_cast<ssize_t>(line.size()))
        throw std::runtime_error(std::string("write /dev/kmsg: ") + std::strerror(err));
    return text;
}

} // namespace

Kmsg::Kmsg()
{
    // A message without a trailing newline stays open for continuation,
    // unseen by readers, until the next message arrives: log one of ours
    // first, so that whatever came before this reader is behind it.
    write_mark();
    fd_ = open("/dev/kmsg", O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd_ < 0)
        throw std::runtime_error(std::string("open /dev/kmsg: ") + std::strerror(errno));
    if (lseek(fd_, 0, SEEK_END) < 0) {
        int err = errno;
        close(fd_);
        throw std::runtime_error(std::string("seek /dev/kmsg: ") + std::strerror(err));
    }
}

Kmsg::~Kmsg()
{
    if (fd_ >= 0)
        close(fd_);
}

bool Kmsg::read_available(std::string_view mark)
{
    char buf[kMaxRecord];
    bool mark_seen = false;
    for (;;) {
        ssize_t n = read(fd_, buf, sizeof(buf));
        if (n < 0 && (errno == EINTR || errno == EPIPE))
            continue; // EPIPE: older records were overwritten; go on
        if (n <= 0)
            return mark_seen;
        auto rec = parse_kmsg_record(std::string_view(buf, static_cast<size_t>(n)));
        if (rec && !mark.empty() && rec->text == mark)
            mark_seen = true;
        if (rec && !rec->text.starts_with(kMarkPrefix))
            records_.push_back(std::move(*rec));
    }
}

void Kmsg::read_through_mark()
{
    // Our mark closes any message still open, and tells when all that was
    // logged before it has been read.
    const std::string mark = write_mark();
    using clock = std::chrono::steady_clock;
    const auto deadline = clock::now() + std::chrono::seconds(5);
    for (;;) {
        if (read_available(mark))
            return;
        if (clock::now() > deadline)
            throw std::runtime_error("/dev/kmsg: our own mark never came back");
        pollfd p{fd_, POLLIN, 0};
        poll(&p, 1, 100);
    }
}

const std::vector<KmsgRecord> &Kmsg::collect()
{
    read_through_mark();
    return records_;
}

void Kmsg::clear()
{
    read_through_mark();
    records_.clear();
}

std::optional<KmsgRecord> Kmsg::wait_for(const std::function<bool(const KmsgRecord &)> &match,
                                         std::chrono::milliseconds timeout)
{
    using clock = std::chrono::steady_clock;
    const auto deadline = clock::now() + timeout;
    size_t checked = 0;
    for (;;) {
        read_through_mark();
        for (; checked < records_.size(); ++checked) {
            if (match(records_[checked]))
                return records_[checked];
        }
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - clock::now());
        if (left.count() <= 0)
            return std::nullopt;
        pollfd p{fd_, POLLIN, 0};
        poll(&p, 1, static_cast<int>(std::min<long long>(left.count(), 50)));
    }
}

std::optional<KmsgRecord> Kmsg::wait_for(std::string_view needle, std::chrono::milliseconds timeout)
{
    return wait_for(
        [needle](const KmsgRecord &r) { return r.text.find(needle) != std::string::npos; },
        timeout);
}

} // namespace panel::vmtest
