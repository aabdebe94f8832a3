// Simple field values, their array, and the fields-in-form simple action.
#include "kvapi/agents/simpleactions/kvsfield.h"

#include <cstring>
#include <new>

#include "folio/ods.h"
#include "kvapi/agents/internal/kvactint.h"
#include "kvapi/foundation/kvdts.h"
#include "kvapi/foundation/kvnum.h"
#include "kvapi/foundation/kvtext.h"
#include "kvapi/richtext/item/kvrt.h"

namespace {

using kvaction::Even;

// The fields-in-form record has one part after its fixed part: text whose 16-bit length sits at
// offset 10. The field entries are no part of this layout; they lie between the fixed part and the
// text, go through ReadEntries and WriteEntries, and are counted by the word at offset 8.
const KVSimpleActionLayout kFieldsInForm = {
    ODS_SACT_FIELDS_IN_FORM, 1, {{KVSimpleActionPart::TEXT, 10, 0, 0}}};

// Operator code of an entry -> action operator and search operator.
const uint8_t kActionOfCode[13] = {0, 1, 2, 3, 0, 0, 0, 0, 0, 0, 0, 0, 0};
// Codes 1 to 12 map to twelve different search operators, so the inverse search in CodeOfSearch
// has one answer. Code 7 stands for search operator 1, code 12 for operator 2. A repeated value
// here would make one code read back as another when it is set and saved.
const uint8_t kSearchOfCode[13] = {0, 11, 12, 10, 7, 8, 9, 1, 3, 4, 5, 6, 2};

// The code that stores a search operator (the inverse of kSearchOfCode).
uint16_t CodeOfSearch(uint32_t op) {
    // Starts at 1 because code 0 is the entry for no operator. Operator 7 is found at code 4.
    for (uint16_t code = 1; code <= 12; ++code)
        if (kSearchOfCode[code] == op)
            return code;
    return 0;
}

// Makes a handle share src's body (no copy), for moves inside an array.
void Share(KVSimpleFieldValue &dst, const KVSimpleFieldValue &src) {
    // The casts pick the base class assignment. The operator of KVSimpleFieldValue itself would
    // make a new body for the slot and throw on a null source.
    static_cast<KVSmartPtr &>(dst) = static_cast<const KVSmartPtr &>(src);
}

} // namespace

// ---- KVSimpleFieldValue -------------------------------------------------------------------

KVSimpleFieldValue::KVSimpleFieldValue(const KVSimpleFieldValue &other) : KVSmartPtr() {
    // A null handle cannot be copied, so an array holding a null slot cannot be copied either; the
    // exception passes through ReallocateAndCopyArray.
    if (other.IsNull())
        throw KVSTATUS(KVERR_OBJECT_NOT_INITIALIZED);
    CreateBody(other.GetSimpleFieldValueBody());
}

// Takes the given body itself, with no copy, unlike the copy constructor. ReadEntries uses this to
// put a freshly read body under a handle at once.
KVSimpleFieldValue::KVSimpleFieldValue(KVSimpleFieldValueBody *body) : KVSmartPtr(body) {}

KVSimpleFieldValue &KVSimpleFieldValue::operator=(const KVSimpleFieldValue &other) {
    // CreateBody installs the new body before it copies from the source, so on self-assignment the
    // source would be the body this handle has just given up.
    if (&other == this)
        return *this;
    if (other.IsNull())
        throw KVSTATUS(KVERR_OBJECT_NOT_INITIALIZED);
    CreateBody(other.GetSimpleFieldValueBody());
    return *this;
}

// The class of the source is checked before anything changes. The new body goes into the handle
// before CopyBody runs, so a failed copy leaks nothing, but the handle has then already lost its
// former body.
void KVSimpleFieldValue::CreateBody(KVSimpleFieldValueBody *source) {
    if (source != nullptr && source->GetClassID() != KVCLASSID_SimpleFieldValueBody)
        throw KVSTATUS(KVERR_INVALID_CONVERSION);
    auto *body = new KVSimpleFieldValueBody();
    KVSmartPtr::operator=(body);
    if (source != nullptr)
        if (KVSTATUS status = body->CopyBody(source))
            throw status;
}

KVSimpleFieldValueBody *KVSimpleFieldValue::GetSimpleFieldValueBody() const {
    CheckBody();
    return static_cast<KVSimpleFieldValueBody *>(body_);
}

