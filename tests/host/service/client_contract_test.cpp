// The client library against a service that says what it should not:
// every reply or event whose field has the wrong type, is missing or is out
// of the range of what it goes into ends in ServiceError naming it; never
// an exception of the JSON library, never a truncated value.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cctype>
#include <cstring>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "fake_nodes.hpp"
#include "panel/client/service_error.hpp"
#include "panel/client/service_panel.hpp"

using namespace std::chrono_literals;
using panel::client::ServiceError;
using panel::client::ServicePanel;

namespace {

// A service of one connection that answers its first request line with
// @lines (each ended with a newline), then waits for the client to go.
class ScriptedService {
public:
    // The socket is bound and listening before the thread starts, so a client may connect as soon
    // as the constructor returns. Its connection waits in the backlog of one until serve() accepts
    // it.
    ScriptedService(const std::string &path, const std::vector<std::string> &lines)
    {
        // Joined into one buffer, so a subscribe reply and the event after it leave in a single
        // write and may reach the client in a single read.
        for (const auto &line : lines)
            lines_ += line + "\n";
        listener_ = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        const sockaddr_un address = paneld::test::unix_address(path);
        EXPECT_EQ(::bind(listener_, reinterpret_cast<const sockaddr *>(&address), sizeof(address)),
                  0);
        EXPECT_EQ(::listen(listener_, 1), 0);
        thread_ = std::thread([this] { serve(); });
    }
    // The join returns only after serve() has, and that needs a client which connected and then
    // closed its end. The tests therefore declare the ServicePanel after the service, so that it
    // is destroyed first.
    ~ScriptedService()
    {
        thread_.join();
        ::close(listener_);
    }
    ScriptedService(const ScriptedService &) = delete;
    ScriptedService &operator=(const ScriptedService &) = delete;

private:
    void serve()
    {
        const int fd = ::accept(listener_, nullptr, nullptr);
        if (fd < 0)
            return;
        // Read byte by byte up to the newline. What was asked is ignored, so the same lines answer
        // whichever method the case calls.
        char c = 0;
        while (::read(fd, &c, 1) == 1 && c != '\n') {
        }
        if (::write(fd, lines_.data(), lines_.size()) != static_cast<ssize_t>(lines_.size()))
            ADD_FAILURE() << "the scripted reply was not written whole";
        // Holding the connection open until the client closes makes the bad line the only thing
        // wrong. An early close could be reported as a lost connection instead.
        char rest[256];
        while (::read(fd, rest, sizeof(rest)) > 0) {
        }
        ::close(fd);
    }

    // Filled before the thread starts and only read afterwards, so it needs no lock.
    std::string lines_;
    int listener_ = -1;
    std::thread thread_;
};

// A status reply as the service sends it, with one field changed or taken
// out.
const nlohmann::ordered_json good_status = {{"ok", true},
                                            {"request", "status"},
                                            {"keypad_node", "/dev/tormel_keypad"},
                                            {"shift_register_node", "/dev/tch74hc595"},
                                            {"input_device", "/dev/input/event0"},
                                            {"records", 12},
                                            {"clients", 1},
                                            {"subscribers", 0},
                                            {"uptime_s", 73.215}};

// Works on a copy, so the cases stay independent. The field must be one of good_status: a misspelt
// name would add a field and leave the real one good.
std::string status_with(const char *field, const nlohmann::json &value)
{
    auto reply = good_status;
    reply[field] = value;
    return reply.dump();
}

// Erasing a name that is not there does nothing; the reply would stay good and the case would fail
// as accepted.
std::string status_without(const char *field)
{
    auto reply = good_status;
    reply.erase(field);
    return reply.dump();
}

// One case: the scripted lines and the client call that has to read them.
struct BadLine {
    const char *what;
    std::vector<std::string> lines; // what the service sends
    std::function<void(ServicePanel &)> call;
};

// What a failure prints for the case.
[[maybe_unused]] void PrintTo(const BadLine &line, std::ostream *os) { *os << line.what; }

// These wrappers drop the results, which gives the calls the one signature that BadLine::call
// holds.
void get(ServicePanel &panel) { panel.read_image(); }
void set_bits(ServicePanel &panel) { panel.set_bits(1); }
void next_key(ServicePanel &panel) { panel.next_key(1s); }
void status(ServicePanel &panel) { panel.status(); }

// Waiting for a key subscribes first, so the cases about events send this good reply before the
// bad event.
const std::string subscribed = R"({"ok":true,"request":"subscribe"})";

class ClientContract : public testing::TestWithParam<BadLine> {};

} // namespace

