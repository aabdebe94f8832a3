// The entry cache: batches of consecutive entries read in one platform call.
#include "kvapi/views/vfcache.h"

#include <cmath>
#include <cstring>

#include "folio/os.h"
#include "kvapi/foundation/kvsession.h"
#include "kvapi/foundation/number.h"
#include "kvapi/views/ventry.h"
#include "kvapi/views/vnavbody.h"

// Keeps one buffer of consecutive entries and answers moves and lookups from it, reading a new
// batch when the wanted entry is outside. The buffer is locked while a request runs, and records_
// holds the byte offset of each record in collection order whatever the direction of the read.
// currentIndex_ is the record last reached, and firstIndex_ is the number of record 0 among the
// navigator's entries, when known. A read that succeeds replaces the buffer and leaves it
// unlocked, so it must be locked again before a record is used. Entries handed out get their own
// copy and outlive the buffer.
const unsigned char NavigateCodes[NCArraySize] = {4,  0,  7, 1, 8,  11, 1,  41, 12, 43, 19, 5,
                                                  10, 18, 3, 9, 42, 13, 44, 20, 6,  21, 34};

// Depends on the order of the enumeration: a value placed between KVNAV_PARENT and
// KVNAV_PREVIOUS_UNREAD_MAIN counts as backward. KVNAV_FIRST counts too, so Goto excludes it where
// it picks the reading direction.
int IsBackward(KVNAVIGATION how) {
    return how == KVNAV_FIRST || how == KVNAV_FIRST_SIBLING || how == KVNAV_MAIN ||
           (how >= KVNAV_PARENT && how <= KVNAV_PREVIOUS_UNREAD_MAIN);
}

namespace {
// Records follow each other without padding, so their words may be unaligned and are copied out.
inline uint16_t Word(const unsigned char *p) {
    uint16_t w;
    std::memcpy(&w, p, 2);
    return w;
}
inline uint32_t DWord(const unsigned char *p) {
    uint32_t d;
    std::memcpy(&d, p, 4);
    return d;
}
} // namespace

// Leaves *size untouched unless it returns KVNOERROR; Init relies on this to keep the size it was
// given.
KVSTATUS GetIniCacheSize(uint32_t *size) {
    char text[64] = {0};
    if (!OSGetEnvironmentString("$KVOBJAPI_MAX_CACHE_ENTRIES", text, sizeof text - 1) || text[0] == 0)
        return KVWARN_NOT_FOUND;
    KVNumber number;
    KVSTATUS status = number.SetText(KVString(text), nullptr, nullptr);
    if (status != KVNOERROR)
        return status;
    const double d = number;
    // Infinity also passes this test and gives the maximum; what remains for the next branch is
    // minus infinity and a value that is not a number.
    if (d > 4294967295.0) {
        *size = KVVFCACHE_MAX;
    } else if (!std::isfinite(d)) {
        *size = 0;
    } else {
        // Towards zero, then the low 32 bits (a negative count wraps).
        const double low = std::fmod(std::trunc(d), 4294967296.0);
        *size = static_cast<uint32_t>(low < 0 ? low + 4294967296.0 : low);
    }
    return KVNOERROR;
}

// A size the caller set explicitly wins over the environment. A final size of 0 turns the cache
// off: lookups then answer KVWARN_CANNOT_USE_CACHE.
void KVVFCache::Init(KVVFNavigatorBody *navigator, uint32_t size, int sizeSet) {
    if (navigator == nullptr)
        throw KVSTATUS(KVERR_ASSERT_FAILED);
    navigator_ = navigator;
    maxCount_ = size;
    // A text that is not a number leaves the size passed.
    uint32_t ini = 0;
    if (!sizeSet && GetIniCacheSize(&ini) == KVNOERROR)
        maxCount_ = ini;
}

void KVVFCache::Close() {
    Clear();
    navigator_ = nullptr;
    maxCount_ = 0;
}