// Lets the name and operator setters work on a null handle by giving it a default body first.
KVSimpleFieldValueBody *KVSimpleFieldValue::Prepared() {
    if (IsNull())
        CreateBody();
    return GetSimpleFieldValueBody();
}

KVString KVSimpleFieldValue::GetFieldName() const {
    return GetSimpleFieldValueBody()->GetFieldName();
}
KVSIMPLEACTIONOPERATOR KVSimpleFieldValue::GetActionOperator() const {
    return GetSimpleFieldValueBody()->GetActionOperator();
}
KVSIMPLESEARCHOPERATOR KVSimpleFieldValue::GetSearchOperator() const {
    return GetSimpleFieldValueBody()->GetSearchOperator();
}
uint32_t KVSimpleFieldValue::GetValueItemType() const {
    return GetSimpleFieldValueBody()->GetValueItemType();
}
uint32_t KVSimpleFieldValue::GetSize() const {
    return GetSimpleFieldValueBody()->GetSize();
}
KVSTATUS KVSimpleFieldValue::SetFieldName(const KVString &name) {
    return Prepared()->SetFieldName(name);
}
KVSTATUS KVSimpleFieldValue::SetActionOperator(KVSIMPLEACTIONOPERATOR op) {
    return Prepared()->SetActionOperator(op);
}
KVSTATUS KVSimpleFieldValue::SetSearchOperator(KVSIMPLESEARCHOPERATOR op) {
    return Prepared()->SetSearchOperator(op);
}
KVSTATUS KVSimpleFieldValue::SetValueItem(KVItem &item) {
    // Unlike the name and operator setters, this one creates no body: a null handle gets the
    // status of CheckBodyStatus back.
    if (KVSTATUS status = CheckBodyStatus())
        return status;
    return GetSimpleFieldValueBody()->SetValueItem(item);
}
KVSTATUS KVSimpleFieldValue::GetValueItem(KVItem *item) const {
    if (KVSTATUS status = CheckBodyStatus())
        return status;
    return GetSimpleFieldValueBody()->GetValueItem(item);
}
KVSTATUS KVSimpleFieldValue::Update(void *dest, void **end) {
    if (KVSTATUS status = CheckBodyStatus())
        return status;
    return GetSimpleFieldValueBody()->Update(dest, end);
}

// ---- KVSimpleFieldValueBody ---------------------------------------------------------------

KVSimpleFieldValueBody::KVSimpleFieldValueBody() {
    // An entry with no name and no value is just its fixed part, so the total length starts there.
    // SetFieldName and SetValueItem work it out again from GetSize.
    entry_.TotalLen = ODSLength(ODS_SACT_FIELD_ENTRY);
}

