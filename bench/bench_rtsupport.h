// What the rich-text benchmarks share: an item's values in platform memory
// blocks and a free-standing rich text over them, the hand-written walk that
// reads every record header with the platform's on-disk reads and copies
// each record out, the same records written into new item values, wall and
// thread processor time, and the heap memory in use.
#ifndef KVBENCH_RTSUPPORT_H
#define KVBENCH_RTSUPPORT_H

#include <benchmark/benchmark.h>

#include <malloc.h>

#include <chrono>
#include <cstring>
#include <ctime>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "bench_measure.h"
#include "bench_support.h"
#include "folio/cdrec.h"
#include "folio/ods.h"
#include "folio/os.h"
#include "kvapi/foundation/kvcommon.h"
#include "kvapi/foundation/kverrors.h"
#include "kvapi/richtext/item/kvrt.h"

namespace kvbench {

using Clock = std::chrono::steady_clock;

inline void CheckKV(KVSTATUS status, const char *what) {
    if (status != KVNOERROR)
        throw std::runtime_error(std::string(what) + " failed with status " + std::to_string(status));
}

// Item values in platform memory blocks, freed with the object.
struct ValueBlocks {
    explicit ValueBlocks(const std::vector<std::string> &values) {
        for (const std::string &value : values) {
            DHANDLE handle = 0;
            kvbench::Check(OSMemAlloc(0, static_cast<DWORD>(value.size()), &handle), "OSMemAlloc");
            std::memcpy(OSLockObject(handle), value.data(), value.size());
            OSUnlockObject(handle);
            blocks.push_back({handle, static_cast<uint32_t>(value.size())});
            bytes += value.size();
        }
    }
    ~ValueBlocks() {
        for (const auto &block : blocks)
            OSMemFree(block.first);
    }
    ValueBlocks(const ValueBlocks &) = delete;
    ValueBlocks &operator=(const ValueBlocks &) = delete;
    // A free-standing body over the values (not owned).
    KVRichText Item() const {
        KVRichTextBody *body = new KVRichTextBody();
        KVRichText rt(body);
        for (size_t i = 0; i < blocks.size(); ++i) {
            BLOCKID value = {blocks[i].first, 0, 0};
            if (i == 0) {
                body->SetValueBlockID(value);
                body->SetValueSize(blocks[i].second);
            } else {
                body->AddItemInfo(BLOCKID{}, value, blocks[i].second);
            }
        }
        return rt;
    }
    std::vector<std::pair<DHANDLE, uint32_t>> blocks;
    size_t bytes = 0;
};

// Heap bytes in use, in the arenas and in blocks of their own (the
// platform's memory blocks come from the same heap), less the freed blocks
// the library's heap keeps for reuse.
inline double HeapInUseMB() {
    const struct mallinfo2 info = mallinfo2();
    return static_cast<double>(info.uordblks + info.hblkhd - KVDebugMemoryGetKeptBytes()) / 1048576.0;
}

// The records of the item's values, each record header read with the
// platform's on-disk reads and each record copied out.
inline size_t WalkRecords(const ValueBlocks &item, std::vector<std::string> *records) {
    records->clear();
    for (const auto &block : item.blocks) {
        const uint8_t *value = static_cast<const uint8_t *>(OSLockObject(block.first));
        for (uint32_t at = 2; at + 2 <= block.second;) {
            void *p = const_cast<uint8_t *>(value + at);
            uint32_t length;
            if (value[at + 1] == 0x00) {
                LSIG header;
                ODSReadMemory(&p, ODS_LSIG, &header, 1);
                length = header.Length;
            } else if (value[at + 1] == 0xFF) {
                WSIG header;
                ODSReadMemory(&p, ODS_WSIG, &header, 1);
                length = header.Length;
            } else {
                BSIG header;
                ODSReadMemory(&p, ODS_BSIG, &header, 1);
                length = header.Length;
            }
            if (length < 2 || length > block.second - at)
                throw std::runtime_error("damaged record in the benchmark's item");
            records->emplace_back(reinterpret_cast<const char *>(value + at), length);
            at += (length + 1) & ~1u;
        }
        OSUnlockObject(block.first);
    }
    return records->size();
}

// Platform memory blocks, freed with the object.
struct Blocks {
    Blocks() = default;
    ~Blocks() {
        for (DHANDLE handle : handles)
            OSMemFree(handle);
    }
    Blocks(const Blocks &) = delete;
    Blocks &operator=(const Blocks &) = delete;
    std::vector<DHANDLE> handles;
};

// The records written into new item values of at most 40,960 bytes, each
// starting with its type word, odd records padded: what a save writes.
inline void WriteRecords(const std::vector<std::string> &records, Blocks *values) {
    size_t at = 0;
    while (at < records.size()) {
        uint32_t size = 2;
        size_t last = at;
        for (;
             last < records.size() && size + ((records[last].size() + 1) & ~size_t(1)) <= CD_MAX_SEGMENT_SIZE;
             ++last)
            size += static_cast<uint32_t>((records[last].size() + 1) & ~size_t(1));
        DHANDLE handle = 0;
        kvbench::Check(OSMemAlloc(0, size, &handle), "OSMemAlloc");
        values->handles.push_back(handle);
        void *p = OSLockObject(handle);
        CDVALUEHEAD head = {CD_VALUE_TYPE};
        ODSWriteMemory(&p, ODS_CDVALUEHEAD, &head, 1);
        char *out = static_cast<char *>(p);
        for (; at < last; ++at) {
            std::memcpy(out, records[at].data(), records[at].size());
            out += records[at].size();
            if (records[at].size() % 2)
                *out++ = '\0';
        }
        OSUnlockObject(handle);
    }
}

// The time of a walk over the item's records; the records are freed
// untimed, as the loaded tree is.
inline Times TimedWalk(const ValueBlocks &item, size_t *count = nullptr) {
    std::vector<std::string> walked;
    const Stopwatch watch;
    benchmark::DoNotOptimize(WalkRecords(item, &walked));
    const Times seconds = watch.Elapsed();
    if (count != nullptr)
        *count = walked.size();
    return seconds;
}

} // namespace kvbench

#endif