// Unlocks the buffer if it is locked, then frees it. Pointers obtained from Record end here, and
// both indexes become unknown because they described the old batch.
void KVVFCache::Clear() {
    if (cacheHandle_ != 0) {
        if (cachePtr_ != nullptr)
            OSUnlockObject(cacheHandle_);
        OSMemFree(cacheHandle_);
    }
    cacheHandle_ = 0;
    cachePtr_ = nullptr;
    records_.clear();
    signalFlags_ = 0;
    currentIndex_ = INDEX_UNKNOWN;
    firstIndex_ = INDEX_UNKNOWN;
}

// Here 0 means the default of 100, whereas a 0 that reaches Init stays 0. The buffer already read
// is kept; the new size applies from the next read.
KVSTATUS KVVFCache::SetCacheSize(uint32_t size) {
    maxCount_ = size == 0 ? 100 : size;
    return KVNOERROR;
}

// Locks do not nest: locking twice, or with no buffer, throws. Unlock is just as strict.
const char *KVVFCache::Lock() {
    if (cachePtr_ != nullptr || cacheHandle_ == 0)
        throw KVSTATUS(KVERR_ASSERT_FAILED); // CachePtr == 0 && CacheHandle
    cachePtr_ = static_cast<const unsigned char *>(OSLockObject(cacheHandle_));
    return reinterpret_cast<const char *>(cachePtr_);
}

void KVVFCache::Unlock() {
    if (cachePtr_ == nullptr || cacheHandle_ == 0)
        throw KVSTATUS(KVERR_ASSERT_FAILED); // CachePtr && CacheHandle
    OSUnlockObject(cacheHandle_);
    cachePtr_ = nullptr;
}

// Tests the lock but not the index, so callers must pass one below records_.size().
const unsigned char *KVVFCache::Record(uint32_t index) const {
    if (cachePtr_ == nullptr)
        throw KVSTATUS(KVERR_ASSERT_FAILED); // CachePtr
    return cachePtr_ + records_[index];
}

// Full-text records are 2 bytes longer, and the offsets of position, summary and unread word
// follow from this size.
uint32_t KVVFCache::FixedSize() const {
    return navigator_ != nullptr && navigator_->IsFTSearch() ? VFFTENTRYDATA_SIZE : VFENTRYDATA_SIZE;
}

// Points into the buffer, so it lasts as long as the lock. The stored position is cut off after
// its last used level; reading a whole COLLECTIONPOSITION through it would run into the summary.
const COLLECTIONPOSITION *KVVFCache::GetRecordPosition(const unsigned char *record) const {
    return reinterpret_cast<const COLLECTIONPOSITION *>(record + FixedSize());
}

const char *KVVFCache::GetCacheEntry(uint32_t index) const {
    if (index >= records_.size() || cachePtr_ == nullptr)
        return nullptr;
    return reinterpret_cast<const char *>(Record(index));
}

// Expands a stored position into a full structure with its unused levels zeroed.
COLLECTIONPOSITION *KVVFCache::GetCollectionPosition(const char *record, COLLECTIONPOSITION *out) const {
    if (record == nullptr || out == nullptr)
        throw KVSTATUS(KVERR_ASSERT_FAILED);
    const unsigned char *stored = Bytes(record) + FixedSize();
    uint32_t level = Word(stored);
    // The limit keeps the copy within *out whatever the record claims. The level is written again
    // afterwards because the copy brings the stored one back.
    if (level >= MAXTUMBLERLEVELS)
        level = MAXTUMBLERLEVELS - 1;
    *out = COLLECTIONPOSITION{};
    std::memcpy(out, stored, (level + 2) * 4);
    out->Level = static_cast<WORD>(level);
    return out;
}

COLLECTIONPOSITION *KVVFCache::GetCollectionPosition(uint32_t index, COLLECTIONPOSITION *out) const {
    return GetCollectionPosition(GetCacheEntry(index), out);
}

