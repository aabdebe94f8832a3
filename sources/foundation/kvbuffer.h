// KVBuffer: an owned block of raw bytes with its size, in ordinary process
// memory. Design elements build and read record and item values in it before
// handing them on. Copying a buffer copies its bytes.
//
// Failures are thrown as KVSTATUS values: KVERR_PARAMETER_OUT_OF_RANGE for a
// size of 0, KVERR_NO_MEMORY when the bytes cannot be had; a buffer that
// throws keeps its old bytes.
//
// Thread rule: a buffer belongs to one thread.
#ifndef KVBUFFER_H
#define KVBUFFER_H

#include <cstdint>

#include "kvapi/foundation/kvcommon.h"

class KVBuffer {
public:
    KVBuffer() = default;
    // size bytes, contents undefined.
    explicit KVBuffer(uint32_t size);
    KVBuffer(const KVBuffer &other);
    KVBuffer &operator=(const KVBuffer &other);
    ~KVBuffer() { Free(); }

    // Makes the buffer size bytes and returns them. A size equal to the
    // current one changes nothing; otherwise new bytes replace the old ones,
    // keeping the first min(old, new) of them when keep is non-zero.
    unsigned char *Reallocate(uint32_t size, int keep);
    void Free();

    unsigned char *GetBufferPtr() const { return bytes_; }
    uint32_t GetByteCount() const { return size_; }

private:
    unsigned char *bytes_ = nullptr; // new[]; null when size_ is 0
    uint32_t size_ = 0;
};

#endif
