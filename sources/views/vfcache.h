// The entry cache of a navigator (KVVFCache): one read of the collection
// holding up to its size of consecutive entries with their positions, from
// which moves and lookups are answered while they stay inside it. Also the
// vocabulary of moves (KVNAVIGATION) and its table of platform codes.
//
// Library internal: embedded in KVVFNavigatorBody, never shared.
// Thread rule: one session per thread.
#ifndef KVVFCACHE_H
#define KVVFCACHE_H

#include <cstddef>
#include <cstdint>
#include <vector>

#include "folio/vix.h"
#include "kvapi/foundation/kvcommon.h"
#include "kvapi/views/viewpos.h"

class KVVFEntry;
class KVVFNavigatorBody;

enum KVNAVIGATION : uint32_t {
    KVNAV_CHILD = 0,
    KVNAV_FIRST = 1,
    KVNAV_FIRST_SIBLING = 2,
    KVNAV_LAST = 3,
    KVNAV_LAST_SIBLING = 4,
    KVNAV_MAIN = 5,
    KVNAV_NEXT = 6,
    KVNAV_NEXT_CATEGORY = 7,
    KVNAV_NEXT_MAIN = 8,
    KVNAV_NEXT_NONCATEGORY = 9,
    KVNAV_NEXT_PARENT = 10,
    KVNAV_NEXT_SIBLING = 11,
    KVNAV_NEXT_UNREAD = 12,
    KVNAV_NEXT_UNREAD_MAIN = 13,
    KVNAV_PARENT = 14,
    KVNAV_PREVIOUS = 15,
    KVNAV_PREVIOUS_CATEGORY = 16,
    KVNAV_PREVIOUS_MAIN = 17,
    KVNAV_PREVIOUS_NONCATEGORY = 18,
    KVNAV_PREVIOUS_PARENT = 19,
    KVNAV_PREVIOUS_SIBLING = 20,
    KVNAV_PREVIOUS_UNREAD = 21,
    KVNAV_PREVIOUS_UNREAD_MAIN = 22
};

constexpr uint32_t NCArraySize = 23;
// Platform navigation code of each move.
extern const unsigned char NavigateCodes[NCArraySize];
// Whether the move goes towards the start of the collection.
int IsBackward(KVNAVIGATION how);

constexpr uint32_t INDEX_UNKNOWN = 0xFFFFFFFFu;
// The largest cache size (an ini setting above it is cut to it).
constexpr uint32_t KVVFCACHE_MAX = 0xFFFFFFFFu;

// The cache size that $KVOBJAPI_MAX_CACHE_ENTRIES asks for, into *size: its
// text read as a number, truncated towards zero and cut to its low 32 bits,
// or KVVFCACHE_MAX above it (0 turns the read-ahead off). KVWARN_NOT_FOUND
// when the variable is not set; the conversion's status (returned, not
// through KVReturnError) when its text is not a number.
KVSTATUS GetIniCacheSize(uint32_t *size);

class KVVFCache {
public:
    KVVFCache() = default;
    ~KVVFCache() { Close(); }
    KVVFCache(const KVVFCache &) = delete;
    KVVFCache &operator=(const KVVFCache &) = delete;

    // Binds the cache; without sizeSet the ini variable
    // $KVOBJAPI_MAX_CACHE_ENTRIES overrides size.
    void Init(KVVFNavigatorBody *navigator, uint32_t size, int sizeSet);
    void Close();
    void Clear();
    uint32_t GetCacheSize() const { return maxCount_; }
    KVSTATUS SetCacheSize(uint32_t size);

    // The buffer is locked only inside one cache operation. Lock requires a
    // filled, unlocked buffer and answers its address; Unlock a locked one
    // (either fails the assertion otherwise). Record addresses are valid
    // only between the two.
    const char *Lock();
    void Unlock();

