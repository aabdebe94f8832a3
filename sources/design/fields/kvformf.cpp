// The field body: its records, reading and making a field, names,
// validation, writing, copying and deletion.
#include "kvapi/design/fields/kvformf.h"

#include "kvapi/design/forms/kvformb.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <vector>

#include "folio/nls.h"
#include "kvapi/design/forms/kvformb.h"
#include "kvapi/design/forms/kvformup.h"
#include "kvapi/foundation/kvitem.h"
#include "kvapi/notes/kvnote.h"
#include "kvapi/richtext/item/kvrt.h"
#include "kvapi/richtext/records/kvrtinit.h"
#include "kvapi/richtext/tables/kvrttabl.h"

namespace {

constexpr uint32_t kDefaultFontID = 0x0A000001;
// Upper limit for the parts behind the fixed field record. It keeps the total, fixed part
// included, within the 16-bit length of the record header.
constexpr uint32_t kMaxVariablePart = 60000;

// Field flags, data types and default separators of a new field by type.
struct NewFieldDefaults {
    KVRTTYPE type;
    WORD flags;
    WORD dataType;
    WORD separators;
};
// One row for each type whose defaults differ from those of kTextField. The data type and flags
// must agree with what GetRTType makes of them: 0x0500 with 0x028A reads back as a keywords field,
// with 0x008E as a names field and with 0x009E as a readers field.
constexpr NewFieldDefaults kNewFields[] = {
    {46, 0x008A, 0x0400, 0x2002}, {47, 0x008A, 0x0300, 0x2002}, {48, 0x028A, 0x0500, 0x2002},
    {49, 0x0082, 0x0001, 0x2002}, {50, 0x018A, 0x0600, 0x3000}, {51, 0x2082, 0x0500, 0x0000},
    {52, 0x008E, 0x0500, 0x2002}, {53, 0x008E, 0x0700, 0x2002}, {54, 0x009E, 0x0500, 0x2002},
};
// The fallback of the named constructor: a field type without a row in kNewFields gets these
// values.
constexpr NewFieldDefaults kTextField = {45, 0x008A, 0x0500, 0x3006};

bool IsFieldType(KVRTTYPE type) {
    // The range is tested first, so ISRTTYPE is asked only about numbers from 1 to KVRTTYPE_LAST.
    return type <= KVRTTYPE_LAST && type >= 1 && ISRTTYPE(type, KVRTTYPE_FORMFIELD);
}

// Rounds up to an even length: 101 becomes 102, and 102 stays. The result is a 16-bit word, so the
// length given must not exceed 65534.
WORD Even(uint32_t length) {
    return static_cast<WORD>((length + 1) & ~1u);
}

// A new record object of the signature and type holding count structures.
KVRTObjectBody *NewRecord(uint16_t signature, KVRTTYPE type, uint16_t ods, const void *record,
                          uint32_t minimum) {
    // The unique_ptr frees the body when the write fails and the status is thrown; on success the
    // caller takes over the raw pointer.
    std::unique_ptr<KVRTObjectBody> body(new KVRTObjectBody(signature));
    body->SetRTType(type);
    KVSTATUS status = body->WriteODS(ods, record, 0, minimum, 1);
    if (status != KVNOERROR)
        throw status;
    return body.release();
}

// The default extended-2 record of a type (time fields carry date-time
// defaults).
CDEXT2FIELD DefaultExt2(KVRTTYPE type) {
    // Everything starts at zero, so a type other than the time field gets a record with nothing
    // but its header filled in.
    CDEXT2FIELD record = {};
    record.Header.Signature = SIG_CD_EXT2_FIELD;
    record.Header.Length = ODSLength(ODS_CDEXT2FIELD);
    if (type == KVRTTYPE_TIMEFIELD) {
        record.DateTimeFlags = 0x28008;
        const BYTE style[8] = {1, 1, 2, 2, 1, 1, 1, 1};
        std::memcpy(record.DateTimeStyle, style, sizeof style);
        record.DateDisplay = 7;
        record.DateFlags = 4;
        record.TimeDisplay = 2;
    }
    return record;
}

CDEXTFIELD EmptyExt() {
    CDEXTFIELD record = {};
    record.Header.Signature = SIG_CD_EXTFIELD;
    record.Header.Length = ODSLength(ODS_CDEXTFIELD);
    return record;
}

// The length is compared too: a record whose header announces bytes behind the fixed part is not
// empty, even when its fields are all zero.
bool IsEmptyExt(const CDEXTFIELD &record) {
    return record.Header.Length == ODSLength(ODS_CDEXTFIELD) && record.Flags1 == 0 && record.Flags2 == 0 &&
           record.EntryHelper == 0 && record.EntryDBNameLen == 0 && record.EntryViewNameLen == 0 &&
           record.EntryColumnNumber == 0;
}

// Throw-all-errors switched on for a scope, and back on every way out.
class ThrowAllErrors {
public:
    // The previous setting is kept rather than assumed to be off, so scopes can nest: an inner one
    // ending does not switch the outer one off.
    ThrowAllErrors() : previous_(KVGetThrowAllErrorsThread()) { KVSetThrowAllErrorsThread(1); }
    ~ThrowAllErrors() { KVSetThrowAllErrorsThread(previous_); }
    // A copy would restore the setting a second time, at the end of its own life, so copying is
    // ruled out.
    ThrowAllErrors(const ThrowAllErrors &) = delete;
    ThrowAllErrors &operator=(const ThrowAllErrors &) = delete;

private:
    int previous_;
};

} // namespace

// --- Construction -----------------------------------------------------------------------------------

KVFormFieldBody::KVFormFieldBody() : KVRTElementBody(SIG_CD_FIELD) {
    SetRTType(KVRTTYPE_FORMFIELD);
}

// Makes a new field in memory. The checks come before any record is written, and a failure of the
// checks, of the field record or of the name is thrown, so no half-made field is handed out.
KVFormFieldBody::KVFormFieldBody(const KVString &name, KVRTTYPE type) : KVRTElementBody(SIG_CD_FIELD) {
    if (!IsFieldType(type))
        throw KVSTATUS(KVERR_INVALID_PARAMETER);
    if (name.GetByteCount() == 0)
        throw KVSTATUS(KVERR_NULL_STRING_PARAMETER);
    SetRTType(type);
    KVSTATUS status = ValidateFieldName(name);
    if (status != KVNOERROR)
        throw status;
    NewFieldDefaults defaults = kTextField;
    for (const NewFieldDefaults &row : kNewFields)
        if (row.type == type)
            defaults = row;
    const uint32_t nameLength = name.GetByteCount();
    CDFIELD field = {};
    field.Header.Signature = SIG_CD_FIELD;
    // Fixed part plus name, rounded up to even. The name is the only variable part a new field
    // has, so it lies directly behind the fixed record.
    field.Header.Length = Even(nameLength + ODSLength(ODS_CDFIELD));
    field.Flags = defaults.flags;
    field.DataType = defaults.dataType;
    field.ListDelim = defaults.separators;
    field.NumberFormat[0] = 2;
    field.TimeFormat[3] = 2;
    field.FontID = kDefaultFontID;
    field.NameLength = static_cast<WORD>(nameLength);
    // The full header length is passed as the minimum size, which makes room for the name before
    // Write puts it there.
    status = WriteODS(ODS_CDFIELD, &field, 0, field.Header.Length, 1);
    if (status == KVNOERROR)
        status = Write(nameLength, name.GetTextPtr(), ODSLength(ODS_CDFIELD), 0);
    if (status != KVNOERROR)
        throw status;
    font_ = KVFontStyle(kDefaultFontID, static_cast<const KVFontTable *>(nullptr));
    // A new field starts in the platform's own style: its default records
    // cannot fail but for memory, which the field then simply lacks.
    SetBeginRecordDefaults(0);
    SetExtended2FieldDefaults(type);
    SetExtendedFieldDefaults(type);
    SetEndRecordDefaults(0);
    // Writing the default companions marks the field as changed. The mark is taken back last, so
    // that it speaks only of changes made after construction.
    SetDirty(0);
}

