// The navigator body: opening a collection, counting, reading single
// entries, moving, finding by key, full-text search, ID tables, deletion.
#include "kvapi/views/vnavbody.h"

#include <cstring>

#include "folio/ft.h"
#include "folio/idtable.h"
#include "folio/names.h"
#include "folio/os.h"
#include "folio/status.h"
#include "folio/time.h"
#include "folio/vdb.h"
#include "kvapi/database/kvdb.h"
#include "kvapi/database/kvft.h"
#include "kvapi/views/ventry.h"
#include "kvapi/views/viewnav.h"

namespace {
// Compared with the low 14 bits of a platform status (error & 0x3FFF), so bits set above the code
// do not spoil the match.
constexpr STATUS kNotFound = 0x404;
constexpr STATUS kFTNoMatch = 0xF22;
constexpr STATUS kTooManyKeys = 0x330;
constexpr STATUS kCannotCount = 0x44B;

// The position before the first entry (where counting starts).
COLLECTIONPOSITION BeforeFirst() {
    // EntryNumber[0] stays 0, one before entry 1, so skipping forward from here passes the first
    // entry as well and the skip count equals the number of entries.
    COLLECTIONPOSITION p;
    std::memset(&p, 0, sizeof p);
    p.MaxLevel = MAXVFLEVEL;
    return p;
}

// Copies no further than from->Level, so deeper numbers in *to are undefined and the copy must not
// be moved to a deeper level by hand. from->Level may be at most 31; a larger one would write past
// *to.
void CopyPosition(COLLECTIONPOSITION *to, const COLLECTIONPOSITION *from) {
    std::memcpy(to, from, COLLECTIONPOSITION_STORED_SIZE(from->Level));
}
} // namespace

KVVFNavigatorBody::KVVFNavigatorBody(KVViewFolderBody *view, KVSTATUS *status, DBHANDLE entryDb,
                                     const KVVFPosition *start, uint32_t levels, uint32_t flags,
                                     uint32_t cacheSize, int sizeSet, int holdView)
    : KVBody(view != nullptr ? view->GetSession() : nullptr) {
    // Failures after this point go into *status, not into an exception: the object then exists but
    // is closed. The parameter levels has two meanings: the depth of a restricted navigator, or
    // the number of entries when KVVFNAV_FIND_RESULT is set.
    if (status == nullptr || view == nullptr)
        throw KVSTATUS(KVERR_ASSERT_FAILED);
    Init();
    cache_.Init(this, cacheSize, sizeSet);
    *status = KVNOERROR;
    int find = (flags & KVVFNAV_FIND_RESULT) != 0;
    STATUS error = NOERROR;
    if (start != nullptr && start->GetCollectionPosition() == nullptr) {
        *status = KVERR_UNINITIALIZED_OBJECT_PARAMETER;
    } else if (flags & KVVFOPENFLAGS_USE_UNREAD_LIST) {
        // The unread marks belong to the documents shown: the entry
        // database's table, not the view note's database's.
        char user[MAXUSERNAME + 1] = {0};
        error = SECKFMGetUserName(user);
        if (error == NOERROR)
            error =
                VDBDbGetUnreadNoteTable(entryDb, user, static_cast<WORD>(std::strlen(user)), 1, &unreadList_);
        if (error != NOERROR)
            *status = KVMakeKVSTATUS(error);
    }
    if (*status == KVNOERROR) {
        WORD openFlags = static_cast<WORD>(flags & 0xFFFF);
        if (!find)
            openFlags |= OPEN_SHARED_VIEW;
        error = VIXOpenCollection(view->GetDbHandle(), entryDb, view->GetNoteID(), openFlags, unreadList_,
                                  &collection_, nullptr, nullptr, nullptr, nullptr);
        if (error != NOERROR) {
            // collection_ == 0 is the mark of a closed navigator that the other methods test, so a
            // failed open must not leave a value here.
            collection_ = 0;
            *status = KVMakeKVSTATUS(error);
        }
    }
    if (*status == KVNOERROR) {
        uint16_t skip = 0;
        uint32_t skipCount = 0;
        if (start != nullptr) {
            start_ = *start;
            if (!find) {
                // A restricted navigator covers what lies below start, so the test read steps to
                // the first child. The platform moves start_ in place: a start of 2 becomes 2.1. A
                // find result begins at start itself and skips nothing.
                skip = NAVIGATE_CHILD;
                skipCount = 1;
            }
        }
        DHANDLE buffer = 0;
        // One read serves two ends: it proves that there is an entry to start from, and its note
        // ID tells whether that entry is a category.
        KVSTATUS read = ReadEntries(start_.GetCollectionPosition(), skip, skipCount, NAVIGATE_CURRENT, 1,
                                    READ_MASK_NOTEID, &buffer, nullptr, nullptr, nullptr, nullptr);
        if (read == KVNOERROR) {
            const unsigned char *data = static_cast<const unsigned char *>(OSLockObject(buffer));
            uint32_t noteID;
            std::memcpy(&noteID, data, 4);
            OSUnlockObject(buffer);
            OSMemFree(buffer);
            // Judged by the first entry alone.
            if (noteID & NOTEID_CATEGORY)
                flags_ |= 0x0004;
        } else if (read == KVWARN_NOT_FOUND && start == nullptr) {
            // 0x0001 says that count_ is valid. Together with a count of 0 it lets later calls
            // answer at once that there are no entries. A view without entries is fine, whereas a
            // missing start entry is an error below.
            flags_ |= 0x0001; // an empty view
            count_ = 0;
        } else {
            *status = read == KVWARN_NOT_FOUND ? KVERR_NOT_FOUND : read;
            VIXCloseCollection(collection_);
            collection_ = 0;
        }
    }
    if (*status == KVNOERROR && start != nullptr) {
        COLLECTIONPOSITION *p = start_.GetCollectionPosition();
        flags_ |= 0x0008;
        if (!find) {
            // start_ now stands on the first child, so its own Level is the top of the allowed
            // range. Walks limited to MinLevel therefore cannot climb to the parent.
            p->MinLevel = static_cast<BYTE>(p->Level);
            // Computed wide, then cut at the deepest level.
            uint32_t max = levels == 0 ? MAXVFLEVEL : p->Level + levels - 1;
            // With start_ at Level 1 and levels 2, MaxLevel is 1 + 2 - 1 = 2, which is two levels
            // of entries. levels 0 means no depth limit.
            p->MaxLevel = static_cast<BYTE>(max > MAXVFLEVEL ? MAXVFLEVEL : max);
        } else {
            // The entries of a find result lie on one level, and levels carries their number, so
            // the count is known from the beginning.
            p->MinLevel = p->MaxLevel = static_cast<BYTE>(p->Level);
            count_ = levels;
            flags_ |= 0x0001 | 0x0020;
        }
    }
    if (*status != KVNOERROR) {
        // The unread list has to be freed here: with collection_ at 0, the Close() in the
        // destructor returns before it releases anything.
        if (unreadList_ != 0)
            OSMemFree(unreadList_);
        unreadList_ = 0;
        // Kept so that later calls on this closed navigator report why opening failed.
        error_ = *status;
        return;
    }
    OSCurrentTIMEDATE(&timeStamp_);
    viewBody_ = view;
    // viewBody_ is what the methods work with; view_ is filled in addition when the caller asks
    // for the view to be held. Close() clears both.
    if (holdView)
        view_ = view;
}