KVSimpleFieldValueBody::KVSimpleFieldValueBody(const void *entry, uint32_t available, uint32_t *used,
                                               const void **end) {
    // Both outputs are cleared before the first check, so a caller that catches an exception finds
    // 0 and null, not stale values.
    if (used != nullptr)
        *used = 0;
    if (end != nullptr)
        *end = nullptr;
    if (entry == nullptr)
        throw KVSTATUS(KVERR_INVALID_PARAMETER);
    const auto *start = static_cast<const unsigned char *>(entry);
    uint32_t fixed = ODSLength(ODS_SACT_FIELD_ENTRY);
    // Every part is checked against the bytes given before it is read.
    if (available < fixed)
        throw KVSTATUS(KVERR_INVALID_RICHTEXT);
    void *from = const_cast<unsigned char *>(start);
    ODSReadMemory(&from, ODS_SACT_FIELD_ENTRY, &entry_, 1);
    // A code above 12 would index past the 13-entry tables, so it is looked up as 0. The stored
    // code stays in entry_: a code of 40 gives operator 0 for both kinds, yet Update writes 40
    // again.
    uint32_t code = entry_.OperatorCode <= 12 ? entry_.OperatorCode : 0;
    actionOperator_ = static_cast<KVSIMPLEACTIONOPERATOR>(kActionOfCode[code]);
    searchOperator_ = static_cast<KVSIMPLESEARCHOPERATOR>(kSearchOfCode[code]);
    uint32_t at = fixed;
    // Compares against the bytes left instead of adding to the offset. The offset does not pass
    // available at this point, so the unsigned subtraction cannot wrap.
    if (available - at < entry_.NameLen)
        throw KVSTATUS(KVERR_INVALID_RICHTEXT);
    name_ = KVString(reinterpret_cast<const int *>(start + at), entry_.NameLen);
    at += entry_.NameLen;
    // An entry must carry a value to be read. An empty one is refused with its own status, not the
    // one for parts that do not fit.
    if (entry_.ValueLen == 0)
        throw KVSTATUS(KVERR_PARAMETER_OUT_OF_RANGE);
    if (available - at < entry_.ValueLen)
        throw KVSTATUS(KVERR_INVALID_RICHTEXT);
    // The first two bytes of a value are its datatype word. A value of one byte has none, so
    // itemType_ keeps its initial setting.
    if (entry_.ValueLen >= 2) {
        uint16_t datatype;
        std::memcpy(&datatype, start + at, sizeof datatype);
        itemType_ = KVMapItemType(datatype, 0, KVCLASSID_SimpleFieldValueBody);
    }
    // The buffer keeps the datatype word together with the data; GetValueItem relies on finding it
    // at the front.
    unsigned char *value = value_.Reallocate(entry_.ValueLen, 0);
    if (value == nullptr)
        throw KVSTATUS(KVERR_NO_MEMORY);
    std::memcpy(value, start + at, entry_.ValueLen);
    at += entry_.ValueLen;
    // Whatever TotalLen claims beyond the known parts is kept as trailing bytes. The known size is
    // rounded first so that a pad byte is not mistaken for extra data: parts of 21 bytes with a
    // TotalLen of 22 leave nothing over, while parts of 22 with a TotalLen of 26 leave 4 bytes. A
    // smaller TotalLen is accepted and adds nothing.
    uint32_t counted = Even(fixed + entry_.NameLen + entry_.ValueLen);
    if (entry_.TotalLen > counted) {
        uint32_t n = entry_.TotalLen - counted;
        if (available - at < n)
            throw KVSTATUS(KVERR_INVALID_RICHTEXT);
        unsigned char *bytes = trailing_.Reallocate(n, 0);
        if (bytes == nullptr)
            throw KVSTATUS(KVERR_NO_MEMORY);
        std::memcpy(bytes, start + at, n);
        at += n;
    }
    // Steps over the pad byte if there is one. An entry ending at offset 21 of 30 reports 22 bytes
    // used; one that ends exactly at the last of 21 bytes reports 21, so the count stays within
    // available.
    if ((at & 1u) && at < available)
        ++at;
    if (used != nullptr)
        *used = at;
    if (end != nullptr)
        *end = start + at;
}

KVSTATUS KVSimpleFieldValueBody::CopyBody(const KVSimpleFieldValueBody *source) {
    if (source == nullptr)
        return KVReturnError(KVERR_INVALID_PARAMETER);
    entry_ = source->entry_;
    actionOperator_ = source->actionOperator_;
    searchOperator_ = source->searchOperator_;
    name_ = source->name_;
    itemType_ = source->itemType_;
    value_ = source->value_;
    trailing_ = source->trailing_;
    // The buffer assignments above report no status here, so a byte count that differs from the
    // source is taken as a failed allocation. The other members have been overwritten by then.
    if (value_.GetByteCount() != source->value_.GetByteCount() ||
        trailing_.GetByteCount() != source->trailing_.GetByteCount())
        return KVReturnError(KVERR_NO_MEMORY);
    return KVNOERROR;
}

// Counts the parts actually held, not TotalLen, and rounds up for the pad byte. It has to agree
// with what Update writes, since Update is given no buffer length and relies on the caller having
// made room for this many bytes.
uint32_t KVSimpleFieldValueBody::GetSize() const {
    return Even(ODSLength(ODS_SACT_FIELD_ENTRY) + name_.GetByteCount() + value_.GetByteCount() +
                trailing_.GetByteCount());
}

