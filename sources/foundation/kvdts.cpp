// Time lists: the body's in-place edits of single and list values, the
// element, and the handle.
#include "kvapi/foundation/kvdts.h"
#include "kvapi/foundation/internal/listjoin.h"

#include <algorithm>
#include <cstring>

namespace {

// Keeps lists of date-times and ranges as raw item values and edits them in place. A value is a
// type word followed by one bare stamp, or by a header, the singles and then the ranges; singles
// always stand ahead of ranges, and this order decides where an insertion is allowed. The handle
// passes each call to its body, or makes a body when it has none. The body checks state, arguments
// and room before it moves bytes, then updates the header and the kept count together. Elements
// hold just a body and an index and go back to the value at each access.
const char kSourceName[] = "sources/kvdts";

constexpr uint32_t kStampSize = sizeof(TIMEDATE);     // one single entry
constexpr uint32_t kPairSize = sizeof(TIMEDATE_PAIR); // one range entry
// Offset of the first entry of a list: after the type word and the header.
constexpr uint32_t kListEntries = 2 + KVLISTHEADERSIZE;
// Size of a value holding one single (type word and stamp).
constexpr uint32_t kSingleValueSize = 2 + kStampSize;

// The word is copied as bytes, so value need not be aligned for a 16-bit store.
void WriteTypeWord(char *value, uint16_t datatype) {
    std::memcpy(value, &datatype, sizeof datatype);
}

// The address of entry k of a list whose first entry is at entries and
// which holds singles singles; k may be the entry count (the end).
char *EntryAt(char *entries, uint32_t singles, uint32_t k) {
    // When k equals singles the second form gives the end of the singles, which is also the first
    // range. With 8-byte stamps, 3 singles and k = 4, the offset is 24 + 16 = 40.
    return k < singles ? entries + kStampSize * k
                       : entries + kStampSize * singles + kPairSize * (k - singles);
}

// The entry count of size well-formed bytes after the type word.
uint32_t CountEntries(const char *data, uint16_t datatype, uint32_t size) {
    // Tested before the type, because a time value without bytes holds no entry and data may then
    // be null.
    if (size == 0)
        return 0;
    if (datatype == TYPE_TIME)
        return 1;
    uint16_t ranges = 0;
    uint32_t singles = KVItemBody::GetListEntryCount(data, &ranges);
    return singles + ranges;
}

// A list value of one range: the header (no singles, one range) and the pair.
struct OneRangeList {
    // The bytes leave out the type word, so a caller that needs the full value size adds 2 to the
    // size of this array.
    char bytes[KVLISTHEADERSIZE + kPairSize];
    explicit OneRangeList(const TIMEDATE_PAIR &pair) {
        KVItemBody::SetListEntryCount(bytes, 0, 1);
        std::memcpy(bytes + KVLISTHEADERSIZE, &pair, kPairSize);
    }
};

} // namespace

// --- The body: construction and reading -------------------------------------------------

KVDatetimesBody::KVDatetimesBody(void *value, uint16_t datatype, uint16_t size)
    : KVItemBody(nullptr, uint32_t(datatype), uint32_t(size) + 2) {
    // The caller's size leaves out the type word, so the base gets 2 bytes more; the sum is made
    // in 32 bits so that a size near 65535 does not wrap. A size of 0 makes a value of the type
    // word alone, the empty state.
    KVAssert(datatype == TYPE_TIME || datatype == TYPE_TIME_RANGE,
             "vdbtype == TYPE_TIME || vdbtype == TYPE_TIME_RANGE", kSourceName, __LINE__);
    KVAssert(size == 0 || value != nullptr, "value", kSourceName, __LINE__);
    // Entries are later found through the header, so bytes whose size does
    // not match it would send every reader past the value.
    CheckLayout(datatype, value, size);
    uint32_t count = CountEntries(static_cast<const char *>(value), datatype, size);
    KVItemValueLock lock(this);
    WriteTypeWord(lock.Get(), datatype);
    if (size != 0)
        std::memcpy(lock.Get() + 2, value, size);
    SetCount(count);
}

// Takes over a value that already exists and checks nothing here. The layout test is left to
// GetCount, which is why the readers below call it before they look at a header.
KVDatetimesBody::KVDatetimesBody(KVNoteBody *note, BLOCKID item, uint16_t datatype, uint16_t flags,
                                 BLOCKID value, uint32_t size)
    : KVItemBody(note, item, datatype, flags, value, size) {}

