// Time lists: items whose value is one date-time (data type TYPE_TIME) or a
// list of date-times and date-time ranges (TYPE_TIME_RANGE).
//
// KVDatetimes is the handle, KVDatetimesBody the body (an item body: part of
// a note's item cache or a free value), KVDatetimesElement a reference to
// one entry that operator[] hands out and that holds its own count on the
// body. The body edits the value in place, growing and shrinking it through
// the item body's ResizeValue.
//
// Value layout after the type word: TYPE_TIME holds one 8-byte stamp, or
// nothing (an empty value). TYPE_TIME_RANGE holds the list-and-range header
// (count of singles L, count of ranges R), then L stamps, then R pairs of
// stamps (begin, end). Every single stays ahead of every range: entry i is
// single i for i below L, range i - L after. A value is at most 65535 bytes,
// which keeps both counts far below their 16-bit limit; an edit that would
// pass it answers KVERR_SIZE_LIMIT_EXCEEDED before anything changes.
//
// An element keeps its index: it does not follow later insertions or
// deletions, and a stale index fails when the entry is read.
//
// Thread rule: as for every item, one session's thread only.
#ifndef KVDTS_H
#define KVDTS_H

#include <cstdint>

#include "kvapi/foundation/kvdtime.h"
#include "kvapi/foundation/kvinter.h"
#include "kvapi/foundation/kvitem.h"
#include "kvapi/foundation/kvstring.h"

// The bodies behind the handles, declared at the end of this header.
class KVDatetimesBody;

class KVDatetimes;
class KVDatetimesElement;

// Kinds of entry that KVDatetimesBody::GetEntry reports.
constexpr int KVDATETIMESENTRY_SINGLE = 0;
constexpr int KVDATETIMESENTRY_RANGE = 1;

class KVDatetimesElement : public KVItemElement<KVDatetimesBody> {
public:
    // A null body and an index not below its count are assertion failures.
    KVDatetimesElement(KVDatetimesBody *body, uint32_t index);

    KVCLASSID GetClassID() const override { return KVCLASSID_DatetimesElement; }

    // The entry as a date-time (a range gives its begin); failures are thrown.
    operator KVDatetime() const;
    // The entry as a range (a single gives a range without an end).
    KVDatetimeRange GetDatetimeRange() const;

    // Replace the entry (same kind only); failures are thrown.
    KVDatetimesElement &operator=(const KVDatetime &datetime);
    KVDatetimesElement &operator=(const KVDatetimeRange &range);
    // Parses the text into a date-time first.
    KVDatetimesElement &operator=(const KVString &text);
    KVDatetimesElement &operator=(const KVDatetimesElement &other);
};

class KVDatetimes : public KVItem {
public:
    KVDatetimes() = default;
    KVDatetimes(const KVDatetimes &other) : KVItem(other) {}
    // Shares the item's body, which must be a time-list body (else
    // KVERR_ITEM_MISMATCH is thrown); an item without a body gives a null
    // handle.
    KVDatetimes(const KVItem &item);

    KVDatetimes &operator=(const KVDatetimes &other);
    KVDatetimes &operator=(const KVItem &item);
    void Assign(KVNoteBody *note, KVDatetimesBody *body);

    KVCLASSID GetClassID() const override { return KVCLASSID_Datetimes; }
    KVDatetimesBody *GetDatetimesBody() const;

    // Counts of entries, singles and ranges; 0 for a null handle.
    uint32_t GetCount() const;
    uint32_t GetDatetimeCount() const;
    uint32_t GetDatetimeRangeCount() const;
    // Entry index; throws KVERR_OBJECT_NOT_INITIALIZED for a null handle and
    // KVERR_SUBSCRIPT_OUT_OF_RANGE for an index not below the count.
    KVDatetimesElement operator[](uint32_t index) const;

    // On a null handle the append or insertion at index 0 sets the value.
    KVSTATUS Append(const KVDatetimes &other);
    KVSTATUS Append(const KVDatetimeRange &range);
    // After the last single.
    KVSTATUS Append(const KVDatetime &datetime);
    // As a single or a range, as the entry is.
    KVSTATUS Append(const KVDatetimesElement &element);
    // Append, throwing any non-zero status.
    KVDatetimes &operator<<(const KVDatetimes &other);
    KVDatetimes &operator<<(const KVDatetime &datetime);
    KVDatetimes &operator<<(const KVDatetimeRange &range);
    KVDatetimes &operator<<(const KVDatetimesElement &element);

    // A null handle takes index 0 only (else KVERR_SUBSCRIPT_OUT_OF_RANGE).
    KVSTATUS Insert(uint32_t index, const KVDatetime &datetime);
    KVSTATUS Insert(uint32_t index, const KVDatetimeRange &range);
    KVSTATUS Insert(uint32_t index, const KVDatetimes &other);
    // A null handle answers KVERR_OBJECT_NOT_INITIALIZED.
    KVSTATUS Delete(uint32_t index, uint32_t count);
    // 0 for a null handle.
    KVSTATUS DeleteAll();
    // The entries' texts joined by separator (the platform's default format
    // and settings, or the ones given); a null handle answers
    // KVERR_OBJECT_NOT_INITIALIZED.
    KVSTATUS GetText(KVString *text, const KVString &separator) const;
    KVSTATUS GetText(const KVDatetimeFormat &format, const KVInternational &intl, KVString *text,
                     const KVString &separator) const;