// An exception that escapes a destructor ends the program, so a status thrown while closing is
// swallowed.
KVVFNavigatorBody::~KVVFNavigatorBody() {
    try {
        Close();
    } catch (KVSTATUS) {
    }
}

// Overwrites the handles without releasing them. Call it only when nothing is owned yet, as in the
// constructor, or when everything has been freed, as in Close(). Afterwards the navigator reports
// KVERR_NO_COLLECTION.
void KVVFNavigatorBody::Init() {
    collection_ = 0;
    count_ = 0;
    flags_ = 0;
    idTable_ = 0;
    unreadList_ = 0;
    TimeConstant(0, &timeStamp_);
    error_ = KVERR_NO_COLLECTION;
}

// May be called repeatedly; a closed navigator answers success. The platform's error is kept until
// the end, so even a failed close frees the tables and leaves the navigator closed.
KVSTATUS KVVFNavigatorBody::Close() {
    if (collection_ == 0)
        return KVNOERROR;
    STATUS error = VIXCloseCollection(collection_);
    if (idTable_ != 0)
        IDDestroyTable(idTable_);
    if (unreadList_ != 0)
        OSMemFree(unreadList_);
    // Comes after the releases above, because it zeroes the handles they need.
    Init();
    start_.Reset();
    view_.DeleteBody();
    viewBody_ = nullptr;
    cache_.Close();
    return error != NOERROR ? KVReturnError(KVMakeKVSTATUS(error)) : KVNOERROR;
}

// The navigator may be gone on return, so the caller must not touch it afterwards.
void KVVFNavigatorBody::ReleaseEntryReference() {
    if (DecRef() == 0)
        delete this;
}

// error_ is the reason of a failed open, or KVERR_NO_COLLECTION after Close().
void KVVFNavigatorBody::ThrowIfClosed() const {
    if (collection_ == 0)
        throw KVSTATUS(error_);
}

KVSTATUS KVVFNavigatorBody::GetCollectionHandle(HCOLLECTION *handle) const {
    if (handle == nullptr)
        throw KVSTATUS(KVERR_ASSERT_FAILED);
    *handle = collection_;
    return collection_ == 0 ? KVReturnError(error_) : KVNOERROR;
}

KVSTATUS KVVFNavigatorBody::GetViewFolder(KVViewFolder *view) {
    if (collection_ == 0)
        return KVReturnError(error_);
    if (view == nullptr)
        return KVReturnError(KVERR_NULL_POINTER_PARAMETER);
    *view = viewBody_;
    return KVNOERROR;
}

// Milder than GetEntryDatabaseBody(): a closed navigator gives a default KVDatabase here, where
// the other method throws.
KVDatabase KVVFNavigatorBody::GetEntryDatabase() const {
    KVDatabase database;
    if (viewBody_ != nullptr)
        database = viewBody_->GetEntryDatabaseBody();
    return database;
}

KVDatabaseBody *KVVFNavigatorBody::GetEntryDatabaseBody() const {
    ThrowIfClosed();
    if (viewBody_ == nullptr)
        throw KVSTATUS(KVERR_ASSERT_FAILED);
    return viewBody_->GetEntryDatabaseBody();
}

KVSTATUS KVVFNavigatorBody::ReadEntries(COLLECTIONPOSITION *pos, uint16_t skip, uint32_t skipCount,
                                        uint16_t ret, uint32_t retCount, uint32_t mask, DHANDLE *buffer,
                                        uint16_t *length, uint32_t *skipped, uint32_t *returned,
                                        uint16_t *signal) const {
    // The collection reads of this class go through here, which turns platform results into one
    // set of answers. The platform moves *pos, so callers that must keep a position pass a copy.
    // After KVNOERROR with a buffer the caller owns *buffer and frees it or hands it on.
    if (collection_ == 0)
        throw KVSTATUS(KVERR_ASSERT_FAILED);
    DWORD skippedCount = 0, returnedCount = 0;
    WORD bufferLength = 0, signalFlags = 0;
    STATUS error =
        VIXReadEntries(collection_, pos, skip, skipCount, ret, retCount, mask, buffer,
                       length ? &bufferLength : nullptr, &skippedCount, &returnedCount, &signalFlags);
    // The counters are filled in before the status is judged, so a caller can use them after
    // KVWARN_NOT_FOUND too; CheckEntryCount() does.
    if (length)
        *length = bufferLength;
    if (skipped)
        *skipped = skippedCount;
    if (returned)
        *returned = returnedCount;
    if (signal)
        *signal = signalFlags;
    if ((error & 0x3FFF) == kNotFound)
        return KVWARN_NOT_FOUND;
    if (error != NOERROR)
        return KVMakeKVSTATUS(error);
    // The platform can report success and yet deliver nothing. Turning that into KVWARN_NOT_FOUND,
    // with the buffer freed, lets callers lock the buffer after KVNOERROR without testing it.
    if (retCount != 0 && buffer != nullptr &&
        (*buffer == 0 || (length && bufferLength == 0) || returnedCount == 0)) {
        if (*buffer != 0)
            OSMemFree(*buffer);
        *buffer = 0;
        return KVWARN_NOT_FOUND;
    }
    return KVNOERROR;
}

// Counts by skipping without reading entries, and stops one past the limit: with limit 100 a
// result of 101 means more than 100. A count that is already known is returned in full, whatever
// the limit.
uint32_t KVVFNavigatorBody::CheckEntryCount(uint32_t limit) {
    ThrowIfClosed();
    if (flags_ & 0x0001)
        return count_;
    // Search navigators get their count when they are made, so the branch above has already
    // answered for them.
    if (IsSearch())
        throw KVSTATUS(KVERR_ASSERT_FAILED);
    COLLECTIONPOSITION from;
    uint16_t skip = NAVIGATE_NEXT;
    if (IsRestricted()) {
        CopyPosition(&from, start_.GetCollectionPosition());
        if (from.Level == 0)
            throw KVSTATUS(KVERR_ASSERT_FAILED);
        // Steps up to the parent, as in 2.1 to 2, so that the first child is counted too. The
        // copied MinLevel still holds the child level and keeps the skip inside the subtree. A
        // start at level 0 has no parent, hence the assertion.
        from.Level -= 1;
        skip = NAVIGATE_NEXT | NAVIGATE_MINLEVEL;
        if (from.MaxLevel < MAXVFLEVEL)
            skip |= NAVIGATE_MAXLEVEL;
    } else {
        from = BeforeFirst();
    }
    // limit + 1 entries, without wrapping past the largest count.
    uint32_t wanted = limit >= 0xFFFFFFFFu ? 0xFFFFFFFFu : limit + 1;
    uint32_t skipped = 0;
    KVSTATUS status = ReadEntries(&from, skip, wanted, 0, 0, 0, nullptr, nullptr, &skipped, nullptr, nullptr);
    // KVWARN_NOT_FOUND is no failure here: it means the entries ran out before the wanted number,
    // and skipped still tells how many were passed.
    if (status != KVNOERROR && status != KVWARN_NOT_FOUND)
        throw KVSTATUS(status);
    return skipped;
}

