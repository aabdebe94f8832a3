// The navigator handle: forwards to its body with its own position.
#include "kvapi/views/viewnav.h"

#include "folio/vix.h"
#include "kvapi/database/kvdb.h"

// The index travels with the position because the two describe the same place: operator[] hands
// both to the body and counts relative moves from them. A copy with one and not the other would
// read wrong entries.
KVVFNavigator::KVVFNavigator(const KVVFNavigator &other)
    : KVSmartPtr(other), currentIndex_(other.currentIndex_), position_(other.position_),
      nullBodyError_(other.nullBodyError_) {}

KVVFNavigator &KVVFNavigator::operator=(const KVVFNavigator &other) {
    if (this == &other)
        return *this;
    KVSmartPtr::operator=(other);
    currentIndex_ = other.currentIndex_;
    position_ = other.position_;
    nullBodyError_ = other.nullBodyError_;
    return *this;
}

// Puts the handle at the start of the new body, which for a restricted or find-result navigator
// need not be the first entry of the view. A null body leaves the position at the first entry. The
// null-body status falls back to its default, so SetNullBodyError() has to be called after this
// assignment to have an effect.
KVVFNavigator &KVVFNavigator::operator=(KVVFNavigatorBody *body) {
    KVSmartPtr::operator=(static_cast<KVBody *>(body));
    if (body != nullptr)
        position_ = *body->GetStartPosition();
    else
        position_.Reset();
    currentIndex_ = 0;
    nullBodyError_ = KVERR_OBJECT_NOT_INITIALIZED;
    return *this;
}

// Gives the body or throws, for methods whose return value has no room for a status, such as
// operator[] and GetEntryCount(). GetIDTable() uses it too and so throws without a body, although
// it returns a status otherwise.
KVVFNavigatorBody *KVVFNavigator::Checked() const {
    if (body_ == nullptr)
        throw KVSTATUS(nullBodyError_);
    return GetVFNavigatorBody();
}

// Reads the entry at a zero-based index. The body is told that position_ stands at currentIndex_
// and may walk from there: standing at index 5, a call for index 7 can skip two entries instead of
// seven. Failures, an index past the end included, are thrown.
KVVFEntry KVVFNavigator::operator[](uint32_t index) {
    KVVFEntry entry;
    KVSTATUS status = Checked()->GetEntry(index, currentIndex_, &position_, &entry);
    if (status != KVNOERROR)
        throw KVSTATUS(status);
    // Updated after success alone. When the access fails the body puts position_ back, so the old
    // index still names the place where it stands.
    currentIndex_ = index;
    return entry;
}

// Closes the body that copies of this handle share, while resetting the place of this handle
// alone. The body stays attached, so later calls reach it and get its closed status rather than
// nullBodyError_. Having no body counts as success.
KVSTATUS KVVFNavigator::Close() {
    if (body_ == nullptr)
        return KVNOERROR;
    position_.Reset();
    currentIndex_ = 0;
    return GetVFNavigatorBody()->Close();
}

KVSTATUS KVVFNavigator::DeleteAllEntries() const {
    if (body_ == nullptr)
        return KVReturnError(nullBodyError_);
    return GetVFNavigatorBody()->DeleteAllEntries();
}

// On success the body detaches the caller's entry. The overload taking a position reads an entry
// of its own and leaves nothing for the caller to drop.
KVSTATUS KVVFNavigator::DeleteEntries(KVVFEntry *entry, int descendants) const {
    if (body_ == nullptr)
        return KVReturnError(nullBodyError_);
    return GetVFNavigatorBody()->DeleteEntries(entry, descendants);
}

KVSTATUS KVVFNavigator::DeleteEntries(const KVVFPosition &position, int descendants) const {
    if (body_ == nullptr)
        return KVReturnError(nullBodyError_);
    return GetVFNavigatorBody()->DeleteEntries(&position, descendants);
}

// Common tail of the single-key overloads. They build a key list on their own stack and pass on
// the status of Append(), so a key that could not be added is reported here before a search
// starts.
KVSTATUS KVVFNavigator::FindWith(KVVFFindKeys *keys, KVSTATUS appended, const KVVFFindOptions *options,
                                 KVVFEntry *entry, uint32_t *count, KVVFNavigator *result) {
    if (appended != KVNOERROR)
        return KVReturnError(appended);
    return Find(keys, options, entry, count, result);
}

