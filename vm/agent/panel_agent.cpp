// panel_agent: the board's end of the panel page.
//
// Speaks JSON lines over the virtio-serial port named org.panel.agent
// (init starts it once the board's program has run, with panel.agent=1).
// From the host it takes three commands:
//
//   {"do":"button","key":"K","down":true}   press (or release) K, A or B
//   {"do":"turn","encoder":3,"steps":-2}     detents; + turns phase A first
//   {"do":"quit"}                           exit (init then powers off)
//
// and sends back what a program on the board sees:
//
//   {"t":"hello",...}                         once the port is open
//   {"t":"key","code":"K","value":1,"text":"K 1 (button K pressed)"}
//   {"t":"frame","value":"0x...","wave":[[t_ns,pad,level],...],...}
//   {"t":"status","keys":"service|none","text":"..."}
//   {"t":"error","text":"..."}
//
// Key records come from the panel service, as for any program on the board:
// the agent subscribes through the client library and tries again while the
// service is not there. It never opens a node and never loads or unloads a
// module, so stopping the service is all it takes to unload the modules.
// The page's server and the agent check the commands alike
// (page_command.hpp).
//
// Frames are the latched 74HC595 frames decoded from the stand-in's recorded
// pad calls. Every debugfs file is opened for one command and closed again,
// so the agent never keeps the stand-in from being unloaded.
#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <deque>
#include <dirent.h>
#include <optional>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "hc595_frame.hpp"
#include "keypad_pads.hpp"
#include "page_command.hpp"
#include "pad_call.hpp"
#include "panel/client/key_record.hpp"
#include "panel/client/service_panel.hpp"

using json = nlohmann::json;
using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

namespace {

constexpr const char *kPortName = "org.panel.agent";
constexpr const char *kPadsim = "/sys/kernel/debug/padsim/";
constexpr const char *kServiceSocket = panel::client::ServiceConnection::default_socket;

constexpr std::size_t kMaxLine = 1024;      // longest command accepted from the host
constexpr std::size_t kMaxOutput = 1 << 20; // bytes queued for the host before dropping
constexpr std::size_t kTraceKeep = 2048;    // recorded calls left for shell users
constexpr std::size_t kWindowCap = 8192;    // calls kept while a frame is being assembled
// The keypad driver waits 260 us after an edge before it samples both
// phases: each level of a detent is held well beyond that.
constexpr useconds_t kPhaseHoldUs = 1000;
// A button press the page lets go of at once is still held this long, so the
// service's poll of the node sees it.
constexpr auto kMinPress = 80ms;
constexpr auto kKeyPoll = 10ms;
constexpr auto kTracePoll = 200ms;
constexpr auto kSourceRetry = 500ms;

std::string errno_text(int err) { return std::strerror(err); }

// One write of @text to a stand-in control file: 0 or -errno.
int padsim_write(const char *file, std::string_view text)
{
    std::string path = std::string(kPadsim) + file;
    int fd = open(path.c_str(), O_WRONLY | O_CLOEXEC);
    if (fd < 0)
        return -errno;
    ssize_t n = write(fd, text.data(), text.size());
    int rc = n < 0 ? -errno : (static_cast<std::size_t>(n) == text.size() ? 0 : -EIO);
    close(fd);
    return rc;
}

std::optional<std::string> read_whole(const std::string &path)
{
    int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return std::nullopt;
    std::string text;
    std::array<char, 65536> buf;
    for (;;) {
        ssize_t n = read(fd, buf.data(), buf.size());
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        text.append(buf.data(), static_cast<std::size_t>(n));
    }
    close(fd);
    return text;
}

// /dev/vportNpM of the port with the given name, when the kernel has made it.
std::optional<std::string> find_port(const char *name)
{
    DIR *dir = opendir("/sys/class/virtio-ports");
    if (!dir)
        return std::nullopt;
    std::optional<std::string> found;
    while (dirent *entry = readdir(dir)) {
        if (entry->d_name[0] == '.')
            continue;
        auto text = read_whole(std::string("/sys/class/virtio-ports/") + entry->d_name + "/name");
        if (text && text->substr(0, text->find('\n')) == name) {
            found = std::string("/dev/") + entry->d_name;
            break;
        }
    }
    closedir(dir);
    return found;
}

class Agent {
public:
    explicit Agent(int port) : port_(port) {}
    int run();

private:
    // The host side.
    void send(const json &message);
    void flush_output();
    void read_port();
    void handle_line(const std::string &line);
    void error(const std::string &text) { send({{"t", "error"}, {"text", text}}); }
    void status(const std::string &text);