TEST_P(ClientContract, ABadLineFromTheServiceIsAServiceError)
{
    paneld::test::FakeNodes dir;
    ScriptedService service(dir.socket(), GetParam().lines);
    ServicePanel panel(dir.socket());
    // Only ServiceError is caught. An exception of another type, such as one from the JSON
    // library, leaves the test body and GoogleTest reports it as a failure; a call that returns
    // fails as accepted.
    try {
        GetParam().call(panel);
        ADD_FAILURE() << "accepted: " << GetParam().lines.back();
    } catch (const ServiceError &error) {
        std::printf("  %s -> %s\n", GetParam().what, error.what());
    }
}

// The numbers sit outside what they go into: 300 is past 255, the largest byte, and 4294967296 is
// 2^32, one more than a 32-bit unsigned holds. The status cases differ from good_status in one
// field, so only that field can cause the error.
INSTANTIATE_TEST_SUITE_P(
    Lines, ClientContract,
    testing::Values(
        BadLine{"ok not a boolean", {R"({"ok":"yes","image":1})"}, get},
        BadLine{"no ok", {R"({"image":1})"}, get}, BadLine{"not an object", {"[1,2]"}, get},
        BadLine{"no image", {R"({"ok":true})"}, get},
        BadLine{"image a string", {R"({"ok":true,"image":"0x10"})"}, get},
        BadLine{"image negative", {R"({"ok":true,"image":-1})"}, get},
        BadLine{"image a fraction", {R"({"ok":true,"image":1.5})"}, set_bits},
        BadLine{"error not a string", {R"({"ok":false,"error":5})"}, set_bits},
        BadLine{"value past a byte",
                {subscribed, R"({"event":"key","code":"K","value":300})"},
                next_key},
        BadLine{
            "value a string", {subscribed, R"({"event":"key","code":"K","value":"1"})"}, next_key},
        BadLine{
            "value negative", {subscribed, R"({"event":"key","code":"K","value":-1})"}, next_key},
        BadLine{"code a number", {subscribed, R"({"event":"key","code":75,"value":1})"}, next_key},
        BadLine{
            "code two letters", {subscribed, R"({"event":"key","code":"KK","value":1})"}, next_key},
        BadLine{"subscribe refused oddly", {R"({"ok":0})"}, next_key},
        BadLine{"clients negative", {status_with("clients", -1)}, status},
        BadLine{"subscribers past unsigned", {status_with("subscribers", 4294967296)}, status},
        BadLine{"records a string", {status_with("records", "many")}, status},
        BadLine{"uptime negative", {status_with("uptime_s", -3)}, status},
        BadLine{"keypad_node missing", {status_without("keypad_node")}, status}),
    [](const testing::TestParamInfo<BadLine> &info) {
        // GoogleTest wants names of letters, digits and underscores, unique within the suite:
        // "value past a byte" becomes value_past_a_byte. Two descriptions that differ only in
        // punctuation would collide.
        std::string name;
        for (const char *c = info.param.what; *c != '\0'; ++c)
            name += std::isalnum(static_cast<unsigned char>(*c)) ? *c : '_';
        return name;
    });

// The counterpart of the status cases above: the same reply unchanged is accepted, so their
// failures come from the changed field and not from the script.
TEST(ClientContract, AGoodLineStillReads)
{
    paneld::test::FakeNodes dir;
    ScriptedService service(dir.socket(), {good_status.dump()});
    ServicePanel panel(dir.socket());
    const auto status = panel.status();
    EXPECT_EQ(status.keypad_node, "/dev/tormel_keypad");
    EXPECT_EQ(status.input_device, "/dev/input/event0");
    EXPECT_EQ(status.records, 12u);
    EXPECT_EQ(status.clients, 1u);
    EXPECT_EQ(status.subscribers, 0u);
    EXPECT_DOUBLE_EQ(status.uptime_s, 73.215);
}