KVSTATUS KVSimpleFieldValueBody::Update(void *dest, void **end) {
    // The destination must be at an even address, because the pad at the end is chosen by the
    // distance from dest and has to leave the next entry on an even address too.
    if (dest == nullptr || (reinterpret_cast<uintptr_t>(dest) & 1u) != 0 || end == nullptr)
        return KVReturnError(KVERR_INVALID_PARAMETER);
    void *to = dest;
    ODSWriteMemory(&to, ODS_SACT_FIELD_ENTRY, &entry_, 1);
    auto *p = static_cast<unsigned char *>(to);
    auto put = [&p](const void *bytes, uint32_t n) {
        // An empty part may have a null pointer, and memcpy must not be given one even for zero
        // bytes.
        if (n != 0)
            std::memcpy(p, bytes, n);
        p += n;
    };
    // Name, value, trailing bytes: the same order in which the reading constructor takes them.
    put(name_.GetTextPtr(), name_.GetByteCount());
    put(value_.GetBufferPtr(), value_.GetByteCount());
    put(trailing_.GetBufferPtr(), trailing_.GetByteCount());
    if ((p - static_cast<unsigned char *>(dest)) & 1)
        *p++ = 0;
    *end = p;
    return KVNOERROR;
}

KVSTATUS KVSimpleFieldValueBody::SetFieldName(const KVString &name) {
    uint64_t size = uint64_t(ODSLength(ODS_SACT_FIELD_ENTRY)) + name.GetByteCount() + value_.GetByteCount() +
                    trailing_.GetByteCount();
    // The limit applies to the size after rounding: 65534 bytes fit, while 65535 would be padded
    // to 65536 and overflow the 16-bit total. The test precedes the assignments, so a refused name
    // leaves the entry as it was.
    if (size + (size & 1u) > 0xFFFFu)
        return KVReturnError(KVERR_SIZE_LIMIT_EXCEEDED);
    name_ = name;
    entry_.NameLen = static_cast<WORD>(name.GetByteCount());
    // Must follow the assignment of name_, which GetSize measures.
    entry_.TotalLen = static_cast<WORD>(GetSize());
    return KVNOERROR;
}

// A set operator is stored as the code that reads back as it, so that it
// survives a save.
KVSTATUS KVSimpleFieldValueBody::SetActionOperator(KVSIMPLEACTIONOPERATOR op) {
    if (op < KVSIMPLEACTIONOPERATOR_REPLACE || op > KVSIMPLEACTIONOPERATOR_REMOVE)
        return KVReturnError(KVERR_INVALID_PARAMETER);
    actionOperator_ = op;
    // kActionOfCode maps 1, 2 and 3 to themselves, so the operator serves as its own code. The
    // search operator is moved along with it: action operator 2 stores code 2 and gives search
    // operator 12.
    entry_.OperatorCode = static_cast<WORD>(op);
    searchOperator_ = static_cast<KVSIMPLESEARCHOPERATOR>(kSearchOfCode[op]);
    return KVNOERROR;
}

KVSTATUS KVSimpleFieldValueBody::SetSearchOperator(KVSIMPLESEARCHOPERATOR op) {
    if (op < KVSIMPLESEARCHOPERATOR_EQUAL || op > KVSIMPLESEARCHOPERATOR_APPEND)
        return KVReturnError(KVERR_INVALID_PARAMETER);
    searchOperator_ = op;
    // The action operator follows from the code found. Search operator 10 has code 3 and so sets
    // action operator 3; search operator 7 has code 4, which has no action operator, and sets 0.
    entry_.OperatorCode = CodeOfSearch(op);
    actionOperator_ = static_cast<KVSIMPLEACTIONOPERATOR>(kActionOfCode[entry_.OperatorCode]);
    return KVNOERROR;
}