// Follows the length words without checking them, so it suits records the overload below has
// accepted. Fixed part 10, level 1 and a summary of 40 give 10 + 12 + 40 = 62.
uint32_t KVVFCache::GetEntrySize(const unsigned char *record) const {
    if (record == nullptr)
        throw KVSTATUS(KVERR_ASSERT_FAILED);
    uint32_t fixed = FixedSize();
    uint32_t level = Word(record + fixed);
    uint32_t positionSize = (level + 2) * 4;
    return fixed + positionSize + Word(record + fixed + positionSize);
}

uint32_t KVVFCache::GetEntrySize(const unsigned char *record, size_t left) const {
    // Every length word is weighed against the bytes still left before it
    // is followed: a damaged summary must not lead a read past the buffer.
    const size_t fixed = FixedSize();
    // The level word must itself lie in the buffer before it can give the position's size. A
    // result of 0 means refused, as a real record has at least its fixed part.
    if (record == nullptr || left < fixed + 2)
        return 0;
    const size_t level = Word(record + fixed);
    // One dword for the level fields and one for each number from level 0 up: level 2 takes (2 +
    // 2) * 4 = 16 bytes.
    const size_t positionSize = (level + 2) * 4;
    if (level > MAXVFLEVEL || left < fixed + positionSize + sizeof(ITEM_TABLE))
        return 0;
    const unsigned char *summary = record + fixed + positionSize;
    const size_t summarySize = Word(summary), items = Word(summary + 2);
    // Two limits: the summary must end within the bytes left, and its table of items must fit
    // inside the summary, or the loop below would read lengths from beyond it.
    if (summarySize > left - fixed - positionSize || summarySize < sizeof(ITEM_TABLE) + items * sizeof(ITEM))
        return 0;
    size_t used = sizeof(ITEM_TABLE) + items * sizeof(ITEM);
    for (size_t i = 0; i < items; ++i)
        used += size_t(Word(summary + sizeof(ITEM_TABLE) + i * sizeof(ITEM))) +
                Word(summary + sizeof(ITEM_TABLE) + i * sizeof(ITEM) + 2);
    // The names and values may take less than the summary's size, but not more. Two items of
    // lengths (0, 6) and (0, 10) need 4 + 8 + 16 = 28 bytes.
    if (used > summarySize)
        return 0;
    return static_cast<uint32_t>(fixed + positionSize + summarySize);
}

// Tests a single bit and makes no separate case for total rows, unlike the type held by an entry
// body.
int KVVFCache::IsCategory(const unsigned char *record) const {
    return (DWord(record) & NOTEID_CATEGORY) != 0;
}

int KVVFCache::IsMainTopic(const unsigned char *record) const {
    return !IsCategory(record) && Word(record + 6) == 0;
}

// The unread word is the last one of the fixed part in both layouts: offset 8 of 10, or 10 of 12.
uint16_t KVVFCache::IsUnread(const unsigned char *record) const {
    return Word(record + FixedSize() - 2);
}

// Returns the record's index, -2 when the position lies outside the batch, so that a read may
// still find it, or -3 when it falls between the first and last record without matching one. As
// the batch has no gaps, -3 means there is no such entry. Needs the buffer locked.
long KVVFCache::FindEntry(const KVVFPosition &position) const {
    if (records_.empty())
        return -2;
    const COLLECTIONPOSITION *first = GetRecordPosition(Record(0));
    const COLLECTIONPOSITION *last = GetRecordPosition(Record(static_cast<uint32_t>(records_.size() - 1)));
    if (position.Compare(first) < 0 || position.Compare(last) > 0)
        return -2;
    // Records are in collection order: a binary search.
    long low = 0, high = static_cast<long>(records_.size()) - 1;
    while (low <= high) {
        long middle = (low + high) / 2;
        int order = position.Compare(GetRecordPosition(Record(static_cast<uint32_t>(middle))));
        if (order == 0)
            return middle;
        if (order < 0)
            high = middle - 1;
        else
            low = middle + 1;
    }
    return -3;
}

