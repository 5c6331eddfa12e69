// The service as a whole on a real socket in a temporary folder, against
// the fake node pair, with the input device replaced by a recorder; clients
// are the client library's.
#include <gtest/gtest.h>

#include <grp.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <linux/input-event-codes.h>

#include <condition_variable>
#include <cstring>
#include <fstream>
#include <mutex>
#include <thread>

#include "fake_nodes.hpp"
#include "panel/client/service_connection.hpp"
#include "panel/client/service_panel.hpp"
#include "running_service.hpp"
#include "service.hpp"

using namespace std::chrono_literals;
using namespace paneld::test;
using panel::client::KeyRecord;
using panel::client::ServicePanel;
using paneld::InputEvent;

TEST_F(Running, TwoSubscribersGetEveryRecordInOrderAndTheDeviceItsEvents)
{
    start();
    ServicePanel first(nodes_.socket());
    ServicePanel second(nodes_.socket());
    // Subscribed before the records exist: next_key subscribes on first use.
    EXPECT_FALSE(first.next_key(0ms).has_value());
    EXPECT_FALSE(second.next_key(0ms).has_value());
    std::vector<KeyRecord> records;
    records.reserve(300);
    for (int i = 0; i < 300; ++i)
        records.push_back(i % 3 == 0 ? KeyRecord{'K', static_cast<std::uint8_t>(i / 3 % 2)}
                                     : KeyRecord{static_cast<std::uint8_t>('C' + i % 8),
                                                 static_cast<std::uint8_t>(3 + i % 2)});
    nodes_.push(records);
    // The second panel's 300 events wait until the first panel has read all of its own, so the
    // service must hold them for a slow reader without dropping it.
    for (ServicePanel *panel : {&first, &second}) {
        std::vector<KeyRecord> got;
        while (got.size() < records.size()) {
            auto record = panel->next_key(10s);
            // Without this a lost record would keep the loop going for ever; now the shorter list
            // fails the comparison.
            if (!record)
                break;
            got.push_back(*record);
        }
        EXPECT_EQ(got, records);
    }
    // Works out the expected events with a default KeyMap, so the test holds only while the
    // service runs with that same map.
    paneld::KeyMap map;
    std::vector<InputEvent> expected;
    for (const auto &record : records)
        for (const auto &event : map.translate(record))
            expected.push_back(event);
    EXPECT_EQ(recorder_->wait_for(expected.size()), expected);
    auto status = first.status();
    // Each record counts once, however many subscribers it went to: 300, not 600.
    EXPECT_EQ(status.records, records.size());
    EXPECT_EQ(status.subscribers, 2u);
    EXPECT_EQ(status.clients, 2u);
}