    // Record tests and layout (record addresses valid while the buffer is
    // locked, that is inside one operation).
    uint32_t GetEntrySize(const unsigned char *record) const;
    // The size of the record at the start of `left` bytes, or 0 when its
    // position and summary do not hold together within them.
    uint32_t GetEntrySize(const unsigned char *record, size_t left) const;
    const COLLECTIONPOSITION *GetRecordPosition(const unsigned char *record) const;
    int IsCategory(const unsigned char *record) const;
    int IsMainTopic(const unsigned char *record) const;
    uint16_t IsUnread(const unsigned char *record) const;
    // The same record members over a record given as plain bytes.
    uint32_t GetEntrySize(const char *record) const { return GetEntrySize(Bytes(record)); }
    int IsCategory(const char *record) const { return IsCategory(Bytes(record)); }
    int IsMainTopic(const char *record) const { return IsMainTopic(Bytes(record)); }
    uint16_t IsUnread(const char *record) const { return IsUnread(Bytes(record)); }
    KVSTATUS GetEntry(const char *record, KVVFEntry *entry) const { return GetEntry(Bytes(record), entry); }
    // The address of buffered record index (null past the last, or while
    // the buffer is not locked).
    const char *GetCacheEntry(uint32_t index) const;
    // Copies the record's stored position, (Level + 2) x 4 bytes, to out and
    // answers out; the level is cut to the deepest a position holds.
    COLLECTIONPOSITION *GetCollectionPosition(const char *record, COLLECTIONPOSITION *out) const;
    COLLECTIONPOSITION *GetCollectionPosition(uint32_t index, COLLECTIONPOSITION *out) const;

    // Index of the record at position; -2 outside the buffered span, -3
    // inside it but matching none. Both forms need the buffer locked.
    long FindEntry(const KVVFPosition &position) const;
    // Index of the record the move reaches; -3 none exists, -2 outside the
    // buffer, -1 the buffer cannot tell.
    long FindEntry(KVNAVIGATION how);
    KVSTATUS ReadEntries(const COLLECTIONPOSITION *from, uint16_t skip, uint32_t skipCount, int backward);
    KVSTATUS Goto(KVNAVIGATION how, KVVFPosition *position, KVVFEntry *entry);
    KVSTATUS GetEntry(const KVVFPosition &position, KVVFEntry *entry, int cacheOnly);
    KVSTATUS GetEntry(uint32_t index, uint32_t at, KVVFPosition *position, KVVFEntry *entry);
    KVSTATUS GetEntry(const unsigned char *record, KVVFEntry *entry) const;

private:
    // Record index of the locked buffer (the assertion fails unlocked).
    const unsigned char *Record(uint32_t index) const;
    static const unsigned char *Bytes(const char *record) {
        return reinterpret_cast<const unsigned char *>(record);
    }
    uint32_t FixedSize() const;
    // Whether the buffer's edge in the direction is also the navigator's.
    int AtNavigatorEdge(int backward);

    // Unlocks at the end of an operation when the buffer is still locked
    // (a re-read inside the operation clears and so unlocks it).
    struct LockedScope {
        explicit LockedScope(KVVFCache *cache) : cache_(cache) {
            if (cache_->cacheHandle_ != 0)
                cache_->Lock();
        }
        ~LockedScope() {
            if (cache_->cachePtr_ != nullptr)
                cache_->Unlock();
        }
        LockedScope(const LockedScope &) = delete;
        LockedScope &operator=(const LockedScope &) = delete;
        KVVFCache *cache_;
    };

    DHANDLE cacheHandle_ = 0;
    const unsigned char *cachePtr_ = nullptr; // the buffer while locked
    std::vector<uint32_t> records_;           // record offsets in the buffer, collection order
    uint32_t currentIndex_ = INDEX_UNKNOWN;
    uint32_t firstIndex_ = INDEX_UNKNOWN;
    uint32_t maxCount_ = 0;
    KVVFNavigatorBody *navigator_ = nullptr;
    uint16_t signalFlags_ = 0;
};

#endif