// Builds a field over records that are already stored. The companion records may be null; those
// given are held in their slots from here on.
KVFormFieldBody::KVFormFieldBody(uint16_t signature, const KVRTValueRef &value, uint32_t offset,
                                 uint32_t length, const KVFontTable *fonts, KVRTTYPE type,
                                 KVRTObjectBody *extended, KVRTObjectBody *extended2,
                                 KVRTObjectBody *embedded)
    : KVRTElementBody(signature, value, offset, length) {
    if (!IsFieldType(type))
        throw KVSTATUS(KVERR_INVALID_PARAMETER);
    if (signature == SIG_CD_FIELD_PRE_36) {
        // The stored form is kept beside the converted one, so that Update can write an unchanged
        // field back in its old form and GetSize can count it that way.
        KVRTHoldRecord(&original_, new KVRTObjectBody(signature, value, offset, length));
        ConvertOldRecord();
        // Loading and saving alone leaves the stored record as it was.
        KVRTObjectBody::SetDirty(0);
    }
    SetRTType(type);
    // Read only after a conversion, because it expects the current record layout.
    const CDFIELD field = ReadField();
    // A reference to a shared field keeps its mark and its own copy of the
    // definition: the records stay as stored.
    shared_ = (field.Flags & 0x0800) != 0;
    font_ = KVFontStyle(field.FontID, fonts);
    KVRTHoldRecord(&extended_, extended);
    KVRTHoldRecord(&extended2_, extended2);
    KVRTHoldRecord(&embedded_, embedded);
}

KVFormFieldBody::KVFormFieldBody(KVRTTYPE type) : KVRTElementBody(SIG_CD_FIELD) {
    if (!IsFieldType(type))
        throw KVSTATUS(KVERR_INVALID_PARAMETER);
    SetRTType(type);
    font_ = KVFontStyle(kDefaultFontID, static_cast<const KVFontTable *>(nullptr));
    SetExtended2FieldDefaults(type);
    SetExtendedFieldDefaults(type);
    SetDirty(0);
}

// The call names the class because a destructor can reach no further override anyway. For a field
// that was closed before, Close returns at once.
KVFormFieldBody::~KVFormFieldBody() {
    KVFormFieldBody::Close();
}

KVSTATUS KVFormFieldBody::Close() {
    if (IsClosed())
        return KVWARN_NOT_OPEN;
    // The form is told first, while the field is still whole, so that its list does not keep a
    // pointer to a closed field.
    if (listingForm_ != nullptr)
        listingForm_->ForgetFormField(this);
    KVRTHoldRecord(&extended_, nullptr);
    KVRTHoldRecord(&extended2_, nullptr);
    KVRTHoldRecord(&embedded_, nullptr);
    KVRTHoldRecord(&scripts_, nullptr);
    KVRTHoldRecord(&original_, nullptr);
    dropReference_ = 0;
    font_.DeleteBody();
    script_ = KVOrielScript();
    shared_ = 0;
    // The base class is closed last, since the lines before it still work on an open object.
    ReleaseSharedField();
    return KVRTElementBody::Close();
}

// Turns the older record into the current layout in place. The two differ by one word at the end
// of the fixed part, the length of the text values, so the variable parts have to move two bytes
// to the right.
void KVFormFieldBody::ConvertOldRecord() {
    CDFIELD_PRE_36 old = {};
    KVSTATUS status = ReadODS(ODS_CDFIELD_PRE_36, &old, 0, 1);
    if (status != KVNOERROR)
        throw status;
    const uint32_t oldFixed = ODSLength(ODS_CDFIELD_PRE_36);
    const uint32_t grow = ODSLength(ODS_WORD);
    // Without this test the subtraction below would wrap for a header that gives less than the
    // fixed part.
    if (old.Header.Length < oldFixed)
        throw KVSTATUS(KVERR_OBJECT_CORRUPTED);
    CDFIELD field = {};
    // The older structure is the beginning of the current one, so its bytes can be copied as they
    // are; the signature, the length and the added word are then set one by one.
    std::memcpy(&field, &old, sizeof old);
    field.Header.Signature = SIG_CD_FIELD;
    field.Header.Length = Even(uint32_t(old.Header.Length) + grow);
    field.TextValueLength = 0;
    const uint32_t variable = old.Header.Length - oldFixed;
    // The parts move before the longer fixed record is written: the other way round, the added
    // word would overwrite their first two bytes.
    if (variable != 0 && (status = ShiftToRight(variable, static_cast<int32_t>(grow), oldFixed)) != KVNOERROR)
        throw status;
    if ((status = WriteODS(ODS_CDFIELD, &field, 0, field.Header.Length, 1)) != KVNOERROR)
        throw status;
}

// Derives the field type from the data type and flags of a record. Data types that differ only in
// the last bit, such as 0x0300 and 0x0301, give the same field type, as that bit tells only a list
// from a single value. An unknown data type answers KVRTTYPE_COMPOSITEDATA, which
// KVNewFormFieldFromRecords takes as "not a field".
KVRTTYPE KVFormFieldBody::GetRTType(uint16_t dataType, uint16_t flags) {
    switch (dataType) {
    case 0x0001:
    case 0x0019:
        return KVRTTYPE_RICHTEXTFIELD;
    case 0x0300:
    case 0x0301:
        return KVRTTYPE_NUMBERFIELD;
    case 0x0400:
    case 0x0401:
        return KVRTTYPE_TIMEFIELD;
    case 0x0500:
    case 0x0501:
        // Without flag 0x0004 a text item is a keywords or a plain text field. With it, 0x0010 is
        // looked at before 0x0001, so a record with both is a readers field.
        if ((flags & 0x0004) == 0)
            return (flags & 0x0200) ? KVRTTYPE_KEYWORDSFIELD : KVRTTYPE_TEXTFIELD;
        if (flags & 0x0010)
            return KVRTTYPE_READERSFIELD;
        return (flags & 0x0001) ? KVRTTYPE_AUTHORSFIELD : KVRTTYPE_NAMESFIELD;
    case 0x0600:
        return KVRTTYPE_FORMULAFIELD;
    case 0x0700:
        return KVRTTYPE_AUTHORSFIELD;
    default:
        return KVRTTYPE_COMPOSITEDATA;
    }
}

// --- The field record -----------------------------------------------------------------------------

CDFIELD KVFormFieldBody::ReadField() const {
    CDFIELD field = {};
    KVSTATUS status = ReadODS(ODS_CDFIELD, &field, 0, 1);
    if (status != KVNOERROR)
        throw status;
    if (dropReference_)
        field.Flags &= static_cast<WORD>(~0x0800);
    return field;
}

// Writes the fixed record and carries out a pending dropReference_. The mark 0x0800 is removed
// from the bytes, and the pending state ends only when the write succeeded, so a failed write can
// be tried again.
KVSTATUS KVFormFieldBody::WriteField(const CDFIELD &field) {
    if (!dropReference_)
        return WriteODS(ODS_CDFIELD, &field, 0, field.Header.Length, 1);
    CDFIELD ordinary = field;
    ordinary.Flags &= static_cast<WORD>(~0x0800);
    KVSTATUS status = WriteODS(ODS_CDFIELD, &ordinary, 0, ordinary.Header.Length, 1);
    if (status == KVNOERROR)
        dropReference_ = 0;
    return status;
}

// The variable parts lie back to back in the order of this array, without padding between them.
// With lengths 12, 0 and 5 for the first three, item 3, the name, starts 17 bytes behind the fixed
// part. Item 6 is one past the last part and so gives the end of them all.
uint32_t KVFormFieldBody::ItemOffset(const CDFIELD &field, int item) {
    const WORD lengths[] = {field.DVLength,   field.ITLength,   field.IVLength,
                            field.NameLength, field.DescLength, field.TextValueLength};
    uint32_t offset = ODSLength(ODS_CDFIELD);
    for (int i = 0; i < item; ++i)
        offset += lengths[i];
    return offset;
}

uint32_t KVFormFieldBody::ItemTotal(const CDFIELD &field) {
    return ItemOffset(field, 6);
}

// Answers a reference into the caller's record, so assigning to it changes that record. The order
// must match the array in ItemOffset, and item must lie between 0 and 5.
WORD &KVFormFieldBody::ItemLength(CDFIELD &field, int item) {
    WORD *lengths[] = {&field.DVLength,   &field.ITLength,   &field.IVLength,
                       &field.NameLength, &field.DescLength, &field.TextValueLength};
    return *lengths[item];
}