// Counts once and keeps the result; Refresh() and Close() clear the mark that makes it valid.
uint32_t KVVFNavigatorBody::GetEntryCount() {
    ThrowIfClosed();
    if (flags_ & 0x0001)
        return count_;
    count_ = CheckEntryCount(0xFFFFFFFFu);
    flags_ |= 0x0001;
    return count_;
}

int KVVFNavigatorBody::IsPositionInRange(const KVVFPosition *position) const {
    if (position == nullptr)
        throw KVSTATUS(KVERR_ASSERT_FAILED);
    return IsPositionInRange(position->GetCollectionPosition());
}

// Pure arithmetic on the record: a position in range may still have no entry, which takes a read
// to find out. The kinds of navigator are tested from the most special to the plain one, where a
// Level up to 31 is enough.
int KVVFNavigatorBody::IsPositionInRange(const COLLECTIONPOSITION *p) const {
    if (p == nullptr)
        throw KVSTATUS(KVERR_ASSERT_FAILED);
    if (p->Level > MAXVFLEVEL)
        return 0;
    const COLLECTIONPOSITION *s = start_.GetCollectionPosition();
    if (IsFTSearch())
        return p->Level == 0 && p->EntryNumber[0] >= 1 && p->EntryNumber[0] <= count_;
    if (IsSearch()) {
        if (p->Level != s->Level)
            return 0;
        DWORD first = s->EntryNumber[s->Level];
        DWORD n = p->EntryNumber[p->Level];
        // n >= first must be tested first, since the subtraction is unsigned. Comparing the
        // difference also avoids the overflow that first + count_ could have. With first 4 and
        // count_ 3 the numbers 4, 5 and 6 pass.
        return n >= first && n - first < count_;
    }
    if (!IsRestricted())
        return 1;
    // The constructor sets MinLevel to the Level of the first child, so anything else means that
    // start_ was damaged.
    if (s->Level == 0 || s->Level != s->MinLevel)
        throw KVSTATUS(KVERR_ASSERT_FAILED);
    if (p->Level < s->MinLevel || p->Level > s->MaxLevel)
        return 0;
    // Compares the path above the start level, not the number on it. With a start of 2.1 the
    // position 2.7 belongs to the navigator and 3.1 does not.
    for (WORD i = 0; i < s->Level; ++i)
        if (p->EntryNumber[i] != s->EntryNumber[i])
            return 0;
    return 1;
}

// With a null noteID it merely tests whether an entry exists. The read works on the caller's
// record, so callers pass a copy.
KVSTATUS KVVFNavigatorBody::ReadNoteID(COLLECTIONPOSITION *position, uint32_t *noteID) const {
    DHANDLE buffer = 0;
    KVSTATUS status = ReadEntries(position, 0, 0, NAVIGATE_CURRENT, 1, READ_MASK_NOTEID, &buffer, nullptr,
                                  nullptr, nullptr, nullptr);
    if (status != KVNOERROR)
        return status;
    const void *data = OSLockObject(buffer);
    if (noteID)
        std::memcpy(noteID, data, 4);
    OSUnlockObject(buffer);
    OSMemFree(buffer);
    return KVNOERROR;
}

// Goes from cheap to costly: stored state, range, then a read. A null pointer is a programming
// error and thrown, while a null position is an ordinary wrong argument and returned.
KVSTATUS KVVFNavigatorBody::ValidatePosition(const KVVFPosition *position) const {
    if (collection_ == 0)
        return KVReturnError(error_);
    if ((flags_ & 0x0001) && count_ == 0)
        return KVReturnError(KVERR_NO_ENTRIES);
    if (position == nullptr)
        throw KVSTATUS(KVERR_ASSERT_FAILED);
    if (position->GetCollectionPosition() == nullptr)
        return KVERR_UNINITIALIZED_OBJECT_PARAMETER;
    if (!IsPositionInRange(position))
        return KVERR_PARAMETER_OUT_OF_RANGE;
    // Hit numbers are dense from 1 to count_, so the range check has settled the matter without a
    // read.
    if (IsFTSearch())
        return KVNOERROR;
    COLLECTIONPOSITION copy;
    CopyPosition(&copy, position->GetCollectionPosition());
    KVSTATUS status = ReadNoteID(&copy, nullptr);
    return status == KVWARN_NOT_FOUND ? KVERR_INVALID_PARAMETER : status;
}

// Updates the collection and drops what was derived from its former state: the count, the ID table
// and the cache. start_ is kept, and a read of a copy tells whether an entry still stands there.
KVSTATUS KVVFNavigatorBody::Refresh() {
    if (collection_ == 0)
        return KVReturnError(error_);
    // The count and start of a search navigator describe one finished search, which updating the
    // collection would not run again.
    if (IsSearch())
        return KVReturnError(KVERR_NOT_SUPPORTED_FOR_SEARCH_NAVIGATOR);
    STATUS error = VIXUpdateCollection(collection_);
    if (error != NOERROR)
        return KVReturnError(KVMakeKVSTATUS(error));
    count_ = 0;
    flags_ &= ~0x0001u;
    if (idTable_ != 0)
        IDDestroyTable(idTable_);
    idTable_ = 0;
    cache_.Clear();
    OSCurrentTIMEDATE(&timeStamp_);
    COLLECTIONPOSITION copy;
    CopyPosition(&copy, start_.GetCollectionPosition());
    KVSTATUS status = ReadNoteID(&copy, nullptr);
    // count_ was set to 0 above, so marking it valid declares the navigator empty.
    if (status == KVWARN_NOT_FOUND)
        flags_ |= 0x0001;
    else if (status != KVNOERROR)
        return KVReturnError(status);
    return KVNOERROR;
}

// Takes over buffer: the callers do not free it after this call, whether it succeeds or not.
// *entry is assigned on success alone, so a failure leaves the caller's entry as it was.
KVSTATUS KVVFNavigatorBody::MakeEntry(const KVVFPosition *position, DHANDLE buffer, uint16_t length,
                                      KVVFEntry *entry) {
    KVSTATUS status = KVNOERROR;
    KVVFEntryBody *body = new KVVFEntryBody(this, position, buffer, length, &status);
    if (status != KVNOERROR) {
        delete body;
        return KVReturnError(status);
    }
    *entry = body;
    return KVNOERROR;
}

