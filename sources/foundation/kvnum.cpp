// Number items: single numbers and number lists, their entries and their
// text.
#include "kvapi/foundation/kvnum.h"

#include <cstring>
#include <vector>

#include "kvapi/foundation/internal/listjoin.h"
#include "kvapi/foundation/number.h"

namespace {

// Keeps numbers as packed doubles inside an item value and edits them in place. Calls enter at the
// handle, which passes the work to KVNumbersBody; an element taken by subscript reads and writes
// through the same body. An edit that adds entries runs its checks, brings the value to list form
// and to its new size, and only then locks it and moves bytes, since a resize can move the value.
// The count in the list header and the count held by the body are then set together, so that they
// agree. Edits return a status, while subscripts, elements and operator<< throw it.
const char kSourceName[] = "sources/kvnum";

constexpr uint32_t kNumberSize = 8;
// Offset of entry 0 of a list: type word and list-and-range header.
constexpr uint32_t kFirstEntry = 2 + KVLISTHEADERSIZE;

// The entry count is 64 bits wide so that a caller's sum, such as n + m, cannot wrap before the
// size is compared with the limit. A list of 8191 numbers takes 6 + 8 x 8191 = 65534 bytes and
// fits; one more number makes 65542 and does not.
uint32_t ListValueSize(uint64_t entries) {
    return static_cast<uint32_t>(kFirstEntry + kNumberSize * entries);
}

} // namespace

// --- Body ---------------------------------------------------------------------------------

KVNumbersBody::KVNumbersBody(void *data, uint16_t datatype, uint16_t length)
    : KVItemBody(nullptr, datatype,
                 TypedValueSize(datatype, TYPE_NUMBER, TYPE_NUMBER_RANGE, length, kSourceName)) {
    KVAssert(length == 0 || data != nullptr, "data", kSourceName, __LINE__);
    // Entries are later found through the list's header.
    CheckLayout(datatype, data, length);
    {
        KVItemValueLock lock(this);
        // The type word is stored as part of the value, so data, which comes without it, starts at
        // offset 2.
        memcpy(lock.Get(), &datatype, sizeof datatype);
        if (length != 0)
            memcpy(lock.Get() + 2, data, length);
    }
    // The length is tested before the type, because a TYPE_NUMBER body made without data has no
    // entry and must not count as one.
    if (length == 0)
        SetCount(0);
    else if (datatype == TYPE_NUMBER)
        SetCount(1);
    // A list's count is read from its header on demand.
}

KVNumbersBody::KVNumbersBody(KVNoteBody *note, BLOCKID item, uint16_t datatype, uint16_t flags, BLOCKID value,
                             uint32_t size)
    : KVItemBody(note, item, datatype, flags, value, size) {}

uint16_t KVNumbersBody::GetRangeCount() {
    // The size test keeps the header from being read in a value that ends before it, such as a
    // list that consists of its type word alone.
    if (GetVDBType() != TYPE_NUMBER_RANGE || GetValueSize() < kFirstEntry)
        return 0;
    KVItemValueLock lock(this);
    uint16_t ranges = 0;
    GetListEntryCount(lock.Get() + 2, &ranges);
    return ranges;
}

// CheckValue comes first because GetRangeCount reads the value. Ranges bar an edit since their
// bounds lie right behind the entries, where the shifts and resizes below expect the value to end.
KVSTATUS KVNumbersBody::CheckEditable() {
    KVSTATUS status = CheckValue();
    if (status == KVNOERROR && GetRangeCount() != 0)
        status = KVERR_ITEM_MISMATCH;
    return status;
}

// For a list without ranges the index is not compared with the count, so the caller must pass one
// below GetCount(), as operator[] and GetText do.
double KVNumbersBody::GetEntry(uint32_t index) {
    GetCount(); // checks the list's layout once, before its entries are read
    KVItemValueLock lock(this);
    const char *value = lock.Get();
    double number;
    if (GetVDBType() == TYPE_NUMBER) {
        memcpy(&number, value + 2, kNumberSize);
        return number;
    }
    uint16_t ranges = 0;
    uint32_t entries = GetListEntryCount(value + 2, &ranges);
    // Past the list entries lie pairs of bounds, not numbers.
    if (index >= entries && ranges != 0)
        throw KVSTATUS(KVERR_ITEM_MISMATCH);
    // Entry 3 is read at 6 + 8 x 3 = 30 bytes from the start of the value. The bytes are copied
    // because that offset need not be aligned for a double.
    memcpy(&number, value + kFirstEntry + kNumberSize * index, kNumberSize);
    return number;
}