// Replaces one variable part by other bytes: the fixed record with its new lengths is written
// first, then the parts behind are shifted, and last the new bytes go into the gap. Length 0
// removes the part.
KVSTATUS KVFormFieldBody::SetFieldItem(int item, const void *bytes, uint32_t length) {
    CDFIELD field = {};
    KVSTATUS status = ReadODS(ODS_CDFIELD, &field, 0, 1);
    if (status != KVNOERROR)
        return KVReturnError(status);
    // All three are taken from the old lengths, before ItemLength is changed below; afterwards
    // they could no longer tell where the following parts lie.
    const uint32_t old = ItemLength(field, item);
    const uint32_t total = ItemTotal(field);
    const uint32_t at = ItemOffset(field, item);
    // The record's length is a 16-bit word: a part it cannot count is
    // refused before anything is written.
    if (total - old + length - ODSLength(ODS_CDFIELD) > kMaxVariablePart || length > 0xFFFF)
        return KVReturnError(KVERR_FIELD_TOO_LARGE);
    ItemLength(field, item) = static_cast<WORD>(length);
    // The header length is what makes WriteField provide room for a longer part, so this has to be
    // set before the shift.
    field.Header.Length = Even(total - old + length);
    if ((status = WriteField(field)) != KVNOERROR)
        return KVReturnError(status);
    // The bytes behind the replaced part. With lengths 10, 0, 0, 4 and 6, a name growing from 4 to
    // 7 leaves 20 - 10 - 4 = 6 bytes to move three places to the right.
    const uint32_t rest = total - at - old;
    if (length != old && rest != 0 &&
        (status = ShiftToRight(rest, static_cast<int32_t>(length) - static_cast<int32_t>(old), at + old)) !=
            KVNOERROR)
        return KVReturnError(status);
    if (length != 0 && (status = Write(length, bytes, at, 0)) != KVNOERROR)
        return KVReturnError(status);
    return KVNOERROR;
}

// --- Companion records ------------------------------------------------------------------------------

KVSTATUS KVFormFieldBody::SetExtendedField(KVRTObjectBody *record) {
    // Like the two setters that follow, this replaces the held record, or empties the slot for
    // null, without marking the field as changed.
    KVRTHoldRecord(&extended_, record);
    return KVNOERROR;
}

KVSTATUS KVFormFieldBody::SetExtended2Field(KVRTObjectBody *record) {
    KVRTHoldRecord(&extended2_, record);
    return KVNOERROR;
}

KVSTATUS KVFormFieldBody::SetEmbeddedControl(KVRTObjectBody *record) {
    KVRTHoldRecord(&embedded_, record);
    return KVNOERROR;
}

KVSTATUS KVFormFieldBody::AppendScriptRecord(KVRTObjectBody *record) {
    // Holds the record for the whole call, so that it has an owner while the container is made and
    // the append may still fail.
    KVRTObject hold(record);
    if (scripts_ == nullptr)
        KVRTHoldRecord(&scripts_, new KVRTContainerBody(0));
    return GetScriptRecords()->AppendChildAsRead(record);
}

// Common path of the companion writers: an empty slot gets a new record object, a filled one is
// overwritten from its start. The minimum lets a caller reserve room for bytes behind the
// structure. Exceptions of the first case become statuses, and in both cases only a success marks
// the field as changed.
KVSTATUS KVFormFieldBody::WriteCompanion(KVRTObjectBody **slot, uint16_t signature, KVRTTYPE type,
                                         uint16_t ods, const void *record, uint32_t minimum) {
    if (*slot == nullptr) {
        try {
            KVRTObject made(NewRecord(signature, type, ods, record, minimum));
            // The new record belongs to the local holder until the slot holds it, so a failure in
            // between does not leak it.
            KVRTHoldRecord(slot, made.GetRTObjectBody());
        } catch (KVSTATUS status) {
            return KVReturnError(status);
        } catch (const std::bad_alloc &) {
            return KVReturnError(KVERR_NO_MEMORY);
        }
    } else {
        KVSTATUS status = (*slot)->WriteODS(ods, record, 0, minimum, 1);
        if (status != KVNOERROR)
            return KVReturnError(status);
    }
    SetDirty(1);
    return KVNOERROR;
}

// A field without the record answers an empty one rather than an error. This matches the writing
// side, which drops an empty record instead of storing it.
KVSTATUS KVFormFieldBody::ExtFieldReadODS(CDEXTFIELD *record) const {
    if (record == nullptr)
        return KVReturnError(KVERR_NULL_POINTER_PARAMETER);
    if (extended_ == nullptr) {
        *record = EmptyExt();
        return KVNOERROR;
    }
    return extended_->ReadODS(ODS_CDEXTFIELD, record, 0, 1);
}

KVSTATUS KVFormFieldBody::ExtFieldWriteODS(const CDEXTFIELD &record) {
    // An empty record carries no information, so the slot is emptied, and the next read gives the
    // same values.
    if (IsEmptyExt(record)) {
        KVRTHoldRecord(&extended_, nullptr);
        SetDirty(1);
        return KVNOERROR;
    }
    // The header's length is passed as the minimum size, so names announced behind the fixed part
    // have their room before ExtFieldWrite fills them in.
    return WriteCompanion(&extended_, SIG_CD_EXTFIELD, 75, ODS_CDEXTFIELD, &record, record.Header.Length);
}

KVSTATUS KVFormFieldBody::ExtFieldReadODS(uint16_t type, void *buffer, uint32_t offset) const {
    if (extended_ == nullptr || extended_->IsClosed())
        return KVReturnError(KVERR_OBJECT_NOT_INITIALIZED);
    // Bounded by the length the record's header gives: bytes held past it
    // (an odd length's pad byte) are no part of the record.
    uint16_t signature = 0;
    uint32_t length = 0;
    const uint32_t held = extended_->GetHeldSize();
    // When the header cannot be read, the held size is the only bound. With a header length of 21
    // and 22 bytes held, the bound is 21.
    const uint32_t bound = extended_->ReadCDHeader(&signature, &length) ? std::min(length, held) : held;
    const uint64_t size = ODSLength(type);
    // The sum is made in 64 bits, so a large offset cannot wrap past the test. With a bound of 21,
    // a two-byte read at offset 20 is refused because it would end at 22.
    if (size != 0 && offset + size > bound)
        return KVReturnError(KVERR_INVALID_RICHTEXT);
    return extended_->ReadODS(type, buffer, offset, 1);
}

// The partial writers work only on a record that exists: the whole record has to be written first,
// by the overload that takes a CDEXTFIELD. The field is marked as changed only after a success.
KVSTATUS KVFormFieldBody::ExtFieldWriteODS(uint16_t type, const void *buffer, uint32_t offset) {
    if (extended_ == nullptr)
        return KVReturnError(KVERR_OBJECT_NOT_INITIALIZED);
    KVSTATUS status = extended_->WriteODS(type, buffer, offset, 0, 1);
    if (status == KVNOERROR)
        SetDirty(1);
    return status;
}

KVSTATUS KVFormFieldBody::ExtFieldRead(uint32_t length, void *buffer, uint32_t offset) const {
    if (extended_ == nullptr)
        return KVReturnError(KVERR_OBJECT_NOT_INITIALIZED);
    return extended_->Read(length, buffer, offset);
}

KVSTATUS KVFormFieldBody::ExtFieldWrite(uint32_t length, const void *buffer, uint32_t offset) {
    if (extended_ == nullptr)
        return KVReturnError(KVERR_OBJECT_NOT_INITIALIZED);
    KVSTATUS status = extended_->Write(length, buffer, offset, 0);
    if (status == KVNOERROR)
        SetDirty(1);
    return status;
}

KVSTATUS KVFormFieldBody::ExtFieldShiftToRight(uint32_t count, int32_t distance, uint32_t offset) {
    if (extended_ == nullptr)
        return KVReturnError(KVERR_OBJECT_NOT_INITIALIZED);
    // Nothing would move, so the field is not marked as changed either.
    if (count == 0 || distance == 0)
        return KVNOERROR;
    KVSTATUS status = extended_->ShiftToRight(count, distance, offset);
    if (status == KVNOERROR)
        SetDirty(1);
    return status;
}

