// The client library against a service that says what it should not:
// every reply or event whose field has the wrong type, is missing or is out
// of the range of what it goes into ends in ServiceError naming it; never
// an exception of the JSON library, never a truncated value.
#include <gtest/gtest.h>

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
// @lines, then waits for the client to go.
class ScriptedService {
public:
    ScriptedService(const std::string &path, std::string lines) : lines_(std::move(lines))
    {
        listener_ = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        EXPECT_LT(path.size(), sizeof(address.sun_path));
        std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
        EXPECT_EQ(::bind(listener_, reinterpret_cast<const sockaddr *>(&address), sizeof(address)),
                  0);
        EXPECT_EQ(::listen(listener_, 1), 0);
        thread_ = std::thread([this] { serve(); });
    }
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
        char c = 0;
        while (::read(fd, &c, 1) == 1 && c != '\n') {
        }
        if (::write(fd, lines_.data(), lines_.size()) != static_cast<ssize_t>(lines_.size()))
            ADD_FAILURE() << "the scripted reply was not written whole";
        char rest[256];
        while (::read(fd, rest, sizeof(rest)) > 0) {
        }
        ::close(fd);
    }

    std::string lines_;
    int listener_ = -1;
    std::thread thread_;
};

const std::string status_of =
    R"("keypad_node":"/dev/tormel_keypad","shift_register_node":"/dev/tch74hc595",)"
    R"("input_device":"/dev/input/event0","records":12,"clients":1,"subscribers":0,)"
    R"("uptime_s":73.215)";

struct BadLine {
    const char *what;
    std::string lines; // what the service sends, newline-ended
    std::function<void(ServicePanel &)> call;
};

// What a failure prints for the case.
[[maybe_unused]] void PrintTo(const BadLine &line, std::ostream *os) { *os << line.what; }

void get(ServicePanel &panel) { panel.read_image(); }
void set_bits(ServicePanel &panel) { panel.set_bits(1); }
void next_key(ServicePanel &panel) { panel.next_key(1s); }
void status(ServicePanel &panel) { panel.status(); }

const std::string subscribed = "{\"ok\":true,\"request\":\"subscribe\"}\n";

class ClientContract : public testing::TestWithParam<BadLine> {};

} // namespace

TEST_P(ClientContract, ABadLineFromTheServiceIsAServiceError)
{
    paneld::test::FakeNodes dir;
    ScriptedService service(dir.socket(), GetParam().lines);
    ServicePanel panel(dir.socket());
    try {
        GetParam().call(panel);
        ADD_FAILURE() << "accepted: " << GetParam().lines;
    } catch (const ServiceError &error) {
        std::printf("  %s -> %s\n", GetParam().what, error.what());
    }
}

INSTANTIATE_TEST_SUITE_P(
    Lines, ClientContract,
    testing::Values(
        BadLine{"ok not a boolean", "{\"ok\":\"yes\",\"image\":1}\n", get},
        BadLine{"no ok", "{\"image\":1}\n", get},
        BadLine{"not an object", "[1,2]\n", get},
        BadLine{"no image", "{\"ok\":true}\n", get},
        BadLine{"image a string", "{\"ok\":true,\"image\":\"0x10\"}\n", get},
        BadLine{"image negative", "{\"ok\":true,\"image\":-1}\n", get},
        BadLine{"image a fraction", "{\"ok\":true,\"image\":1.5}\n", set_bits},
        BadLine{"error not a string", "{\"ok\":false,\"error\":5}\n", set_bits},
        BadLine{"value past a byte", subscribed + R"({"event":"key","code":"K","value":300})" "\n",
                next_key},
        BadLine{"value a string", subscribed + R"({"event":"key","code":"K","value":"1"})" "\n",
                next_key},
        BadLine{"value negative", subscribed + R"({"event":"key","code":"K","value":-1})" "\n",
                next_key},
        BadLine{"code a number", subscribed + R"({"event":"key","code":75,"value":1})" "\n",
                next_key},
        BadLine{"code two letters", subscribed + R"({"event":"key","code":"KK","value":1})" "\n",
                next_key},
        BadLine{"subscribe refused oddly", "{\"ok\":0}\n", next_key},
        BadLine{"clients negative",
                R"({"ok":true,)" + status_of.substr(0, status_of.find("\"clients\"")) +
                    R"("clients":-1,"subscribers":0,"uptime_s":1})" "\n",
                status},
        BadLine{"subscribers past unsigned",
                R"({"ok":true,)" + status_of.substr(0, status_of.find("\"subscribers\"")) +
                    R"("subscribers":4294967296,"uptime_s":1})" "\n",
                status},
        BadLine{"records a string",
                R"({"ok":true,"records":"many",)" + status_of.substr(status_of.find("\"clients\"")) +
                    R"(,"keypad_node":"k","shift_register_node":"s","input_device":""})" "\n",
                status},
        BadLine{"uptime negative",
                R"({"ok":true,)" + status_of.substr(0, status_of.find("\"uptime_s\"")) +
                    R"("uptime_s":-3})" "\n",
                status},
        BadLine{"keypad_node missing",
                R"({"ok":true,)" + status_of.substr(status_of.find("\"shift_register_node\"")) +
                    "}\n",
                status}),
    [](const testing::TestParamInfo<BadLine> &info) {
        std::string name;
        for (const char *c = info.param.what; *c != '\0'; ++c)
            name += std::isalnum(static_cast<unsigned char>(*c)) ? *c : '_';
        return name;
    });

TEST(ClientContract, AGoodLineStillReads)
{
    paneld::test::FakeNodes dir;
    ScriptedService service(dir.socket(), "{\"ok\":true,\"request\":\"status\"," + status_of + "}\n");
    ServicePanel panel(dir.socket());
    const auto status = panel.status();
    EXPECT_EQ(status.keypad_node, "/dev/tormel_keypad");
    EXPECT_EQ(status.input_device, "/dev/input/event0");
    EXPECT_EQ(status.records, 12u);
    EXPECT_EQ(status.clients, 1u);
    EXPECT_EQ(status.subscribers, 0u);
    EXPECT_DOUBLE_EQ(status.uptime_s, 73.215);
}