// Reads the entry at a position without moving it. cacheOnly matters to the cache alone: when that
// answers KVWARN_CANNOT_USE_CACHE, the entry is read directly for either value.
KVSTATUS KVVFNavigatorBody::GetEntry(const KVVFPosition *position, KVVFEntry *entry, int cacheOnly) {
    if (collection_ == 0)
        return KVReturnError(error_);
    if ((flags_ & 0x0001) && count_ == 0)
        return KVReturnError(KVERR_NO_ENTRIES);
    if (position == nullptr || entry == nullptr)
        throw KVSTATUS(KVERR_ASSERT_FAILED);
    if (position->GetCollectionPosition() == nullptr)
        return KVReturnError(KVERR_UNINITIALIZED_OBJECT_PARAMETER);
    if (!IsPositionInRange(position))
        return KVReturnError(KVERR_PARAMETER_OUT_OF_RANGE);
    KVSTATUS status = cache_.GetEntry(*position, entry, cacheOnly);
    // No entry at the position is an invalid position, read from the cache
    // or directly alike.
    if (status == KVWARN_NOT_FOUND)
        return KVReturnError(KVERR_INVALID_PARAMETER);
    if (status != KVWARN_CANNOT_USE_CACHE)
        return status;
    // The platform writes to the record it reads from, and the caller's position is const.
    COLLECTIONPOSITION copy;
    CopyPosition(&copy, position->GetCollectionPosition());
    DHANDLE buffer = 0;
    uint16_t length = 0;
    // In a full-text result EntryNumber[0] is a hit number, so the platform has to be asked for
    // the hit and not for the view entry with that number.
    int ft = IsFTSearch();
    status =
        ReadEntries(&copy, 0, 0, ft ? NAVIGATE_CURRENT_HIT : NAVIGATE_CURRENT, 1,
                    ft ? VFNAV_FTREADFLAGS : VFNAV_READFLAGS, &buffer, &length, nullptr, nullptr, nullptr);
    if (status == KVWARN_NOT_FOUND)
        return KVReturnError(KVERR_INVALID_PARAMETER);
    if (status != KVNOERROR)
        return KVReturnError(status);
    return MakeEntry(position, buffer, length, entry);
}

// at is the index that *position stands on. The two must match, because the read may count
// relative to them.
KVSTATUS KVVFNavigatorBody::GetEntry(uint32_t index, uint32_t at, KVVFPosition *position, KVVFEntry *entry) {
    if (collection_ == 0)
        return KVReturnError(error_);
    if ((flags_ & 0x0001) && count_ == 0)
        return KVReturnError(KVERR_NO_ENTRIES);
    if (position == nullptr || entry == nullptr)
        throw KVSTATUS(KVERR_ASSERT_FAILED);
    // Checked in advance only where the count is known from the start. For other navigators an
    // index past the end shows up as a read that finds nothing, which saves counting the whole
    // view.
    if (IsSearch() && index >= count_)
        return KVReturnError(KVERR_SUBSCRIPT_OUT_OF_RANGE);
    // A failed access leaves the position where it stood, as the caller's
    // index does: the skip of a read moves it (to the start, or as far as
    // it got), and the next access counts from the index it still names.
    // Restored also when a failure is thrown.
    struct Restore {
        KVVFPosition *position;
        KVVFPosition before;
        bool done = false;
        ~Restore() {
            if (!done)
                *position = before;
        }
    } restore{position, *position};
    const KVSTATUS status = GetEntryFrom(index, at, position, entry);
    // Set last, so an early failure or an exception leaves done false and the destructor restores
    // the position.
    restore.done = status == KVNOERROR;
    return status;
}

// Asks the cache first, then walks the shorter way. From index 10, index 12 is two steps forward;
// index 7 is three steps back, as 3 <= 7; index 2 would be eight steps back, so it is taken as two
// steps from the start.
KVSTATUS KVVFNavigatorBody::GetEntryFrom(uint32_t index, uint32_t at, KVVFPosition *position,
                                         KVVFEntry *entry) {
    KVSTATUS status = cache_.GetEntry(index, at, position, entry);
    if (status == KVWARN_NOT_FOUND)
        return KVReturnError(KVERR_SUBSCRIPT_OUT_OF_RANGE);
    if (status != KVWARN_CANNOT_USE_CACHE)
        return status;
    int ft = IsFTSearch();
    uint16_t skip = ft ? NAVIGATE_NEXT_HIT : NAVIGATE_NEXT;
    uint32_t skipCount;
    // Zero also stands for an unknown index, so the position is not trusted as a base and the walk
    // begins at the start.
    if (at == 0) {
        *position = start_;
        skipCount = index;
    } else if (index >= at) {
        skipCount = index - at;
    } else if (at - index <= index) {
        skip = ft ? NAVIGATE_PREV_HIT : NAVIGATE_PREV;
        skipCount = at - index;
    } else {
        *position = start_;
        skipCount = index;
    }
    // Keeps the walk between the start's levels. MaxLevel 31 is the deepest level there is, so no
    // upper flag is needed then.
    if (IsRestricted()) {
        skip |= NAVIGATE_MINLEVEL;
        if (position->GetCollectionPosition()->MaxLevel < MAXVFLEVEL)
            skip |= NAVIGATE_MAXLEVEL;
    }
    // The read moves the caller's own record, which is how the position arrives at the new entry;
    // GetEntry() undoes this if anything fails.
    COLLECTIONPOSITION *p = position->GetCollectionPosition();
    DHANDLE buffer = 0;
    uint16_t length = 0;
    status =
        ReadEntries(p, skip, skipCount, ft ? NAVIGATE_CURRENT_HIT : NAVIGATE_CURRENT, 1,
                    ft ? VFNAV_FTREADFLAGS : VFNAV_READFLAGS, &buffer, &length, nullptr, nullptr, nullptr);
    if (status == KVWARN_NOT_FOUND)
        return KVReturnError(KVERR_SUBSCRIPT_OUT_OF_RANGE);
    if (status != KVNOERROR)
        return KVReturnError(status);
    // The entry read lies outside this navigator. No entry object has taken the buffer yet, so it
    // is freed here.
    if (!IsPositionInRange(position)) {
        OSMemFree(buffer);
        position->Reset();
        return KVReturnError(KVERR_SUBSCRIPT_OUT_OF_RANGE);
    }
    return MakeEntry(position, buffer, length, entry);
}

// Moves *position and, when entry is not null, reads the entry reached. Running off the end gives
// a plain KVWARN_NOT_FOUND, which callers can use to end a loop.
KVSTATUS KVVFNavigatorBody::Goto(KVNAVIGATION how, KVVFPosition *position, KVVFEntry *entry) {
    if (collection_ == 0)
        return KVReturnError(error_);
    if ((flags_ & 0x0001) && count_ == 0)
        return KVWARN_NOT_FOUND;
    if (position == nullptr)
        throw KVSTATUS(KVERR_ASSERT_FAILED);
    if (position->GetCollectionPosition() == nullptr)
        return KVReturnError(KVERR_UNINITIALIZED_OBJECT_PARAMETER);
    // how serves as an index into NavigateCodes in GotoDirect(), so a value beyond the table must
    // be stopped here.
    if (how >= NCArraySize || !IsPositionInRange(position))
        return KVReturnError(KVERR_INVALID_PARAMETER);
    // Unread moves need the list that the constructor loads when KVVFOPENFLAGS_USE_UNREAD_LIST is
    // given.
    if ((how == KVNAV_NEXT_UNREAD || how == KVNAV_NEXT_UNREAD_MAIN || how == KVNAV_PREVIOUS_UNREAD ||
         how == KVNAV_PREVIOUS_UNREAD_MAIN) &&
        unreadList_ == 0)
        return KVReturnError(KVERR_UNREAD_NOT_SUPPORTED);
    KVSTATUS status = cache_.Goto(how, position, entry);
    if (status != KVWARN_CANNOT_USE_CACHE)
        return status;
    return GotoDirect(how, position, entry);
}