KVSTATUS KVVFNavigator::Find(const KVString &key, KVVFEntry *entry, uint32_t *count, KVVFNavigator *result) {
    KVVFFindKeys keys;
    KVSTATUS appended = keys.Append(key);
    return FindWith(&keys, appended, nullptr, entry, count, result);
}

KVSTATUS KVVFNavigator::Find(const KVDatetime &key, KVVFEntry *entry, uint32_t *count,
                             KVVFNavigator *result) {
    KVVFFindKeys keys;
    KVSTATUS appended = keys.Append(key);
    return FindWith(&keys, appended, nullptr, entry, count, result);
}

KVSTATUS KVVFNavigator::Find(const double &key, KVVFEntry *entry, uint32_t *count, KVVFNavigator *result) {
    KVVFFindKeys keys;
    KVSTATUS appended = keys.Append(key);
    return FindWith(&keys, appended, nullptr, entry, count, result);
}

KVSTATUS KVVFNavigator::Find(const KVString &key, const KVVFFindOptions &options, KVVFEntry *entry,
                             uint32_t *count, KVVFNavigator *result) {
    KVVFFindKeys keys;
    KVSTATUS appended = keys.Append(key);
    return FindWith(&keys, appended, &options, entry, count, result);
}

KVSTATUS KVVFNavigator::Find(const KVDatetime &key, const KVVFFindOptions &options, KVVFEntry *entry,
                             uint32_t *count, KVVFNavigator *result) {
    KVVFFindKeys keys;
    KVSTATUS appended = keys.Append(key);
    return FindWith(&keys, appended, &options, entry, count, result);
}

KVSTATUS KVVFNavigator::Find(const double &key, const KVVFFindOptions &options, KVVFEntry *entry,
                             uint32_t *count, KVVFNavigator *result) {
    KVVFFindKeys keys;
    KVSTATUS appended = keys.Append(key);
    return FindWith(&keys, appended, &options, entry, count, result);
}

// Null options let the body choose its default find flags.
KVSTATUS KVVFNavigator::Find(const KVVFFindKeys &keys, KVVFEntry *entry, uint32_t *count,
                             KVVFNavigator *result) {
    return Find(&keys, nullptr, entry, count, result);
}

KVSTATUS KVVFNavigator::Find(const KVVFFindKeys &keys, const KVVFFindOptions &options, KVVFEntry *entry,
                             uint32_t *count, KVVFNavigator *result) {
    return Find(&keys, &options, entry, count, result);
}

// The overloads for single keys and for key references end here. The body writes the match
// straight into position_.
KVSTATUS KVVFNavigator::Find(const KVVFFindKeys *keys, const KVVFFindOptions *options, KVVFEntry *entry,
                             uint32_t *count, KVVFNavigator *result) {
    if (body_ == nullptr)
        return KVReturnError(nullBodyError_);
    if (keys == nullptr)
        return KVReturnError(KVERR_NULL_POINTER_PARAMETER);
    KVSTATUS status = GetVFNavigatorBody()->Find(keys, options, entry, &position_, count, result);
    // The index of the found entry is unknown. Zero makes a direct read by operator[] begin again
    // at the body's start position, so the match is not mistaken for entry 0.
    if (status == KVNOERROR)
        currentIndex_ = 0;
    return status;
}

KVDatabase KVVFNavigator::GetEntryDatabase() const {
    KVDatabase database;
    database = Checked()->GetEntryDatabaseBody();
    return database;
}

// Reads where the handle stands, without moving. The index is dropped all the same, so the next
// direct read by index counts from the start.
KVSTATUS KVVFNavigator::GetEntry(KVVFEntry *entry) {
    if (body_ == nullptr)
        return KVReturnError(nullBodyError_);
    KVSTATUS status = GetVFNavigatorBody()->GetEntry(&position_, entry, 0);
    if (status != KVNOERROR)
        return KVReturnError(status);
    currentIndex_ = 0;
    return KVNOERROR;
}