// The result points into the caller's locked value and must not be used after that lock ends. A
// bad index is thrown, not returned, so the edit members compare the index with the count first.
char *KVDatetimesBody::GetEntry(void *value, uint32_t index, int *kind) const {
    KVAssert(value != nullptr, "value", kSourceName, __LINE__);
    GetCount(); // checks the list's layout once, before its entries are read
    char *p = static_cast<char *>(value);
    char *entry;
    int found = KVDATETIMESENTRY_SINGLE;
    if (IsList()) {
        uint16_t ranges = 0;
        uint32_t singles = GetListEntryCount(p + 2, &ranges);
        // The comparison with singles comes first, so the subtraction cannot go below zero. With 2
        // singles and 1 range, index 2 is the range, and index 3 gives 3 - 2 = 1, which is not
        // below 1 and throws.
        if (index >= singles) {
            if (index - singles >= ranges)
                throw KVSTATUS(KVERR_PARAMETER_OUT_OF_RANGE);
            found = KVDATETIMESENTRY_RANGE;
        }
        entry = EntryAt(p + kListEntries, singles, index);
    } else {
        // A value of the type word alone has no stamp to point to.
        if (GetValueSize() <= 2)
            throw KVSTATUS(KVERR_PARAMETER_OUT_OF_RANGE);
        entry = p + 2;
    }
    if (kind != nullptr)
        *kind = found;
    return entry;
}

// A value that is not a list has no header to read, so its count, 0 or 1, is itself the number of
// singles.
void KVDatetimesBody::GetCounts(uint32_t *singles, uint32_t *ranges) {
    GetCount(); // checks the list's layout once, before its header is read
    if (IsList()) {
        KVItemValueLock lock(this);
        uint16_t r = 0;
        *singles = GetListEntryCount(lock.Get() + 2, &r);
        *ranges = r;
    } else {
        *singles = GetCount();
        *ranges = 0;
    }
}

uint32_t KVDatetimesBody::GetDatetimeCount() {
    uint32_t singles = 0, ranges = 0;
    GetCounts(&singles, &ranges);
    return singles;
}

uint32_t KVDatetimesBody::GetDatetimeRangeCount() {
    uint32_t singles = 0, ranges = 0;
    GetCounts(&singles, &ranges);
    return ranges;
}

KVDatetimeRange KVDatetimesBody::GetEntryRange(uint32_t index) {
    TIMEDATE_PAIR pair;
    int kind = KVDATETIMESENTRY_SINGLE;
    {
        KVItemValueLock lock(this);
        const char *entry = GetEntry(lock.Get(), index, &kind);
        // For a single only Lower is filled; Upper stays unset and is not read below.
        std::memcpy(&pair, entry, kind == KVDATETIMESENTRY_RANGE ? kPairSize : kStampSize);
    }
    // A single comes back as a range without an end. Append and Replace turn such a range into a
    // single again, so an entry can be copied through this type without changing its kind.
    return kind == KVDATETIMESENTRY_RANGE ? KVDatetimeRange(pair) : KVDatetimeRange(pair.Lower);
}

// --- The body: checks and growth -------------------------------------------------------------

KVSTATUS KVDatetimesBody::CheckEdit() const {
    if (KVSTATUS status = CheckValue())
        return KVReturnError(status);
    return KVNOERROR;
}

// The inner CheckEdit has already passed its status through KVReturnError, so it is handed on as
// it is.
KVSTATUS KVDatetimesBody::CheckEdit(const KVDatetime &datetime) const {
    if (KVSTATUS status = CheckEdit())
        return status;
    // Only an undefined value is refused. Date-only, time-only, minimum, maximum and wildcard
    // values carry a special mark and may be stored.
    return datetime.IsNull() ? KVReturnError(KVERR_UNINITIALIZED_OBJECT_PARAMETER) : KVNOERROR;
}

KVSTATUS KVDatetimesBody::CheckEdit(const KVDatetimeRange &range) const {
    if (KVSTATUS status = CheckEdit())
        return status;
    // A range is null when its begin is undefined, so one that has only an end is refused too.
    return range.IsNull() ? KVReturnError(KVERR_UNINITIALIZED_OBJECT_PARAMETER) : KVNOERROR;
}

