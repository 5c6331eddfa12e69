// The kernel's FIFO copy routines, duplicated from lib/kfifo.c: free-running
// in and out counters, slot = counter & mask, element-sized copies split at
// the end of the storage. Callers serialise (the kernel's rule); the write
// barrier the kernel places before publishing in is implied by their lock.
#include <algorithm>
#include <cstring>

#include <linux/kfifo.h>

namespace {

unsigned int kfifo_unused(const struct __kfifo *fifo)
{
    return (fifo->mask + 1) - (fifo->in - fifo->out);
}

void kfifo_copy_in(struct __kfifo *fifo, const void *src, unsigned int len, unsigned int off)
{
    unsigned int size = fifo->mask + 1;
    unsigned int esize = fifo->esize;
    off &= fifo->mask;
    if (esize != 1) {
        off *= esize;
        size *= esize;
        len *= esize;
    }
    unsigned int l = std::min(len, size - off);
    auto *data = static_cast<unsigned char *>(fifo->data);
    std::memcpy(data + off, src, l);
    std::memcpy(data, static_cast<const unsigned char *>(src) + l, len - l);
}

void kfifo_copy_out(const struct __kfifo *fifo, void *dst, unsigned int len, unsigned int off)
{
    unsigned int size = fifo->mask + 1;
    unsigned int esize = fifo->esize;
    off &= fifo->mask;
    if (esize != 1) {
        off *= esize;
        size *= esize;
        len *= esize;
    }
    unsigned int l = std::min(len, size - off);
    const auto *data = static_cast<const unsigned char *>(fifo->data);
    std::memcpy(dst, data + off, l);
    std::memcpy(static_cast<unsigned char *>(dst) + l, data, len - l);
}

} // namespace

extern "C" unsigned int __kfifo_in(struct __kfifo *fifo, const void *buf, unsigned int len)
{
    len = std::min(len, kfifo_unused(fifo));
    kfifo_copy_in(fifo, buf, len, fifo->in);
    fifo->in += len;
    return len;
}

namespace {

unsigned int kfifo_out_peek(struct __kfifo *fifo, void *buf, unsigned int len)
{
    len = std::min(len, fifo->in - fifo->out);
    kfifo_copy_out(fifo, buf, len, fifo->out);
    return len;
}

} // namespace

extern "C" unsigned int __kfifo_out(struct __kfifo *fifo, void *buf, unsigned int len)
{
    len = kfifo_out_peek(fifo, buf, len);
    fifo->out += len;
    return len;
}
