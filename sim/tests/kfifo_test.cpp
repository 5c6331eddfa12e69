// The stand-in's generic FIFO against the kernel's contract: whole elements,
// free-running counters, copies split at the end of the storage.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "kfifo_fixture.h"

namespace {

using Pairs = std::vector<std::pair<int, int>>;

void put(int first, int second)
{
    fixture_pair pair{static_cast<u8>(first), static_cast<u8>(second)};
    ASSERT_EQ(fixture_fifo_put(&pair), 1u);
}

Pairs drain()
{
    Pairs out;
    fixture_pair pair{};
    while (fixture_fifo_get(&pair) == 1)
        out.emplace_back(pair.first, pair.second);
    return out;
}

// Sets both counters, as if that many elements had passed already.
void start_at(unsigned int counter)
{
    fixture_fifo_control()->in = counter;
    fixture_fifo_control()->out = counter;
}

TEST(KfifoStandIn, DefineKfifoDescribesStaticStorage)
{
    const __kfifo *fifo = fixture_fifo_control();
    EXPECT_EQ(fifo->in, 0u);
    EXPECT_EQ(fifo->out, 0u);
    EXPECT_EQ(fifo->mask, 3u);
    EXPECT_EQ(fifo->esize, 2u);
    EXPECT_EQ(fifo->data, fixture_fifo_storage());
    EXPECT_EQ(fixture_fifo_avail(), 4u);
}

TEST(KfifoStandIn, EveryElementSlotIsUsableAndOverflowStoresNothing)
{
    for (int i = 0; i < 4; ++i)
        put(i, 10 + i);
    EXPECT_EQ(fixture_fifo_len(), 4u);
    EXPECT_EQ(fixture_fifo_avail(), 0u);
    fixture_pair extra{99, 99};
    EXPECT_EQ(fixture_fifo_put(&extra), 0u);
    EXPECT_EQ(drain(), (Pairs{{0, 10}, {1, 11}, {2, 12}, {3, 13}}));
}

// The element in the last slot and the one after it straddle the storage
// end: each must stay whole (both bytes), at slot 3 and slot 0.
TEST(KfifoStandIn, ElementsWrapAtTheEndOfTheStorageWhole)
{
    start_at(3);
    put(1, 2);
    put(3, 4);
    const auto *bytes = static_cast<const unsigned char *>(fixture_fifo_storage());
    EXPECT_EQ(bytes[6], 1);
    EXPECT_EQ(bytes[7], 2);
    EXPECT_EQ(bytes[0], 3);
    EXPECT_EQ(bytes[1], 4);
    EXPECT_EQ(drain(), (Pairs{{1, 2}, {3, 4}}));
}

TEST(KfifoStandIn, CountersWrapAt32Bits)
{
    start_at(0xffffffffu);
    put(5, 6);
    put(7, 8);
    EXPECT_EQ(fixture_fifo_control()->in, 1u);
    EXPECT_EQ(fixture_fifo_len(), 2u);
    EXPECT_EQ(drain(), (Pairs{{5, 6}, {7, 8}}));
    EXPECT_EQ(fixture_fifo_control()->out, 1u);
}

TEST(KfifoStandIn, TakingFromAnEmptyFifoLeavesTheDestinationAlone)
{
    fixture_pair pair{0x5a, 0xa5};
    EXPECT_EQ(fixture_fifo_get(&pair), 0u);
    EXPECT_EQ(pair.first, 0x5a);
    EXPECT_EQ(pair.second, 0xa5);
}

} // namespace