// The value limit is checked before the value is expanded into a list, so
// that a refused edit changes nothing. At 65535 bytes a list holds at most
// 8191 singles, far within the 16-bit counts of its header.
KVSTATUS KVDatetimesBody::CheckRoom(uint32_t bytes) const {
    // A bare stamp gains a header when it becomes a list, and that must count against the limit as
    // well. With 8-byte stamps and a 4-byte header, adding a single to a 10-byte value needs 10 +
    // 4 + 8 = 22 bytes.
    uint32_t listSize = GetValueSize() + (IsList() ? 0 : KVLISTHEADERSIZE);
    if (listSize + bytes > KVMAXITEMVALUESIZE)
        return KVReturnError(KVERR_SIZE_LIMIT_EXCEEDED);
    return KVNOERROR;
}

// Makes the value a list and adds room at its end; the caller moves the entries and updates the
// header and count. Callers fetch the value's address after this call, since both the expansion
// and the resize work on the value.
KVSTATUS KVDatetimesBody::Grow(uint32_t bytes) {
    if (KVSTATUS status = CheckRoom(bytes))
        return status;
    if (KVSTATUS status = ExpandToList())
        return status;
    // The size is read again here because the expansion may have added the header.
    return ResizeValue(GetValueSize() + bytes);
}

// --- The body: single entries -------------------------------------------------------------

KVSTATUS KVDatetimesBody::Insert(uint32_t index, const KVDatetime &datetime) {
    if (KVSTATUS status = CheckEdit(datetime))
        return status;
    return InsertSingle(index, *datetime.GetTIMEDATE());
}

// Callers have already run CheckEdit. The stamp must not lie inside this value, because the
// entries are moved before it is copied.
KVSTATUS KVDatetimesBody::InsertSingle(uint32_t index, const TIMEDATE &stamp) {
    uint32_t count = GetCount();
    if (index > count)
        return KVReturnError(KVERR_PARAMETER_OUT_OF_RANGE);
    uint32_t singles = 0, ranges = 0;
    GetCounts(&singles, &ranges);
    // An index equal to singles is allowed and makes the stamp the last single. With 2 singles and
    // 3 ranges, 0 to 2 are accepted, 3 to 5 get this status and 6 fails the test above.
    if (index > singles)
        return KVReturnError(KVERR_ENTRY_MUST_BE_DATETIME_RANGE);
    if (KVSTATUS status = Grow(kStampSize))
        return status;
    {
        KVItemValueLock lock(this);
        char *slot = lock.Get() + kListEntries + kStampSize * index;
        // Everything behind the slot moves up, the remaining singles and all ranges. With 3
        // singles, 2 ranges and index 1 that is 8 * 2 + 16 * 2 = 48 bytes; source and target
        // overlap, hence memmove.
        std::memmove(slot + kStampSize, slot, kStampSize * (singles - index) + kPairSize * ranges);
        std::memcpy(slot, &stamp, kStampSize);
        SetListEntryCount(lock.Get() + 2, singles + 1, ranges);
    }
    SetCount(count + 1);
    return KVNOERROR;
}

KVSTATUS KVDatetimesBody::Insert(uint32_t index, const KVDatetimeRange &range) {
    if (KVSTATUS status = CheckEdit(range))
        return status;
    const TIMEDATE_PAIR &pair = *range.GetTIMEDATEPAIR();
    // Without an end the range is stored as a single, so the position rules for singles apply to
    // it.
    if (!range.IsEndDefined())
        return InsertSingle(index, pair.Lower);
    uint32_t count = GetCount();
    if (index > count)
        return KVReturnError(KVERR_PARAMETER_OUT_OF_RANGE);
    uint32_t singles = 0, ranges = 0;
    GetCounts(&singles, &ranges);
    // An index equal to singles is the place of the first range and is allowed; anything lower
    // would put a range among the singles.
    if (index < singles)
        return KVReturnError(KVERR_ENTRY_MUST_BE_DATETIME);
    if (KVSTATUS status = Grow(kPairSize))
        return status;
    {
        KVItemValueLock lock(this);
        char *slot = EntryAt(lock.Get() + kListEntries, singles, index);
        // From index on there are only ranges, so the tail is a whole number of pairs. With 2
        // singles, 3 ranges and index 3 it is 16 * (5 - 3) = 32 bytes.
        std::memmove(slot + kPairSize, slot, kPairSize * (count - index));
        std::memcpy(slot, &pair, kPairSize);
        SetListEntryCount(lock.Get() + 2, singles, ranges + 1);
    }
    SetCount(count + 1);
    return KVNOERROR;
}