TEST_F(Running, TwoClientsTogglingDifferentBitsNeverUndoEachOther)
{
    start();
    // Each thread opens its own connection. The masks share no bit, so a client can foretell its
    // own bits whatever the other does; a toggle built from an outdated image would undo the
    // other's change and show here.
    auto toggler = [this](std::uint64_t mask, int &wrong) {
        ServicePanel panel(nodes_.socket());
        std::uint64_t mine = 0;
        for (int i = 0; i < 1000; ++i) {
            mine ^= mask;
            // The reply's image holds this client's bits as it left them.
            if ((panel.toggle_bits(mask) & mask) != mine)
                ++wrong;
        }
    };
    int wrong_a = 0;
    int wrong_b = 0;
    // One client owns bits 0 to 7, the other bits 40 to 47. std::ref is needed because std::thread
    // copies its arguments.
    std::thread a(toggler, 0x0000'0000'0000'00ffULL, std::ref(wrong_a));
    std::thread b(toggler, 0x0000'ff00'0000'0000ULL, std::ref(wrong_b));
    a.join();
    b.join();
    EXPECT_EQ(wrong_a, 0);
    EXPECT_EQ(wrong_b, 0);
    // 1000 toggles each: every bit is back where it started.
    EXPECT_EQ(nodes_.image_value(), 0u);
}

TEST_F(Running, BadRequestsGetErrorsAndTheConnectionStaysUsable)
{
    config_.max_line = 256;
    start();
    panel::client::ServiceConnection connection(nodes_.socket());
    // Compares the first 30 characters, which end at the colon; the parser's own wording follows.
    EXPECT_EQ(connection.request("not json").substr(0, 30), R"({"ok":false,"error":"bad JSON:)");
    EXPECT_EQ(connection.request(std::string(1000, 'x')),
              R"({"ok":false,"error":"line longer than 256 bytes"})");
    // The j in the delimiter is needed: the text holds a bracket followed by a quote, which would
    // end a plain raw string.
    EXPECT_EQ(connection.request(R"({"request":"set_bits","bit":99})"),
              R"j({"ok":false,"request":"set_bits","error":"bit 99 is out of range (0 to 63)"})j");
    // Bit 1 alone gives 2, which also shows that the refused requests before it left the image at
    // 0.
    EXPECT_EQ(connection.request(R"({"request":"set_bits","bit":1})"),
              R"({"ok":true,"request":"set_bits","image":2,"hex":"0x0000000000000002"})");
}

TEST_F(Running, AClientThatNeverReadsIsDisconnectedAndOthersGoOn)
{
    config_.max_queued_lines = 64;
    start();
    int stuck = raw_client(nodes_.socket());
    const std::string subscribe = "{\"request\":\"subscribe\"}\n";
    ASSERT_EQ(::write(stuck, subscribe.data(), subscribe.size()),
              static_cast<ssize_t>(subscribe.size()));
    ServicePanel reader(nodes_.socket());
    ASSERT_FALSE(reader.next_key(0ms).has_value());
    ASSERT_TRUE(clients_become(reader, 2));
    // Batches that the reader takes in as they come, until the stuck
    // client's socket buffers and then its queue are full.
    const std::vector<KeyRecord> batch(32, KeyRecord{'C', 3});
    std::size_t sent = 0;
    std::size_t got = 0;
    bool dropped = false;
    // The bound ends the test with a failure if the service never drops the client.
    while (!dropped && sent < 200000) {
        nodes_.push(batch);
        sent += batch.size();
        while (got < sent && reader.next_key(10s))
            ++got;
        ASSERT_EQ(got, sent);
        // Down to 1 means that only the reader is left.
        dropped = reader.status().clients == 1;
    }
    EXPECT_TRUE(dropped);
    EXPECT_EQ(reader.read_image(), 0u);
    // What the stuck client was sent ends, cut off by the service.
    char buffer[65536];
    ssize_t n = 0;
    std::size_t total = 0;
    // Reads what the kernel still holds, up to the end of the stream or an error.
    while ((n = ::read(stuck, buffer, sizeof(buffer))) > 0)
        total += static_cast<std::size_t>(n);
    // An event line such as {"event":"key","code":"C","value":3} takes 37 bytes with its newline,
    // so a client sent everything would have more than 30 bytes a record.
    EXPECT_LT(total, sent * 30);
    ::close(stuck);
}

TEST_F(Running, AClientGoneMidLineIsForgotten)
{
    start();
    int gone = raw_client(nodes_.socket());
    ASSERT_EQ(::write(gone, "{\"request\":\"sta", 15), 15);
    ServicePanel panel(nodes_.socket());
    // The service must have counted the client before it goes, or the wait for 1 could succeed too
    // early.
    ASSERT_TRUE(clients_become(panel, 2));
    ::close(gone);
    EXPECT_TRUE(clients_become(panel, 1));
    EXPECT_EQ(panel.read_image(), 0u);
}

TEST_F(Running, TheSocketHasItsModeAndGroupAndGoesWithTheService)
{
    config_.socket_mode = 0640;
    // The process's own group, since handing a file to a group one belongs to needs no special
    // rights.
    const group *own = getgrgid(getegid());
    ASSERT_NE(own, nullptr);
    config_.socket_group = own->gr_name;
    start();
    struct stat st {};
    ASSERT_EQ(::lstat(nodes_.socket().c_str(), &st), 0);
    EXPECT_TRUE(S_ISSOCK(st.st_mode));
    // The mask removes the file type bits and leaves the permissions.
    EXPECT_EQ(st.st_mode & 07777, 0640u);
    EXPECT_EQ(st.st_gid, getegid());
    stop();
    EXPECT_NE(::lstat(nodes_.socket().c_str(), &st), 0);
}

TEST_F(Running, AStaleSocketIsReplaced)
{
    int stale = ::socket(AF_UNIX, SOCK_STREAM, 0);
    ASSERT_LT(nodes_.socket().size(), sizeof(sockaddr_un::sun_path));
    const sockaddr_un address = unix_address(nodes_.socket());
    ASSERT_EQ(::bind(stale, reinterpret_cast<const sockaddr *>(&address), sizeof(address)), 0);
    ::close(stale);
    start();
    EXPECT_EQ(ServicePanel(nodes_.socket()).read_image(), 0u);
}

TEST_F(Running, ALiveServiceOrAFileInThePlaceOfTheSocketIsLeftAlone)
{
    start();
    paneld::Config second = config_;
    try {
        asio::io_context io;
        paneld::Service twice(
            io, second, "", panel::nodes::KeypadNode(nodes_.keypad()),
            panel::nodes::ShiftRegisterNode(nodes_.image()), std::make_unique<Recorder>(),
            [](const std::string &, const paneld::KeyMap &) {
                return std::make_unique<Recorder>();
            },
            false);
        FAIL() << "a second service started";
    } catch (const std::system_error &error) {
        EXPECT_EQ(std::string(error.what()),
                  "another service answers on " + nodes_.socket() +
                      " (paneld running twice?): Address already in use");
    }
    stop();
    std::ofstream(nodes_.socket()) << "data";
    try {
        start();
        FAIL() << "started over a file";
    } catch (const std::system_error &error) {
        EXPECT_EQ(std::string(error.what()),
                  nodes_.socket() + " exists and is not a socket; not touching it: File exists");
    }
    std::ifstream file(nodes_.socket());
    std::string text;
    file >> text;
    EXPECT_EQ(text, "data");
}

TEST_F(Running, SighupReadsTheKeyMapAgainAndKeepsItWhenTheFileIsBad)
{
    config_path_ = nodes_.dir() + "/paneld.toml";
    std::ofstream(config_path_) << "[keys]\nK = \"KEY_ENTER\"\n";
    start();
    Recorder *first = recorder_;
    asio::post(io_, [this] { service_->reload(); });
    nodes_.push({{'K', 1}});
    ServicePanel panel(nodes_.socket());
    // The reload made a new device (a new code); it received the press.
    for (int i = 0; i < 1000 && panel.status().records < 1; ++i)
        std::this_thread::sleep_for(10ms);
    ASSERT_NE(recorder_, first);
    EXPECT_EQ(recorder_->wait_for(2),
              (std::vector<InputEvent>{{EV_KEY, KEY_ENTER, 1}, {EV_SYN, SYN_REPORT, 0}}));
    // A number where a key name belongs, so this map is refused.
    std::ofstream(config_path_) << "[keys]\nK = 5\n";
    asio::post(io_, [this] { service_->reload(); });
    nodes_.push({{'K', 0}});
    // The release is the third event, after the press and its SYN_REPORT. A recorder made by the
    // bad reload would have started empty, so finding it at index 2 shows that device and map were
    // kept.
    EXPECT_EQ(recorder_->wait_for(4).at(2), (InputEvent{EV_KEY, KEY_ENTER, 0}));
}
