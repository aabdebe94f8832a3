// Number items: one number (data type 0x0300) or a number list (0x0301),
// seen by the program as a list of doubles (a single number is a list of one
// entry).
//
// KVNumbers is the handle, KVNumbersBody the body, KVNumbersElement a
// reference to one entry (handed out by operator[]) that holds its own count
// on the body. Values are edited in place: entries are 8-byte IEEE doubles in
// host order, unaligned, entry i at 4 + 8 x i bytes after the type word of a
// list (after the list-and-range header). A stored number value may also hold
// ranges (pairs of bounds after the list entries); such a value can be read
// up to its list entries, copied and emptied, but every other edit, and a
// read of an entry past the list entries, answers KVERR_ITEM_MISMATCH. A
// value is at most 65535 bytes, so a list holds at most 8191 numbers.
//
// Thread rule: as for every item, one session's thread only.
#ifndef KVNUM_H
#define KVNUM_H

#include "kvapi/foundation/kvitem.h"

// The bodies behind the handles, declared at the end of this header.
class KVNumbersBody;

class KVInternational;
class KVNumberFormat;
class KVNumbers;
class KVNumbersElement;

// One entry of a number list.
class KVNumbersElement : public KVItemElement<KVNumbersBody> {
public:
    KVNumbersElement(KVNumbersBody *body, uint32_t index);

    KVCLASSID GetClassID() const override { return KVCLASSID_NumbersElement; }

    operator double() const;
    // Replaces the entry; a failure is thrown.
    KVNumbersElement &operator=(const double &number);
    KVNumbersElement &operator=(const KVNumbersElement &other);
};

class KVNumbers : public KVItem {
public:
    KVNumbers() = default;
    KVNumbers(const KVNumbers &other) : KVItem(other) {}
    // Shares the item's body, which must be a number body (else
    // KVERR_ITEM_MISMATCH is thrown); an item without a body gives a null
    // handle.
    KVNumbers(const KVItem &item);

    KVNumbers &operator=(const KVNumbers &other);
    KVNumbers &operator=(const KVItem &item);
    void Assign(KVNoteBody *note, KVNumbersBody *body);

    KVCLASSID GetClassID() const override { return KVCLASSID_Numbers; }
    KVNumbersBody *GetNumbersBody() const;

    // Number of entries; 0 for a null handle.
    uint32_t GetCount() const;
    // Entry index; throws KVERR_OBJECT_NOT_INITIALIZED for a null handle and
    // KVERR_SUBSCRIPT_OUT_OF_RANGE for an index not below the count.
    KVNumbersElement operator[](uint32_t index) const;

    KVSTATUS Append(const double &number) { return Insert(GetCount(), number); }
    KVSTATUS Append(const KVNumbers &other) { return Insert(GetCount(), other); }
    KVSTATUS Append(const KVNumbersElement &element) { return Insert(GetCount(), double(element)); }
    // Append, throwing any failure.
    KVNumbers &operator<<(const double &number);
    KVNumbers &operator<<(const KVNumbers &other);
    KVNumbers &operator<<(const KVNumbersElement &element);

    KVSTATUS Insert(uint32_t index, const double &number);
    KVSTATUS Insert(uint32_t index, const KVNumbers &other);
    KVSTATUS Delete(uint32_t index, uint32_t count);
    KVSTATUS DeleteAll();
    // The entries as text with the platform's default format and settings.
    KVSTATUS GetText(KVString *result, const KVString &separator) const;
    KVSTATUS GetText(const KVNumberFormat &format, const KVInternational &international, KVString *result,
                     const KVString &separator) const;

    KVSTATUS SetValue(const double &number);
    KVSTATUS SetValue(const KVNumbers &other);
};

// ==== Library internal (not for programs) ====
// The bodies behind the handles above. They stay in this header only
// because the handles' inline members need them; programs never name
// them.

class KVNumbersBody : public KVItemBody {
public:
    // A free body from data (length bytes after the type word) of data type
    // TYPE_NUMBER or TYPE_NUMBER_RANGE (asserted).
    KVNumbersBody(void *data, uint16_t datatype, uint16_t length);
    // A note item (see KVItemBody).
    KVNumbersBody(KVNoteBody *note, BLOCKID item, uint16_t datatype, uint16_t flags, BLOCKID value,
                  uint32_t size);

    KVCLASSID GetClassID() const override { return KVCLASSID_NumbersBody; }

    // Inserts number before entry index (appends at GetCount()).
    KVSTATUS Insert(uint32_t index, const double &number);
    // Inserts other's numbers before entry index.
    KVSTATUS Insert(uint32_t index, const KVNumbers &other);
    // Removes count entries from index on.
    KVSTATUS Delete(uint32_t index, uint32_t count);
    // Overwrites entry index; leaves the dirty bit as it is.
    KVSTATUS Replace(uint32_t index, const double &number);
    // Makes the value the one number.
    KVSTATUS SetValue(const double &number);
    // Makes the value a copy of other's whole value.
    KVSTATUS SetValue(const KVNumbers &other);
    // The entries as text (format and settings null: the platform's
    // defaults), joined with separator, into *result; a conversion failure
    // leaves *result unchanged.
    KVSTATUS GetText(KVString *result, KVNumberFormat *format, KVInternational *international,
                     const KVString &separator);

    // Entry index (the single number whatever the index); an entry past the
    // list entries of a value with ranges throws KVERR_ITEM_MISMATCH.
    double GetEntry(uint32_t index);

private:
    // Range count of a list value (0 for a single number).
    uint16_t GetRangeCount();
    // The checks every edit makes first: value present and no ranges.
    KVSTATUS CheckEditable();
};

// ---- Inline members of the handles above that need the bodies ----
inline KVNumbersBody *KVNumbers::GetNumbersBody() const {
    return static_cast<KVNumbersBody *>(body_);
}

inline void KVNumbers::Assign(KVNoteBody *note, KVNumbersBody *body) {
    KVItem::Assign(note, body);
}

#endif