KVSTATUS KVVFNavigatorBody::PlanSearchMove(KVNAVIGATION how, COLLECTIONPOSITION *pos, uint16_t *skip,
                                           uint32_t *skipCount) const {
    // A search result is a run of consecutive numbers, so apart from the unread moves the target
    // is computed here and written to *pos without asking the platform. For unread moves *skip and
    // *skipCount tell the caller to let the platform walk.
    if (IsFTSearch()) {
        uint32_t n = count_;
        DWORD x = pos->EntryNumber[0];
        *skip = NAVIGATE_CURRENT_HIT;
        *skipCount = 0;
        switch (how) {
        // Hits form a flat list, so sibling and main moves are the same as the plain ones.
        case KVNAV_FIRST:
        case KVNAV_FIRST_SIBLING:
            x = 1;
            break;
        case KVNAV_LAST:
        case KVNAV_LAST_SIBLING:
            x = n;
            break;
        case KVNAV_MAIN:
            break;
        case KVNAV_NEXT:
        case KVNAV_NEXT_MAIN:
        case KVNAV_NEXT_NONCATEGORY:
        case KVNAV_NEXT_SIBLING:
            // With five hits, a move from hit 4 gives 5 and a move from hit 5 finds nothing.
            if (x >= n)
                return KVWARN_NOT_FOUND;
            ++x;
            break;
        case KVNAV_NEXT_UNREAD:
        case KVNAV_NEXT_UNREAD_MAIN:
            *skip = NAVIGATE_NEXT_UNREAD_HIT;
            *skipCount = 1;
            break;
        case KVNAV_PREVIOUS:
        case KVNAV_PREVIOUS_MAIN:
        case KVNAV_PREVIOUS_NONCATEGORY:
        case KVNAV_PREVIOUS_SIBLING:
            // Tested before the decrement because x is unsigned; it covers both hit 1 and a 0 that
            // names no hit.
            if (x < 2)
                return KVWARN_NOT_FOUND;
            --x;
            break;
        case KVNAV_PREVIOUS_UNREAD:
        case KVNAV_PREVIOUS_UNREAD_MAIN:
            *skip = NAVIGATE_PREV_UNREAD_HIT;
            *skipCount = 1;
            break;
        // Moves not listed above, category moves among them, have no target in a list of hits.
        default:
            return KVWARN_NOT_FOUND;
        }
        pos->Level = 0;
        pos->EntryNumber[0] = x;
        return KVNOERROR;
    }
    const COLLECTIONPOSITION *start = start_.GetCollectionPosition();
    // In a find result the entries are numbered s to s + n - 1 on this level. A start of 4 with
    // three entries gives first 4 and last 6; moving on from 6 or back from 4 finds nothing.
    WORD level = pos->Level;
    DWORD s = start->EntryNumber[level];
    DWORD n = count_;
    DWORD x = pos->EntryNumber[level];
    // The kind of the first entry speaks for the result: with categories there is no document to
    // go to, and with documents no category.
    int categorized = IsCategorized();
    *skip = 0;
    *skipCount = 0;
    switch (how) {
    case KVNAV_FIRST:
    case KVNAV_FIRST_SIBLING:
        x = s;
        break;
    case KVNAV_LAST:
    case KVNAV_LAST_SIBLING:
        x = s + n - 1;
        break;
    case KVNAV_MAIN:
        if (categorized)
            return KVWARN_NOT_FOUND;
        break;
    case KVNAV_NEXT:
    case KVNAV_NEXT_SIBLING:
    case KVNAV_NEXT_CATEGORY:
    case KVNAV_NEXT_MAIN:
    case KVNAV_NEXT_NONCATEGORY:
        if ((how == KVNAV_NEXT_CATEGORY && !categorized) ||
            ((how == KVNAV_NEXT_MAIN || how == KVNAV_NEXT_NONCATEGORY) && categorized) || x >= s + n - 1)
            return KVWARN_NOT_FOUND;
        ++x;
        break;
    case KVNAV_PREVIOUS:
    case KVNAV_PREVIOUS_SIBLING:
    case KVNAV_PREVIOUS_CATEGORY:
    case KVNAV_PREVIOUS_MAIN:
    case KVNAV_PREVIOUS_NONCATEGORY:
        if ((how == KVNAV_PREVIOUS_CATEGORY && !categorized) ||
            ((how == KVNAV_PREVIOUS_MAIN || how == KVNAV_PREVIOUS_NONCATEGORY) && categorized) || x <= s)
            return KVWARN_NOT_FOUND;
        --x;
        break;
    case KVNAV_NEXT_UNREAD:
    case KVNAV_NEXT_UNREAD_MAIN:
        if (how == KVNAV_NEXT_UNREAD_MAIN && categorized)
            return KVWARN_NOT_FOUND;
        *skip = NAVIGATE_NEXT_UNREAD;
        *skipCount = 1;
        break;
    case KVNAV_PREVIOUS_UNREAD:
    case KVNAV_PREVIOUS_UNREAD_MAIN:
        if (how == KVNAV_PREVIOUS_UNREAD_MAIN && categorized)
            return KVWARN_NOT_FOUND;
        *skip = NAVIGATE_PREV_UNREAD;
        *skipCount = 1;
        break;
    default:
        return KVWARN_NOT_FOUND;
    }
    pos->EntryNumber[level] = x;
    return KVNOERROR;
}

