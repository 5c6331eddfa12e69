// Requests and their replies against the fake node pair: what each good
// request does to the nodes, and a table of bad ones, each answered with an
// error that names the problem and changes nothing.
#include <gtest/gtest.h>

#include <filesystem>

#include <nlohmann/json.hpp>

#include "fake_nodes.hpp"
#include "request_handler.hpp"

using nlohmann::json;
using paneld::Line;
using paneld::RequestHandler;

namespace {

// Joins a real RequestHandler to the fake nodes, so a test can check both the reply and the bytes
// that reached the files. The callback supplies the fields a status reply adds.
class Handler : public testing::Test {
protected:
    Handler()
        : keypad_(nodes_.keypad()), shift_register_(nodes_.image()),
          handler_(keypad_, shift_register_, [] {
              return nlohmann::ordered_json{{"records", 7}};
          })
    {
    }

    // The line is passed as complete, not over-long. A reply that is not valid JSON makes the
    // parse throw, which fails the test; the action in the outcome is dropped here.
    json ask(const std::string &text)
    {
        auto outcome = handler_.handle(Line{text, false}, 4096);
        return json::parse(outcome.reply);
    }

    // Must stay the first member: members are built in order of declaration, and the nodes below
    // take their paths from it.
    paneld::test::FakeNodes nodes_;
    panel::nodes::KeypadNode keypad_;
    panel::nodes::ShiftRegisterNode shift_register_;
    RequestHandler handler_;
};

} // namespace

TEST_F(Handler, GetAndSetTheImage)
{
    // Comparing parsed JSON ignores the order of the fields. The image is above 2^53, so a reply
    // that went through a double could lose low bits.
    nodes_.set_image(0x5a5aa5a500000100);
    EXPECT_EQ(ask(R"({"request":"get"})"),
              json::parse(R"({"ok":true,"request":"get","image":6510698339405660416,)"
                          R"("hex":"0x5a5aa5a500000100"})"));
    // The image may be a hex string or, as further down, a plain number. The id comes back
    // unchanged, and the largest 64-bit value must survive the way in and out.
    auto reply = ask(R"({"request":"set","image":"0xffffffffffffffff","id":"a1"})");
    EXPECT_EQ(reply["id"], "a1");
    EXPECT_EQ(reply["image"], UINT64_MAX);
    EXPECT_EQ(nodes_.image_value(), UINT64_MAX);
    ask(R"({"request":"set","image":256})");
    EXPECT_EQ(nodes_.image_value(), 256u);
}

// Each request works on the result of the one before: 0xf0 with bit 8 set is 0x1f0, without 0x30
// it is 0x1c0, and with the two lowest bits toggled 0x1c3. Bit 63 then checks that the shift is
// done in 64 bits.
TEST_F(Handler, BitChangesTouchOnlyTheirBits)
{
    nodes_.set_image(0xf0);
    EXPECT_EQ(ask(R"({"request":"set_bits","bit":8})")["image"], 0x1f0u);
    EXPECT_EQ(ask(R"({"request":"clear_bits","mask":"0x30"})")["image"], 0x1c0u);
    EXPECT_EQ(ask(R"({"request":"toggle_bits","mask":3})")["image"], 0x1c3u);
    EXPECT_EQ(ask(R"({"request":"toggle_bits","bit":63})")["hex"], "0x80000000000001c3");
    EXPECT_EQ(nodes_.image_value(), 0x80000000000001c3u);
}

// The colour request appends 0, key, colour and the brightness request 1, level, 0. The keypad
// file starts empty, so these six bytes are all that was written. The values are the highest
// allowed: 31, 10 and 100.
TEST_F(Handler, ColourAndBrightnessBecomeTheNodesCommands)
{
    EXPECT_EQ(ask(R"({"request":"color","key":31,"color":10})")["ok"], true);
    EXPECT_EQ(ask(R"({"request":"brightness","level":100})")["ok"], true);
    EXPECT_EQ(nodes_.keypad_bytes(), (std::vector<std::uint8_t>{0, 31, 10, 1, 100, 0}));
}

TEST_F(Handler, StatusAndSubscriptions)
{
    // The 7 comes from the fixture's callback; the handler puts ok and the request name with it.
    EXPECT_EQ(ask(R"({"request":"status"})"),
              json::parse(R"({"ok":true,"request":"status","records":7})"));
    // For these two the handler only returns an action and leaves the subscribing to its caller.
    // ask() would drop that action, so handle() is called directly.
    EXPECT_EQ(handler_.handle(Line{R"({"request":"subscribe"})", false}, 4096).action,
              RequestHandler::Action::subscribe);
    EXPECT_EQ(handler_.handle(Line{R"({"request":"unsubscribe"})", false}, 4096).action,
              RequestHandler::Action::unsubscribe);
}

struct BadRequest {
    const char *line;
    const char *error;
};

// Handler already derives from testing::Test, so only the parameter interface is added;
// TestWithParam would bring in a second Test base.
class HandlerBadRequest : public Handler, public testing::WithParamInterface<BadRequest> {};

