// A file opened on a device node the way user space opens one: the node is
// found by its name, the open holds a reference on the file operations'
// owner module until close, and read and write go through the file
// operations with the file's own position, as the kernel's read and write
// system calls do. Results are the kernel's: a count, or a negative errno.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <sys/types.h>
#include <vector>

#include <linux/fs.h>

namespace panel::sim {

class UserFile {
public:
    explicit UserFile(std::string_view node);
    ~UserFile();
    UserFile(const UserFile &) = delete;
    UserFile &operator=(const UserFile &) = delete;

    // 0, or the error the open failed with (-ENOENT: no such node).
    int open_result() const { return open_result_; }
    bool is_open() const { return open_; }

    ssize_t read(void *buf, std::size_t count);
    ssize_t write(const void *buf, std::size_t count);
    ssize_t write(const std::vector<unsigned char> &bytes);

    struct ReadResult {
        ssize_t result = 0;
        std::vector<unsigned char> bytes; // the whole count-sized buffer, 0xee where unwritten
    };
    ReadResult read(std::size_t count);

    loff_t position() const { return file_.f_pos; }
    void close();

private:
    struct inode inode_ {};
    struct file file_ {};
    struct module *owner_ = nullptr;
    int open_result_ = 0;
    bool open_ = false;
};

} // namespace panel::sim