// Without a record the answer is the set of time-field defaults, whatever type this field has; a
// caller that writes it back therefore stores date-time settings.
KVSTATUS KVFormFieldBody::Ext2FieldReadODS(CDEXT2FIELD *record) const {
    if (record == nullptr)
        return KVReturnError(KVERR_NULL_POINTER_PARAMETER);
    if (extended2_ == nullptr) {
        *record = DefaultExt2(KVRTTYPE_TIMEFIELD);
        return KVNOERROR;
    }
    return extended2_->ReadODS(ODS_CDEXT2FIELD, record, 0, 1);
}

KVSTATUS KVFormFieldBody::Ext2FieldWriteODS(const CDEXT2FIELD &record) {
    return WriteCompanion(&extended2_, SIG_CD_EXT2_FIELD, 76, ODS_CDEXT2FIELD, &record, record.Header.Length);
}

KVSTATUS KVFormFieldBody::SetEmbeddedControlDefaults(CDEMBEDDEDCTL *record) {
    if (record == nullptr)
        return KVReturnError(KVERR_NULL_POINTER_PARAMETER);
    *record = CDEMBEDDEDCTL();
    record->Header.Signature = SIG_CD_EMBEDDEDCTL;
    record->Header.Length = ODSLength(ODS_CDEMBEDDEDCTL);
    record->CtlVersion = 0x80000001;
    record->Width = 1440;
    record->Height = 360;
    record->Percentage = 100;
    return KVNOERROR;
}

// A field without a control record answers the defaults filled in above; the slot itself stays
// empty.
KVSTATUS KVFormFieldBody::EmbeddedControlReadODS(CDEMBEDDEDCTL *record) const {
    if (record == nullptr)
        return KVReturnError(KVERR_NULL_POINTER_PARAMETER);
    if (embedded_ == nullptr)
        return SetEmbeddedControlDefaults(record);
    return embedded_->ReadODS(ODS_CDEMBEDDEDCTL, record, 0, 1);
}

KVSTATUS KVFormFieldBody::EmbeddedControlWriteODS(const CDEMBEDDEDCTL &record) {
    return WriteCompanion(&embedded_, SIG_CD_EMBEDDEDCTL, 77, ODS_CDEMBEDDEDCTL, &record, 0);
}

// The begin record names the signature of the record that leads the group: the embedded control
// when there is one, otherwise the field. SetEndRecordDefaults must be called with the same
// argument so that the two match.
KVSTATUS KVFormFieldBody::SetBeginRecordDefaults(int embedded) {
    return KVRTBaseContainerBody::SetBeginRecord(
        static_cast<uint16_t>(embedded ? SIG_CD_EMBEDDEDCTL : SIG_CD_FIELD));
}

KVSTATUS KVFormFieldBody::SetEndRecordDefaults(int embedded) {
    return KVRTBaseContainerBody::SetEndRecord(
        static_cast<uint16_t>(embedded ? SIG_CD_EMBEDDEDCTL : SIG_CD_FIELD));
}

KVSTATUS KVFormFieldBody::SetExtendedFieldDefaults(KVRTTYPE type) {
    CDEXTFIELD record = EmptyExt();
    // The bit 0x0020 is how a KVRTTYPE_TEXTFIELD2 is known again after storing, because
    // KVNewFormFieldFromRecords looks for it on a field that would otherwise be plain text.
    record.Flags2 = type == KVRTTYPE_FORMULAFIELD ? 0x0100 : type == KVRTTYPE_TEXTFIELD2 ? 0x0020 : 0;
    KVRTHoldRecord(&extended_, nullptr);
    // Goes past ExtFieldWriteODS on purpose: that one drops an empty record, whereas a new field
    // holds one even when both flag words are 0.
    return WriteCompanion(&extended_, SIG_CD_EXTFIELD, 75, ODS_CDEXTFIELD, &record, 0);
}

// Makes the record anew and drops whatever was held. Only a time field has bytes behind the fixed
// part, its four separator characters, and the header length counts them.
KVSTATUS KVFormFieldBody::SetExtended2FieldDefaults(KVRTTYPE type) {
    CDEXT2FIELD record = DefaultExt2(type);
    if (type != KVRTTYPE_TIMEFIELD) {
        KVRTHoldRecord(&extended2_, nullptr);
        return WriteCompanion(&extended2_, SIG_CD_EXT2_FIELD, 76, ODS_CDEXT2FIELD, &record, 0);
    }
    static const char kSeparators[4] = {' ', '/', '/', ':'};
    record.Header.Length = static_cast<WORD>(ODSLength(ODS_CDEXT2FIELD) + sizeof kSeparators);
    KVRTHoldRecord(&extended2_, nullptr);
    KVSTATUS status = WriteCompanion(&extended2_, SIG_CD_EXT2_FIELD, 76, ODS_CDEXT2FIELD, &record, 0);
    // WriteCompanion has filled the slot by now, so the separators can go directly behind the
    // fixed part. After a failure the slot may be empty and is not touched.
    if (status == KVNOERROR)
        status = extended2_->Write(sizeof kSeparators, kSeparators, ODSLength(ODS_CDEXT2FIELD), 0);
    return status;
}

KVSTATUS KVFormFieldBody::SetEmbeddedControlDefaults() {
    CDEMBEDDEDCTL record;
    SetEmbeddedControlDefaults(&record);
    KVRTHoldRecord(&embedded_, nullptr);
    return EmbeddedControlWriteODS(record);
}

// --- Names ------------------------------------------------------------------------------------------

KVString KVFormFieldBody::GetName() const {
    const CDFIELD field = ReadField();
    if (field.NameLength == 0)
        return KVString();
    std::vector<char> bytes(field.NameLength);
    KVSTATUS status = Read(field.NameLength, bytes.data(), ItemOffset(field, 3));
    if (status != KVNOERROR)
        throw status;
    return KVString(reinterpret_cast<const int *>(bytes.data()), field.NameLength);
}

// Gives the name without copying it, for comparing many fields in a row. The pointer leads into
// the record's own bytes and must not be used after the record has changed or closed. Null with
// length 0 means that the name would reach past the bytes held.
const char *KVFormFieldBody::GetNameBytes(uint32_t *length) const {
    const CDFIELD field = ReadField();
    const uint32_t at = ItemOffset(field, 3);
    *length = 0;
    if (uint64_t(at) + field.NameLength > GetHeldSize())
        return nullptr;
    *length = field.NameLength;
    return reinterpret_cast<const char *>(GetBytes()) + at;
}

namespace {
// Letters, digits and "$", "." and "_" of the ASCII range: the characters
// whose comparison without case the platform's collation agrees with.
bool PlainName(const char *p, uint32_t length) {
    // An empty name passes as plain.
    for (uint32_t i = 0; i < length; ++i) {
        const unsigned char c = static_cast<unsigned char>(p[i]);
        if (!((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '$' ||
              c == '.' || c == '_'))
            return false;
    }
    return true;
}
} // namespace

// Compares two names without regard to case. Two plain names are compared byte by byte; as soon as
// one has another character, the collation decides for both.
bool KVSameFieldName(const char *a, uint32_t aLength, const char *b, uint32_t bLength) {
    // Most names are plain: compared here without the collation's cost.
    if (PlainName(a, aLength) && PlainName(b, bLength)) {
        if (aLength != bLength)
            return false;
        for (uint32_t i = 0; i < aLength; ++i) {
            const unsigned char x = static_cast<unsigned char>(a[i]), y = static_cast<unsigned char>(b[i]);
            // Setting 0x20 maps "A" (0x41) to "a" (0x61). Among plain characters it brings only
            // the two cases of a letter together: digits, "$" and "." have the bit already, and
            // "_" becomes 0x7F, which is not a plain character.
            if ((x | 0x20) != (y | 0x20) && x != y)
                return false;
        }
        return true;
    }
    // The collation takes 16-bit lengths; a longer name would be cut by the casts and might then
    // match wrongly.
    if (aLength > 0xFFFF || bLength > 0xFFFF)
        return false;
    return IntlTextCompare(a, static_cast<WORD>(aLength), b, static_cast<WORD>(bLength), 0) == 0;
}

// Makes a key for an index of names: two plain names have equal keys exactly when KVSameFieldName
// calls them the same, as with "Total_1" and "TOTAL_1", both "total_1". A false answer means that
// there is no such key and the names must be compared directly. With a null key it only tests.
bool KVFieldNameKey(const char *name, uint32_t length, std::string *key) {
    if (!PlainName(name, length))
        return false;
    if (key == nullptr)
        return true;
    key->assign(name, length);
    for (char &c : *key)
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c | 0x20);
    return true;
}