// A full range becomes the last entry. One without an end goes behind the last single, so it comes
// before any ranges the list has.
KVSTATUS KVDatetimesBody::Append(const KVDatetimeRange &range) {
    if (KVSTATUS status = CheckEdit(range))
        return status;
    if (range.IsEndDefined())
        return Insert(GetCount(), range);
    return InsertSingle(GetDatetimeCount(), range.GetTIMEDATEPAIR()->Lower);
}

// --- The body: lists -------------------------------------------------------------------

KVSTATUS KVDatetimesBody::CheckSource(const KVDatetimes &other) {
    // A handle without a body and a body without a value get different statuses. An empty list
    // passes; the callers then return without touching this value.
    KVDatetimesBody *source = other.GetDatetimesBody();
    if (source == nullptr)
        return KVReturnError(KVERR_UNINITIALIZED_OBJECT_PARAMETER);
    if (source->IsValueBlockIDNull())
        return KVReturnError(KVERR_INVALID_PARAMETER);
    return KVNOERROR;
}

KVSTATUS KVDatetimesBody::Append(const KVDatetimes &other) {
    if (KVSTATUS status = CheckEdit())
        return status;
    if (KVSTATUS status = CheckSource(other))
        return status;
    if (other.GetCount() == 0)
        return KVNOERROR;
    // The index is not used when appending; AddList finds the places itself.
    return AddList(0, 1, other);
}

KVSTATUS KVDatetimesBody::Insert(uint32_t index, const KVDatetimes &other) {
    if (KVSTATUS status = CheckEdit())
        return status;
    if (index > GetCount())
        return KVReturnError(KVERR_PARAMETER_OUT_OF_RANGE);
    if (KVSTATUS status = CheckSource(other))
        return status;
    if (other.GetCount() == 0)
        return KVNOERROR;
    return AddList(index, 0, other);
}

// The callers have checked both lists, the index and that other is not empty. The entries are
// copied in bulk, in one block or split at the border between singles and ranges.
KVSTATUS KVDatetimesBody::AddList(uint32_t index, int append, const KVDatetimes &other) {
    KVDatetimesBody *source = other.GetDatetimesBody();
    if (source == this) {
        // The entries would be read from the value while they move: add a
        // copy of them instead.
        KVDatetimes copy;
        if (KVSTATUS status = copy.SetValue(other))
            return status;
        // The copy has a body of its own, so the second call does not come back to this branch.
        return AddList(index, append, copy);
    }
    uint32_t count = GetCount();
    uint32_t added = source->GetCount();
    // An empty list has no entries to merge with, so it takes over the source's whole value, and
    // index can only be 0.
    if (count == 0)
        return CopyValueFrom(*source);
    // Reading and locking can throw a status; the handler below turns it back into a returned one.
    try {
        KVItemValueLock sourceLock(source);
        const char *sourceValue = sourceLock.Get();
        // These starting values describe a bare stamp: one single directly behind the type word.
        // For a list they are replaced from its header, and bytes then counts only the entries:
        // with 2 singles and 1 range, 8 * 2 + 16 = 32.
        uint32_t addedSingles = 1, addedRanges = 0;
        const char *addedEntries = sourceValue + 2;
        uint32_t bytes = source->GetValueSize() - 2;
        if (source->IsList()) {
            uint16_t r = 0;
            addedSingles = GetListEntryCount(sourceValue + 2, &r);
            addedRanges = r;
            addedEntries = sourceValue + kListEntries;
            bytes -= KVLISTHEADERSIZE;
        }
        uint32_t singles = 0, ranges = 0;
        GetCounts(&singles, &ranges);
        // With 2 singles and 2 ranges here, added singles fit at 0 to 2, added ranges at 2 to 4
        // and a mixture only at 2. The test comes before Grow, so a refused insertion leaves the
        // value as it was.
        if (!append) {
            // Singles must stay ahead of ranges.
            bool fits = addedRanges == 0    ? index <= singles
                        : addedSingles == 0 ? index >= singles
                                            : index == singles;
            if (!fits)
                return KVReturnError(KVERR_CANNOT_INSERT_DATETIMES);
        }
        // The source stays locked across this call; it is another body, so its entry address is
        // not affected by this growth.
        if (KVSTATUS status = Grow(bytes))
            return status;
        KVItemValueLock lock(this);
        char *entries = lock.Get() + kListEntries;
        // Uses the counts from before the edit, so it marks where the old entries stop, not the
        // end of the grown value.
        char *end = EntryAt(entries, singles, count);
        if (append && ranges != 0 && addedSingles != 0) {
            // The added singles go between this list's singles and its
            // ranges, the added ranges after its ranges.
            char *rangesStart = entries + kStampSize * singles;
            uint32_t singleBytes = kStampSize * addedSingles;
            // The ranges move first, or the added singles would overwrite them. With 2 singles and
            // 1 range here and one of each added, the old range moves from offset 16 to 24, the
            // new single goes to 16 and the new range to 32 + 8 = 40.
            std::memmove(rangesStart + singleBytes, rangesStart, kPairSize * ranges);
            std::memcpy(rangesStart, addedEntries, singleBytes);
            std::memcpy(end + singleBytes, addedEntries + singleBytes, bytes - singleBytes);
        } else {
            // One block is enough here: when appending, either this list has no ranges or no
            // singles are added, so the order holds at the end. At the end the move below covers 0
            // bytes.
            char *slot = append || index == count ? end : EntryAt(entries, singles, index);
            std::memmove(slot + bytes, slot, static_cast<size_t>(end - slot));
            std::memcpy(slot, addedEntries, bytes);
        }
        SetListEntryCount(lock.Get() + 2, singles + addedSingles, ranges + addedRanges);
    } catch (KVSTATUS status) {
        return KVReturnError(status);
    }
    SetCount(count + added);
    return KVNOERROR;
}