// Tells whether the batch reaches the end of the navigator in the given direction: with 100
// entries, 20 records starting at number 80 touch the last one. An unknown first index answers no,
// which costs at most a needless read.
int KVVFCache::AtNavigatorEdge(int backward) {
    if (backward)
        return firstIndex_ == 0;
    return firstIndex_ != INDEX_UNKNOWN && firstIndex_ + records_.size() == navigator_->GetEntryCount();
}

// Returns the index of the record the move reaches, -3 when the move leads nowhere, and another
// negative value when the buffer cannot tell and a read is needed. Moves other than first and last
// require currentIndex_ to be set.
long KVVFCache::FindEntry(KVNAVIGATION how) {
    uint32_t count = static_cast<uint32_t>(records_.size());
    if (how == KVNAV_FIRST || how == KVNAV_LAST) {
        if (firstIndex_ == INDEX_UNKNOWN) {
            // A batch as large as the whole navigator must start at its first entry, so the index
            // can be settled without a read.
            if (count != navigator_->GetEntryCount())
                return -1;
            firstIndex_ = 0;
        }
        if (how == KVNAV_FIRST)
            return firstIndex_ == 0 ? 0 : -2;
        return firstIndex_ + count == navigator_->GetEntryCount() ? static_cast<long>(count) - 1 : -2;
    }
    if (currentIndex_ == INDEX_UNKNOWN)
        throw KVSTATUS(KVERR_ASSERT_FAILED);
    // Moves answered from the buffer: next, previous and first child. Every
    // other move reads from the platform, which knows the tree best.
    int backward = IsBackward(how);
    // The number of records beyond the current one: in a batch of 20, record 19 leaves none
    // forward and 19 backward.
    uint32_t room = backward ? currentIndex_ : count - currentIndex_ - 1;
    if (how != KVNAV_NEXT && how != KVNAV_PREVIOUS && how != KVNAV_CHILD)
        return -2;
    // With no record left, the edge decides: at the navigator's end the move has no target,
    // elsewhere the next batch may hold it.
    if (room == 0)
        return AtNavigatorEdge(backward) ? -3 : -2;
    if (how == KVNAV_CHILD) {
        // A first child directly follows its parent in collection order, so one look at the next
        // record settles it: level 2 after level 1 is a child, level 1 after level 1 is not.
        uint32_t level = GetRecordPosition(Record(currentIndex_))->Level;
        return GetRecordPosition(Record(currentIndex_ + 1))->Level > level
                   ? static_cast<long>(currentIndex_) + 1
                   : -3;
    }
    return backward ? static_cast<long>(currentIndex_) - 1 : static_cast<long>(currentIndex_) + 1;
}