bool KVSameFieldName(const KVString &a, const KVString &b) {
    return KVSameFieldName(a.GetTextPtr(), a.GetByteCount(), b.GetTextPtr(), b.GetByteCount());
}

namespace {
// How the names of a field's two script items are spelt around its name.
constexpr const char *kScriptItemPrefix = "$$";
constexpr const char *kScriptObjectItemPrefix = "$";
constexpr const char *kScriptObjectItemSuffix = "_O";
} // namespace

// For a field "Total" this gives "$$Total", and the function below gives "$Total_O". SetName and
// DeleteThis find the script items by these names.
KVString KVFieldScriptItemName(const KVString &field) {
    KVString text(kScriptItemPrefix);
    text += field;
    return text;
}

KVString KVFieldScriptObjectItemName(const KVString &field) {
    KVString text(kScriptObjectItemPrefix);
    text += field;
    text += KVString(kScriptObjectItemSuffix);
    return text;
}

// Answers the note whose rich text item holds the object, or null when it is in none. The item is
// the caller's and is filled on the way.
KVNoteBody *KVHoldingNote(const KVRTObjectBody *object, KVRichText *item) {
    if (object->GetRichTextItem(item) != KVNOERROR || item->GetRichTextBody() == nullptr)
        return nullptr;
    return item->GetRichTextBody()->GetNoteBody();
}

// Checks a name before it reaches a record: 1 to 32 bytes, no digit at the start, and only
// letters, digits, "$", "." and "_" as the platform's character set classifies them. The limit
// counts bytes, so a name in a multibyte character set may hold fewer characters.
KVSTATUS KVFormFieldBody::ValidateFieldName(const KVString &name) const {
    const uint32_t bytes = name.GetByteCount();
    if (bytes == 0)
        return KVReturnError(KVERR_NULL_POINTER_PARAMETER);
    if (bytes > 32)
        return KVReturnError(KVERR_PARAMETER_OUT_OF_RANGE);
    NLS_INFO *info = OSGetOMBCSCLS();
    const char *p = name.GetTextPtr();
    const char *end = p + bytes;
    // These tests answer 0 for "yes", so this refuses a leading digit, and the comparison with 0
    // in the loop picks out what is not a letter or digit.
    if (NLS_isdigit(p, info) == 0)
        return KVReturnError(KVERR_INVALID_FIELD_NAME);
    while (p < end) {
        const char *start = p;
        // Steps by whole characters, so the later bytes of a multibyte character are not judged on
        // their own. When no step is possible the loop moves on by one byte, which guarantees that
        // it ends.
        WORD step = NLS_goto_next(&p, static_cast<WORD>(end - p), info);
        if (step == 0 || p <= start)
            p = start + 1;
        if (NLS_isalnum(start, info) != 0 && *start != '$' && *start != '.' && *start != '_')
            return KVReturnError(KVERR_INVALID_FIELD_NAME);
    }
    return KVNOERROR;
}

// Finds the open note that holds the field. Each way of having none, from a closed field to a
// closed note, gives the same KVWARN_NOT_FOUND. A null argument only asks whether there is one.
KVSTATUS KVFormFieldBody::GetNote(KVNote *note) const {
    if (IsClosed())
        return KVWARN_NOT_FOUND;
    KVRichText item;
    if (GetRichTextItem(&item) != KVNOERROR || item.IsNull())
        return KVWARN_NOT_FOUND;
    KVNote holder = item.GetNote();
    if (holder.GetNoteBody() == nullptr || !holder.IsOpen())
        return KVWARN_NOT_FOUND;
    if (note != nullptr)
        *note = holder;
    return KVNOERROR;
}

// Renames the field in order: check the name, make sure that it is free, change the record, tell
// the listing form, and then rename what the holding note keeps under the old name. The old name
// is read first because the last step still needs it.
KVSTATUS KVFormFieldBody::SetName(const KVString &name) {
    KVSTATUS status = ValidateFieldName(name);
    if (status != KVNOERROR)
        return status;
    KVString old;
    try {
        old = GetName();
    } catch (KVSTATUS failure) {
        return KVReturnError(failure);
    }
    // Plain names are the same exactly when their bytes are.
    const bool plain = KVFieldNameKey(old.GetTextPtr(), old.GetByteCount(), nullptr) &&
                       KVFieldNameKey(name.GetTextPtr(), name.GetByteCount(), nullptr);
    // Only an exact repetition ends here. A change of case alone, "Total" to "total", goes on, and
    // the searches below leave this field out so that it does not collide with itself.
    if (plain ? old.GetByteCount() == name.GetByteCount() &&
                    std::memcmp(old.GetTextPtr(), name.GetTextPtr(), name.GetByteCount()) == 0
              : KVStringCompare(old, name, 3) == 0)
        return KVNOERROR;
    // No two fields of one rich text share a name: a form that lists the
    // field answers from its name index, other rich text is walked.
    KVRTObject top;
    if (listingForm_ != nullptr) {
        if (listingForm_->FindFormField(name.GetTextPtr(), name.GetByteCount(), this) != nullptr)
            return KVReturnError(KVERR_FIELD_ALREADY_IN_FORM);
    } else if (GetTopParentContainer(&top, 0) == KVNOERROR && !top.IsNull()) {
        bool taken = false;
        try {
            KVForEachFormField(top.GetRTBaseContainerBody(), [&](KVFormFieldBody *other) {
                uint32_t length = 0;
                // The walk cannot be broken off, so after the first hit the remaining fields are
                // passed over without reading their names.
                const char *bytes = other == this || taken ? nullptr : other->GetNameBytes(&length);
                if (bytes != nullptr &&
                    KVSameFieldName(bytes, length, name.GetTextPtr(), name.GetByteCount()))
                    taken = true;
            });
        } catch (KVSTATUS failure) {
            return KVReturnError(failure);
        }
        if (taken)
            return KVReturnError(KVERR_FIELD_ALREADY_IN_FORM);
    }
    // The record changes only after the name is known to be free, and the form's index only after
    // the record has changed.
    status = SetFieldItem(3, name.GetTextPtr(), name.GetByteCount());
    if (status != KVNOERROR)
        return status;
    if (listingForm_ != nullptr && (status = listingForm_->RenameFormField(this)) != KVNOERROR)
        return status;
    // The holding form's items of the field follow the name. A listing
    // form is the holding note itself, found without a search.
    KVNote note;
    KVNoteBody *holder = listingForm_;
    if (holder == nullptr) {
        // A field outside a note, or in a note without the form class bit 0x0004, has no items or
        // field list to follow it: the rename is complete.
        if (GetNote(&note) != KVNOERROR || (note.GetNoteType() & 0x0004) == 0)
            return KVNOERROR;
        holder = note.GetNoteBody();
    }
    try {
        // Lets failures of the item calls below arrive as exceptions, so that one handler deals
        // with all of them.
        ThrowAllErrors on;
        // The field's own item is looked up once, by the rename itself;
        // the new names of the script items are made only for the items
        // there are (most fields have no script).
        holder->RenameItemIfPresent(old, name);
        const std::string oldBytes(old.GetTextPtr(), old.GetByteCount());
        const std::string scriptName = kScriptItemPrefix + oldBytes,
                          scriptObjectName = kScriptObjectItemPrefix + oldBytes + kScriptObjectItemSuffix;
        if (holder->HasItem(scriptName.data(), static_cast<uint32_t>(scriptName.size())))
            holder->RenameItem(KVFieldScriptItemName(old), KVFieldScriptItemName(name));
        if (holder->HasItem(scriptObjectName.data(), static_cast<uint32_t>(scriptObjectName.size())))
            holder->RenameItem(KVFieldScriptObjectItemName(old), KVFieldScriptObjectItemName(name));
        // A form body keeps the list and writes it when saved; any other
        // form or subform note has it changed at once.
        const uint32_t design = holder->GetNoteType() >> 16;
        if (listingForm_ == nullptr && (design == 1 || design == 2))
            KVThrowOnError(KVRenameFormFieldName(holder, old, name));
    } catch (KVSTATUS failure) {
        return KVReturnError(failure);
    }
    return KVNOERROR;
}