// Sets up one read that does both the move and the delivery of the entry. The branches choose how
// far to skip and whether the outcome needs a test for having moved or for having stayed in range.
// The work is done on the caller's position.
KVSTATUS KVVFNavigatorBody::GotoDirect(KVNAVIGATION how, KVVFPosition *position, KVVFEntry *entry) {
    COLLECTIONPOSITION *pos = position->GetCollectionPosition();
    const COLLECTIONPOSITION *start = start_.GetCollectionPosition();
    int ft = IsFTSearch();
    uint16_t skip = NavigateCodes[how];
    uint32_t skipCount = 1;
    int testSkipped = 1;
    int rangeTest = 0;
    uint32_t retCount = entry != nullptr ? 1 : 0;
    if (ft) {
        KVSTATUS planned = PlanSearchMove(how, pos, &skip, &skipCount);
        if (planned != KVNOERROR)
            return planned;
        // The plan has already put the target into *pos, so without an entry to deliver no read is
        // needed.
        if (skipCount == 0 && entry == nullptr)
            return KVNOERROR;
        testSkipped = skipCount != 0;
    } else if (IsSearch()) {
        KVSTATUS planned = PlanSearchMove(how, pos, &skip, &skipCount);
        if (planned != KVNOERROR)
            return planned;
        if (skip == 0 && entry == nullptr)
            return KVNOERROR;
        testSkipped = skip != 0;
        rangeTest = 1;
        // An unread move is left to the platform, which knows levels but not the length of the
        // find result. The levels are limited here, and rangeTest catches a landing beyond the
        // last entry.
        if (skip != 0) {
            skip |= NAVIGATE_MINLEVEL | NAVIGATE_MAXLEVEL;
            pos->MinLevel = start->MinLevel;
            pos->MaxLevel = start->MaxLevel;
        }
    } else {
        // The limits come from start_ and not from the caller's position, which may carry
        // different ones.
        pos->MinLevel = start->MinLevel;
        skip |= NAVIGATE_MINLEVEL;
        if (start->MaxLevel < MAXVFLEVEL) {
            pos->MaxLevel = start->MaxLevel;
            skip |= NAVIGATE_MAXLEVEL;
        }
        switch (how) {
        case KVNAV_FIRST:
            *position = start_;
            pos = position->GetCollectionPosition();
            // The start position is itself the first entry, so nothing has to be skipped or read
            // just to get there.
            if (entry == nullptr)
                return KVNOERROR;
            skipCount = 0;
            testSkipped = 0;
            break;
        // The position may already be at the target. Having skipped nothing is then no failure.
        case KVNAV_FIRST_SIBLING:
        case KVNAV_LAST_SIBLING:
        case KVNAV_MAIN:
            testSkipped = 0;
            break;
        case KVNAV_LAST:
            // The entry the read reaches is the last one, even when the move
            // starts there and skips nothing.
            skipCount = 0xFFFFFFFFu;
            skip |= NAVIGATE_CONTINUE;
            // An entry is read even if the caller wants none: with the skip test off, a returned
            // entry is the evidence of arrival. Its buffer is freed further down.
            retCount = 1;
            testSkipped = 0;
            break;
        case KVNAV_NEXT_CATEGORY:
        case KVNAV_PREVIOUS_CATEGORY:
            if (!IsCategorized())
                return KVWARN_NOT_FOUND;
            break;
        default:
            break;
        }
        // In a categorized navigator the position may stand on a category, which belongs to no
        // main document, so these moves first find out what kind of entry they start from.
        if (IsCategorized() &&
            (how == KVNAV_MAIN || how == KVNAV_NEXT_MAIN || how == KVNAV_NEXT_UNREAD_MAIN)) {
            COLLECTIONPOSITION copy;
            // A copy, as the test must not disturb the record that the real move starts from.
            CopyPosition(&copy, pos);
            uint32_t noteID = 0;
            KVSTATUS status = ReadNoteID(&copy, &noteID);
            if (status == KVWARN_NOT_FOUND)
                return KVReturnError(KVERR_VIXREADENTRIES);
            if (status != KVNOERROR)
                return KVReturnError(status);
            if (noteID & NOTEID_CATEGORY) {
                if (how == KVNAV_MAIN)
                    return KVWARN_NOT_FOUND;
                if (how == KVNAV_NEXT_MAIN) {
                    // From a category, the next main document is the next entry that is no
                    // category.
                    skip = NAVIGATE_NEXT_NONCATEGORY;
                } else {
                    // Steps to the next document and asks for its unread mark at the same time.
                    // The read moves *pos, so the position now stands on that document.
                    DHANDLE buffer = 0;
                    status = ReadEntries(pos, NAVIGATE_NEXT_NONCATEGORY, 1, NAVIGATE_CURRENT, 1,
                                         READ_MASK_INDEXUNREAD, &buffer, nullptr, nullptr, nullptr, nullptr);
                    if (status != KVNOERROR)
                        return KVReturnError(status);
                    WORD unread = 0;
                    std::memcpy(&unread, OSLockObject(buffer), 2);
                    OSUnlockObject(buffer);
                    OSMemFree(buffer);
                    // This unread document is the target itself. Skipping on would pass over it,
                    // so the final read stays in place. If it has been read already, the unread
                    // move continues from here.
                    if (unread != 0) {
                        if (entry == nullptr)
                            return KVNOERROR;
                        skip = 0;
                        skipCount = 0;
                        testSkipped = 0;
                    }
                }
            }
        }
    }
    DHANDLE buffer = 0;
    uint16_t length = 0;
    uint32_t skipped = 0;
    KVSTATUS status =
        ReadEntries(pos, skip, skipCount, ft ? NAVIGATE_CURRENT_HIT : NAVIGATE_CURRENT, retCount,
                    ft ? VFNAV_FTREADFLAGS : VFNAV_READFLAGS, retCount ? &buffer : nullptr,
                    retCount ? &length : nullptr, &skipped, nullptr, nullptr);
    // A read that asked for no entries may report KVWARN_NOT_FOUND; it is let through to the
    // common test below, which gives the same answer.
    if (status != KVNOERROR && !(status == KVWARN_NOT_FOUND && retCount == 0))
        return status == KVWARN_NOT_FOUND ? KVWARN_NOT_FOUND : KVReturnError(status);
    // Three ways of not arriving: nothing was skipped although the move required it, the landing
    // lies outside the find result, or no entry was found. Until MakeEntry() takes the buffer, it
    // has to be freed here.
    if ((testSkipped && skipped == 0) || (rangeTest && !IsPositionInRange(pos)) ||
        status == KVWARN_NOT_FOUND) {
        if (buffer != 0)
            OSMemFree(buffer);
        return KVWARN_NOT_FOUND;
    }
    if (entry == nullptr) {
        if (buffer != 0)
            OSMemFree(buffer);
        return KVNOERROR;
    }
    return MakeEntry(position, buffer, length, entry);
}

// --- Finding by key -------------------------------------------------------------------------

KVSTATUS KVVFNavigatorBody::Find(const KVVFFindKeys *keys, const KVVFFindOptions *options, KVVFEntry *entry,
                                 KVVFPosition *position, uint32_t *count, KVVFNavigator *result) {
    if (collection_ == 0)
        return KVReturnError(error_);
    // Keys are looked up in the collection as a whole, which would ignore the limits of a search
    // result.
    if (IsSearch())
        return KVReturnError(KVERR_NOT_SUPPORTED_FOR_SEARCH_NAVIGATOR);
    if (keys == nullptr || position == nullptr)
        throw KVSTATUS(KVERR_ASSERT_FAILED);
    if (keys->GetCount() == 0)
        return KVReturnError(KVERR_UNINITIALIZED_OBJECT_PARAMETER);
    WORD flags = options != nullptr ? options->GetFlags() : 0x000B;
    DWORD local = 0;
    // Stays null when nobody needs the number of matches. A result navigator needs it even if the
    // caller passed no count, because it becomes the size of that navigator.
    DWORD *counter = nullptr;
    if (count != nullptr) {
        *count = 0;
        counter = &local;
    } else if (result != nullptr) {
        counter = &local;
    }
    COLLECTIONPOSITION found;
    std::memset(&found, 0, sizeof found);
    STATUS error = VIXFindByKey(collection_, keys->GetItemTable(), flags, &found, counter);
    // The platform could not count the matches, so the search is repeated without asking for a
    // count. A match is then reported as one.
    if ((error & 0x3FFF) == kCannotCount && counter != nullptr) {
        error = VIXFindByKey(collection_, keys->GetItemTable(), flags, &found, nullptr);
        if (error == NOERROR)
            *counter = 1;
    }
    if ((error & 0x3FFF) == kNotFound)
        return KVWARN_NOT_FOUND;
    if ((error & 0x3FFF) == kTooManyKeys)
        return KVReturnError(KVERR_TOO_MANY_FIND_KEYS);
    if (error != NOERROR)
        return KVReturnError(KVMakeKVSTATUS(error));
    if (keys->GetCount() == 1 && found.Level > 0 && (flags & FIND_COMPARE_MASK) == 0) {
        // The first equal entry of one key: the entry one level up.
        found.Level -= 1;
        // The level above holds a single entry, however many matches lay below it: a match at 3.1
        // with four matches becomes 3 with count 1.
        if (counter)
            *counter = 1;
    }
    // The platform searches the collection without regard to a restriction, so a match may lie
    // outside this navigator. The caller's position has not been written yet and stays as it was.
    if (!IsPositionInRange(&found)) {
        if (count)
            *count = 0;
        return KVWARN_NOT_FOUND;
    }
    *position = &found;
    if (entry != nullptr) {
        KVSTATUS status = GetEntry(position, entry, 1);
        if (status != KVNOERROR)
            return KVReturnError(status);
    }
    if (count)
        *count = local;
    if (result != nullptr) {
        // With one of these flag bits the match is treated as the last of the equal entries, and
        // the result must begin at the first: 3.9 with four matches gives 9 - 3, so 3.6.
        if (local > 1 && (flags & 0x00C0))
            found.EntryNumber[found.Level] -= local - 1;
        KVVFPosition first(&found);
        KVVFNavigatorBody *body = nullptr;
        // The match becomes the start and the number of matches goes in as levels, which the
        // constructor reads as a count because of KVVFNAV_FIND_RESULT. A match without a count
        // makes a result of one entry.
        KVSTATUS status = viewBody_->CreateNavigator(&body, &first, local == 0 ? 1 : local,
                                                     viewBody_->GetVFOpenFlags() | KVVFNAV_FIND_RESULT);
        if (status != KVNOERROR)
            return KVReturnError(status);
        *result = body;
    }
    return KVNOERROR;
}