KVSTATUS KVSimpleFieldValueBody::SetValueItem(KVItem &item) {
    uint32_t size = item.GetValueSize();
    // This subtraction can wrap when the name and the fixed part together exceed 65535. The first
    // half of the next test refuses that case, so a wrapped room lets nothing through.
    uint32_t room = 0xFFFFu - name_.GetByteCount() - ODSLength(ODS_SACT_FIELD_ENTRY);
    if (name_.GetByteCount() + ODSLength(ODS_SACT_FIELD_ENTRY) > 0xFFFFu || size > room)
        return KVReturnError(KVERR_SIZE_LIMIT_EXCEEDED);
    // Read into a buffer of its own first: a failed read leaves the entry as
    // it was, never with a value length that differs from its bytes.
    KVBuffer value;
    if (size != 0) {
        void *bytes = value.Reallocate(size, 0);
        if (bytes == nullptr)
            return KVReturnError(KVERR_NO_MEMORY);
        if (KVSTATUS status = item.Read(0, size, bytes))
            return KVReturnError(status);
    }
    value_ = value;
    entry_.ValueLen = static_cast<WORD>(value_.GetByteCount());
    uint16_t datatype = 0;
    if (value_.GetByteCount() >= 2)
        std::memcpy(&datatype, value_.GetBufferPtr(), sizeof datatype);
    // Without a full datatype word the type becomes 0x80000000, which sends GetValueItem to the
    // plain KVItemBody branch.
    itemType_ =
        value_.GetByteCount() >= 2 ? KVMapItemType(datatype, 0, KVCLASSID_SimpleFieldValueBody) : 0x80000000u;
    entry_.TotalLen = static_cast<WORD>(GetSize());
    return KVNOERROR;
}

KVSTATUS KVSimpleFieldValueBody::GetValueItem(KVItem *item) const {
    if (item == nullptr)
        return KVReturnError(KVERR_NULL_POINTER_PARAMETER);
    // A free-standing body of the value's own class over a copy of the
    // whole value; a value of fewer than two bytes is refused by the body.
    void *value = value_.GetBufferPtr();
    const uint32_t size = value_.GetByteCount();
    KVItemBody *body = nullptr;
    // The text, number and datetime bodies take the datatype apart from the data, so a value of 10
    // bytes is passed as its datatype and 8 bytes. The two other branches pass the value whole,
    // datatype included.
    if (size >= 2 && (itemType_ == 0x501 || itemType_ == 0x301 || itemType_ == 0x401)) {
        uint16_t datatype = 0;
        std::memcpy(&datatype, value, sizeof datatype);
        void *data = static_cast<unsigned char *>(value) + 2;
        // The cast loses nothing: a value is at most 65535 bytes, whether read through a 16-bit
        // length or set through SetValueItem.
        const auto length = static_cast<uint16_t>(size - 2);
        if (itemType_ == 0x501)
            body = new KVTextBody(data, datatype, length);
        else if (itemType_ == 0x301)
            body = new KVNumbersBody(data, datatype, length);
        else
            body = new KVDatetimesBody(data, datatype, length);
    } else if (itemType_ == 1) {
        body = new KVRichTextBody(value, itemType_, size);
    } else {
        body = new KVItemBody(value, itemType_, size);
    }
    item->Assign(nullptr, body);
    return KVNOERROR;
}

// ---- KVSimpleFieldValueArray --------------------------------------------------------------

KVSimpleFieldValueArray::KVSimpleFieldValueArray() {
    // Even an empty array gets storage, ten null slots, so the other methods need no case for a
    // null slots_.
    if (KVSTATUS status = ReallocateAndCopyArray(nullptr, 0, 0, nullptr, 0))
        throw status;
}

KVSimpleFieldValueArray::KVSimpleFieldValueArray(const KVSimpleFieldValueArray &other) : KVFolioClass(other) {
    if (KVSTATUS status = ReallocateAndCopyArray(other.slots_, other.count_, 0, nullptr, 0))
        throw status;
}

KVSimpleFieldValueArray::~KVSimpleFieldValueArray() {
    delete[] slots_;
}

KVSimpleFieldValueArray &KVSimpleFieldValueArray::operator=(const KVSimpleFieldValueArray &other) {
    if (&other == this)
        return *this;
    // ReallocateAndCopyArray replaces slots_ without freeing it. The old slots are deleted after
    // it succeeds, so a failure leaves this array with its former contents.
    KVSimpleFieldValue *old = slots_;
    if (KVSTATUS status = ReallocateAndCopyArray(other.slots_, other.count_, 0, nullptr, 0))
        throw status;
    delete[] old;
    return *this;
}

