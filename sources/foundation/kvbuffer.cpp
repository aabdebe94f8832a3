// KVBuffer: owned byte buffer.
#include "kvapi/foundation/kvbuffer.h"

#include <cstring>
#include <new>

namespace {

unsigned char *AllocateBytes(uint32_t size) {
    if (size == 0)
        throw KVSTATUS(KVERR_PARAMETER_OUT_OF_RANGE);
    // The nothrow form lets a failure leave as a KVSTATUS, like the other errors, and not as
    // std::bad_alloc.
    unsigned char *bytes = new (std::nothrow) unsigned char[size];
    if (!bytes)
        throw KVSTATUS(KVERR_NO_MEMORY);
    return bytes;
}

} // namespace

KVBuffer::KVBuffer(uint32_t size) : bytes_(AllocateBytes(size)), size_(size) {}

KVBuffer::KVBuffer(const KVBuffer &other) {
    // An empty source skips the allocation, which would throw for size 0, and leaves the null and
    // 0 defaults.
    if (other.size_) {
        bytes_ = AllocateBytes(other.size_);
        size_ = other.size_;
        std::memcpy(bytes_, other.bytes_, size_);
    }
}

KVBuffer &KVBuffer::operator=(const KVBuffer &other) {
    if (this == &other)
        return *this;
    if (other.size_ == 0) {
        Free();
    } else {
        // keep is 0 because the copy below overwrites every byte; a block of the same size is
        // reused.
        Reallocate(other.size_, 0);
        std::memcpy(bytes_, other.bytes_, size_);
    }
    return *this;
}

unsigned char *KVBuffer::Reallocate(uint32_t size, int keep) {
    if (size == 0)
        throw KVSTATUS(KVERR_PARAMETER_OUT_OF_RANGE);
    if (size == size_)
        return bytes_;
    // The new block is obtained before the old one is released, so a throw leaves the buffer as it
    // was.
    unsigned char *bytes = AllocateBytes(size);
    if (keep && bytes_)
        std::memcpy(bytes, bytes_, size < size_ ? size : size_);
    delete[] bytes_;
    bytes_ = bytes;
    size_ = size;
    return bytes_;
}

void KVBuffer::Free() {
    delete[] bytes_;
    // Clearing both members lets Free run again, as it does in the destructor, without deleting
    // twice.
    bytes_ = nullptr;
    size_ = 0;
}
