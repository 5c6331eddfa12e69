// The shift-register node on the bench: reads deliver the 8-byte image
// least significant byte first and always return 8; a write copies at most
// 64 bytes into the command buffer and sets the image from its first 8; a
// faulting write keeps the image and zeroes the part that did not arrive;
// the node opens once per load.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <memory>
#include <vector>

#include <sim/bench.hpp>
#include <sim/module.hpp>

#include <linux/errno.h>

extern "C" {
#include "shift595/hc595_wire.h"
}

namespace {

namespace sim = panel::sim;
using Bytes = std::vector<unsigned char>;

std::uint64_t image() { return static_cast<std::uint64_t>(atomic64_read(&shift_register_image)); }

class Shift595Node : public testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_EQ(sim::load_module(), 0);
        node_ = std::make_unique<sim::UserFile>("tch74hc595");
        ASSERT_EQ(node_->open_result(), 0);
        sim::clear_kernel_log();
    }

    void TearDown() override
    {
        node_.reset();
        EXPECT_EQ(sim::unload_module(), 0);
        EXPECT_EQ(sim::leftovers(), std::vector<std::string>{});
    }

    Bytes read8()
    {
        auto r = node_->read(8);
        EXPECT_EQ(r.result, 8);
        return r.bytes;
    }

    std::unique_ptr<sim::UserFile> node_;
};

TEST_F(Shift595Node, ReadsReturnEightWhateverTheCount)
{
    ASSERT_EQ(node_->write(Bytes{1, 2, 3, 4, 5, 6, 7, 8}), 8);
    struct Case {
        std::size_t count;
        std::size_t delivered;
    };
    for (const Case c : {Case{0, 0}, {3, 3}, {8, 8}, {4096, 8}}) {
        SCOPED_TRACE(c.count);
        auto r = node_->read(c.count);
        EXPECT_EQ(r.result, 8);
        Bytes expected = {1, 2, 3, 4, 5, 6, 7, 8};
        expected.resize(c.delivered);
        expected.resize(c.count, 0xee);
        EXPECT_EQ(r.bytes, expected);
    }
}

TEST_F(Shift595Node, BytesMapLeastSignificantFirstBothWays)
{
    ASSERT_EQ(node_->write(Bytes{0x01, 0x02, 0x03, 0x04, 0x05, 0x06, 0x07, 0x88}), 8);
    EXPECT_EQ(image(), 0x8807060504030201u);
    atomic64_set(&shift_register_image, 0x1122334455667788);
    EXPECT_EQ(read8(), (Bytes{0x88, 0x77, 0x66, 0x55, 0x44, 0x33, 0x22, 0x11}));
}

TEST_F(Shift595Node, ShortWritesTakeTheOtherBytesFromTheBuffer)
{
    ASSERT_EQ(node_->write(Bytes{0x00, 0x01}), 2);
    EXPECT_EQ(image(), 0x100u);
    ASSERT_EQ(node_->write(Bytes{1, 2, 3, 4, 5, 6, 7, 8}), 8);
    ASSERT_EQ(node_->write(Bytes{0xaa, 0xbb, 0xcc}), 3);
    EXPECT_EQ(image(), 0x0807060504ccbbaau);
    // The buffer, not the image, supplies the rest: an image stored by
    // other means is replaced by what the buffer holds.
    atomic64_set(&shift_register_image, 0);
    EXPECT_EQ(node_->write(Bytes{}), 0);
    EXPECT_EQ(image(), 0x0807060504ccbbaau);
}

TEST_F(Shift595Node, LongWriteReturnsItsCountAndUsesTheFirstEightBytes)
{
    Bytes hundred(100);
    for (std::size_t i = 0; i < hundred.size(); ++i)
        hundred[i] = static_cast<unsigned char>(i + 1);
    EXPECT_EQ(node_->write(hundred), 100);
    EXPECT_EQ(image(), 0x0807060504030201u);
    // Bytes past the 64th are not read: a source that faults after them
    // still writes in full.
    sim::UserBuffer edge(64);
    std::fill(edge.bytes().begin(), edge.bytes().end(), 0x5a);
    EXPECT_EQ(node_->write(edge.data(), 100), 100);
    EXPECT_EQ(image(), 0x5a5a5a5a5a5a5a5au);
}

TEST_F(Shift595Node, FaultingWriteKeepsTheImageAndZeroesWhatDidNotArrive)
{
    ASSERT_EQ(node_->write(Bytes(8, 0xff)), 8);
    sim::UserBuffer edge(3);
    std::copy_n(Bytes{0xa1, 0xa2, 0xa3}.begin(), 3, edge.data());
    EXPECT_EQ(node_->write(edge.data(), 8), -EFAULT);
    EXPECT_EQ(image(), ~std::uint64_t{0});
    EXPECT_EQ(sim::kernel_log(),
              (std::vector<sim::LogRecord>{{std::nullopt, "595 kenel write, ERROR\n"}}));
    EXPECT_EQ(node_->write(Bytes{}), 0);
    EXPECT_EQ(image(), 0xa3a2a1u);
}

TEST_F(Shift595Node, FaultingReadReturnsEfaultSilently)
{
    sim::UserBuffer unmapped(0);
    EXPECT_EQ(node_->read(unmapped.data(), 8), -EFAULT);
    EXPECT_TRUE(sim::kernel_log().empty());
}

TEST(Shift595Open, FirstOpenSetsUpThePadsAndTheNodeOpensOncePerLoad)
{
    ASSERT_EQ(sim::load_module(), 0);
    sim::clear_pad_calls();
    {
        sim::UserFile first("tch74hc595");
        ASSERT_EQ(first.open_result(), 0);
        std::vector<std::pair<panel::PadOp, int>> setup;
        for (const auto &c : sim::pad_calls())
            if (c.op != panel::PadOp::high && c.op != panel::PadOp::low)
                setup.emplace_back(c.op, c.pad);
        EXPECT_EQ(setup, (std::vector<std::pair<panel::PadOp, int>>{{panel::PadOp::init, 0},
                                                                    {panel::PadOp::oen, 130},
                                                                    {panel::PadOp::oen, 144},
                                                                    {panel::PadOp::oen, 143}}));
        EXPECT_EQ(sim::UserFile("tch74hc595").open_result(), -EBUSY);
        EXPECT_EQ(sim::unload_module(), -EWOULDBLOCK);
    }
    EXPECT_EQ(sim::UserFile("tch74hc595").open_result(), -EBUSY);
    EXPECT_EQ(sim::unload_module(), 0);
}

} // namespace