KVSTATUS KVSimpleFieldValueArray::ReallocateAndCopyArray(const KVSimpleFieldValue *first, uint32_t n,
                                                         uint32_t gap, const KVSimpleFieldValue *second,
                                                         uint32_t m) {
    uint32_t total = n + gap + m;
    // Rounds up to a multiple of ten that is above the total: 9 entries get 10 slots, 10 entries
    // get 20. One slot at least is therefore spare after a reallocation.
    uint32_t capacity = (total / 10 + 1) * 10;
    auto *slots = new (std::nothrow) KVSimpleFieldValue[capacity];
    if (slots == nullptr)
        return KVReturnError(KVERR_NO_MEMORY);
    // nothrow covers the slot storage, but the assignments below copy bodies and can throw. The
    // new slots are then freed, and since the members are set last, the array is unchanged.
    try {
        for (uint32_t i = 0; i < n; ++i)
            slots[i] = first[i];
        for (uint32_t i = 0; i < m; ++i)
            slots[n + gap + i] = second[i];
    } catch (...) {
        delete[] slots;
        throw;
    }
    slots_ = slots;
    count_ = total;
    capacity_ = capacity;
    return KVNOERROR;
}

// The reference points into the slot storage. An Insert that grows the array frees that storage,
// and other inserts and deletes can move a different value into the slot.
KVSimpleFieldValue &KVSimpleFieldValueArray::operator[](uint32_t index) {
    if (index >= count_)
        throw KVSTATUS(KVERR_SUBSCRIPT_OUT_OF_RANGE);
    return slots_[index];
}

KVSTATUS KVSimpleFieldValueArray::Append(const KVSimpleFieldValue &value) {
    return Insert(count_, value);
}

KVSTATUS KVSimpleFieldValueArray::Insert(uint32_t index, const KVSimpleFieldValue &value) {
    if (index > count_)
        return KVReturnError(KVERR_SUBSCRIPT_OUT_OF_RANGE);
    // Copying before any slot moves also matters when value is itself a slot of this array, which
    // the shift could change. A null value throws here, with the array still untouched.
    KVSimpleFieldValue copy(value); // the array never shares the caller's body
    if (count_ < capacity_) {
        // Goes from the end down so that no slot is overwritten before it has been moved: with 3
        // values and index 1, slot 3 takes slot 2, then slot 2 takes slot 1.
        for (uint32_t i = count_; i > index; --i)
            Share(slots_[i], slots_[i - 1]);
        ++count_;
    } else {
        KVSimpleFieldValue *old = slots_;
        // Leaves a gap of one null slot at index. Growing copies each value into a new body, where
        // the shift above just moves handles.
        if (KVSTATUS status = ReallocateAndCopyArray(old, index, 1, old + index, count_ - index))
            return status;
        delete[] old;
    }
    // After a shift, this slot and the next one still share a body; giving this one the new body
    // separates them.
    Share(slots_[index], copy);
    return KVNOERROR;
}

KVSTATUS KVSimpleFieldValueArray::Delete(uint32_t index, uint32_t number) {
    if (index >= count_)
        return KVReturnError(KVERR_SUBSCRIPT_OUT_OF_RANGE);
    KVSTATUS result = KVNOERROR;
    // Too large a number is cut to what is there and answered with a warning, but the deletion
    // still takes place: with 5 values, index 3 and number 9 remove 2. Comparing with the
    // remainder avoids an overflow of index + number.
    if (number > count_ - index) {
        number = count_ - index;
        result = KVWARN_END_OF_DATA;
    }
    for (uint32_t i = index; i + number < count_; ++i)
        Share(slots_[i], slots_[i + number]);
    // The vacated slots at the end still hold bodies, some shared with the slots just filled. With
    // 5 values, deleting 2 at index 1 moves slots 3 and 4 down to 1 and 2, then empties 3 and 4.
    for (uint32_t i = count_ - number; i < count_; ++i)
        slots_[i].DeleteBody();
    count_ -= number;
    return result;
}

uint32_t KVSimpleFieldValueArray::GetSize() const {
    uint32_t size = 0;
    for (uint32_t i = 0; i < count_; ++i)
        size += slots_[i].GetSize();
    return size;
}

KVSTATUS KVSimpleFieldValueArray::Update(void *dest, void **end) {
    if (dest == nullptr || (reinterpret_cast<uintptr_t>(dest) & 1u) != 0 || end == nullptr)
        return KVReturnError(KVERR_INVALID_PARAMETER);
    void *position = dest;
    // Each entry pads itself to an even size, so the next call again gets an even address. The
    // caller's end is set after the last entry has succeeded; with no entries it equals dest.
    for (uint32_t i = 0; i < count_; ++i)
        if (KVSTATUS status = slots_[i].Update(position, &position))
            return status;
    *end = position;
    return KVNOERROR;
}