// --- Full-text search -----------------------------------------------------------------------

KVSTATUS KVVFNavigatorBody::FTSearch(const KVString *query, const KVFTSearchOptions *options,
                                     KVVFNavigatorBody *refine) {
    // Turns this navigator into a list of hits, replacing its count, start and ID table. It must
    // be open, unrestricted and not yet searched, and must not have an ID table, whose handle the
    // search would overwrite.
    if (collection_ == 0 || query == nullptr || query->GetLength() == 0 || IsRestricted() || IsFTSearch() ||
        idTable_ != 0)
        throw KVSTATUS(KVERR_ASSERT_FAILED);
    KVFTSearchOptions defaults;
    if (options == nullptr)
        options = &defaults;
    DWORD searchOptions = options->GetOptions() | 0x0011;
    DHANDLE table = 0;
    // Refining limits the search to the documents in another navigator's ID table. That table
    // still belongs to the other navigator and is not freed here.
    if (refine != nullptr) {
        KVSTATUS status = refine->GetIDTable(&table);
        if (status != KVNOERROR) {
            // A search that fails closes this navigator, so it cannot go on as an ordinary view of
            // entries by mistake.
            Close();
            return KVReturnError(status);
        }
        searchOptions |= FT_SEARCH_REFINE;
    }
    DHANDLE search = 0;
    DWORD found = 0;
    STATUS error = FTOpenSearch(&search);
    if (error == NOERROR) {
        // The search delivers the IDs of its hits straight into idTable_, so GetIDTable() need not
        // collect them by reading.
        error = FTSearchExt(GetEntryDatabaseBody()->GetDbHandle(), &search, collection_, query->GetBuf(),
                            searchOptions, static_cast<WORD>(options->GetMaxDocuments()), table, &found,
                            nullptr, &idTable_, nullptr, nullptr, nullptr, nullptr, nullptr);
        FTCloseSearch(search);
    }
    KVSTATUS answer = KVNOERROR;
    if (error != NOERROR) {
        if (idTable_ != 0)
            OSMemFree(idTable_);
        idTable_ = 0;
        // Finding nothing is a valid result: the navigator stays open with a count of 0 and the
        // caller gets KVWARN_NOT_FOUND. Other errors close it.
        if ((error & 0x3FFF) != kFTNoMatch) {
            Close();
            return KVReturnError(KVMakeKVSTATUS(error));
        }
        answer = KVWARN_NOT_FOUND;
        found = 0;
    }
    count_ = found;
    // Entries cached so far were stored under view positions, which mean something else now that
    // positions are hit numbers.
    cache_.Clear();
    flags_ |= 0x0001 | 0x0002;
    if (searchOptions & FT_SEARCH_SCORES)
        flags_ |= 0x0010;
    // A list of hits has no categories, whatever the first entry of the view was.
    flags_ &= ~0x0004u;
    COLLECTIONPOSITION first;
    std::memset(&first, 0, sizeof first);
    first.MaxLevel = MAXVFLEVEL;
    first.EntryNumber[0] = 1;
    // The navigator now starts at hit 1 on level 0.
    start_ = &first;
    return answer;
}

// --- ID tables and deletion -----------------------------------------------------------------

KVSTATUS KVVFNavigatorBody::CreateIDTable(COLLECTIONPOSITION *pos, uint16_t skip, uint32_t skipCount,
                                          uint16_t ret, uint32_t count, DHANDLE *table) const {
    // Collects the note IDs of up to count entries into a new table, where 0xFFFFFFFF stands for
    // no limit. The caller owns *table after success; after a failure it is 0. The record behind
    // pos is moved by the reads.
    if (collection_ == 0 || pos == nullptr || count == 0 || table == nullptr)
        throw KVSTATUS(KVERR_ASSERT_FAILED);
    *table = 0;
    DHANDLE made = 0;
    STATUS error = IDCreateTable(4, &made);
    if (error != NOERROR)
        return KVMakeKVSTATUS(error);
    uint32_t remaining = count;
    KVSTATUS status = KVNOERROR;
    // One read may return a part of the entries and signal that there is more, so reading goes on
    // until the count is reached or nothing further comes.
    for (;;) {
        DHANDLE buffer = 0;
        uint32_t returned = 0;
        uint16_t signal = 0;
        status = ReadEntries(pos, skip, skipCount, ret, remaining, READ_MASK_NOTEID, &buffer, nullptr,
                             nullptr, &returned, &signal);
        if (status != KVNOERROR)
            break;
        if (buffer != 0) {
            const unsigned char *data = static_cast<const unsigned char *>(OSLockObject(buffer));
            for (uint32_t i = 0; i < returned && error == NOERROR; ++i) {
                uint32_t id;
                std::memcpy(&id, data + 4 * i, 4);
                // Categories carry pseudo-IDs that name no note and must not get into a table used
                // for deletion.
                if ((id & NOTEID_CATEGORY) == 0)
                    error = IDInsert(made, id, nullptr);
                // A document shown in several entries (one per value of a
                // column, or below several parents) is already in the table.
                if (ERR(error) == ERR_ID_PRESENT)
                    error = NOERROR;
            }
            OSUnlockObject(buffer);
            OSMemFree(buffer);
        }
        if (error != NOERROR) {
            IDDestroyTable(made);
            return KVMakeKVSTATUS(error);
        }
        // With a count of 10 and six entries returned, the next read asks for four. The unlimited
        // value is left alone, as it is no real number to count down from.
        if (count != 0xFFFFFFFFu)
            remaining = returned < remaining ? remaining - returned : 0;
        // A read that returned nothing would only repeat itself.
        if (remaining == 0 || (signal & SIGNAL_MORE_TO_DO) == 0 || returned == 0)
            break;
    }
    // KVWARN_NOT_FOUND just ends the collecting: the table is delivered with what it holds, which
    // may be nothing.
    if (status != KVNOERROR && status != KVWARN_NOT_FOUND) {
        IDDestroyTable(made);
        return status;
    }
    *table = made;
    return KVNOERROR;
}

