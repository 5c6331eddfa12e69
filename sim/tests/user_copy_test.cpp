// User copies against a buffer whose tail is unmapped, held to what the
// kernel promises on 32-bit ARM and no more: the count not copied comes
// back, what was copied is a prefix no longer than the mapped bytes (ARM
// may stop a block short of the fault), and a copy from user space zeroes
// what it did not fill. A copy that touched the unmapped page itself would
// crash the test.
#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <string>

#include <sim/user_buffer.hpp>

#include <linux/uaccess.h>

namespace {

using panel::sim::UserBuffer;

struct CopyCase {
    std::size_t mapped; // bytes of user memory before the fault
    std::size_t count;
};

class UserCopy : public testing::TestWithParam<CopyCase> {};

constexpr std::size_t kernel_size = 80;

TEST_P(UserCopy, FromUserCopiesAPrefixAndZeroesTheRest)
{
    const auto [mapped, count] = GetParam();
    UserBuffer user(mapped);
    for (std::size_t i = 0; i < mapped; ++i)
        user.data()[i] = static_cast<unsigned char>(0x40 + i);
    std::array<unsigned char, kernel_size> kernel{};
    kernel.fill(0xff);

    const unsigned long not_copied = copy_from_user(kernel.data(), user.data(), count);
    ASSERT_LE(not_copied, count);
    const std::size_t copied = count - not_copied;
    EXPECT_LE(copied, mapped);
    if (mapped >= count) {
        EXPECT_EQ(not_copied, 0u);
    }
    for (std::size_t i = 0; i < copied; ++i)
        EXPECT_EQ(kernel[i], 0x40 + i) << "byte " << i;
    for (std::size_t i = copied; i < count; ++i)
        EXPECT_EQ(kernel[i], 0) << "byte " << i;
    for (std::size_t i = count; i < kernel.size(); ++i)
        EXPECT_EQ(kernel[i], 0xff) << "byte " << i << " lies outside the copy";
}

TEST_P(UserCopy, ToUserCopiesAPrefix)
{
    const auto [mapped, count] = GetParam();
    UserBuffer user(mapped);
    std::memset(user.data(), 0xff, mapped);
    std::array<unsigned char, kernel_size> kernel{};
    for (std::size_t i = 0; i < kernel.size(); ++i)
        kernel[i] = static_cast<unsigned char>(0x60 + i);

    const unsigned long not_copied = copy_to_user(user.data(), kernel.data(), count);
    ASSERT_LE(not_copied, count);
    const std::size_t copied = count - not_copied;
    EXPECT_LE(copied, mapped);
    if (mapped >= count) {
        EXPECT_EQ(not_copied, 0u);
    }
    for (std::size_t i = 0; i < copied; ++i)
        EXPECT_EQ(user.data()[i], 0x60 + i) << "byte " << i;
    for (std::size_t i = copied; i < mapped; ++i)
        EXPECT_EQ(user.data()[i], 0xff) << "byte " << i;
}

INSTANTIATE_TEST_SUITE_P(Faults, UserCopy,
                         testing::Values(CopyCase{8, 8},   // all mapped
                                         CopyCase{3, 8},   // fault after 3 bytes
                                         CopyCase{48, 64}, // fault inside the second block
                                         CopyCase{0, 8},   // nothing readable
                                         CopyCase{4, 0}),  // empty copy
                         [](const auto &info) {
                             return "mapped" + std::to_string(info.param.mapped) + "_count" +
                                    std::to_string(info.param.count);
                         });

TEST(UserCopyFault, TheFirstPageIsNeverUserMemory)
{
    std::array<unsigned char, 4> kernel{1, 2, 3, 4};
    EXPECT_EQ(copy_to_user(nullptr, kernel.data(), kernel.size()), kernel.size());
    EXPECT_EQ(copy_from_user(kernel.data(), nullptr, kernel.size()), kernel.size());
    EXPECT_EQ(kernel, (std::array<unsigned char, 4>{0, 0, 0, 0}));
}

} // namespace