// --- The body: deleting, replacing, whole values ------------------------------------------------

KVSTATUS KVDatetimesBody::Delete(uint32_t index, uint32_t count) {
    if (KVSTATUS status = CheckEdit())
        return status;
    if (count == 0)
        return KVReturnError(KVERR_INVALID_PARAMETER);
    uint32_t entries = GetCount();
    // The sum is made in 64 bits. With index 1 and count 4294967295 a 32-bit sum would wrap to 0
    // and pass the test.
    if (index >= entries || uint64_t(index) + count > entries)
        return KVReturnError(KVERR_PARAMETER_OUT_OF_RANGE);
    // Holds for a bare stamp, where the checks leave only index 0 and count 1; removing it leaves
    // the type word alone.
    uint32_t removed = kStampSize;
    if (IsList()) {
        KVItemValueLock lock(this);
        uint16_t ranges = 0;
        uint32_t singles = GetListEntryCount(lock.Get() + 2, &ranges);
        // The deleted run may cross from singles into ranges. With 3 singles, 2 ranges, index 2
        // and count 2, one of each goes: 8 + 16 = 24 bytes, and the last range moves from offset
        // 40 to 16.
        uint32_t removedSingles = index < singles ? std::min(count, singles - index) : 0;
        uint32_t removedRanges = count - removedSingles;
        removed = kStampSize * removedSingles + kPairSize * removedRanges;
        char *first = lock.Get() + kListEntries;
        char *to = EntryAt(first, singles, index);
        char *from = EntryAt(first, singles, index + count);
        char *end = EntryAt(first, singles, entries);
        std::memmove(to, from, static_cast<size_t>(end - from));
        // A list that loses its last entry stays a list, with both counts 0.
        SetListEntryCount(lock.Get() + 2, singles - removedSingles, ranges - removedRanges);
    }
    SetCount(entries - count);
    // Shrinking comes last, when the bytes cut from the end no longer belong to an entry.
    return ResizeValue(GetValueSize() - removed);
}

KVSTATUS KVDatetimesBody::Replace(uint32_t index, const KVDatetime &datetime) {
    if (KVSTATUS status = CheckEdit(datetime))
        return status;
    // Tested before GetEntry so that a bad index gives a status instead of a throw.
    if (index >= GetCount())
        return KVReturnError(KVERR_PARAMETER_OUT_OF_RANGE);
    KVItemValueLock lock(this);
    int kind = KVDATETIMESENTRY_SINGLE;
    char *entry = GetEntry(lock.Get(), index, &kind);
    // The new value must have the size of the old one, because nothing is moved here. The status
    // names the kind the entry has to be.
    if (kind == KVDATETIMESENTRY_RANGE)
        return KVReturnError(KVERR_ENTRY_MUST_BE_DATETIME_RANGE);
    std::memcpy(entry, datetime.GetTIMEDATE(), kStampSize);
    return KVNOERROR;
}