// All checks run before the first change, so a refused insert leaves the value as it was. An index
// equal to the count passes, which is how Append works.
KVSTATUS KVNumbersBody::Insert(uint32_t index, const double &number) {
    KVSTATUS status = CheckEditable();
    uint32_t n = status == KVNOERROR ? GetCount() : 0;
    if (status == KVNOERROR && index > n)
        status = KVERR_PARAMETER_OUT_OF_RANGE;
    if (status == KVNOERROR && ListValueSize(uint64_t(n) + 1) > KVMAXITEMVALUESIZE)
        status = KVERR_SIZE_LIMIT_EXCEEDED;
    if (status != KVNOERROR)
        return KVReturnError(status);
    double copy = number; // number may live in this very value
    // A single number has no list header, so it is made a list first. GetValueSize() is read after
    // that step and therefore includes the header.
    status = ExpandToList();
    if (status == KVNOERROR)
        status = ResizeValue(GetValueSize() + kNumberSize);
    if (status != KVNOERROR)
        return status;
    // Locked only after the resize, so that the pointer belongs to the value in its final place.
    KVItemValueLock lock(this);
    char *entries = lock.Get() + kFirstEntry;
    // Source and target overlap, hence memmove. With n = 5 and index = 2, three entries (24 bytes)
    // move from byte 16 to byte 24 of the entries, and the new number takes byte 16.
    memmove(entries + kNumberSize * (index + 1), entries + kNumberSize * index, kNumberSize * (n - index));
    memcpy(entries + kNumberSize * index, &copy, kNumberSize);
    SetListEntryCount(lock.Get() + 2, n + 1, 0);
    SetCount(n + 1);
    return KVNOERROR;
}

KVSTATUS KVNumbersBody::Insert(uint32_t index, const KVNumbers &other) {
    KVSTATUS status = CheckEditable();
    if (status == KVNOERROR && index > GetCount())
        status = KVERR_PARAMETER_OUT_OF_RANGE;
    KVNumbersBody *source = other.GetNumbersBody();
    if (status == KVNOERROR && source == nullptr)
        status = KVERR_UNINITIALIZED_OBJECT_PARAMETER;
    if (status == KVNOERROR && source->IsValueBlockIDNull())
        status = KVERR_INVALID_PARAMETER;
    if (status != KVNOERROR)
        return KVReturnError(status);
    uint32_t m = source->GetCount();
    if (m == 0)
        return KVNOERROR;
    uint32_t n = GetCount();
    // An empty target takes the source's whole value, ranges included, so this branch must come
    // before the check that refuses a source with ranges.
    if (n == 0) {
        status = CopyValueFrom(*source);
        if (status == KVNOERROR)
            SetCount(m);
        return status;
    }
    if (source->GetRangeCount() != 0)
        status = KVERR_ITEM_MISMATCH;
    else if (ListValueSize(uint64_t(n) + m) > KVMAXITEMVALUESIZE)
        status = KVERR_SIZE_LIMIT_EXCEEDED;
    if (status != KVNOERROR)
        return KVReturnError(status);

    // The other's numbers, copied out first: the source may be this value,
    // which moves while they are inserted.
    std::vector<char> numbers(kNumberSize * m);
    {
        KVItemValueLock lock(source);
        // A single number starts right behind the type word, at byte 2; the entries of a list
        // start behind the header, at byte 6.
        uint32_t first = source->GetVDBType() == TYPE_NUMBER ? 2 : kFirstEntry;
        memcpy(numbers.data(), lock.Get() + first, numbers.size());
    }
    status = ExpandToList();
    if (status == KVNOERROR)
        status = ResizeValue(GetValueSize() + kNumberSize * m);
    if (status != KVNOERROR)
        return status;
    KVItemValueLock lock(this);
    char *entries = lock.Get() + kFirstEntry;
    // Opens a gap of m entries. With n = 4, m = 3 and index = 1, three entries move from byte 8 to
    // byte 32, and the copied numbers fill bytes 8 to 31.
    memmove(entries + kNumberSize * (index + m), entries + kNumberSize * index, kNumberSize * (n - index));
    memcpy(entries + kNumberSize * index, numbers.data(), numbers.size());
    SetListEntryCount(lock.Get() + 2, n + m, 0);
    SetCount(n + m);
    return KVNOERROR;
}

