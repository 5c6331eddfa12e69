// Key records as input events: buttons, encoders as axes and as key pairs,
// both directions, SYN after each event, and the device's exact codes.
#include <gtest/gtest.h>

#include <linux/input-event-codes.h>

#include "key_map.hpp"

using paneld::EncoderMapping;
using paneld::InputEvent;
using paneld::KeyMap;
using Events = std::vector<InputEvent>;

namespace {

// Closes each report; translate is expected to put one after every key or axis event.
const InputEvent syn{EV_SYN, SYN_REPORT, 0};

} // namespace

TEST(KeyMap, ButtonsPressAndReleaseTheirKeys)
{
    KeyMap map;
    // For a button the record's value is the key state itself: 1 is pressed, 0 released.
    EXPECT_EQ(map.translate({'K', 1}), (Events{{EV_KEY, KEY_PROG1, 1}, syn}));
    EXPECT_EQ(map.translate({'K', 0}), (Events{{EV_KEY, KEY_PROG1, 0}, syn}));
    EXPECT_EQ(map.translate({'A', 1}), (Events{{EV_KEY, KEY_PROG2, 1}, syn}));
    EXPECT_EQ(map.translate({'B', 0}), (Events{{EV_KEY, KEY_PROG3, 0}, syn}));
}

TEST(KeyMap, AnAxisMovesByOnePerStepEitherWay)
{
    KeyMap map;
    // By default value 3 is the up direction and 4 the down one. Codes C to J stand for encoders 0
    // to 7 in order, so D below is encoders[1] and J is encoders[7].
    EXPECT_EQ(map.translate({'C', 3}), (Events{{EV_REL, REL_DIAL, 1}, syn}));
    EXPECT_EQ(map.translate({'C', 4}), (Events{{EV_REL, REL_DIAL, -1}, syn}));
    // Wired the other way round: 4 is up.
    map.encoders[1].up_value = 4;
    EXPECT_EQ(map.translate({'D', 4}), (Events{{EV_REL, REL_WHEEL, 1}, syn}));
    EXPECT_EQ(map.translate({'D', 3}), (Events{{EV_REL, REL_WHEEL, -1}, syn}));
}

TEST(KeyMap, AKeyPairPressesAndReleasesOncePerStep)
{
    KeyMap map;
    // Press and release go out in separate reports, each with its own SYN, so one step is a whole
    // key stroke and leaves no key held.
    EXPECT_EQ(map.translate({'G', 3}),
              (Events{{EV_KEY, KEY_VOLUMEUP, 1}, syn, {EV_KEY, KEY_VOLUMEUP, 0}, syn}));
    EXPECT_EQ(map.translate({'G', 4}),
              (Events{{EV_KEY, KEY_VOLUMEDOWN, 1}, syn, {EV_KEY, KEY_VOLUMEDOWN, 0}, syn}));
    map.encoders[7].up_value = 4;
    // With up_value 4, a 3 means down, which picks the second key of the pair.
    EXPECT_EQ(map.translate({'J', 3}),
              (Events{{EV_KEY, KEY_PREVIOUSSONG, 1}, syn, {EV_KEY, KEY_PREVIOUSSONG, 0}, syn}));
}

TEST(KeyMap, RecordsTheKeypadDoesNotMakeBecomeNothing)
{
    KeyMap map;
    // Code and value must fit together: 3 is an encoder value and means nothing for button K, just
    // as 1 means nothing for encoder C.
    EXPECT_TRUE(map.translate({'K', 3}).empty());
    EXPECT_TRUE(map.translate({'C', 2}).empty());
    EXPECT_TRUE(map.translate({'C', 1}).empty());
    EXPECT_TRUE(map.translate({'Z', 1}).empty());
    EXPECT_TRUE(map.translate({0, 0}).empty());
}

TEST(KeyMap, CapabilitiesAreExactlyTheMappedCodes)
{
    KeyMap map;
    // Encoders 4 and 0 swap kinds. The volume keys of encoder 4 must disappear from the set, while
    // REL_DIAL stays because encoder 4 takes it over from encoder 0.
    map.encoders[4] = {EncoderMapping::Mode::axis, REL_DIAL, 0, 0, 3};
    map.encoders[0] = {EncoderMapping::Mode::keys, 0, KEY_UP, KEY_DOWN, 3};
    // Three buttons, four axes and four key pairs make 3 + 4 + 8 = 15 codes. Comparing whole sets
    // also catches a leftover code, not just a lacking one.
    std::set<std::pair<unsigned, unsigned>> expected = {
        {EV_KEY, KEY_PROG1},        {EV_KEY, KEY_PROG2},          {EV_KEY, KEY_PROG3},
        {EV_KEY, KEY_UP},           {EV_KEY, KEY_DOWN},           {EV_REL, REL_WHEEL},
        {EV_REL, REL_HWHEEL},       {EV_REL, REL_MISC},           {EV_REL, REL_DIAL},
        {EV_KEY, KEY_BRIGHTNESSUP}, {EV_KEY, KEY_BRIGHTNESSDOWN}, {EV_KEY, KEY_CHANNELUP},
        {EV_KEY, KEY_CHANNELDOWN},  {EV_KEY, KEY_NEXTSONG},       {EV_KEY, KEY_PREVIOUSSONG}};
    EXPECT_EQ(map.capabilities(), expected);
}