    // Pads.
    bool set_level(int pad, int level);
    void button(char key, bool down);
    void release_due();
    void turn(int encoder, int steps);

    // Key records.
    void find_key_source();
    void read_service();
    void drop_service();
    void key(const panel::client::KeyRecord &record);

    // The wire.
    void poll_trace();

    int port_;
    bool port_hup_ = false;
    bool quit_ = false;
    std::string input_;
    bool discarding_ = false; // the rest of an overlong line
    std::string output_;

    std::string keys_ = "none";
    std::optional<panel::client::ServicePanel> service_;
    std::string last_status_;

    struct Button {
        char key;
        int pad;
        bool down = false;
        bool release_pending = false;
        Clock::time_point pressed{};
    };
    std::array<Button, 3> buttons_{
        {{panel::keypad_button_pads[0].code, panel::keypad_button_pads[0].pad},
         {panel::keypad_button_pads[1].code, panel::keypad_button_pads[1].pad},
         {panel::keypad_button_pads[2].code, panel::keypad_button_pads[2].pad}}};

    std::vector<panel::PadCall> window_;
    std::uint64_t last_seq_ = 0;
    bool any_seq_ = false;
    std::uint64_t sent_frame_end_ = 0;
    bool trace_missing_reported_ = false;
};

void Agent::send(const json &message)
{
    std::string line = message.dump(-1, ' ', false, json::error_handler_t::replace) + "\n";
    // A host that stops reading loses messages; the agent's memory stays bounded.
    if (output_.size() + line.size() > kMaxOutput)
        return;
    output_ += line;
    flush_output();
}

void Agent::flush_output()
{
    while (!output_.empty()) {
        ssize_t n = write(port_, output_.data(), output_.size());
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            // No host on the other end (EAGAIN while it is away): past half
            // the bound, what was queued is stale and goes (the host skips
            // a line cut short).
            if (output_.size() > kMaxOutput / 2)
                output_.clear();
            return;
        }
        output_.erase(0, static_cast<std::size_t>(n));
    }
}

void Agent::status(const std::string &text)
{
    if (text == last_status_)
        return;
    last_status_ = text;
    std::fprintf(stderr, "panel_agent: %s\n", text.c_str());
    send({{"t", "status"}, {"keys", keys_}, {"text", text}});
}

void Agent::read_port()
{
    std::array<char, 4096> buf;
    ssize_t n = read(port_, buf.data(), buf.size());
    if (n < 0) {
        if (errno != EAGAIN && errno != EINTR)
            port_hup_ = true;
        return;
    }
    if (n == 0) { // no host connected
        port_hup_ = true;
        input_.clear();
        return;
    }
    for (char c : std::string_view(buf.data(), static_cast<std::size_t>(n))) {
        if (c == '\n') {
            if (!discarding_)
                handle_line(input_);
            discarding_ = false;
            input_.clear();
        } else if (!discarding_) {
            input_ += c;
            if (input_.size() > kMaxLine) {
                error("command longer than " + std::to_string(kMaxLine) + " bytes ignored");
                discarding_ = true;
                input_.clear();
            }
        }
    }
}

void Agent::handle_line(const std::string &line)
{
    if (line.empty() || line == "\r")
        return;
    json request = json::parse(line, nullptr, false);
    if (!request.is_object() || !request.contains("do") || !request["do"].is_string()) {
        error("not a command: a JSON object with \"do\" expected");
        return;
    }
    const std::string what = request["do"];
    if (what == "hello") {
        send({{"t", "hello"}, {"keys", keys_}, {"text", last_status_}});
        return;
    }
    if (what == "quit") {
        quit_ = true;
        return;
    }
    if (what != "button" && what != "turn") {
        error("unknown command \"" + what + "\" (button, turn, hello, quit)");
        return;
    }
    auto command = panel::page::check_command(what, request);
    if (const auto *why = std::get_if<std::string>(&command)) {
        error(*why);
        return;
    }
    const auto &checked = std::get<panel::page::Command>(command);
    if (const auto *press = std::get_if<panel::page::Button>(&checked))
        button(press->key, press->down);
    else if (const auto *turning = std::get_if<panel::page::Turn>(&checked))
        turn(turning->encoder, turning->steps);
}

bool Agent::set_level(int pad, int level)
{
    int rc = padsim_write("level", std::to_string(pad) + " " + std::to_string(level));
    if (rc != 0) {
        error("pad " + std::to_string(pad) + " level " + std::to_string(level) + ": " +
              errno_text(-rc) + (rc == -ENOENT ? " (is padsim.ko loaded?)" : ""));
        return false;
    }
    return true;
}