// ---- Fields in form -----------------------------------------------------------------------

KV_SIMPLE_BODY_CONSTRUCTORS(KVSimpleFieldsInFormActionBody, KVSimpleActionBody, SIG_SACT_FIELDS_IN_FORM,
                            KVSIMPLEACTIONTYPE_FIELDS_IN_FORM, kFieldsInForm)

void KVSimpleFieldsInFormActionBody::ReadEntries(Cursor *cursor) {
    // Word 8 of the fixed part holds the number of entries. Each entry is given just the bytes
    // left in the cursor, so it cannot read past the record.
    for (uint32_t read = 0; read < Word(8) && cursor->left > 0; ++read) {
        uint32_t used = 0;
        // The handle owns the new body at once, so it is released if Append fails. Append stores a
        // copy of its own.
        KVSimpleFieldValue value(new KVSimpleFieldValueBody(cursor->at, cursor->left, &used, nullptr));
        if (KVSTATUS status = fields_.Append(value))
            throw status;
        // Moves past the entry together with its pad byte, which used includes.
        cursor->Take(used);
    }
}

KVSTATUS KVSimpleFieldsInFormActionBody::WriteEntries(unsigned char **position) {
    void *end = *position;
    if (KVSTATUS status = fields_.Update(*position, &end))
        return status;
    *position = static_cast<unsigned char *>(end);
    return KVNOERROR;
}

KVSTATUS KVSimpleFieldsInFormActionBody::CopyEntries(const KVSimpleActionBody *source) {
    // The cast is unchecked, so source must be a fields-in-form body. The array assignment gives
    // this record its own copies of the values, and it reports failure by throwing, not through
    // the status.
    fields_ = static_cast<const KVSimpleFieldsInFormActionBody *>(source)->fields_;
    return KVNOERROR;
}

// Returns a copy with its own body, so changing the result does not change the record. To alter an
// entry, delete it and insert the changed value.
KVSimpleFieldValue KVSimpleFieldsInFormActionBody::operator[](uint32_t index) {
    return KVSimpleFieldValue(fields_[index]);
}

// Called after the array has changed, since the entry count and the record length are both taken
// from the new contents. A warning is not an error here: the fields are updated and the warning
// goes on to the caller, as when Delete runs past the end.
KVSTATUS KVSimpleFieldsInFormActionBody::Changed(KVSTATUS status) {
    if (KVIsError(status))
        return status;
    SetWord(8, static_cast<uint16_t>(fields_.GetFieldCount()));
    StoreLength(0);
    return status;
}

KVSTATUS KVSimpleFieldsInFormActionBody::Append(const KVSimpleFieldValue &value) {
    return Insert(fields_.GetFieldCount(), value);
}

KVSTATUS KVSimpleFieldsInFormActionBody::Insert(uint32_t index, const KVSimpleFieldValue &value) {
    if (record_ == nullptr)
        return KVReturnError(KVERR_OBJECT_NOT_INITIALIZED);
    // Answered as a status here, because copying a null value further down would throw.
    if (value.IsNull())
        return KVReturnError(KVERR_OBJECT_NOT_INITIALIZED);
    // The count and the record length are 16-bit fields.
    uint64_t size = uint64_t(GetSizeInternal()) + value.GetSize();
    // Checked before the array is touched, so a refusal changes nothing. As the record is padded,
    // a sum of 65535 bytes is already too large.
    if (fields_.GetFieldCount() >= 0xFFFFu || size + (size & 1u) > 0xFFFFu)
        return KVReturnError(KVERR_SIZE_LIMIT_EXCEEDED);
    KVSTATUS status = fields_.Insert(index, value);
    if (KVIsError(status))
        return KVReturnError(status);
    return Changed(status);
}

KVSTATUS KVSimpleFieldsInFormActionBody::Delete(uint32_t index, uint32_t number) {
    if (record_ == nullptr)
        return KVReturnError(KVERR_OBJECT_NOT_INITIALIZED);
    // Needs no size check, as removing entries can only shrink the record.
    KVSTATUS status = fields_.Delete(index, number);
    if (KVIsError(status))
        return KVReturnError(status);
    return Changed(status);
}