KVSTATUS KVDatetimesBody::Replace(uint32_t index, const KVDatetimeRange &range) {
    if (KVSTATUS status = CheckEdit(range))
        return status;
    if (index >= GetCount())
        return KVReturnError(KVERR_PARAMETER_OUT_OF_RANGE);
    KVItemValueLock lock(this);
    int kind = KVDATETIMESENTRY_SINGLE;
    char *entry = GetEntry(lock.Get(), index, &kind);
    const TIMEDATE_PAIR &pair = *range.GetTIMEDATEPAIR();
    // A range with an end can overwrite only a pair, one without an end only a single. Changing an
    // entry's kind would also change its place in the list, so it takes a Delete and an Insert.
    if (range.IsEndDefined()) {
        if (kind == KVDATETIMESENTRY_SINGLE)
            return KVReturnError(KVERR_ENTRY_MUST_BE_DATETIME);
        std::memcpy(entry, &pair, kPairSize);
    } else {
        if (kind == KVDATETIMESENTRY_RANGE)
            return KVReturnError(KVERR_ENTRY_MUST_BE_DATETIME_RANGE);
        std::memcpy(entry, &pair.Lower, kStampSize);
    }
    return KVNOERROR;
}

// Here size includes the type word while data does not. The data must lie outside this value,
// which is resized before the copy.
KVSTATUS KVDatetimesBody::WriteValue(uint16_t datatype, const void *data, uint32_t size) {
    if (KVSTATUS status = ResizeValue(size))
        return status;
    {
        KVItemValueLock lock(this);
        WriteTypeWord(lock.Get(), datatype);
        std::memcpy(lock.Get() + 2, data, size - 2);
    }
    // The type is kept both in the value's first word and in the body; IsList and the entry
    // offsets depend on the two agreeing.
    SetVDBType(datatype);
    // Both callers write exactly one entry, a bare stamp or a list of one range.
    SetCount(1);
    return KVNOERROR;
}

KVSTATUS KVDatetimesBody::SetValue(const KVDatetime &datetime) {
    if (KVSTATUS status = CheckEdit(datetime))
        return status;
    return WriteValue(TYPE_TIME, datetime.GetTIMEDATE(), kSingleValueSize);
}

KVSTATUS KVDatetimesBody::SetValue(const KVDatetimeRange &range) {
    if (KVSTATUS status = CheckEdit(range))
        return status;
    const TIMEDATE_PAIR &pair = *range.GetTIMEDATEPAIR();
    if (!range.IsEndDefined())
        return WriteValue(TYPE_TIME, &pair.Lower, kSingleValueSize);
    // A range is stored only in list form, so even a lone one needs the header.
    OneRangeList list(pair);
    return WriteValue(TYPE_TIME_RANGE, list.bytes, 2 + sizeof list.bytes);
}

KVSTATUS KVDatetimesBody::SetValue(const KVDatetimes &other) {
    return KVItemBody::SetValue(other);
}

KVSTATUS KVDatetimesBody::GetText(KVString *text, const KVDatetimeFormat *format, const KVInternational *intl,
                                  const KVString &separator) {
    if (text == nullptr)
        return KVReturnError(KVERR_NULL_POINTER_PARAMETER);
    // Each entry is read as a range, so a single prints its begin alone. A null format or intl
    // reaches the range's GetText, where it means the platform's defaults.
    return KVJoinEntryTexts(GetCount(), separator, text, [&](uint32_t i, KVString *entryText) {
        return GetEntryRange(i).GetText(entryText, format, intl);
    });
}

// --- The element --------------------------------------------------------------------------

// The body an element is made over, checked before the element takes its
// reference.
static KVDatetimesBody *CheckedElementBody(KVDatetimesBody *body, uint32_t index) {
    KVAssert(body != nullptr, "datetimesb", kSourceName, __LINE__);
    KVAssert(index < body->GetCount(), "index < datetimesb->GetCount()", kSourceName, __LINE__);
    return body;
}

// Only the position is kept. After an insertion or deletion ahead of it, the element stands for
// whichever entry is then at that index.
KVDatetimesElement::KVDatetimesElement(KVDatetimesBody *body, uint32_t index)
    : KVItemElement(CheckedElementBody(body, index), index) {}

KVDatetimesElement::operator KVDatetime() const {
    TIMEDATE stamp;
    {
        KVItemValueLock lock(body_);
        // Only the first stamp is copied, so an element that is a range converts to its begin.
        std::memcpy(&stamp, body_->GetEntry(lock.Get(), index_, nullptr), kStampSize);
    }
    return KVDatetime(stamp);
}