// Reads up to maxCount_ entries from the position reached after the skip and makes them the new
// batch. The old batch stays in place on each failure return, since the buffer is exchanged at the
// very end.
KVSTATUS KVVFCache::ReadEntries(const COLLECTIONPOSITION *from, uint16_t skip, uint32_t skipCount,
                                int backward) {
    if (maxCount_ == 0 || from == nullptr)
        throw KVSTATUS(KVERR_ASSERT_FAILED);
    // Comes before the copy, whose size is computed from the level.
    if (from->Level > MAXVFLEVEL)
        return KVReturnError(KVERR_INVALID_PARAMETER);
    COLLECTIONPOSITION local;
    std::memcpy(&local, from, COLLECTIONPOSITION_STORED_SIZE(from->Level));
    uint16_t ret;
    uint32_t mask;
    if (!navigator_->IsFTSearch()) {
        ret = backward ? NAVIGATE_PREV : NAVIGATE_NEXT;
        mask = VFNAV_READFLAGS;
        if (navigator_->IsRestricted()) {
            const COLLECTIONPOSITION *start = navigator_->GetStartPosition()->GetCollectionPosition();
            // The level limits go into both the skip and the return flags, so that the entries
            // counted while skipping are of the same kind as those returned.
            local.MinLevel = start->MinLevel;
            skip |= NAVIGATE_MINLEVEL;
            ret |= NAVIGATE_MINLEVEL;
            if (start->MaxLevel < MAXVFLEVEL) {
                local.MaxLevel = start->MaxLevel;
                skip |= NAVIGATE_MAXLEVEL;
                ret |= NAVIGATE_MAXLEVEL;
            }
        }
    } else {
        ret = backward ? NAVIGATE_PREV_HIT : NAVIGATE_NEXT_HIT;
        mask = VFNAV_FTREADFLAGS;
    }
    // FindEntry, the level test for children and the position handed back all read the index
    // position stored in each record.
    mask |= READ_MASK_INDEXPOSITION;
    uint32_t check = navigator_->CheckEntryCount(maxCount_);
    uint32_t wanted = check < maxCount_ ? check : maxCount_;
    if (wanted == 0)
        return KVWARN_NOT_FOUND;
    DHANDLE buffer = 0;
    uint32_t returned = 0;
    uint16_t signal = 0;
    // No length pointer: the platform answers every entry in one buffer, so
    // a batch is never split (a split read would repeat an entry).
    KVSTATUS status = navigator_->ReadEntries(&local, skip, skipCount, ret, wanted, mask, &buffer, nullptr,
                                              nullptr, &returned, &signal);
    if (status != KVNOERROR)
        return KVReturnError(status);
    // A size of 0 makes the first record fail its check, so a buffer that is absent or cannot be
    // measured is refused if entries were reported.
    DWORD bufferSize = 0;
    if (buffer != 0 && OSMemGetSize(buffer, &bufferSize) != NOERROR)
        bufferSize = 0;
    const unsigned char *data =
        buffer != 0 ? static_cast<const unsigned char *>(OSLockObject(buffer)) : nullptr;
    std::vector<uint32_t> addresses(returned);
    const unsigned char *p = data;
    size_t left = bufferSize;
    for (uint32_t i = 0; i < returned; ++i) {
        const uint32_t size = GetEntrySize(p, left);
        if (size == 0) {
            // Entries that do not hold together within the buffer are
            // refused; the cache keeps its old contents.
            if (buffer != 0) {
                OSUnlockObject(buffer);
                OSMemFree(buffer);
            }
            return KVReturnError(KVERR_OBJECT_CORRUPTED);
        }
        // A backward read delivers the entry nearest the start of the move first, so the offsets
        // are stored from the end: of three entries the first goes to slot 2. This keeps
        // collection order, which the binary search needs.
        addresses[backward ? returned - 1 - i : i] = static_cast<uint32_t>(p - data);
        p += size;
        left -= size;
    }
    if (navigator_->IsRestricted() && navigator_->IsSearch() && returned > 0) {
        // A find result: entries past the last match are not indexed.
        const COLLECTIONPOSITION *first = GetRecordPosition(data);
        // The first entry in the buffer is the one the move reached, in both directions. If it is
        // out of range, the entries after it are of no use.
        if (!navigator_->IsPositionInRange(first)) {
            OSUnlockObject(buffer);
            OSMemFree(buffer);
            return KVWARN_NOT_FOUND;
        }
        const COLLECTIONPOSITION *start = navigator_->GetStartPosition()->GetCollectionPosition();
        uint32_t s = start->EntryNumber[start->Level];
        uint32_t e = first->EntryNumber[first->Level];
        // Counts what lies between the reached entry and the end of the range, using the numbers
        // at the last level. Starting at 5 with 10 entries, reaching 12 leaves 12, 13 and 14
        // forward (10 + 5 - 12 = 3); reaching 7 leaves 7, 6 and 5 backward (7 - 5 + 1 = 3).
        uint32_t available = backward ? e - s + 1 : navigator_->GetEntryCount() + s - e;
        if (available < returned) {
            // The surplus lies farthest from the reached entry, which is the front of the offsets
            // after a backward read and the tail after a forward one.
            if (backward)
                addresses.erase(addresses.begin(), addresses.begin() + (returned - available));
            else
                addresses.resize(available);
            returned = available;
        }
    }
    if (buffer != 0)
        OSUnlockObject(buffer);
    // Must come before the new values are stored, because it frees whatever cacheHandle_ holds and
    // resets the offsets and flags.
    Clear();
    cacheHandle_ = buffer;
    records_.swap(addresses);
    signalFlags_ = signal;
    if (returned == check)
        firstIndex_ = 0;
    return KVNOERROR;
}