    // The whole value. A null handle gets a new free body; other without a
    // body makes this handle null.
    KVSTATUS SetValue(const KVDatetimes &other);
    KVSTATUS SetValue(const KVDatetime &datetime);
    KVSTATUS SetValue(const KVDatetimeRange &range);

private:
    // A null handle takes a new free body holding size bytes of data.
    KVSTATUS TakeNewBody(uint16_t datatype, const void *data, uint16_t size);
};

// ==== Library internal (not for programs) ====
// The bodies behind the handles above. They stay in this header only
// because the handles' inline members need them; programs never name
// them.

// Failure rules of the body's edits, checked in this order before anything
// changes: KVERR_SESSION_NOT_INITIALIZED, KVERR_UNDEFINED_ITEM (no value),
// KVERR_UNINITIALIZED_OBJECT_PARAMETER (an undefined date-time or a range
// without a begin). Statuses pass through KVReturnError.
class KVDatetimesBody : public KVItemBody {
public:
    // A free body from size bytes of value after the type word, of data type
    // TYPE_TIME or TYPE_TIME_RANGE (asserted). Bytes that do not make a
    // value of that type throw KVERR_INVALID_PARAMETER.
    KVDatetimesBody(void *value, uint16_t datatype, uint16_t size);
    // A note item (see KVItemBody).
    KVDatetimesBody(KVNoteBody *note, BLOCKID item, uint16_t datatype, uint16_t flags, BLOCKID value,
                    uint32_t size);

    KVCLASSID GetClassID() const override { return KVCLASSID_DatetimesBody; }

    // The address of entry index inside the locked value (its type word
    // first) and, in *kind when given, whether it is a single or a range. An
    // index past the entries throws KVERR_PARAMETER_OUT_OF_RANGE; a single
    // value answers its one stamp whatever the index.
    char *GetEntry(void *value, uint32_t index, int *kind) const;
    // L and R (a single value: its entry count and 0).
    uint32_t GetDatetimeCount();
    uint32_t GetDatetimeRangeCount();

    // Appends other's singles after the singles and its ranges after the
    // ranges (a list appended to itself appends a copy of itself).
    KVSTATUS Append(const KVDatetimes &other);
    // A range with an end after the last range, without one as a single
    // after the last single.
    KVSTATUS Append(const KVDatetimeRange &range);
    // A single goes among the singles (index at most L, else
    // KVERR_ENTRY_MUST_BE_DATETIME_RANGE), a range among the ranges (index at
    // least L, else KVERR_ENTRY_MUST_BE_DATETIME); a range without an end is
    // a single. An index above the count answers KVERR_PARAMETER_OUT_OF_RANGE.
    KVSTATUS Insert(uint32_t index, const KVDatetime &datetime);
    KVSTATUS Insert(uint32_t index, const KVDatetimeRange &range);
    // Inserts other's entries at index, which must keep singles ahead of
    // ranges (else KVERR_CANNOT_INSERT_DATETIMES): a list with both kinds
    // only at L.
    KVSTATUS Insert(uint32_t index, const KVDatetimes &other);
    // Removes count entries from index on (KVERR_INVALID_PARAMETER for 0).
    KVSTATUS Delete(uint32_t index, uint32_t count);
    // Overwrites entry index with an entry of the same kind.
    KVSTATUS Replace(uint32_t index, const KVDatetime &datetime);
    KVSTATUS Replace(uint32_t index, const KVDatetimeRange &range);
    // The whole value: one date-time, one range (a single value when the
    // range has no end), or a copy of other's value.
    KVSTATUS SetValue(const KVDatetime &datetime);
    KVSTATUS SetValue(const KVDatetimeRange &range);
    KVSTATUS SetValue(const KVDatetimes &other);
    // Every entry as a range's text (format and settings may be null),
    // joined by separator. On failure *text is unchanged.
    KVSTATUS GetText(KVString *text, const KVDatetimeFormat *format, const KVInternational *intl,
                     const KVString &separator);

    // Entry index as a range: a single gives a range without an end.
    KVDatetimeRange GetEntryRange(uint32_t index);

private:
    // The checks every edit makes first (through KVReturnError).
    KVSTATUS CheckEdit() const;
    KVSTATUS CheckEdit(const KVDatetime &datetime) const;
    KVSTATUS CheckEdit(const KVDatetimeRange &range) const;
    // L and R as they stand (a single value: its count and 0).
    void GetCounts(uint32_t *singles, uint32_t *ranges);
    // A list to add must have a body (else KVERR_UNINITIALIZED_OBJECT_PARAMETER)
    // with a value (else KVERR_INVALID_PARAMETER).
    static KVSTATUS CheckSource(const KVDatetimes &other);
    // KVERR_SIZE_LIMIT_EXCEEDED when the value, in its list form, cannot
    // grow by bytes.
    KVSTATUS CheckRoom(uint32_t bytes) const;
    // Turns the value into a list and grows it by bytes.
    KVSTATUS Grow(uint32_t bytes);
    // Inserts a single stamp at index; the index and the kind are checked.
    KVSTATUS InsertSingle(uint32_t index, const TIMEDATE &stamp);
    // Appends or inserts other's entries (at index, or as an append when
    // append is set) once the checks of the caller have passed.
    KVSTATUS AddList(uint32_t index, int append, const KVDatetimes &other);
    // Writes the whole value: the type word, then size - 2 bytes of data.
    KVSTATUS WriteValue(uint16_t datatype, const void *data, uint32_t size);
};

// ---- Inline members of the handles above that need the bodies ----
inline KVDatetimesBody *KVDatetimes::GetDatetimesBody() const {
    return static_cast<KVDatetimesBody *>(body_);
}

inline void KVDatetimes::Assign(KVNoteBody *note, KVDatetimesBody *body) {
    KVItem::Assign(note, body);
}

#endif