// Builds the table on first use and keeps it. The caller must not destroy it, and its handle is
// good until Refresh(), DeleteAllEntries() or Close().
KVSTATUS KVVFNavigatorBody::GetIDTable(DHANDLE *table) {
    if (collection_ == 0)
        return KVReturnError(error_);
    if (table == nullptr)
        return KVReturnError(KVERR_NULL_POINTER_PARAMETER);
    if (idTable_ == 0) {
        COLLECTIONPOSITION pos;
        CopyPosition(&pos, start_.GetCollectionPosition());
        uint16_t ret = NAVIGATE_NEXT;
        uint32_t count = 0xFFFFFFFFu;
        if (IsFTSearch()) {
            ret = NAVIGATE_NEXT_HIT;
            count = count_;
        } else {
            if (IsRestricted()) {
                ret |= NAVIGATE_MINLEVEL;
                // The entries of a find result share one level, so the upper limit is needed there
                // even when that level is 31 and MaxLevel alone would not ask for it.
                if (IsSearch() || pos.MaxLevel < MAXVFLEVEL)
                    ret |= NAVIGATE_MAXLEVEL;
            }
            if (IsSearch())
                count = count_;
        }
        DHANDLE made = 0;
        KVSTATUS status = KVNOERROR;
        // CreateIDTable() refuses a count of 0, so this case cannot be passed on to it.
        if (count == 0) {
            // A find or full-text result of nothing: an empty table.
            const STATUS error = IDCreateTable(4, &made);
            status = KVMakeKVSTATUS(error);
        } else {
            status = CreateIDTable(&pos, 0, 0, ret, count, &made);
        }
        if (status != KVNOERROR)
            return KVReturnError(status);
        // Stored after success alone; a failed attempt leaves 0 and the next call tries again.
        idTable_ = made;
    }
    *table = idTable_;
    return KVNOERROR;
}

// Deletes the documents behind the entries from the entry database, by way of the ID table. The
// stored count and the cache are not touched; Refresh() brings them up to date.
KVSTATUS KVVFNavigatorBody::DeleteAllEntries() {
    if (collection_ == 0)
        return KVReturnError(error_);
    DHANDLE table = 0;
    KVSTATUS status = GetIDTable(&table);
    if (status != KVNOERROR)
        return KVReturnError(status);
    if (IDEntries(table) != 0) {
        STATUS error = VDBDbDeleteNotes(GetEntryDatabaseBody()->GetDbHandle(), table, nullptr);
        if (error != NOERROR)
            return KVReturnError(KVMakeKVSTATUS(error));
    }
    // The table names notes that are gone now. With idTable_ at 0 the next request builds a new
    // one.
    IDDestroyTable(idTable_);
    idTable_ = 0;
    return KVNOERROR;
}

// Deletes one document, or with descendants the entry together with what lies below it. The checks
// run before anything is deleted.
KVSTATUS KVVFNavigatorBody::DeleteEntries(KVVFEntry *entry, int descendants) {
    if (collection_ == 0)
        return KVReturnError(error_);
    if (entry == nullptr)
        return KVReturnError(KVERR_NULL_POINTER_PARAMETER);
    if (descendants && IsSearch())
        return KVReturnError(KVERR_NOT_SUPPORTED_FOR_SEARCH_NAVIGATOR);
    KVVFEntryBody *body = entry->GetVFEntryBody();
    if (body == nullptr || body->GetNavigator() == nullptr)
        return KVReturnError(KVERR_UNINITIALIZED_OBJECT_PARAMETER);
    // The entry's position has a meaning in the collection it came from, so an entry of another
    // navigator body is refused, even one on the same view.
    if (body->GetVFNavigatorBody() != this)
        return KVReturnError(KVERR_CANNOT_DELETE_ENTRIES);
    if (!descendants && (body->IsCategory() || body->IsTotal()))
        return KVReturnError(KVERR_CANNOT_DELETE_CATEGORY);
    KVDatabaseBody *db = GetEntryDatabaseBody();
    // An entry without children takes the simple way even if descendants were asked for.
    if (!descendants || body->GetChildCount() == 0) {
        // A category or total is no note: refused here too.
        if (body->IsCategory() || body->IsTotal())
            return KVReturnError(KVERR_CANNOT_DELETE_CATEGORY);
        KVSTATUS status = db->DeleteNote(body->GetNoteID());
        if (status != KVNOERROR)
            return KVReturnError(status);
    } else {
        // The read for descendants has no level limit and would also collect documents deeper than
        // this navigator shows, so a navigator with limited depth refuses.
        if (IsRestricted() && start_.GetCollectionPosition()->MaxLevel < MAXVFLEVEL)
            return KVReturnError(KVERR_CANNOT_DELETE_ENTRIES);
        // The entry and every entry below it.
        COLLECTIONPOSITION pos;
        CopyPosition(&pos, body->GetPosition().GetCollectionPosition());
        DHANDLE table = 0;
        // Skipping one entry forward goes past the entry itself to the first one below it; its own
        // note is added separately.
        KVSTATUS status =
            CreateIDTable(&pos, NAVIGATE_NEXT, 1, NAVIGATE_ALL_DESCENDANTS, 0xFFFFFFFFu, &table);
        if (status != KVNOERROR)
            return KVReturnError(status);
        // The entry's own note only when it is a document, never a
        // category's pseudo-ID.
        if ((body->GetNoteID() & NOTEID_CATEGORY) == 0)
            status = KVMakeKVSTATUS(IDInsert(table, body->GetNoteID(), nullptr));
        if (status == KVNOERROR && IDEntries(table) != 0)
            status = KVMakeKVSTATUS(VDBDbDeleteNotes(db->GetDbHandle(), table, nullptr));
        // Freed before the status is looked at, so neither outcome leaks the table.
        IDDestroyTable(table);
        if (status != KVNOERROR)
            return KVReturnError(status);
    }
    // The caller's entry is detached once its document is gone; after a failure it is kept.
    entry->DeleteBody();
    return KVNOERROR;
}

// Reads the entry at the position and applies the same rules to it as the overload above. A
// position without an entry fails in that read, before anything is deleted.
KVSTATUS KVVFNavigatorBody::DeleteEntries(const KVVFPosition *position, int descendants) {
    if (collection_ == 0)
        return KVReturnError(error_);
    if (position == nullptr)
        throw KVSTATUS(KVERR_ASSERT_FAILED);
    if (position->GetCollectionPosition() == nullptr)
        return KVReturnError(KVERR_UNINITIALIZED_OBJECT_PARAMETER);
    KVVFEntry entry;
    KVSTATUS status = GetEntry(position, &entry, 0);
    if (status != KVNOERROR)
        return KVReturnError(status);
    return DeleteEntries(&entry, descendants);
}