// Copies the record into a block of its own, leaving out the position, because the entry body
// expects the summary right after the fixed part. A record with a fixed part of 10, a position of
// 12 and a summary of 40 becomes a block of 50 bytes.
KVSTATUS KVVFCache::GetEntry(const unsigned char *record, KVVFEntry *entry) const {
    if (entry == nullptr || record == nullptr)
        throw KVSTATUS(KVERR_ASSERT_FAILED);
    uint32_t fixed = FixedSize();
    const COLLECTIONPOSITION *position = GetRecordPosition(record);
    uint32_t positionSize = COLLECTIONPOSITION_STORED_SIZE(position->Level);
    const unsigned char *summary = record + fixed + positionSize;
    uint32_t summarySize = Word(summary);
    uint32_t size = fixed + summarySize;
    DHANDLE block = 0;
    KVSTATUS status = KVOSMemAlloc(0, size, &block);
    if (status != KVNOERROR)
        return status;
    unsigned char *out = static_cast<unsigned char *>(OSLockObject(block));
    std::memcpy(out, record, fixed);
    std::memcpy(out + fixed, summary, summarySize);
    OSUnlockObject(block);
    KVVFPosition where(position);
    KVVFEntryBody *body = new KVVFEntryBody(navigator_, &where, block, size, &status);
    if (status != KVNOERROR) {
        // The body owns the block even when its construction reports a failure, so deleting it
        // frees both; freeing the block here as well would do so twice.
        delete body;
        return status;
    }
    *entry = body;
    return KVNOERROR;
}