void Agent::button(char key, bool down)
{
    for (Button &b : buttons_) {
        if (b.key != key)
            continue;
        if (down) {
            b.release_pending = false;
            if (!b.down && set_level(b.pad, 0)) {
                b.down = true;
                b.pressed = Clock::now();
            }
        } else if (b.down) {
            b.release_pending = true;
            release_due();
        }
    }
}

void Agent::release_due()
{
    auto now = Clock::now();
    for (Button &b : buttons_) {
        if (b.release_pending && now - b.pressed >= kMinPress) {
            b.release_pending = false;
            b.down = false;
            set_level(b.pad, 1);
        }
    }
}

// One detent is two of the four edges of a quadrature cycle: with phase A
// leading, A changes and B then follows it; with B leading, the other way
// round. The driver decodes one record at each change of A.
void Agent::turn(int encoder, int steps)
{
    const int pad_a = panel::keypad_phase_a_pad(encoder),
              pad_b = panel::keypad_phase_b_pad(encoder);
    // The levels as the stand-in has them now (a reload puts them back).
    int a = 1, b = 1;
    if (auto text = read_whole(std::string(kPadsim) + "level")) {
        std::istringstream lines(*text);
        std::string line;
        while (std::getline(lines, line)) {
            int pad = -1, level = 1;
            if (std::sscanf(line.c_str(), "%d %d", &pad, &level) != 2)
                continue;
            if (pad == pad_a)
                a = level != 0;
            else if (pad == pad_b)
                b = level != 0;
        }
    }
    auto move = [this](int pad, int &level) {
        if (!set_level(pad, !level))
            return false;
        level = !level;
        usleep(kPhaseHoldUs);
        return true;
    };
    // Between detents both phases rest at the same level.
    if (a != b && !move(pad_b, b))
        return;
    for (int i = 0; i < std::abs(steps); ++i) {
        bool ok = steps > 0 ? move(pad_a, a) && move(pad_b, b) : move(pad_b, b) && move(pad_a, a);
        if (!ok)
            return;
    }
}

void Agent::key(const panel::client::KeyRecord &record)
{
    send({{"t", "key"},
          {"code", std::string(1, static_cast<char>(record.code))},
          {"value", record.value},
          {"via", keys_},
          {"text", panel::client::describe(record)}});
}

void Agent::drop_service()
{
    service_.reset();
    keys_ = "none";
}

void Agent::find_key_source()
{
    if (service_)
        return;
    struct stat st {};
    if (stat(kServiceSocket, &st) != 0 || !S_ISSOCK(st.st_mode)) {
        status(std::string("no key records: the panel service is not running (no socket at ") +
               kServiceSocket + ")");
        return;
    }
    try {
        service_.emplace(kServiceSocket);
    } catch (const std::exception &e) {
        drop_service();
        status(std::string("panel service: ") + e.what());
        return;
    }
    // The first wait subscribes: key records come from then on, and the
    // ones it drains already came through the service.
    keys_ = "service";
    read_service();
    if (!service_)
        return;
    status(std::string("key records from the panel service (") + kServiceSocket + ")");
}

void Agent::read_service()
{
    try {
        while (auto record = service_->next_key(0ms))
            key(*record);
    } catch (const std::exception &e) {
        // The service went away, or sent what the client library refuses:
        // the next look for a key source connects and subscribes afresh.
        drop_service();
        status(std::string("panel service: ") + e.what());
    }
}