KVSTATUS KVNumbersBody::Delete(uint32_t index, uint32_t count) {
    uint32_t n = 0;
    if (KVSTATUS status = CheckDeleteRange(CheckEditable(), index, count, &n))
        return status;
    // A single number has no header count and nothing behind it to move, so deleting it only cuts
    // the value from 10 bytes to the 2 of its type word.
    if (GetVDBType() == TYPE_NUMBER_RANGE) {
        KVItemValueLock lock(this);
        char *entries = lock.Get() + kFirstEntry;
        // With n = 6, index = 1 and count = 2, the last three entries move down from byte 24 to
        // byte 8.
        memmove(entries + kNumberSize * index, entries + kNumberSize * (index + count),
                kNumberSize * (n - index - count));
        SetListEntryCount(lock.Get() + 2, n - count, 0);
    }
    SetCount(n - count);
    // The cut comes last, because the entries that stay must be moved down before the bytes at the
    // end go.
    return ResizeValue(GetValueSize() - kNumberSize * count);
}

KVSTATUS KVNumbersBody::Replace(uint32_t index, const double &number) {
    KVSTATUS status = CheckEditable();
    if (status == KVNOERROR && index >= GetCount())
        status = KVERR_PARAMETER_OUT_OF_RANGE;
    if (status != KVNOERROR)
        return KVReturnError(status);
    KVItemValueLock lock(this);
    uint32_t offset = GetVDBType() == TYPE_NUMBER ? 2 : kFirstEntry + kNumberSize * index;
    // No copy of number is needed here: nothing is resized, and memmove allows number to be the
    // very entry it overwrites.
    memmove(lock.Get() + offset, &number, kNumberSize);
    return KVNOERROR;
}

KVSTATUS KVNumbersBody::SetValue(const double &number) {
    // CheckValue and not CheckEditable, so a list that holds ranges can be replaced too.
    KVSTATUS status = CheckValue();
    if (status != KVNOERROR)
        return KVReturnError(status);
    double copy = number; // number may live in this very value
    status = ResizeValue(2 + kNumberSize);
    if (status != KVNOERROR)
        return status;
    {
        KVItemValueLock lock(this);
        memcpy(lock.Get() + 2, &copy, kNumberSize);
    }
    // The type word changes only after the resize has succeeded; a failed one leaves a list still
    // marked as a list.
    SetDataTypeWord(TYPE_NUMBER);
    SetCount(1);
    return KVNOERROR;
}

KVSTATUS KVNumbersBody::SetValue(const KVNumbers &other) {
    return KVItemBody::SetValue(other);
}

KVSTATUS KVNumbersBody::GetText(KVString *result, KVNumberFormat *format, KVInternational *international,
                                const KVString &separator) {
    if (result == nullptr)
        return KVReturnError(KVERR_NULL_POINTER_PARAMETER);
    return KVJoinEntryTexts(GetCount(), separator, result, [&](uint32_t i, KVString *text) {
        // GetEntry reports trouble by throwing, while the join wants a status for each entry, so
        // the catch turns one into the other.
        try {
            KVNumber number;
            number = GetEntry(i);
            return number.GetText(text, format, international);
        } catch (KVSTATUS thrown) {
            return thrown;
        }
    });
}

// --- Element ------------------------------------------------------------------------------

// The body an element is made over, checked before the element takes its
// reference.
static KVNumbersBody *CheckedElementBody(KVNumbersBody *body, uint32_t index) {
    KVAssert(body != nullptr, "body", kSourceName, __LINE__);
    KVAssert(index < body->GetCount(), "index < body->GetCount()", kSourceName, __LINE__);
    return body;
}