// Moves from *position, which receives the new position on success. With a null entry just the
// position is wanted. KVWARN_CANNOT_USE_CACHE tells the caller to carry out the move without the
// cache.
KVSTATUS KVVFCache::Goto(KVNAVIGATION how, KVVFPosition *position, KVVFEntry *entry) {
    if (navigator_ == nullptr || position == nullptr)
        throw KVSTATUS(KVERR_ASSERT_FAILED);
    if (maxCount_ == 0)
        return KVWARN_CANNOT_USE_CACHE;
    LockedScope locked(this);
    long r = -2;
    if (!records_.empty()) {
        if (how == KVNAV_FIRST || how == KVNAV_LAST) {
            r = FindEntry(how);
        } else {
            // In a run of moves the current record still matches *position, and the search is
            // avoided.
            if (currentIndex_ == INDEX_UNKNOWN || !(*position == GetRecordPosition(Record(currentIndex_)))) {
                long at = FindEntry(*position);
                // The batch spans this position but holds no such entry, so the starting point
                // itself is invalid.
                if (at == -3)
                    return KVReturnError(KVERR_INVALID_PARAMETER);
                if (at >= 0)
                    currentIndex_ = static_cast<uint32_t>(at);
            }
            // Tested again because a position outside the batch leaves the old index in place, and
            // a move from there would start at the wrong entry.
            if (currentIndex_ != INDEX_UNKNOWN && *position == GetRecordPosition(Record(currentIndex_)))
                r = FindEntry(how);
        }
        if (r == -3)
            return KVWARN_NOT_FOUND;
    }
    if (r < 0) {
        // Plan a read that starts at the entry the move reaches.
        COLLECTIONPOSITION from;
        uint16_t skip = 0;
        uint32_t skipCount = 0;
        int backward = 0;
        int positionOnly = 0;
        if (navigator_->IsSearch()) {
            // A find or full-text result knows from its numbers which entry
            // a move reaches. Moves that must read to know (the unread ones)
            // the navigator reads itself.
            const COLLECTIONPOSITION *at = position->GetCollectionPosition();
            std::memcpy(&from, at, COLLECTIONPOSITION_STORED_SIZE(at->Level));
            KVSTATUS planned = navigator_->PlanSearchMove(how, &from, &skip, &skipCount);
            if (planned != KVNOERROR)
                return planned;
            // The plan must name the target itself; one that still has entries to skip is left to
            // the caller.
            if (skipCount != 0)
                return KVWARN_CANNOT_USE_CACHE;
            // The first entry is read forward and the last one backward, so the batch fills with
            // neighbours that exist on that side.
            backward = how == KVNAV_LAST || how == KVNAV_LAST_SIBLING ||
                       (how != KVNAV_FIRST && how != KVNAV_FIRST_SIBLING && IsBackward(how));
            positionOnly = entry == nullptr;
        } else {
            if (how != KVNAV_NEXT && how != KVNAV_PREVIOUS && how != KVNAV_FIRST && how != KVNAV_LAST &&
                how != KVNAV_CHILD)
                return KVWARN_CANNOT_USE_CACHE; // the navigator plans these moves itself
            backward = how == KVNAV_LAST || (how != KVNAV_FIRST && IsBackward(how));
            const COLLECTIONPOSITION *source = how == KVNAV_FIRST
                                                   ? navigator_->GetStartPosition()->GetCollectionPosition()
                                                   : position->GetCollectionPosition();
            std::memcpy(&from, source, COLLECTIONPOSITION_STORED_SIZE(source->Level));
            skip = NavigateCodes[how];
            skipCount = 1;
            // The start position is already the first entry, so nothing is skipped and, if no
            // entry is wanted, nothing is read.
            if (how == KVNAV_FIRST) {
                skipCount = 0;
                positionOnly = entry == nullptr;
            } else if (how == KVNAV_LAST) {
                // A skip larger than the view runs to its end, and NAVIGATE_CONTINUE makes the
                // platform go on with the return part although the count was not used up.
                skipCount = 0xFFFFFFFFu;
                skip |= NAVIGATE_CONTINUE;
            }
        }
        if (positionOnly) {
            // The new position may not be in the buffer, so the current record is forgotten and
            // the next move looks it up.
            currentIndex_ = INDEX_UNKNOWN;
            *position = &from;
            return KVNOERROR;
        }
        KVSTATUS status = ReadEntries(&from, skip, skipCount, backward);
        if (status != KVNOERROR)
            return status;
        if (records_.empty())
            return KVWARN_NOT_FOUND;
        // Reading replaced the buffer and its lock went with the old one; Record throws without a
        // new lock.
        Lock();
        // After a backward read the reached entry is the last record, since the offsets are in
        // collection order.
        r = backward ? static_cast<long>(records_.size()) - 1 : 0;
    }
    currentIndex_ = static_cast<uint32_t>(r);
    if (entry != nullptr) {
        KVSTATUS status = GetEntry(Record(currentIndex_), entry);
        if (status != KVNOERROR)
            return KVReturnError(status);
    }
    *position = GetRecordPosition(Record(currentIndex_));
    return KVNOERROR;
}

// Finds the entry at a given position. On a miss it reads a forward batch with nothing skipped, so
// the entry asked for becomes record 0; with cacheOnly it empties the cache instead and leaves the
// read to the caller.
KVSTATUS KVVFCache::GetEntry(const KVVFPosition &position, KVVFEntry *entry, int cacheOnly) {
    if (navigator_ == nullptr || entry == nullptr)
        throw KVSTATUS(KVERR_ASSERT_FAILED);
    if (maxCount_ == 0)
        return KVWARN_CANNOT_USE_CACHE;
    LockedScope locked(this);
    long at = FindEntry(position);
    if (at == -3)
        return KVWARN_NOT_FOUND;
    if (at < 0) {
        if (cacheOnly) {
            Clear();
            return KVWARN_CANNOT_USE_CACHE;
        }
        KVSTATUS status = ReadEntries(position.GetCollectionPosition(), 0, 0, 0);
        if (status != KVNOERROR)
            return status;
        if (records_.empty())
            return KVWARN_NOT_FOUND;
        Lock();
        at = 0;
    }
    currentIndex_ = static_cast<uint32_t>(at);
    KVSTATUS status = GetEntry(Record(currentIndex_), entry);
    return status != KVNOERROR ? KVReturnError(status) : KVNOERROR;
}