// Shared fields: design/shared/kvshared.cpp.

// --- Validation and writing -------------------------------------------------------------------------

int KVFormFieldBody::IsChangedSinceRead() const {
    // A field read from a value holds its record there until it is written;
    // an older record converted when read keeps the stored one beside it.
    return IsDirty() || (UseValueBlock() && original_ == nullptr) || DefinitionChanged();
}

// Brings the record into a consistent state before it is saved: separators, data type and lengths
// are adjusted to one another, and a missing formula or an excessive size is refused. The changes
// are made on a local copy and written once at the end, so a refused field keeps its field record.
KVSTATUS KVFormFieldBody::Validate() {
    KVSTATUS status = KVNOERROR;
    if (shared_ && (status = RefreshReference()) != KVNOERROR)
        return KVReturnError(status);
    CDEXTFIELD ext = {};
    status = ExtFieldReadODS(&ext);
    if (status != KVNOERROR)
        return KVReturnError(status);
    CDFIELD field = {};
    if ((status = ReadODS(ODS_CDFIELD, &field, 0, 1)) != KVNOERROR)
        return KVReturnError(status);
    // The word has two halves: the low twelve bits are a set of input separators, one bit each,
    // and the high four bits are the number of the one display separator.
    WORD inputs = field.ListDelim & 0x0FFF;
    WORD display = field.ListDelim & 0xF000;
    const WORD type = field.DataType;
    const bool single =
        type == 0x0001 || type == 0x0300 || type == 0x0400 || type == 0x0500 || type == 0x0700;
    // A field with a single value has nothing to separate on input.
    if (single)
        inputs = 0;
    // A list field carries both halves of its separators.
    if (type == 0x0301 || type == 0x0401 || type == 0x0501) {
        // A list without separators gets defaults: 0x3006 for numbers (0x0301) and 0x2002 for
        // times and texts. A keywords field is left without a default display half, as it is dealt
        // with below.
        const bool keywords = (field.Flags & 0x0200) != 0;
        if (inputs == 0)
            inputs = type == 0x0301 ? 0x06 : 0x02;
        if (display == 0 && !keywords)
            display = type == 0x0301 ? 0x3000 : 0x2000;
    }
    if (field.Flags & 0x0200) {
        // With an entry helper set, the stored text values are not kept. Their length becomes 0
        // here, and the total further down then leaves them out.
        if (ext.EntryHelper != 0 && field.TextValueLength != 0)
            field.TextValueLength = 0;
        // Without 0x4000 and 0x8000, the fixed pair 0x2002 is set only if there were input
        // separators; with 0x4000 the field becomes a text list and always takes this pair.
        if ((field.Flags & 0xC000) == 0) {
            if (inputs != 0) {
                inputs = 0x02;
                display = 0x2000;
            }
        } else if (field.Flags & 0x4000) {
            field.DataType = 0x0501;
            inputs = 0x02;
            display = 0x2000;
        }
    }
    // This flag forces a single value: clearing the last bit turns 0x0501 into 0x0500. It comes
    // after the keywords step, so it has the last word when 0x4000 is set as well.
    if (field.Flags & 0x8000) {
        if (field.DataType == 0x0501 || field.DataType == 0x0301 || field.DataType == 0x0401)
            field.DataType = static_cast<WORD>(field.DataType & ~1);
    } else if (inputs != 0 && display >= 0x1000 && display <= 0x5000) {
        // What is displayed between values must also be accepted on input. Display 0x3000 gives
        // bit 3 - 1 = 2, that is 0x04, so inputs of 0x02 become 0x06 and the stored word 0x3006.
        inputs = static_cast<WORD>(inputs | (1u << ((display >> 12) - 1)));
    }
    field.ListDelim = static_cast<WORD>(display | inputs);
    // An authors field marked by flag 0x0001 on a text type gets the data type 0x0700 of its own,
    // and the flag is cleared. A list already reduced to 0x0500 above is caught too.
    if (field.DataType == 0x0500 && (field.Flags & 0x0001)) {
        field.DataType = 0x0700;
        field.Flags &= static_cast<WORD>(~0x0001);
    }
    // A field with flag 0x0100 takes its value from the first variable part and cannot do without
    // it; authors fields, known by the flag or the data type, are exempt.
    if ((field.Flags & 0x0100) && field.DVLength == 0 && (field.Flags & 0x0001) == 0 &&
        field.DataType != 0x0700)
        return KVReturnError(KVERR_NO_CFFORMULA);
    // Counted afresh, because the length of the text values may have been set to 0 above.
    const uint32_t variable = Even(ItemTotal(field) - ODSLength(ODS_CDFIELD));
    if (variable > kMaxVariablePart)
        return KVReturnError(KVERR_FIELD_TOO_LARGE);
    field.Header.Length = static_cast<WORD>(variable + ODSLength(ODS_CDFIELD));
    // Only the two flag words and the helper decide here; the name lengths, which IsEmptyExt looks
    // at as well, are not asked.
    if (ext.Flags1 == 0 && ext.Flags2 == 0 && ext.EntryHelper == 0 && extended_ != nullptr) {
        KVRTHoldRecord(&extended_, nullptr);
        SetDirty(1);
    }
    status = WriteField(field);
    return status == KVNOERROR ? KVNOERROR : KVReturnError(status);
}

// Answers the number of bytes Update will write, so the two must agree on which records belong to
// the field.
uint32_t KVFormFieldBody::GetSize() const {
    if (GetUseCDRecords())
        return KVRTObjectBody::GetSize();
    // Update refuses companion records without a begin and end pair, so the pair is made here,
    // before the sizes are added up. The extended record alone does not need one.
    if (GetBeginRecord() == nullptr && GetEndRecord() == nullptr &&
        (embedded_ != nullptr || extended2_ != nullptr || scripts_ != nullptr ||
         GetIDNameRecord() != nullptr)) {
        // A query that completes the pair: the records the field holds
        // need it to be written at all.
        auto *self = const_cast<KVFormFieldBody *>(this);
        KVSTATUS status = self->SetBeginRecordDefaults(embedded_ != nullptr);
        if (status == KVNOERROR)
            status = self->SetEndRecordDefaults(embedded_ != nullptr);
        if (status != KVNOERROR)
            throw status;
    }
    // The sum is kept in 64 bits so that it can be tested against the 32-bit limit before it is
    // narrowed.
    uint64_t size = KVRTElementBody::GetSize();
    // An unchanged older field is written in its stored form, so the size of the converted record
    // is exchanged for that of the stored one: 104 against 102 makes the total two bytes smaller.
    if (original_ != nullptr && !IsDirty())
        size = size - GetRecordSize() + original_->GetRecordSize();
    for (const KVRTObjectBody *record :
         {static_cast<const KVRTObjectBody *>(embedded_), static_cast<const KVRTObjectBody *>(extended2_),
          static_cast<const KVRTObjectBody *>(extended_), static_cast<const KVRTObjectBody *>(scripts_)})
        if (record != nullptr)
            size += record->GetSize();
    if (size > 0xFFFFFFFFu)
        throw KVSTATUS(KVERR_OBJECT_CORRUPTED);
    return static_cast<uint32_t>(size);
}