KVNumbersElement::KVNumbersElement(KVNumbersBody *body, uint32_t index)
    : KVItemElement(CheckedElementBody(body, index), index) {}

KVNumbersElement::operator double() const {
    return body_->GetEntry(index_);
}

KVNumbersElement &KVNumbersElement::operator=(const double &number) {
    KVThrowOnError(body_->Replace(index_, number));
    return *this;
}

KVNumbersElement &KVNumbersElement::operator=(const KVNumbersElement &other) {
    // Copies the number and not the reference: this element keeps its own body and index.
    return *this = double(other);
}

// --- Handle -------------------------------------------------------------------------------

KVNumbers::KVNumbers(const KVItem &item) : KVItem(nullptr, BodyOfType<KVNumbersBody>(item)) {}

KVNumbers &KVNumbers::operator=(const KVNumbers &other) {
    KVItem::operator=(other);
    return *this;
}

KVNumbers &KVNumbers::operator=(const KVItem &item) {
    KVItem::operator=(BodyOfType<KVNumbersBody>(item));
    return *this;
}

uint32_t KVNumbers::GetCount() const {
    return body_ ? GetNumbersBody()->GetCount() : 0;
}

KVNumbersElement KVNumbers::operator[](uint32_t index) const {
    // Tested before the index, since a null handle counts 0 entries and would otherwise be
    // reported as a bad subscript.
    CheckBody();
    if (index >= GetCount())
        throw KVSTATUS(KVERR_SUBSCRIPT_OUT_OF_RANGE);
    return KVNumbersElement(GetNumbersBody(), index);
}

KVNumbers &KVNumbers::operator<<(const double &number) {
    KVThrowOnError(Append(number));
    return *this;
}

KVNumbers &KVNumbers::operator<<(const KVNumbers &other) {
    KVThrowOnError(Append(other));
    return *this;
}

KVNumbers &KVNumbers::operator<<(const KVNumbersElement &element) {
    KVThrowOnError(Append(element));
    return *this;
}

KVSTATUS KVNumbers::Insert(uint32_t index, const double &number) {
    // The callback sets the whole value through SetValue, which makes a body when the handle has
    // none.
    return InsertEntries<KVNumbersBody>(index, number, [&] { return SetValue(number); });
}

KVSTATUS KVNumbers::Insert(uint32_t index, const KVNumbers &other) {
    return InsertEntries<KVNumbersBody>(index, other, [&] { return SetValue(other); });
}

KVSTATUS KVNumbers::Delete(uint32_t index, uint32_t count) {
    return DeleteEntries<KVNumbersBody>(index, count);
}

KVSTATUS KVNumbers::DeleteAll() {
    return DeleteAllEntries();
}

KVSTATUS KVNumbers::GetText(KVString *result, const KVString &separator) const {
    if (KVSTATUS status = CheckBodyStatus())
        return status;
    return GetNumbersBody()->GetText(result, nullptr, nullptr, separator);
}

KVSTATUS KVNumbers::GetText(const KVNumberFormat &format, const KVInternational &international,
                            KVString *result, const KVString &separator) const {
    if (KVSTATUS status = CheckBodyStatus())
        return status;
    // The body takes pointers so that null can stand for the defaults; they are not const, hence
    // the casts.
    return GetNumbersBody()->GetText(result, const_cast<KVNumberFormat *>(&format),
                                     const_cast<KVInternational *>(&international), separator);
}

KVSTATUS KVNumbers::SetValue(const double &number) {
    if (!KVIsFolioInitialized())
        return KVReturnError(KVERR_SESSION_NOT_INITIALIZED);
    if (body_ != nullptr)
        return GetNumbersBody()->SetValue(number);
    // The body's constructor wants a non-const pointer. It copies the eight bytes into the new
    // value, so this local need not outlive the call.
    double copy = number;
    KVItem::operator=(new KVNumbersBody(&copy, TYPE_NUMBER, uint16_t(kNumberSize)));
    return KVNOERROR;
}

KVSTATUS KVNumbers::SetValue(const KVNumbers &other) {
    return SetTypedValue<KVNumbersBody>(other);
}
