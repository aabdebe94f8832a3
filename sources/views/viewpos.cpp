// Collection positions: copying the platform's record, ordering and text.
#include "kvapi/views/viewpos.h"

#include <cstring>
#include <new>

#include "kvapi/foundation/kverrors.h"

namespace {

// Bytes of a record that carry information; a Level above 31 would make
// the copy run past the 132-byte record: such a record is refused.
size_t MeaningfulBytes(const COLLECTIONPOSITION *pos) {
    if (pos->Level > MAXVFLEVEL)
        throw KVSTATUS(KVERR_INVALID_PARAMETER);
    // At Level 2 this is 16 bytes: four for the level fields and three entry numbers of four
    // bytes. Level 31 gives the full 132.
    return COLLECTIONPOSITION_STORED_SIZE(pos->Level);
}

} // namespace

KVVFPosition::KVVFPosition() {
    // The record has to exist first, as Reset() refuses a null position.
    Record();
    Reset();
}

KVVFPosition::KVVFPosition(const COLLECTIONPOSITION *pos) {
    if (pos == nullptr) {
        Record();
        Reset();
        return;
    }
    // Measured before Record() allocates: an exception leaving a constructor skips the destructor,
    // and a record made earlier would leak.
    size_t bytes = MeaningfulBytes(pos);
    std::memcpy(Record(), pos, bytes);
}

// A null position copies as a null position, without allocating.
KVVFPosition::KVVFPosition(const KVVFPosition &other) : KVFolioClass(other) {
    if (other.position_ != nullptr)
        *Record() = *other.position_;
}

KVVFPosition::~KVVFPosition() {
    delete position_;
}

// Reuses this object's record when there is one, so a pointer obtained from
// GetCollectionPosition() stays good unless the other position is null.
KVVFPosition &KVVFPosition::operator=(const KVVFPosition &other) {
    if (this == &other)
        return *this;
    KVFolioClass::operator=(other);
    if (other.position_ != nullptr) {
        *Record() = *other.position_;
    } else {
        delete position_;
        position_ = nullptr;
    }
    return *this;
}

KVVFPosition &KVVFPosition::operator=(const COLLECTIONPOSITION *pos) {
    if (pos == nullptr) {
        delete position_;
        position_ = nullptr;
        return *this;
    }
    size_t bytes = MeaningfulBytes(pos);
    // memmove, because pos may be this object's own record, handed out by GetCollectionPosition().
    // Numbers deeper than the new Level keep old values; comparison and text do not read that far.
    std::memmove(Record(), pos, bytes);
    return *this;
}

// The record is zeroed when made, so entry numbers that a shorter copy does not reach are 0 and
// not garbage.
COLLECTIONPOSITION *KVVFPosition::Record() {
    if (position_ == nullptr) {
        position_ = new (std::nothrow) COLLECTIONPOSITION;
        if (position_ == nullptr)
            throw KVSTATUS(KVERR_NO_MEMORY);
        std::memset(position_, 0, sizeof(*position_));
    }
    return position_;
}

const COLLECTIONPOSITION *KVVFPosition::Checked() const {
    if (position_ == nullptr)
        throw KVSTATUS(KVERR_OBJECT_NOT_INITIALIZED);
    return position_;
}

// Does not allocate: on a null position it throws. Numbers below level 0 are left in place, unused
// while Level is 0.
void KVVFPosition::Reset() {
    Checked();
    position_->Level = 0;
    position_->MinLevel = 0;
    position_->MaxLevel = MAXVFLEVEL;
    position_->EntryNumber[0] = 1;
}

// The first differing number decides, compared as a number and not as text: 1.9 lies before 1.10.
int KVVFPosition::Compare(const COLLECTIONPOSITION *pos) const {
    const COLLECTIONPOSITION *p = Checked();
    if (pos == nullptr)
        throw KVSTATUS(KVERR_NULL_POINTER_PARAMETER);
    // Levels past 31 cannot be compared entry by entry.
    if (pos->Level > MAXVFLEVEL || p->Level > MAXVFLEVEL)
        throw KVSTATUS(KVERR_INVALID_PARAMETER);
    WORD n = p->Level < pos->Level ? p->Level : pos->Level;
    for (WORD i = 0; i <= n; ++i) {
        DWORD a = p->EntryNumber[i];
        DWORD b = pos->EntryNumber[i];
        if (a != b)
            return a > b ? 1 : -1;
    }
    // The shared numbers are equal, so the shallower position comes first: 1.2 before 1.2.1, a
    // parent before its descendants.
    if (p->Level == pos->Level)
        return 0;
    return p->Level > pos->Level ? 1 : -1;
}

// Compares Level and entry numbers; MinLevel and MaxLevel do not count. Different Levels answer 0
// before the range check, so a Level above 31 throws only when both sides have it.
int KVVFPosition::operator==(const COLLECTIONPOSITION *pos) const {
    const COLLECTIONPOSITION *p = Checked();
    if (pos == nullptr)
        throw KVSTATUS(KVERR_NULL_POINTER_PARAMETER);
    if (p->Level != pos->Level)
        return 0;
    if (p->Level > MAXVFLEVEL)
        throw KVSTATUS(KVERR_INVALID_PARAMETER);
    for (WORD i = 0; i <= p->Level; ++i)
        if (p->EntryNumber[i] != pos->EntryNumber[i])
            return 0;
    return 1;
}

// A null position on either side throws; two null positions are not equal.
int KVVFPosition::operator==(const KVVFPosition &other) const {
    const COLLECTIONPOSITION *theirs = other.Checked();
    return *this == theirs;
}

int KVVFPosition::operator<(const KVVFPosition &other) const {
    const COLLECTIONPOSITION *theirs = other.Checked();
    return Compare(theirs) < 0;
}

int KVVFPosition::operator>(const KVVFPosition &other) const {
    const COLLECTIONPOSITION *theirs = other.Checked();
    return Compare(theirs) > 0;
}

// Counts from 1: a top-level entry has Level 0 and document level 1.
uint32_t KVVFPosition::GetDocLevel() const {
    return static_cast<uint32_t>(Checked()->Level) + 1;
}

// Joins the numbers from level 0 down to Level: 4 and 10 at Level 1 with "-" give "4-10". The
// second loop bound keeps the walk inside the record if Level was set too high through the record
// pointer.
KVString KVVFPosition::GetDocNumber(const KVString &separator) const {
    const COLLECTIONPOSITION *p = Checked();
    KVString text(static_cast<uint32_t>(p->EntryNumber[0]));
    for (WORD i = 1; i <= p->Level && i <= MAXVFLEVEL; ++i) {
        text += separator;
        text += KVString(static_cast<uint32_t>(p->EntryNumber[i]));
    }
    return text;
}

KVString KVVFPosition::GetDocNumber(char separator) const {
    char text[2] = {separator, '\0'};
    return GetDocNumber(KVString(text));
}