// Moves the handle to the given position, but not before the entry there has been read: a failed
// read leaves both position and index alone.
KVSTATUS KVVFNavigator::GetEntry(KVVFEntry *entry, const KVVFPosition &position) {
    if (body_ == nullptr)
        return KVReturnError(nullBodyError_);
    KVSTATUS status = GetVFNavigatorBody()->GetEntry(&position, entry, 0);
    if (status != KVNOERROR)
        return KVReturnError(status);
    position_ = position;
    currentIndex_ = 0;
    return KVNOERROR;
}

uint32_t KVVFNavigator::GetEntryCount() const {
    return Checked()->GetEntryCount();
}

KVSTATUS KVVFNavigator::GetIDTable(DHANDLE *table) const {
    return Checked()->GetIDTable(table);
}

// Hands out a copy; changing it does not move the handle.
KVSTATUS KVVFNavigator::GetPosition(KVVFPosition *position) const {
    if (body_ == nullptr)
        return KVReturnError(nullBodyError_);
    if (position == nullptr)
        return KVReturnError(KVERR_NULL_POINTER_PARAMETER);
    *position = position_;
    KVVFNavigatorBody *body = GetVFNavigatorBody();
    if (body->IsFTSearch()) {
        // In a full-text result a position is a hit number on level 0, so another level means a
        // broken state.
        COLLECTIONPOSITION *p = position->GetCollectionPosition();
        if (p->Level != 0)
            throw KVSTATUS(KVERR_ASSERT_FAILED);
        // Hits count from 1. A 0 in the record is reported as hit 1 when there are hits and stays
        // 0 in an empty result. The caller's copy is corrected, not position_.
        if (p->EntryNumber[0] == 0 && body->GetEntryCount() != 0)
            p->EntryNumber[0] = 1;
    }
    return KVNOERROR;
}

KVSTATUS KVVFNavigator::GetViewFolder(KVViewFolder *view) const {
    if (body_ == nullptr)
        return KVReturnError(nullBodyError_);
    return GetVFNavigatorBody()->GetViewFolder(view);
}

// entry may be null to move without reading. The new entry's index is not known, hence the reset
// to 0 after a successful move.
KVSTATUS KVVFNavigator::Goto(KVNAVIGATION how, KVVFEntry *entry) {
    if (body_ == nullptr)
        return KVReturnError(nullBodyError_);
    KVSTATUS status = GetVFNavigatorBody()->Goto(how, &position_, entry);
    if (status == KVNOERROR)
        currentIndex_ = 0;
    return status;
}

// The closed check comes first because Close() wipes the body's state: a closed navigator throws
// instead of answering from what is left.
int KVVFNavigator::IsCategorized() const {
    KVVFNavigatorBody *body = Checked();
    body->ThrowIfClosed();
    return body->IsCategorized();
}

int KVVFNavigator::IsFTSearch() const {
    KVVFNavigatorBody *body = Checked();
    body->ThrowIfClosed();
    return body->IsFTSearch();
}

// After the collection is updated the old position may name a different entry, so this handle
// returns to the start. Other handles on the same body keep their positions and have to be reset
// on their own. The body refuses this for search navigators.
KVSTATUS KVVFNavigator::Refresh() {
    if (body_ == nullptr)
        return KVReturnError(nullBodyError_);
    KVSTATUS status = GetVFNavigatorBody()->Refresh();
    if (status != KVNOERROR)
        return KVReturnError(status);
    position_ = *GetVFNavigatorBody()->GetStartPosition();
    currentIndex_ = 0;
    return KVNOERROR;
}

// Copies the stored start without reading the collection, so it does not tell whether an entry
// still exists there.
KVSTATUS KVVFNavigator::ResetPosition() {
    if (body_ == nullptr)
        return KVReturnError(nullBodyError_);
    position_ = *GetVFNavigatorBody()->GetStartPosition();
    currentIndex_ = 0;
    return KVNOERROR;
}

// The body checks range and existence before anything is copied, so a refused position leaves the
// handle where it was.
KVSTATUS KVVFNavigator::SetPosition(const KVVFPosition &position) {
    if (body_ == nullptr)
        return KVReturnError(nullBodyError_);
    KVSTATUS status = GetVFNavigatorBody()->ValidatePosition(&position);
    if (status != KVNOERROR)
        return KVReturnError(status);
    position_ = position;
    currentIndex_ = 0;
    return KVNOERROR;
}