KVDatetimeRange KVDatetimesElement::GetDatetimeRange() const {
    return body_->GetEntryRange(index_);
}

// An assignment has no status to return, so a refused replacement is thrown. The new value must be
// of the entry's kind, since Replace does not convert.
KVDatetimesElement &KVDatetimesElement::operator=(const KVDatetime &datetime) {
    if (KVSTATUS status = body_->Replace(index_, datetime))
        throw status;
    return *this;
}

KVDatetimesElement &KVDatetimesElement::operator=(const KVDatetimeRange &range) {
    if (KVSTATUS status = body_->Replace(index_, range))
        throw status;
    return *this;
}

// The text is parsed as one date-time before the entry is touched, so a parse failure throws and
// leaves the list unchanged. A range entry refuses the result.
KVDatetimesElement &KVDatetimesElement::operator=(const KVString &text) {
    return *this = KVDatetime(text);
}

// Copies the other entry's value and does not point this element at it. The value passes through a
// temporary, so both elements may belong to the same list.
KVDatetimesElement &KVDatetimesElement::operator=(const KVDatetimesElement &other) {
    return *this = other.GetDatetimeRange();
}

KVDatetimeRange::KVDatetimeRange(const KVDatetimesElement &element)
    : KVDatetimeRange(element.GetDatetimeRange()) {}

KVDatetimeRange &KVDatetimeRange::operator=(const KVDatetimesElement &element) {
    return *this = element.GetDatetimeRange();
}

// --- The handle ----------------------------------------------------------------------------

KVDatetimes::KVDatetimes(const KVItem &item) : KVItem(nullptr, BodyOfType<KVDatetimesBody>(item)) {}

KVDatetimes &KVDatetimes::operator=(const KVDatetimes &other) {
    KVItem::operator=(other);
    return *this;
}

KVDatetimes &KVDatetimes::operator=(const KVItem &item) {
    KVItem::operator=(BodyOfType<KVDatetimesBody>(item));
    return *this;
}

uint32_t KVDatetimes::GetCount() const {
    return body_ ? GetDatetimesBody()->GetCount() : 0;
}

uint32_t KVDatetimes::GetDatetimeCount() const {
    return body_ ? GetDatetimesBody()->GetDatetimeCount() : 0;
}

uint32_t KVDatetimes::GetDatetimeRangeCount() const {
    return body_ ? GetDatetimesBody()->GetDatetimeRangeCount() : 0;
}

KVDatetimesElement KVDatetimes::operator[](uint32_t index) const {
    CheckBody();
    // Tested here so that a bad subscript throws a status and does not reach the assertion in the
    // element's constructor.
    if (index >= GetCount())
        throw KVSTATUS(KVERR_SUBSCRIPT_OUT_OF_RANGE);
    return KVDatetimesElement(GetDatetimesBody(), index);
}

// Without a body there is nothing to append to, so the list becomes the other's value.
KVSTATUS KVDatetimes::Append(const KVDatetimes &other) {
    return body_ ? GetDatetimesBody()->Append(other) : SetValue(other);
}

KVSTATUS KVDatetimes::Append(const KVDatetimeRange &range) {
    return body_ ? GetDatetimesBody()->Append(range) : SetValue(range);
}

// The stamp goes behind the last single and ahead of any ranges, so it need not be the last entry.
// Without a body the count is 0 and Insert creates the value.
KVSTATUS KVDatetimes::Append(const KVDatetime &datetime) {
    return Insert(GetDatetimeCount(), datetime);
}

KVSTATUS KVDatetimes::Append(const KVDatetimesElement &element) {
    return Append(element.GetDatetimeRange());
}

namespace {

// Shared by the << operators, which return the list for chaining and so must throw a failure. The
// type of value selects the Append overload.
template <class Value> KVDatetimes &AppendOrThrow(KVDatetimes *list, const Value &value) {
    if (KVSTATUS status = list->Append(value))
        throw status;
    return *list;
}

} // namespace

KVDatetimes &KVDatetimes::operator<<(const KVDatetimes &other) {
    return AppendOrThrow(this, other);
}

KVDatetimes &KVDatetimes::operator<<(const KVDatetime &datetime) {
    return AppendOrThrow(this, datetime);
}

KVDatetimes &KVDatetimes::operator<<(const KVDatetimeRange &range) {
    return AppendOrThrow(this, range);
}