// Writes the field and its companions as one group. The order is a rule of the format as
// KVNewFormFieldFromRecords reads it: begin, embedded control, extended-2, extended, field,
// scripts, ID name, end. A group in another order would not be recognised as a field again.
KVSTATUS KVFormFieldBody::Update(KVRTOutputStream &out) {
    if (IsClosed())
        return KVReturnError(KVERR_OBJECT_CLOSED);
    if (GetUseCDRecords())
        return KVRTObjectBody::Update(out);
    // The definition of a shared field is saved first, and a failure there stops the writing
    // before anything of this field reaches the stream.
    if (shared_) {
        const KVSTATUS saved = SaveDefinitionFirst();
        if (saved != KVNOERROR)
            return KVReturnError(saved);
    }
    // A changed field is written in the current form from now on.
    if (original_ != nullptr && IsDirty())
        KVRTHoldRecord(&original_, nullptr);
    const bool begin = GetBeginRecord() != nullptr, end = GetEndRecord() != nullptr;
    const bool companions =
        embedded_ != nullptr || extended2_ != nullptr || scripts_ != nullptr || GetIDNameRecord() != nullptr;
    // Begin and end come as a pair or not at all, and companions other than the extended record
    // need the pair.
    if (begin != end || (!begin && companions))
        return KVReturnError(KVERR_OBJECT_CORRUPTED);
    CDFIELD field = {};
    KVSTATUS status = ReadODS(ODS_CDFIELD, &field, 0, 1);
    // The font in force goes into the record only once the field changed:
    // an unchanged field keeps its stored font ID (and an older record its
    // stored form), even where the font table reads that ID otherwise.
    if (status == KVNOERROR && IsDirty() && !font_.IsNull() && field.FontID != font_.GetFontID()) {
        field.FontID = font_.GetFontID();
        status = WriteODS(ODS_CDFIELD, &field, 0, field.Header.Length, 1);
    }
    if (status != KVNOERROR)
        return KVReturnError(status);
    // These go out ahead of the field record. Each step in the rest of the method checks the
    // status, so the first failure ends the writing and is the answer.
    for (KVRTObjectBody *record : {GetBeginRecord(), embedded_, extended2_, extended_, GetTargetRecord()})
        if (status == KVNOERROR && record != nullptr)
            status = record->Update(out);
    if (status == KVNOERROR)
        status = original_ != nullptr ? original_->Update(out) : WriteOwnRecord(out);
    if (status == KVNOERROR && scripts_ != nullptr)
        status = scripts_->Update(out);
    if (status == KVNOERROR && GetIDNameRecord() != nullptr)
        status = GetIDNameRecord()->Update(out);
    for (uint32_t i = 0; status == KVNOERROR && i < GetChildCount(); ++i)
        status = GetChild(i)->Update(out);
    if (status == KVNOERROR && GetEndRecord() != nullptr)
        status = GetEndRecord()->Update(out);
    // The mark goes only after everything was written, and not for a stream that asks to keep the
    // marks.
    if (status == KVNOERROR && !out.KeepsMarks())
        KVRTObjectBody::SetDirty(0);
    return status;
}

// --- Copying and deletion ---------------------------------------------------------------------------

KVRTObjectBody *KVFormFieldBody::Clone() const {
    if (IsClosed())
        throw KVSTATUS(KVERR_OBJECT_CLOSED);
    // Held by a unique_ptr until the end, so that a throw from any later step frees the
    // half-filled copy.
    std::unique_ptr<KVFormFieldBody> copy(new KVFormFieldBody());
    copy->SetRTType(GetType());
    CopyContentInto(copy.get());
    for (auto pair :
         {std::make_pair(extended_, &copy->extended_), std::make_pair(extended2_, &copy->extended2_),
          std::make_pair(embedded_, &copy->embedded_)})
        if (pair.first != nullptr) {
            // Companion records are cloned, not shared: a change to the copy's record must not
            // show in this field.
            KVRTObject record(pair.first->Clone());
            KVRTHoldRecord(pair.second, record.GetRTObjectBody());
        }
    if (scripts_ != nullptr)
        KVRTHoldRecord(&copy->scripts_, scripts_->Clone());
    if (!font_.IsNull()) {
        KVSTATUS status = copy->font_.Copy(font_);
        if (status != KVNOERROR)
            throw status;
    }
    copy->script_ = script_;
    copy->shared_ = shared_;
    copy->KeepSharedFieldOf(*this);
    return copy.release();
}

// Makes this field equal to another one. The companions, script and font are replaced first, then
// the base class copies the record itself. A failure partway is answered, and what was replaced up
// to then stays replaced.
KVSTATUS KVFormFieldBody::CopyRTObject(const KVRTObjectBody *source, KVRTCOPYOPTIONS options) {
    if (source == nullptr)
        return KVReturnError(KVERR_INVALID_PARAMETER);
    if (source->IsClosed() || IsClosed())
        return KVReturnError(KVERR_OBJECT_CLOSED);
    if (source == this || source->GetCDSignature() == SIG_CD_FIELD_PRE_36)
        return KVReturnError(KVERR_INVALID_PARAMETER);
    // Both tests guard the cast below: the object must count as a form field and also be of this
    // very class.
    if (!source->IsType(KVRTTYPE_FORMFIELD) || source->GetClassID() != KVCLASSID_FormFieldBody)
        return KVReturnError(KVERR_ILLEGAL_OPERATION);
    const auto *from = static_cast<const KVFormFieldBody *>(source);
    // Taken now and set again after the base class has copied, so that the field ends with the
    // exact type of its source.
    const KVRTTYPE type = from->GetType();
    try {
        for (auto pair :
             {std::make_pair(from->embedded_, &embedded_), std::make_pair(from->extended2_, &extended2_),
              std::make_pair(from->extended_, &extended_)}) {
            // A companion the source lacks gives an empty holder, which empties the slot here as
            // well; nothing of the former field is left over.
            KVRTObject record(pair.first != nullptr ? pair.first->Clone() : nullptr);
            KVRTHoldRecord(pair.second, record.GetRTObjectBody());
        }
        KVRTHoldRecord(&scripts_, from->scripts_ != nullptr ? from->scripts_->Clone() : nullptr);
    } catch (KVSTATUS status) {
        return KVReturnError(status);
    } catch (const std::bad_alloc &) {
        return KVReturnError(KVERR_NO_MEMORY);
    }
    // The script travels by value; a source without one leaves an empty one.
    script_ = KVOrielScript();
    // Object code is copied only along with its source text, after SetSource has succeeded.
    if (!from->script_.IsNull() && from->script_.HasSource()) {
        KVSTATUS status = script_.SetSource(from->script_.GetSource());
        if (status == KVNOERROR && from->script_.HasObjectCode())
            status =
                script_.SetObjectCode(from->script_.GetObjectCode(), from->script_.GetObjectCodeLength());
        if (status != KVNOERROR)
            return KVReturnError(status);
    }
    if (!from->font_.IsNull()) {
        KVSTATUS status = font_.Copy(from->font_);
        if (status != KVNOERROR)
            return KVReturnError(status);
    }
    shared_ = from->shared_;
    KeepSharedFieldOf(*from);
    KVSTATUS status = KVRTElementBody::CopyRTObject(source, options);
    if (status == KVNOERROR)
        SetRTType(type);
    return status;
}

// Removes the field and what the holding note keeps for it. The name is read and the note cleaned
// up before the base class deletes the field, since afterwards neither could be found. A field
// outside a note goes straight to the base class.
KVSTATUS KVFormFieldBody::DeleteThis() {
    KVRichText item;
    KVNoteBody *note = KVHoldingNote(this, &item);
    if (note != nullptr) {
        KVString name;
        try {
            name = GetName();
        } catch (KVSTATUS status) {
            return KVReturnError(status);
        }
        // Missing items are no error; nothing else here can fail the deletion.
        note->DeleteItem(KVFieldScriptItemName(name), 1);
        note->DeleteItem(KVFieldScriptObjectItemName(name), 1);
        // A form's field list loses the field; pages and subforms keep theirs.
        if (listingForm_ != nullptr) {
            KVSTATUS status = listingForm_->RemoveFormField(this);
            if (status != KVNOERROR)
                return status;
        } else if ((note->GetNoteType() >> 16) == 1) {
            KVSTATUS status = KVRemoveFormFieldName(note, name);
            if (status != KVNOERROR)
                return status;
        }
    }
    shared_ = 0;
    return KVRTElementBody::DeleteThis();
}

// Carries the field's font over to the font table of another rich text. Without a note item as the
// target, or without a font, there is nothing to carry over and the call succeeds.
KVSTATUS KVFormFieldBody::ResetFonts(const KVRichText &to) {
    if (to.IsNull() || !to.IsNoteItem() || font_.IsNull())
        return KVNOERROR;
    // font_ receives the result of the call below, so the font to look up has to be a separate
    // copy.
    KVFontStyle source;
    KVSTATUS status = source.Copy(font_);
    if (status == KVNOERROR)
        status = KVRTAddCDFaceToFontTable(to.GetRichTextBody(), source, &font_, KVSETFONTSTYLEFLAGS_ALL);
    if (status != KVNOERROR)
        return status;
    // Update puts the font ID into the record only for a changed field; without the mark the new
    // ID would not be stored.
    SetDirty(1);
    return KVRTElementBody::ResetFonts(to);
}

// --- Reading stored fields ----------------------------------------------------------------------------