TEST_P(HandlerBadRequest, IsAnsweredAndChangesNothing)
{
    // A value other than zero, so that a bad request which cleared the image would show as well as
    // one that set it. The empty keypad file shows that no command went out either.
    nodes_.set_image(0x1234);
    json reply = ask(GetParam().line);
    EXPECT_EQ(reply["ok"], false) << reply;
    EXPECT_EQ(reply["error"], GetParam().error) << GetParam().line;
    EXPECT_EQ(nodes_.image_value(), 0x1234u);
    EXPECT_TRUE(nodes_.keypad_bytes().empty());
}

// The cut text of the first case is 11 characters long, so its end is reported at column 12.
// 0x1ffffffffffffffff needs 65 bits, one too many. toggle_bits gives the same error with neither
// field and with both. With "colour" the field "color" is missing too, but the unknown name is
// what gets reported, so that check comes first.
INSTANTIATE_TEST_SUITE_P(
    Table, HandlerBadRequest,
    testing::Values(
        BadRequest{"{\"request\":", "bad JSON: parse error at line 1, column 12: syntax error "
                                    "while parsing value - unexpected end of input; expected "
                                    "'[', '{', or a literal"},
        BadRequest{"[1,2]", "a request is a JSON object, e.g. {\"request\":\"status\"}"},
        BadRequest{"{}", "missing \"request\""},
        BadRequest{"{\"request\":5}", "\"request\" must be a string"},
        BadRequest{"{\"request\":\"reboot\"}",
                   "unknown request \"reboot\" (status, subscribe, unsubscribe, get, set, "
                   "set_bits, clear_bits, toggle_bits, color, brightness)"},
        BadRequest{"{\"request\":\"set\"}", "missing \"image\""},
        BadRequest{"{\"request\":\"set\",\"image\":-1}",
                   "image -1 is out of range (0 to 18446744073709551615)"},
        BadRequest{"{\"request\":\"set\",\"image\":1.5}",
                   "\"image\" must be a whole number, not 1.5"},
        BadRequest{"{\"request\":\"set\",\"image\":\"0x1ffffffffffffffff\"}",
                   "image \"0x1ffffffffffffffff\" is out of range (0 to 18446744073709551615)"},
        BadRequest{"{\"request\":\"set\",\"image\":\"12ab\"}",
                   "\"image\" must be a whole number, not \"12ab\""},
        BadRequest{"{\"request\":\"set_bits\",\"bit\":64}", "bit 64 is out of range (0 to 63)"},
        BadRequest{"{\"request\":\"clear_bits\",\"bit\":\"x\"}",
                   "\"bit\" must be a whole number, not \"x\""},
        BadRequest{"{\"request\":\"toggle_bits\"}",
                   "toggle_bits takes \"bit\" or \"mask\", one of them"},
        BadRequest{"{\"request\":\"toggle_bits\",\"bit\":1,\"mask\":2}",
                   "toggle_bits takes \"bit\" or \"mask\", one of them"},
        BadRequest{"{\"request\":\"set_bits\",\"bits\":1}", "unknown field \"bits\" in set_bits"},
        BadRequest{"{\"request\":\"color\",\"key\":32,\"color\":1}",
                   "key 32 is out of range (0 to 31)"},
        BadRequest{"{\"request\":\"color\",\"key\":1,\"color\":11}",
                   "color 11 is out of range (0 to 10)"},
        BadRequest{"{\"request\":\"color\",\"key\":1,\"colour\":1}",
                   "unknown field \"colour\" in color"},
        BadRequest{"{\"request\":\"color\",\"key\":true,\"color\":1}",
                   "\"key\" must be a whole number, not true"},
        BadRequest{"{\"request\":\"brightness\",\"level\":101}",
                   "level 101 is out of range (0 to 100)"},
        BadRequest{"{\"request\":\"brightness\"}", "missing \"level\""}));

TEST_F(Handler, AnOverLongLineIsNamed)
{
    // An over-long line arrives as a flag without its text; the limit in the message is the second
    // argument.
    auto outcome = handler_.handle(Line{"", true}, 4096);
    EXPECT_EQ(json::parse(outcome.reply),
              json::parse(R"({"ok":false,"error":"line longer than 4096 bytes"})"));
}

TEST_F(Handler, ARequestThatANodeRefusesGetsItsErrnoText)
{
    // The image file cut short: the read back is not 8 bytes.
    std::filesystem::resize_file(nodes_.image(), 3);
    // A failing node ends in an ordinary error reply, with the path and the count of bytes read,
    // and not in an exception out of handle().
    json reply = ask(R"({"request":"get"})");
    EXPECT_EQ(reply["ok"], false);
    EXPECT_EQ(reply["error"], nodes_.image() + ": short read (3 of 8 bytes)");
}

TEST_F(Handler, BytesThatAreNotTextStillGetAReadableReply)
{
    // The byte 0xff never occurs in UTF-8. An error text that quoted it raw could not be written
    // as JSON, so the reply parsing at all is half of the check.
    auto outcome = handler_.handle(Line{"{\"request\":\"\xff\"}", false}, 4096);
    json reply = json::parse(outcome.reply);
    EXPECT_EQ(reply["ok"], false);
    EXPECT_TRUE(reply["error"].get<std::string>().starts_with("bad JSON: ")) << reply;
}