void Agent::poll_trace()
{
    auto text = read_whole(std::string(kPadsim) + "trace");
    if (!text) {
        if (!trace_missing_reported_)
            error(std::string("no recorded pad calls: ") + kPadsim + "trace: " + errno_text(errno));
        trace_missing_reported_ = true;
        return;
    }
    trace_missing_reported_ = false;
    auto calls = panel::parse_pad_calls(*text);
    // Sequence numbers restart with a new load of the stand-in.
    if (!calls.empty() && any_seq_ && calls.back().seq < last_seq_) {
        any_seq_ = false;
        window_.clear();
        sent_frame_end_ = 0;
    }
    for (const auto &call : calls) {
        if (any_seq_ && call.seq <= last_seq_)
            continue;
        window_.push_back(call);
        last_seq_ = call.seq;
        any_seq_ = true;
    }
    // Keep the record short, but leave shell users the latest calls.
    if (calls.size() > kTraceKeep)
        padsim_write("trace", "clear");

    auto frames = panel::decode_hc595_frames(window_);
    const panel::Hc595Frame *last = nullptr;
    for (const auto &f : frames)
        if (f.shape_ok())
            last = &f;
    if (last && window_[last->end_index].seq > sent_frame_end_) {
        sent_frame_end_ = window_[last->end_index].seq;
        json wave = json::array();
        for (std::size_t i = last->begin_index; i <= last->end_index; ++i) {
            const auto &c = window_[i];
            bool edge = c.op == panel::PadOp::high || c.op == panel::PadOp::low;
            bool wire = c.pad == panel::hc595_data_pad || c.pad == panel::hc595_clock_pad ||
                        c.pad == panel::hc595_latch_pad;
            if (edge && wire)
                wave.push_back({c.t_ns - last->start_ns, c.pad, c.op == panel::PadOp::high});
        }
        send({{"t", "frame"},
              {"value", panel::hc595_frame_text(last->value)},
              {"bits", last->clock_rises},
              {"irqs_masked", last->irqs_masked},
              {"cpu", last->cpu},
              {"duration_ns", last->end_ns - last->start_ns},
              {"wave", wave}});
    }
    // Only a frame still being sent is needed from here on.
    std::size_t keep_from = window_.size();
    if (!frames.empty() && !frames.back().complete)
        keep_from = frames.back().begin_index;
    window_.erase(window_.begin(),
                  window_.begin() + static_cast<std::ptrdiff_t>(
                                        std::max(keep_from, window_.size() > kWindowCap
                                                                ? window_.size() - kWindowCap
                                                                : std::size_t{0})));
}

int Agent::run()
{
    send({{"t", "hello"}, {"keys", keys_}});
    auto next_source = Clock::now(), next_keys = Clock::now(), next_trace = Clock::now();
    auto next_port_try = Clock::now();
    while (!quit_) {
        auto now = Clock::now();
        if (now >= next_source) {
            find_key_source();
            next_source = now + kSourceRetry;
        }
        if (now >= next_keys) {
            release_due();
            next_keys = now + kKeyPoll;
        }
        if (now >= next_trace) {
            poll_trace();
            next_trace = now + kTracePoll;
        }
        if (port_hup_ && now >= next_port_try) {
            port_hup_ = false; // look again: the host may be back
            next_port_try = now + std::chrono::milliseconds(200);
        }

        std::array<pollfd, 2> fds{};
        nfds_t count = 0;
        if (!port_hup_) {
            fds[count++] = {port_, static_cast<short>(POLLIN | (output_.empty() ? 0 : POLLOUT)), 0};
        }
        if (service_)
            fds[count++] = {service_->connection().fd(), POLLIN, 0};
        auto wake = std::min({next_source, next_keys, next_trace});
        if (port_hup_)
            wake = std::min(wake, next_port_try);
        int timeout = static_cast<int>(
            std::chrono::duration_cast<std::chrono::milliseconds>(wake - Clock::now()).count());
        int rc = poll(fds.data(), count, std::max(timeout, 0));
        if (rc < 0 && errno != EINTR) {
            std::fprintf(stderr, "panel_agent: poll: %s\n", errno_text(errno).c_str());
            return 1;
        }
        for (nfds_t i = 0; rc > 0 && i < count; ++i) {
            if (fds[i].fd == port_) {
                if (fds[i].revents & POLLIN)
                    read_port();
                else if (fds[i].revents & (POLLHUP | POLLERR))
                    port_hup_ = true;
                if (fds[i].revents & POLLOUT)
                    flush_output();
            } else if (fds[i].revents) {
                read_service();
            }
        }
    }
    send({{"t", "bye"}});
    return 0;
}

} // namespace

int main()
try {
    std::signal(SIGPIPE, SIG_IGN);

    // The port appears shortly after the virtio driver probes.
    std::optional<std::string> path;
    for (int i = 0; i < 100 && !(path = find_port(kPortName)); ++i)
        usleep(50 * 1000);
    if (!path) {
        std::fprintf(stderr, "panel_agent: no virtio-serial port named %s\n", kPortName);
        return 1;
    }
    int port = -1;
    for (int i = 0; i < 100 && port < 0; ++i) {
        port = open(path->c_str(), O_RDWR | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
        if (port < 0)
            usleep(50 * 1000);
    }
    if (port < 0) {
        std::fprintf(stderr, "panel_agent: %s: %s\n", path->c_str(), errno_text(errno).c_str());
        return 1;
    }
    std::fprintf(stderr, "panel_agent: serving the panel page on %s\n", path->c_str());
    return Agent(port).run();
} catch (const std::exception &e) {
    std::fprintf(stderr, "panel_agent: %s\n", e.what());
    return 1;
}