namespace {

// One record of the stream: where it lies and its header.
struct StoredRecord {
    uint32_t offset = 0;
    uint32_t length = 0;
    uint16_t signature = 0;
};

// Walks through the records of one value from a given offset. It keeps a reference to the bytes,
// so the value must outlive it.
class RecordCursor {
public:
    RecordCursor(const std::vector<uint8_t> &value, uint32_t offset) : value_(value), at_(offset) {}
    // The record at the cursor, when one whole record lies there.
    bool Peek(StoredRecord *record) const {
        // The cursor may stand past the end, when the last record has an odd length and no pad
        // byte. The test also keeps the subtraction below from wrapping.
        if (at_ >= value_.size())
            return false;
        uint32_t header = 0;
        record->offset = at_;
        return KVReadCDHeader(value_.data() + at_, static_cast<uint32_t>(value_.size() - at_),
                              &record->signature, &record->length, &header) != 0;
    }
    // Takes the record at the cursor when it has the signature.
    bool Take(uint16_t signature, StoredRecord *record) {
        // A record with another signature leaves the cursor where it is, so callers can try
        // optional records one after the other.
        if (!Peek(record) || record->signature != signature)
            return false;
        // Records start at even offsets: after one of 21 bytes the cursor moves on by 22.
        at_ += (record->length + 1) & ~1u;
        return true;
    }
    uint32_t Offset() const { return at_; }
    template <class T> T Read(const StoredRecord &record) const {
        T value = {};
        // Copies no more than the record holds; the members behind a shorter record stay 0. The
        // memcpy also spares the bytes from having to be aligned for T.
        std::memcpy(&value, value_.data() + record.offset, std::min<size_t>(sizeof value, record.length));
        return value;
    }

private:
    const std::vector<uint8_t> &value_;
    uint32_t at_;
};

KVRTObjectBody *RecordObject(const KVRTValueRef &value, const StoredRecord &record, KVRTTYPE type) {
    auto *body = new KVRTObjectBody(record.signature, value, record.offset, record.length);
    body->SetRTType(type);
    return body;
}

// Whether the stored lengths of the field record lie within it.
bool FieldFits(const StoredRecord &record, uint16_t *flags, uint16_t *dataType, const RecordCursor &cursor) {
    const bool old = record.signature == SIG_CD_FIELD_PRE_36;
    const uint32_t fixed = ODSLength(old ? ODS_CDFIELD_PRE_36 : ODS_CDFIELD);
    if (record.length < fixed)
        return false;
    const CDFIELD field = cursor.Read<CDFIELD>(record);
    // The text-value length is added only for the current layout. In an older record that word
    // already belongs to the variable parts, and its value would be meaningless as a length.
    uint32_t lengths =
        uint32_t(field.DVLength) + field.ITLength + field.IVLength + field.NameLength + field.DescLength;
    if (!old)
        lengths += field.TextValueLength;
    *flags = field.Flags;
    *dataType = field.DataType;
    // The record must hold its parts and nothing more: bytes past them
    // (another field's records, say) would be dropped when the field is
    // written again. Such a record stays raw and is written back whole.
    return ((fixed + lengths + 1) & ~1u) == ((record.length + 1) & ~1u);
}

bool ExtFits(const StoredRecord &record, const RecordCursor &cursor) {
    if (record.length < ODSLength(ODS_CDEXTFIELD))
        return false;
    // Unlike the field record, this one may be longer than its two names need. The subtraction
    // cannot wrap because shorter records were turned away above.
    const CDEXTFIELD ext = cursor.Read<CDEXTFIELD>(record);
    return uint32_t(ext.EntryDBNameLen) + ext.EntryViewNameLen <= record.length - ODSLength(ODS_CDEXTFIELD);
}

} // namespace

// Tries to read one field group at the offset. Null means that the records do not form a field
// this class can write back completely, and the caller can keep them as they are. *end is set only
// on success, to the offset behind the group. With a null begin only the extended record and the
// field record are looked for.
KVFormFieldBody *KVNewFormFieldFromRecords(const KVRTValueRef &value, uint32_t offset,
                                           const KVFontTable *fonts, KVRTObjectBody *begin, uint32_t *end) {
    if (!value || end == nullptr)
        return nullptr;
    RecordCursor cursor(*value, offset);
    StoredRecord embedded, extended2, extended, field;
    const bool hasEmbedded = begin != nullptr && cursor.Take(SIG_CD_EMBEDDEDCTL, &embedded) &&
                             embedded.length >= ODSLength(ODS_CDEMBEDDEDCTL);
    // A moved cursor without a valid record means that the record was there but too short. It
    // cannot be skipped without losing it, so the whole group is refused. The next two companions
    // are treated the same way.
    if (!hasEmbedded && cursor.Offset() != offset)
        return nullptr;
    const uint32_t afterEmbedded = cursor.Offset();
    const bool hasExtended2 = begin != nullptr && cursor.Take(SIG_CD_EXT2_FIELD, &extended2) &&
                              extended2.length >= ODSLength(ODS_CDEXT2FIELD);
    if (!hasExtended2 && cursor.Offset() != afterEmbedded)
        return nullptr;
    const uint32_t afterExtended2 = cursor.Offset();
    const bool hasExtended = cursor.Take(SIG_CD_EXTFIELD, &extended) && ExtFits(extended, cursor);
    if (!hasExtended && cursor.Offset() != afterExtended2)
        return nullptr;
    uint16_t flags = 0, dataType = 0;
    // The current signature is tried first and the older one after it; one of them must be
    // present.
    if (!(cursor.Take(SIG_CD_FIELD, &field) || cursor.Take(SIG_CD_FIELD_PRE_36, &field)) ||
        !FieldFits(field, &flags, &dataType, cursor))
        return nullptr;
    KVRTTYPE type = KVFormFieldBody::GetRTType(dataType, flags);
    if (type == KVRTTYPE_COMPOSITEDATA)
        return nullptr;
    // Data type and flags cannot tell these two text types apart; only the bit in the extended
    // record can.
    if (type == KVRTTYPE_TEXTFIELD && hasExtended && (cursor.Read<CDEXTFIELD>(extended).Flags2 & 0x0020))
        type = KVRTTYPE_TEXTFIELD2;
    std::vector<StoredRecord> scripts;
    StoredRecord idName, endRecord, record;
    bool hasIDName = false;
    if (begin != nullptr) {
        // Both kinds of script record may be mixed and repeated; their order is kept.
        while (cursor.Take(0xFFF9, &record) || cursor.Take(0xFFDC, &record))
            scripts.push_back(record);
        hasIDName = cursor.Take(SIG_CD_IDNAME, &idName);
        // The end record must come next. Anything unexpected before it makes the group unreadable
        // here.
        if (!cursor.Take(SIG_CD_END, &endRecord))
            return nullptr;
    }
    try {
        // The holders own the record objects until the field has taken them, so a throw from the
        // constructor releases them.
        KVRTObject ext(hasExtended ? RecordObject(value, extended, 75) : nullptr);
        KVRTObject ext2(hasExtended2 ? RecordObject(value, extended2, 76) : nullptr);
        KVRTObject control(hasEmbedded ? RecordObject(value, embedded, 77) : nullptr);
        std::unique_ptr<KVFormFieldBody> body(
            new KVFormFieldBody(field.signature, value, field.offset, field.length, fonts, type,
                                ext.GetRTObjectBody(), ext2.GetRTObjectBody(), control.GetRTObjectBody()));
        for (const StoredRecord &script : scripts) {
            KVSTATUS status =
                body->AppendScriptRecord(RecordObject(value, script, script.signature == 0xFFF9 ? 78 : 79));
            if (status != KVNOERROR)
                return nullptr;
        }
        if (hasIDName)
            body->SetIDNameRecord(RecordObject(value, idName, 81));
        if (begin != nullptr) {
            // The begin record is attached only now, when no check can refuse the group any more;
            // on the earlier refusals it has not been touched.
            body->SetBeginRecord(begin);
            body->SetEndRecord(RecordObject(value, endRecord, 72));
        }
        *end = cursor.Offset();
        return body.release();
    } catch (KVSTATUS) {
        // A throw while the objects are made is answered like a group that does not fit: with null
        // and an unchanged *end.
        return nullptr;
    } catch (const std::bad_alloc &) {
        return nullptr;
    }
}
