/*
 * Stands in for the two device nodes with ordinary files, so that the service can be tested
 * without hardware. The constructor makes a fresh folder with an empty keypad file and a zero
 * image; tests then add key records or set the image, and read back what the code under test
 * wrote. The folder and all in it go with the object, so it must outlive whatever uses its paths.
 */
#include "fake_nodes.hpp"

#include <fcntl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <stdexcept>

namespace paneld::test {

FakeNodes::FakeNodes()
{
    // mkdtemp writes the chosen name over the X's in place, so it needs the string's own buffer.
    std::string pattern = (std::filesystem::temp_directory_path() / "paneld-test.XXXXXX").string();
    if (::mkdtemp(pattern.data()) == nullptr)
        throw std::runtime_error("mkdtemp failed");
    dir_ = pattern;
    // Opening creates the empty file; push() opens without O_CREAT and would fail otherwise.
    const std::ofstream created(keypad(), std::ios::binary);
    set_image(0);
}

FakeNodes::~FakeNodes()
{
    // With an error code remove_all reports failure without a filesystem exception, which must not
    // leave a destructor.
    std::error_code ignored;
    std::filesystem::remove_all(dir_, ignored);
}

void FakeNodes::push(const std::vector<panel::client::KeyRecord> &records) const
{
    // One write per record, as the node hands them over one at a time.
    int fd = ::open(keypad().c_str(), O_WRONLY | O_APPEND | O_CLOEXEC);
    if (fd < 0)
        throw std::runtime_error("open " + keypad());
    for (const auto &record : records) {
        const std::uint8_t bytes[2] = {record.code, record.value};
        if (::write(fd, bytes, 2) != 2)
            throw std::runtime_error("write " + keypad());
    }
    ::close(fd);
}

std::vector<std::uint8_t> FakeNodes::keypad_bytes() const
{
    std::ifstream file(keypad(), std::ios::binary);
    return {std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
}

std::uint64_t FakeNodes::image_value() const
{
    std::ifstream file(image(), std::ios::binary);
    std::vector<std::uint8_t> bytes{std::istreambuf_iterator<char>(file),
                                    std::istreambuf_iterator<char>()};
    if (bytes.size() != 8)
        throw std::runtime_error("the image file does not hold 8 bytes");
    std::uint64_t image = 0;
    // From the last byte down: bytes 0, 1 and then six zeros give 1 << 8, or 256.
    for (int i = 7; i >= 0; --i)
        image = image << 8 | bytes[static_cast<std::size_t>(i)];
    return image;
}

void FakeNodes::set_image(std::uint64_t image) const
{
    std::ofstream file(this->image(), std::ios::binary | std::ios::trunc);
    for (int i = 0; i < 8; ++i)
        file.put(static_cast<char>(image >> (8 * i)));
}

sockaddr_un unix_address(const std::string &path)
{
    // Zeroed first, so a path cut to fit still ends in a null byte.
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    EXPECT_LT(path.size(), sizeof(address.sun_path)) << path;
    std::memcpy(address.sun_path, path.c_str(),
                std::min(path.size(), sizeof(address.sun_path) - 1));
    return address;
}

} // namespace paneld::test
