/*
 * Plays the part of a process that has a device node open. The constructor looks up the node's
 * file operations, takes a reference on their owner and calls open; read and write then go through
 * those operations and carry the file position along. Closing calls release and gives the
 * reference back.
 */
#include <sim/user_file.hpp>

#include <climits>

#include "devices_internal.hpp"

#include <linux/errno.h>
#include <linux/module.h>

namespace panel::sim {
namespace {

// The kernel caps one read or write at INT_MAX rounded down to a page.
constexpr std::size_t max_rw_count = INT_MAX & ~static_cast<std::size_t>(4095);
constexpr unsigned int open_read_write = 2;

} // namespace

UserFile::UserFile(std::string_view node)
{
    auto target = detail::find_node(node);
    if (target.error) {
        open_result_ = target.error;
        return;
    }
    owner_ = target.fops->owner;
    if (!try_module_get(owner_)) {
        open_result_ = -ENXIO;
        return;
    }
    inode_.i_rdev = target.devt;
    file_.f_op = target.fops;
    file_.f_flags = open_read_write;
    if (file_.f_op->open) {
        open_result_ = file_.f_op->open(&inode_, &file_);
        if (open_result_) {
            // A failed open gets no release call, so the reference has to be given back here.
            module_put(owner_);
            return;
        }
    }
    open_ = true;
}

UserFile::~UserFile() { close(); }

void UserFile::close()
{
    if (!open_)
        return;
    // Cleared first, so the destructor does nothing after an explicit close.
    open_ = false;
    if (file_.f_op->release)
        file_.f_op->release(&inode_, &file_);
    // Dropped last, since release is the module's own code and needs the module to stay.
    module_put(owner_);
}

ssize_t UserFile::read(void *buf, std::size_t count)
{
    if (!open_)
        return -EBADF;
    if (!file_.f_op->read)
        return -EINVAL;
    // The operation works on a copy of the position, so a failed read leaves the file where it
    // was.
    loff_t pos = file_.f_pos;
    ssize_t ret =
        file_.f_op->read(&file_, static_cast<char *>(buf), std::min(count, max_rw_count), &pos);
    if (ret >= 0)
        file_.f_pos = pos;
    return ret;
}

ssize_t UserFile::write(const void *buf, std::size_t count)
{
    if (!open_)
        return -EBADF;
    if (!file_.f_op->write)
        return -EINVAL;
    loff_t pos = file_.f_pos;
    ssize_t ret = file_.f_op->write(&file_, static_cast<const char *>(buf),
                                    std::min(count, max_rw_count), &pos);
    if (ret >= 0)
        file_.f_pos = pos;
    return ret;
}

ssize_t UserFile::write(const std::vector<unsigned char> &bytes)
{
    return write(bytes.data(), bytes.size());
}

UserFile::ReadResult UserFile::read(std::size_t count)
{
    ReadResult out;
    // The filler shows which bytes the read left untouched. The vector keeps its full size even
    // when result is smaller or negative.
    out.bytes.assign(count, 0xee);
    out.result = read(out.bytes.data(), count);
    return out;
}

} // namespace panel::sim
