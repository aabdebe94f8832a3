// Helpers shared by the item tests: the status a call throws, the bytes of
// a value, and native text of a string.
#ifndef ITEMS_UTIL_H
#define ITEMS_UTIL_H

#include <cstdint>
#include <string>
#include <vector>

#include "testutil.h"
#include "folio/os.h"
#include <cstring>

#include "kvapi/foundation/kvitem.h"
#include "kvapi/foundation/kvnum.h"

namespace items {

using kvtest::ThrownBy;


// The whole value of a body, type word included.
inline std::vector<uint8_t> Bytes(KVItemBody *body) {
    std::vector<uint8_t> bytes(body->GetValueSize());
    if (!bytes.empty() && body->Read(0, uint32_t(bytes.size()), bytes.data()) != KVNOERROR)
        bytes.clear();
    return bytes;
}

inline uint16_t TypeWord(KVItemBody *body) {
    uint16_t word = 0;
    body->Read(0, 2, &word);
    return word;
}

// List and range counts of a number or time list.
inline std::pair<uint32_t, uint16_t> Header(KVItemBody *body) {
    KVItemValueLock lock(body);
    uint16_t ranges = 0;
    uint32_t list = KVItemBody::GetListEntryCount(lock.Get() + 2, &ranges);
    return {list, ranges};
}

// A stored number-list value with the given list entries and range bounds
// (pairs), as the platform may hand one over.
inline KVNumbers NumberList(const std::vector<double> &entries, const std::vector<double> &bounds = {}) {
    std::vector<uint8_t> data(4 + 8 * (entries.size() + bounds.size()));
    KVItemBody::SetListEntryCount(data.data(), uint32_t(entries.size()), uint32_t(bounds.size() / 2));
    if (!entries.empty())
        memcpy(data.data() + 4, entries.data(), 8 * entries.size());
    if (!bounds.empty())
        memcpy(data.data() + 4 + 8 * entries.size(), bounds.data(), 8 * bounds.size());
    KVNumbers n;
    n = KVItem(nullptr, new KVNumbersBody(data.data(), TYPE_NUMBER_RANGE, uint16_t(data.size())));
    return n;
}

inline std::string Native(const KVString &s) {
    return std::string(static_cast<const char *>(s));
}

// True while the platform still knows the memory handle.
inline bool Alive(DHANDLE handle) {
    if (OSLockObject(handle) == nullptr)
        return false;
    OSUnlockObject(handle);
    return true;
}

} // namespace items

#endif