// Finds an entry by its number, where at is the number of *position. A value of 0 for at makes the
// count start from the navigator's first entry, and *position is then overwritten.
KVSTATUS KVVFCache::GetEntry(uint32_t index, uint32_t at, KVVFPosition *position, KVVFEntry *entry) {
    if (navigator_ == nullptr || position == nullptr || entry == nullptr)
        throw KVSTATUS(KVERR_ASSERT_FAILED);
    if (maxCount_ == 0)
        return KVWARN_CANNOT_USE_CACHE;
    LockedScope locked(this);
    if (!records_.empty()) {
        if (firstIndex_ == INDEX_UNKNOWN && at != 0) {
            long i = FindEntry(*position);
            if (i == -3)
                return KVWARN_NOT_FOUND;
            // Works out where the batch lies from one known entry: number 57 found in record 7
            // puts record 0 at 50. The comparison with at keeps the unsigned subtraction from
            // wrapping.
            if (i >= 0 && static_cast<uint32_t>(i) <= at)
                firstIndex_ = at - static_cast<uint32_t>(i);
        }
        // The lower bound is tested first because the subtraction after it is unsigned.
        if (firstIndex_ != INDEX_UNKNOWN && index >= firstIndex_ && index - firstIndex_ < records_.size()) {
            currentIndex_ = index - firstIndex_;
            KVSTATUS status = GetEntry(Record(currentIndex_), entry);
            if (status != KVNOERROR)
                return KVReturnError(status);
            *position = GetRecordPosition(Record(currentIndex_));
            return KVNOERROR;
        }
    }
    int ft = navigator_->IsFTSearch();
    uint16_t forward = ft ? NAVIGATE_NEXT_HIT : NAVIGATE_NEXT;
    uint16_t back = ft ? NAVIGATE_PREV_HIT : NAVIGATE_PREV;
    int backward = 0;
    uint16_t skip = forward;
    uint32_t skipCount;
    if (at == 0) {
        // Count from the navigator's first entry.
        *position = *navigator_->GetStartPosition();
        skipCount = index;
    } else if (index >= at) {
        skipCount = index - at;
    } else {
        backward = 1;
        // Takes the shorter way to a lower number. From 100 to 90 it steps back 10; from 100 to 20
        // it would be 80 back, so it counts 20 forward from the start. The batch is read backward
        // in both cases, as the caller is moving that way.
        if (at - index <= index) {
            skip = back;
            skipCount = at - index;
        } else {
            *position = *navigator_->GetStartPosition();
            skipCount = index;
        }
    }
    KVSTATUS status = ReadEntries(position->GetCollectionPosition(), skip, skipCount, backward);
    if (status != KVNOERROR)
        return status;
    if (records_.empty())
        return KVWARN_NOT_FOUND;
    Lock();
    currentIndex_ = backward ? static_cast<uint32_t>(records_.size()) - 1 : 0;
    // The reached record has the number asked for, which fixes the number of record 0: entry 90 as
    // the last of 20 records gives 90 - 19 = 71. Later requests by number can then be answered
    // from the buffer.
    firstIndex_ = index - currentIndex_;
    status = GetEntry(Record(currentIndex_), entry);
    if (status != KVNOERROR)
        return KVReturnError(status);
    *position = GetRecordPosition(Record(currentIndex_));
    return KVNOERROR;
}
