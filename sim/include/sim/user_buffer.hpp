// User memory whose tail is unmapped: the first `mapped` bytes are ordinary
// memory, the page right after them is unmapped (PROT_NONE), so a user copy
// that runs past them faults there. UserBuffer(0).data() faults at once.
#pragma once

#include <cstddef>
#include <span>

namespace panel::sim {

class UserBuffer {
public:
    explicit UserBuffer(std::size_t mapped);
    ~UserBuffer();
    UserBuffer(const UserBuffer &) = delete;
    UserBuffer &operator=(const UserBuffer &) = delete;

    unsigned char *data() { return data_; }
    std::size_t mapped() const { return mapped_; }
    std::span<unsigned char> bytes() { return {data_, mapped_}; }

private:
    unsigned char *base_ = nullptr;
    std::size_t length_ = 0;
    unsigned char *data_ = nullptr;
    std::size_t mapped_ = 0;
};

} // namespace panel::sim
