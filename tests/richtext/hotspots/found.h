// The hotspot tests' look-up of the objects of a type in a rich text, and
// of the records of a stored item value.
#ifndef KVTEST_RT_FOUND_H
#define KVTEST_RT_FOUND_H

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "kvapi/richtext/item/kvrt.h"

namespace rthotspot {

// The objects of a type at the top of a rich text, in order.
inline std::vector<KVRTObject> Found(KVRichText &rt, KVRTTYPE type) {
    std::vector<KVRTObject> found;
    KVRTContainer top;
    EXPECT_EQ(KVNOERROR, rt.GetRTContainer(&top));
    KVRTObject at;
    KVSTATUS status = top.GetRTBaseContainerBody()->FindFirst(type, at);
    while (status == KVNOERROR) {
        found.push_back(at);
        status = top.GetRTBaseContainerBody()->FindNext(at, type, at);
    }
    return found;
}

// One stored record: its signature (the byte of the byte form) and bytes.
struct Record {
    uint16_t signature;
    std::string bytes;
};

inline std::vector<Record> Records(const std::string &value) {
    std::vector<Record> records;
    size_t at = 0;
    while (at + 2 <= value.size()) {
        const uint8_t low = value[at], high = value[at + 1];
        uint32_t length = 0;
        uint16_t signature = 0;
        if (high == 0xFF) {
            signature = static_cast<uint16_t>(0xFF00 | low);
            length = uint8_t(value[at + 2]) | (uint8_t(value[at + 3]) << 8);
        } else if (high == 0x00) {
            signature = low;
            length = uint8_t(value[at + 2]) | (uint8_t(value[at + 3]) << 8) | (uint8_t(value[at + 4]) << 16);
        } else {
            signature = low;
            length = high;
        }
        if (length < 2 || at + length > value.size())
            break;
        records.push_back({signature, value.substr(at, length)});
        at += (length + 1) & ~1u;
    }
    return records;
}

} // namespace rthotspot

#endif