KVDatetimes &KVDatetimes::operator<<(const KVDatetimesElement &element) {
    return AppendOrThrow(this, element);
}

KVSTATUS KVDatetimes::Insert(uint32_t index, const KVDatetime &datetime) {
    if (body_ != nullptr)
        return GetDatetimesBody()->Insert(index, datetime);
    // Without a body only index 0 exists. A higher one answers KVERR_SUBSCRIPT_OUT_OF_RANGE, while
    // a body answers KVERR_PARAMETER_OUT_OF_RANGE, so callers may meet either status.
    return index == 0 ? SetValue(datetime) : KVReturnError(KVERR_SUBSCRIPT_OUT_OF_RANGE);
}

KVSTATUS KVDatetimes::Insert(uint32_t index, const KVDatetimeRange &range) {
    if (body_ != nullptr)
        return GetDatetimesBody()->Insert(index, range);
    return index == 0 ? SetValue(range) : KVReturnError(KVERR_SUBSCRIPT_OUT_OF_RANGE);
}

KVSTATUS KVDatetimes::Insert(uint32_t index, const KVDatetimes &other) {
    if (body_ != nullptr)
        return GetDatetimesBody()->Insert(index, other);
    return index == 0 ? SetValue(other) : KVReturnError(KVERR_SUBSCRIPT_OUT_OF_RANGE);
}

KVSTATUS KVDatetimes::Delete(uint32_t index, uint32_t count) {
    if (KVSTATUS status = CheckBodyStatus())
        return status;
    return GetDatetimesBody()->Delete(index, count);
}

KVSTATUS KVDatetimes::DeleteAll() {
    // With no body there is nothing to delete and the call succeeds, unlike Delete, which checks
    // for a body first.
    return body_ ? GetDatetimesBody()->DeleteAll() : KVNOERROR;
}

KVSTATUS KVDatetimes::GetText(KVString *text, const KVString &separator) const {
    if (KVSTATUS status = CheckBodyStatus())
        return status;
    return GetDatetimesBody()->GetText(text, nullptr, nullptr, separator);
}

KVSTATUS KVDatetimes::GetText(const KVDatetimeFormat &format, const KVInternational &intl, KVString *text,
                              const KVString &separator) const {
    if (KVSTATUS status = CheckBodyStatus())
        return status;
    return GetDatetimesBody()->GetText(text, &format, &intl, separator);
}

KVSTATUS KVDatetimes::SetValue(const KVDatetimes &other) {
    return SetTypedValue<KVDatetimesBody>(other);
}

// Here size leaves out the type word, unlike in WriteValue. The handle takes the body only once it
// is fully built, so a failed construction leaves the handle as it was.
KVSTATUS KVDatetimes::TakeNewBody(uint16_t datatype, const void *data, uint16_t size) {
    KVDatetimesBody *body;
    try {
        body = new KVDatetimesBody(const_cast<void *>(data), datatype, size);
    } catch (KVSTATUS status) {
        return KVReturnError(status);
    }
    KVItem::operator=(body);
    return KVNOERROR;
}

KVSTATUS KVDatetimes::SetValue(const KVDatetime &datetime) {
    if (!KVIsFolioInitialized())
        return KVReturnError(KVERR_SESSION_NOT_INITIALIZED);
    if (body_ != nullptr)
        return GetDatetimesBody()->SetValue(datetime);
    // Tested only on this path; an existing body makes the same test in CheckEdit.
    if (datetime.IsNull())
        return KVReturnError(KVERR_UNINITIALIZED_OBJECT_PARAMETER);
    return TakeNewBody(TYPE_TIME, datetime.GetTIMEDATE(), kStampSize);
}

KVSTATUS KVDatetimes::SetValue(const KVDatetimeRange &range) {
    if (!KVIsFolioInitialized())
        return KVReturnError(KVERR_SESSION_NOT_INITIALIZED);
    if (body_ != nullptr)
        return GetDatetimesBody()->SetValue(range);
    if (range.IsNull())
        return KVReturnError(KVERR_UNINITIALIZED_OBJECT_PARAMETER);
    const TIMEDATE_PAIR &pair = *range.GetTIMEDATEPAIR();
    if (!range.IsEndDefined())
        return TakeNewBody(TYPE_TIME, &pair.Lower, kStampSize);
    OneRangeList list(pair);
    // Passes the header and the pair only; the body's constructor adds the type word.
    return TakeNewBody(TYPE_TIME_RANGE, list.bytes, sizeof list.bytes);
}
