// A fake node pair in a fresh temporary folder: "keypad" (records are
// appended; the service's reads return one record or 0 and never block)
// and "image" (8 bytes, least significant first). Also the folder for the
// socket.
#pragma once

#include <sys/un.h>

#include <cstdint>
#include <string>
#include <vector>

#include "panel/client/key_record.hpp"

namespace paneld::test {

class FakeNodes {
public:
    FakeNodes();
    ~FakeNodes();
    FakeNodes(const FakeNodes &) = delete;
    FakeNodes &operator=(const FakeNodes &) = delete;

    const std::string &dir() const { return dir_; }
    std::string keypad() const { return dir_ + "/keypad"; }
    std::string image() const { return dir_ + "/image"; }
    std::string socket() const { return dir_ + "/panel.sock"; }

    // Appends records for the service to read.
    void push(const std::vector<panel::client::KeyRecord> &records) const;
    // What the service wrote to the keypad file (its commands), and the image.
    std::vector<std::uint8_t> keypad_bytes() const;
    std::uint64_t image_value() const;
    void set_image(std::uint64_t image) const;

private:
    std::string dir_;
};

// @path as a Unix socket address; the test fails when it does not fit (the
// address then holds as much of it as fits).
sockaddr_un unix_address(const std::string &path);

} // namespace paneld::test
