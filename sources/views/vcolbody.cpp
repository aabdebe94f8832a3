// Columns of a view or folder design: reading and writing the two stored
// records and the variable data, the pending work done at saving, the
// heading re-sort collations, and the column properties.
#include "kvapi/views/vcolbody.h"

#include <cstring>
#include <initializer_list>

#include "kvapi/foundation/internal/sweep.h"
#include "kvapi/foundation/kverrors.h"
#include "kvapi/views/vdesign.h"

namespace {

const char kSourceName[] = "sources/views/vcolbody.cpp";

// The reading constructor and SetViewColumnFormat2 compare these against what they read. A wrong
// first signature fails the whole column, while a wrong second one only puts the second record
// back to its defaults.
constexpr WORD kColumnSignature = 0x4356;
constexpr WORD kColumn2Signature = 0x4357;

// Flags1 bits.
constexpr WORD kSorted = 0x0001;
constexpr WORD kCategorized = 0x0002;
constexpr WORD kDescending = 0x0004;
constexpr WORD kHidden = 0x0008;
constexpr WORD kResponsesOnly = 0x0010;
constexpr WORD kHideDetail = 0x0020;
constexpr WORD kIcons = 0x0040;
constexpr WORD kFixedWidth = 0x0080;
// The mask is 0x0100, 0x0200 and 0x0800 together. It steps over 0x0400, which is kTwistie, so
// changing the heading sort must not widen it to a plain 0x0F00.
constexpr WORD kHeadingSortMask = 0x0B00;
constexpr WORD kHeadingSortAscending = 0x0100;
constexpr WORD kHeadingSortDescending = 0x0200;
constexpr WORD kTwistie = 0x0400;
// KVVFColumnBodyArray::MoveEntries tests this same bit as the literal 0x1000, so the two must stay
// equal or secondary sort columns stop following their columns.
constexpr WORD kSecondarySort = 0x1000;
constexpr WORD kSecondaryDescending = 0x2000;
// These two are stored inverted: a clear bit means a sensitive sort. The R5 pair in ExtFlags is
// stored the straight way, with a set bit meaning sensitive.
constexpr WORD kCaseInsensitiveR4 = 0x4000;
constexpr WORD kAccentInsensitiveR4 = 0x8000;
// Flags2 bits.
constexpr WORD kJustifyMask = 0x0003;
constexpr WORD kTotalsMask = 0x003C;
constexpr WORD kTitleJustifyMask = 0x00C0;
constexpr WORD kSeparateValues = 0x0100;
constexpr WORD kLinks = 0x2000;
// ExtFlags bits.
constexpr WORD kFlatInR5 = 0x0001;
constexpr WORD kCaseSensitiveR5 = 0x0002;
constexpr WORD kAccentSensitiveR5 = 0x0004;

// Copies size bytes to the cursor and moves it past them. There is no bound here, so the caller
// must have room for the whole of GetPackedDataSize. A size of zero returns before memcpy, so an
// empty value may come with a null pointer.
void AppendBytes(char **data, const void *bytes, uint32_t size) {
    if (size == 0)
        return;
    std::memcpy(*data, bytes, size);
    *data += size;
}

} // namespace

KVString GetCollationItemName(uint32_t number) {
    KVString name("$Collation");
    name += KVString(number);
    return name;
}

// Reads one record in its stored form and leaves the cursor just behind it. The local void pointer
// is there because ODSReadMemory advances a void pointer, and a char ** cannot be passed as one.
void KVVFRead(char **source, WORD type, void *record) {
    void *p = *source;
    ODSReadMemory(&p, type, record, 1);
    *source = static_cast<char *>(p);
}

void KVVFWrite(char **dest, WORD type, const void *record) {
    void *p = *dest;
    ODSWriteMemory(&p, type, record, 1);
    *dest = static_cast<char *>(p);
}

// --- Life cycle -----------------------------------------------------------------------------

KVVFColumnBody::KVVFColumnBody(const KVViewFolderBody *view) : KVBody(view ? view->GetSession() : nullptr) {
    // Init must come first, since Defaults fills only the two records and leaves the number,
    // flags, summary index and view untouched.
    Init(view);
    Defaults();
}

// Makes a copy for the given view. The column number starts at 0 until an array places the copy,
// and the secondary sort column is carried over as a bare number, so it names whatever column has
// that position in the new view.
KVVFColumnBody::KVVFColumnBody(const KVViewFolderBody *view, const KVVFColumnBody *col)
    : KVBody(view ? view->GetSession() : nullptr) {
    KVAssert(view != nullptr && col != nullptr, "view && col", kSourceName, __LINE__);
    Init(view);
    record_ = col->record_;
    record2_ = col->record2_;
    hasRecord2_ = 1;
    if (col->constantValue_.GetByteCount() != 0)
        constantValue_ = col->constantValue_;
    fieldName_ = col->fieldName_;
    formula_ = col->formula_;
    internalName_ = col->internalName_;
    title_ = col->title_;
    // Pending work goes along with the copy: if the source still had a formula to recompile or a
    // name to generate, the copy does that at its own save. Only the modified mark is dropped.
    internalFlags_ = static_cast<uint16_t>(col->internalFlags_ & ~kModified);
}

// Reads the first record from *record and its variable data from *data, where *left is the number
// of data bytes remaining. The result comes back in *status, which is set to an error up front so
// that each early return reports failure. *left is reduced only on success.
KVVFColumnBody::KVVFColumnBody(const KVViewFolderBody *view, char **record, char **data, uint32_t *left,
                               KVSTATUS *status)
    : KVBody(view ? view->GetSession() : nullptr) {
    Init(view);
    // A column read without its second record gets the one of a new column.
    Defaults();
    // Defaults has just set this to 1, but no second record has been read yet.
    // SetViewColumnFormat2 sets it again once it has read a valid one.
    hasRecord2_ = 0;
    *status = KVERR_INVALID_VIEW_FOLDER;
    KVVFRead(record, ODS_COLUMN_RECORD, &record_);
    if (record_.Signature != kColumnSignature)
        return;
    // The four sizes are 16 bits each, so their sum is at most 262140 and cannot wrap in 32 bits.
    // It is checked against *left before any variable data is touched, which covers all the reads
    // below.
    uint32_t sum = static_cast<uint32_t>(record_.ItemNameSize) + record_.TitleSize + record_.FormulaSize +
                   record_.ConstantValueSize;
    if (sum > *left)
        return;
    // The pieces lie in the order item name, title, formula, constant value, and Save appends them
    // in that same order. Changing one side alone would make stored designs unreadable.
    if (record_.ItemNameSize != 0) {
        internalName_ = KVString(reinterpret_cast<const int *>(*data), record_.ItemNameSize);
        *data += record_.ItemNameSize;
    }
    if (record_.TitleSize != 0) {
        title_ = KVString(reinterpret_cast<const int *>(*data), record_.TitleSize);
        *data += record_.TitleSize;
    }
    if (record_.FormulaSize != 0) {
        KVSTATUS set = KVNOERROR;
        // SetCode can report a failure by return or by throwing. Both end up in *status, so the
        // object is still fully constructed and the caller learns of the failure in one way only.
        try {
            set = formula_.SetCode(*data, record_.FormulaSize, 0);
        } catch (KVSTATUS thrown) {
            set = thrown;
        }
        if (set != KVNOERROR) {
            *status = set;
            return;
        }
        *data += record_.FormulaSize;
    } else {
        // A column without a formula shows a field, and its item name is that field's name. A
        // non-empty fieldName_ is later what makes SetInternalName refuse a change.
        fieldName_ = internalName_;
    }
    if (record_.ConstantValueSize != 0) {
        std::memcpy(constantValue_.Reallocate(record_.ConstantValueSize, 0), *data,
                    record_.ConstantValueSize);
        *data += record_.ConstantValueSize;
    }
    *left -= sum;
    *status = KVNOERROR;
}

KVVFColumnBody::~KVVFColumnBody() {
    Free();
}

// Detaches the column from its view but leaves the object alive for those who still hold it. After
// this, Check returns KVERR_OBJECT_NOT_INITIALIZED, so the property calls fail rather than reach
// into a view that no longer has the column.
KVSTATUS KVVFColumnBody::Close() {
    Free();
    return KVNOERROR;
}

// Puts the column in an unplaced state with no pending work. The view is taken as const but kept
// as non-const, because the column later marks it modified, advances its item sequence number and
// creates items in it.
void KVVFColumnBody::Init(const KVViewFolderBody *view) {
    columnNumber_ = 0;
    internalFlags_ = 0;
    summaryIndex_ = NOVFSUMMARYINDEX;
    view_ = const_cast<KVViewFolderBody *>(view);
}

// Gives both records the values of a new column. With all flag bits cleared it is unsorted,
// visible and resizable, and the inverted R4 bits read as case and accent sensitive. The width of
// 80 is 10 characters at 8 units each, as in SetWidthInCharacters.
void KVVFColumnBody::Defaults() {
    std::memset(&record_, 0, sizeof(record_));
    record_.Signature = kColumnSignature;
    record_.DisplayWidth = 80;
    record_.FontID = 0x0A000001;
    record_.TimeFormat[3] = 2;
    record_.Spare2 = 2;
    std::memset(&record2_, 0, sizeof(record2_));
    record2_.Signature = kColumn2Signature;
    record2_.TitleFontID = 0x09000101;
    ResetUNID(&record2_.HeadingSortViewUNID);
    hasRecord2_ = 1;
}

// Runs from Close and again from the destructor, so it has to work on a column that is already
// empty. Init(nullptr) also throws away the pending work flags.
void KVVFColumnBody::Free() {
    constantValue_.Free();
    Init(nullptr);
    // Emptied strings are new objects: while the final sweep closes a body
    // still held, the texts stay until the body goes.
    if (KVIsSweepRunning())
        return;
    fieldName_ = KVString();
    formula_ = KVFormula();
    internalName_ = KVString();
    title_ = KVString();
}

// Marks the column and passes the change on to the view. A detached column has no view to tell, so
// it only sets its own bit.
void KVVFColumnBody::MarkModified() {
    internalFlags_ |= kModified;
    if (view_ != nullptr)
        view_->MarkColumnModified();
}

// The limit is that of the 16-bit SecondarySortColumn field, which must be able to name any
// position. The column is not marked modified, as its number is not part of the stored records.
KVSTATUS KVVFColumnBody::SetColumnNumber(uint32_t number) {
    if (number > 0xFFFF)
        return KVERR_PARAMETER_OUT_OF_RANGE;
    columnNumber_ = number;
    return KVNOERROR;
}

// Called by the array when columns shift. If columns 2 and 3 of a view are deleted, MoveEntries
// gets source 4 and destination 2: a secondary column 5 becomes 3 with on set, while a secondary
// column 3 is gone and arrives here as 0 with on clear. Both bits are then dropped, so that no
// descending mark outlives the secondary sort.
void KVVFColumnBody::MoveSecondarySortColumn(uint32_t column, int on) {
    record2_.SecondarySortColumn = static_cast<WORD>(column);
    if (!on)
        record_.Flags1 &= static_cast<WORD>(~(kSecondarySort | kSecondaryDescending));
}

KVSTATUS KVVFColumnBody::GetViewFolder(KVViewFolder *view) const {
    if (view == nullptr)
        return KVReturnError(KVERR_NULL_POINTER_PARAMETER);
    if (view_ == nullptr)
        return KVReturnError(KVERR_OBJECT_NOT_INITIALIZED);
    *view = view_;
    return KVNOERROR;
}

void ResetUNID(UNIVERSALNOTEID *unid) {
    std::memset(unid, 0, sizeof *unid);
}

int IsUNIDNull(const UNIVERSALNOTEID &unid) {
    static const UNIVERSALNOTEID kNone = {};
    return std::memcmp(&unid, &kNone, sizeof kNone) == 0;
}

// Gives up one reference. If it was the last, the column is deleted; otherwise it is closed,
// because the remaining holders must not use it as part of the view any more. The caller must not
// touch the pointer afterwards.
void DeleteColumn(KVVFColumnBody *column) {
    if (column == nullptr)
        return;
    if (column->DecRef() == 0)
        delete column;
    else
        column->Close();
}

// --- Stored form ----------------------------------------------------------------------------

KVSTATUS KVVFColumnBody::SetViewColumnFormat2(char **record) {
    // The read goes straight into record2_, so a bad signature has already overwritten the old
    // contents and they must be rebuilt below. The cursor has moved past the record in both cases.
    KVVFRead(record, ODS_COLUMN_RECORD2, &record2_);
    if (record2_.Signature != kColumn2Signature) {
        // Not a second record: the column keeps the one of a new column.
        std::memset(&record2_, 0, sizeof(record2_));
        record2_.Signature = kColumn2Signature;
        record2_.TitleFontID = 0x09000101;
        return KVERR_INVALID_VIEW_FOLDER;
    }
    hasRecord2_ = 1;
    return KVNOERROR;
}

// Makes a name for a formula column that has none. With a view sequence number of 7 the name is
// "$7" and the view goes on to 8. A name that is already there is kept. The request is cleared in
// every case, even when there was nothing to do.
void KVVFColumnBody::UpdateInternalName() {
    if ((internalFlags_ & kGenerateInternalName) && !formula_.IsNull() && internalName_.IsNull() &&
        view_ != nullptr) {
        uint16_t number = view_->GetItemSequenceNumber();
        internalName_ = KVString("$");
        internalName_ += KVString(static_cast<uint32_t>(number));
        view_->SetItemSequenceNumber(static_cast<uint16_t>(number + 1));
    }
    internalFlags_ &= static_cast<uint16_t>(~kGenerateInternalName);
}

// Compiles the formula text again under the column's internal name, which is why the name is
// settled first. On failure the old formula and the pending flag both stay, so a later save tries
// again. A column without a formula just loses the flag.
KVSTATUS KVVFColumnBody::UpdateFormula() {
    if ((internalFlags_ & kRecompileFormula) && !formula_.IsNull()) {
        UpdateInternalName();
        // The column keeps the formula it shares with the caller: the named
        // compilation goes into a copy of its own.
        KVFormulaBody *body = new KVFormulaBody();
        KVSTATUS status = KVNOERROR;
        try {
            status = body->SetText(formula_.GetText(), &internalName_, nullptr, nullptr);
        } catch (KVSTATUS thrown) {
            status = thrown;
        }
        if (status != KVNOERROR) {
            // No handle has taken the body yet, so it must be deleted by hand here. After the
            // assignment to named below, the handle is responsible for it.
            delete body;
            return KVReturnError(status);
        }
        KVFormula named;
        static_cast<KVSmartPtr &>(named) = body;
        formula_ = named;
    }
    internalFlags_ &= static_cast<uint16_t>(~kRecompileFormula);
    return KVNOERROR;
}

// A constant value belongs to the formula or totals option it was stored with. SetFieldName,
// SetFormula and SetTotalsOption only request the drop, and the value itself goes away here,
// before sizes are taken.
KVSTATUS KVVFColumnBody::UpdateConstantValue() {
    if (internalFlags_ & kDropConstantValue) {
        constantValue_.Free();
        internalFlags_ &= static_cast<uint16_t>(~kDropConstantValue);
    }
    return KVNOERROR;
}

// Tells how many bytes Save will append to the variable data, not counting the two records. The
// pending work has to run first, since it can change the name, the formula code and the constant
// value. With no status to return, a failure is thrown.
uint32_t KVVFColumnBody::GetPackedDataSize() {
    UpdateInternalName();
    KVSTATUS status = UpdateFormula();
    if (status == KVNOERROR)
        status = UpdateConstantValue();
    if (status != KVNOERROR)
        throw status;
    uint32_t size = internalName_.GetByteCount() + title_.GetByteCount() + constantValue_.GetByteCount();
    if (!formula_.IsNull())
        size += formula_.GetCodeLength();
    return size;
}

// Writes the first record, the second record and the variable data through three separate cursors
// and advances each. The pending steps are repeated here so that Save also works without
// GetPackedDataSize; if that ran before, their flags are clear and they cost nothing.
KVSTATUS KVVFColumnBody::Save(char **record, char **data, char **record2) {
    KVAssert(record != nullptr && data != nullptr && record2 != nullptr, "vcf && pdata && vcf2", kSourceName,
             __LINE__);
    UpdateInternalName();
    KVSTATUS status = UpdateFormula();
    if (status == KVNOERROR)
        status = UpdateConstantValue();
    if (status != KVNOERROR)
        return KVReturnError(status);
    // The sizes in the record are refreshed only now, after the name and formula are final. The
    // reading constructor relies on them to cut the variable data apart.
    uint32_t code = formula_.IsNull() ? 0 : formula_.GetCodeLength();
    record_.ConstantValueSize = static_cast<WORD>(constantValue_.GetByteCount());
    record_.ItemNameSize = static_cast<WORD>(internalName_.GetByteCount());
    record_.TitleSize = static_cast<WORD>(title_.GetByteCount());
    record_.FormulaSize = static_cast<WORD>(code);
    KVVFWrite(record, ODS_COLUMN_RECORD, &record_);
    KVVFWrite(record2, ODS_COLUMN_RECORD2, &record2_);
    AppendBytes(data, internalName_.GetBuf(), record_.ItemNameSize);
    AppendBytes(data, title_.GetBuf(), record_.TitleSize);
    if (code != 0)
        AppendBytes(data, formula_.GetCode(), code);
    AppendBytes(data, constantValue_.GetBufferPtr(), record_.ConstantValueSize);
    hasRecord2_ = 1;
    // Clears the modified mark along with the pending flags, which the steps above have already
    // dealt with.
    internalFlags_ = 0;
    return KVNOERROR;
}

// Translates the column's sort bits into descriptor flags. An R5 sensitive bit wins over the R4
// insensitive one. For Flags1 0x4004 and ExtFlags 0x0004, descending gives 0x01, the R4 case bit
// 0x02 and the R5 accent bit 0x80, so the flags are 0x83. The name offset is 0, and a caller that
// puts the name elsewhere has to change it.
void KVVFColumnBody::UpdateCollateDescriptor(COLLATE_DESCRIPTOR *descriptor) const {
    KVAssert(descriptor != nullptr, "coll_desc", kSourceName, __LINE__);
    BYTE flags = 0;
    if (record_.Flags1 & kDescending)
        flags |= 0x01;
    if (record2_.ExtFlags & kCaseSensitiveR5)
        flags |= 0x40;
    else if (record_.Flags1 & kCaseInsensitiveR4)
        flags |= 0x02;
    if (record2_.ExtFlags & kAccentSensitiveR5)
        flags |= 0x80;
    else if (record_.Flags1 & kAccentInsensitiveR4)
        flags |= 0x04;
    if (record_.Flags2 & kSeparateValues)
        flags |= 0x08;
    descriptor->Flags = flags;
    descriptor->Signature = 0x66;
    descriptor->KeyType = (record_.Flags1 & kCategorized) ? 7 : 0;
    descriptor->NameOffset = 0;
    descriptor->NameLength = static_cast<WORD>(internalName_.GetByteCount());
}

// Creates one collation item for each direction the heading can sort in. With both bits set and
// *itemNumber at 1, items 1 and 2 are made and the number is left at 3 for the next column. The
// internal name is used as it stands, so a generated name must have been made before.
KVSTATUS KVVFColumnBody::SaveAlternateCollation(uint32_t *itemNumber) {
    KVAssert(itemNumber != nullptr, "item_num", kSourceName, __LINE__);
    if ((record_.Flags1 & (kHeadingSortAscending | kHeadingSortDescending)) == 0)
        return KVNOERROR;
    if (view_ == nullptr)
        return KVReturnError(KVERR_OBJECT_NOT_INITIALIZED);
    COLLATE_DESCRIPTOR first = {};
    COLLATE_DESCRIPTOR second = {};
    UpdateCollateDescriptor(&first);
    uint32_t nameBytes = first.NameLength;
    uint32_t descriptors = 1;
    KVVFColumnBody *secondary = nullptr;
    if (record_.Flags1 & kSecondarySort) {
        secondary = view_->GetColumnBody(record2_.SecondarySortColumn);
        // A secondary sort column that names no column of the view (a
        // damaged record) gives a collation of this column alone.
        if (secondary != nullptr) {
            secondary->UpdateCollateDescriptor(&second);
            nameBytes += second.NameLength;
            descriptors = 2;
        }
    }
    WORD headerLength = KVVFLength(ODS_COLLATION_HEADER);
    WORD descriptorLength = KVVFLength(ODS_COLLATE_DESCRIPTOR);
    // The buffer holds the header, one or two descriptors, and then the names without separators,
    // this column's first.
    WORD size = static_cast<WORD>(headerLength + descriptors * descriptorLength + nameBytes);
    KVBuffer buffer(size);
    char *base = reinterpret_cast<char *>(buffer.GetBufferPtr());
    COLLATION_HEADER header = {};
    header.BufferSize = size;
    header.Items = static_cast<WORD>(descriptors);
    header.Flags = 0;
    header.Signature = 0x44;
    char *p = base;
    KVVFWrite(&p, ODS_COLLATION_HEADER, &header);
    char *names = base + headerLength + descriptors * descriptorLength;
    if (descriptors == 2) {
        // The secondary direction is a setting of this column. It replaces the bit that
        // UpdateCollateDescriptor took from the secondary column's own sort order.
        if (record_.Flags1 & kSecondaryDescending)
            second.Flags |= 0x01;
        else
            second.Flags &= static_cast<BYTE>(~0x01);
        // Offsets count from the start of the names. With names of 4 and 6 bytes, the second
        // starts at offset 4.
        second.NameOffset = first.NameLength;
        char *slot = base + headerLength + descriptorLength;
        KVVFWrite(&slot, ODS_COLLATE_DESCRIPTOR, &second);
        std::memcpy(names + first.NameLength, secondary->internalName_.GetBuf(), second.NameLength);
    }
    std::memcpy(names, internalName_.GetBuf(), first.NameLength);
    // Both items share the buffer. Only the direction bit differs between them, so each pass
    // rewrites just the first descriptor and leaves the header, second descriptor and names alone.
    for (WORD direction : {kHeadingSortAscending, kHeadingSortDescending}) {
        if ((record_.Flags1 & direction) == 0)
            continue;
        if (direction == kHeadingSortAscending)
            first.Flags &= static_cast<BYTE>(~0x01);
        else
            first.Flags |= 0x01;
        char *slot = base + headerLength;
        KVVFWrite(&slot, ODS_COLLATE_DESCRIPTOR, &first);
        KVSTATUS status = view_->CreateItem(GetCollationItemName(*itemNumber), 2, base, size, 0x0004,
                                            KVITEMOPTION(0x20000), nullptr);
        if (status != KVNOERROR)
            return KVReturnError(status);
        // Counted only after the item exists, so on a failure the number still tells how many were
        // created.
        ++*itemNumber;
    }
    return KVNOERROR;
}

// --- Checks ---------------------------------------------------------------------------------

KVSTATUS KVVFColumnBody::Check(int calendar) const {
    // The view test has to come first, because the next test uses view_. A non-zero calendar
    // argument is passed for properties that a calendar view does not support. Since a success
    // proves view_ is not null, the setters use it afterwards without testing again.
    if (view_ == nullptr)
        return KVERR_OBJECT_NOT_INITIALIZED;
    if (calendar && view_->IsCalendar())
        return KVERR_NOT_SUPPORTED_FOR_CALENDAR;
    return KVNOERROR;
}

// The form of Check for getters and for setters without a status, which have no other way to
// report a failure.
void KVVFColumnBody::CheckThrow(int calendar) const {
    KVSTATUS status = Check(calendar);
    if (status != KVNOERROR)
        throw status;
}

// The common end of the setters. They write to the column only while status is KVNOERROR, so a
// refused value changes nothing and leaves the column unmarked.
KVSTATUS KVVFColumnBody::Done(KVSTATUS status) {
    if (status != KVNOERROR)
        return KVReturnError(status);
    MarkModified();
    return KVNOERROR;
}

// Any non-zero value turns the bits on. The column is marked modified even if the bits already had
// that state.
void KVVFColumnBody::SetBits(WORD *word, WORD mask, int on) {
    if (on)
        *word = static_cast<WORD>(*word | mask);
    else
        *word = static_cast<WORD>(*word & ~mask);
    MarkModified();
}

// --- Properties -----------------------------------------------------------------------------

int KVVFColumnBody::GetCategorizedIsFlatInR5() const {
    CheckThrow(0);
    return (record2_.ExtFlags & kFlatInR5) != 0;
}

void KVVFColumnBody::SetCategorizedIsFlatInR5(int on) {
    CheckThrow(1);
    // The flat option has a meaning only for a categorized column. SetIsCategorized(0) clears it
    // again, so the two cannot get out of step through these setters.
    if ((record_.Flags1 & kCategorized) == 0)
        throw KVSTATUS(KVERR_INVALID_FOR_NON_CATEGORIZED);
    SetBits(&record2_.ExtFlags, kFlatInR5, on);
}

KVDatetimeFormat KVVFColumnBody::GetDatetimeFormat() const {
    CheckThrow(0);
    TFMT format;
    static_assert(sizeof(format) == sizeof(record_.TimeFormat), "TFMT is four bytes");
    std::memcpy(&format, record_.TimeFormat, sizeof(format));
    return KVDatetimeFormat(format);
}

KVSTATUS KVVFColumnBody::SetDatetimeFormat(const KVDatetimeFormat &format) {
    KVSTATUS status = Check(0);
    if (status == KVNOERROR) {
        TFMT record = *format.GetTFMT();
        std::memcpy(record_.TimeFormat, &record, sizeof(record));
    }
    return Done(status);
}

KVNumberFormat KVVFColumnBody::GetNumberFormat() const {
    CheckThrow(0);
    NFMT format;
    static_assert(sizeof(format) == sizeof(record_.NumberFormat), "NFMT is four bytes");
    std::memcpy(&format, record_.NumberFormat, sizeof(format));
    return KVNumberFormat(format);
}

KVSTATUS KVVFColumnBody::SetNumberFormat(const KVNumberFormat &format) {
    KVSTATUS status = Check(0);
    if (status == KVNOERROR) {
        // Three bytes are set one by one. The fourth byte of the stored format keeps the value it
        // had.
        const NFMT *source = format.GetNFMT();
        record_.NumberFormat[0] = source->Digits;
        record_.NumberFormat[1] = source->Format;
        record_.NumberFormat[2] = source->Attributes;
    }
    return Done(status);
}

int KVVFColumnBody::GetDisplayValuesAsIcons() const {
    CheckThrow(0);
    return (record_.Flags1 & kIcons) != 0;
}

void KVVFColumnBody::SetDisplayValuesAsIcons(int on) {
    CheckThrow(0);
    SetBits(&record_.Flags1, kIcons, on);
}

uint32_t KVVFColumnBody::GetExactWidth() const {
    CheckThrow(0);
    return record_.DisplayWidth;
}

KVSTATUS KVVFColumnBody::SetExactWidth(uint32_t width) {
    KVSTATUS status = Check(0);
    // Widths are in eighths of a character, so 8 is one character. The upper limit is what the
    // 16-bit DisplayWidth can hold.
    if (status == KVNOERROR && (width < 8 || width > 65535))
        status = KVERR_PARAMETER_OUT_OF_RANGE;
    if (status == KVNOERROR)
        record_.DisplayWidth = static_cast<WORD>(width);
    return Done(status);
}

KVSTATUS KVVFColumnBody::SetWidthInCharacters(uint32_t characters) {
    // Counts above what 16 bits of eighths hold are out of range, not wrapped.
    if (characters > 65535 / 8)
        return KVReturnError(Check(0) != KVNOERROR ? Check(0) : KVERR_PARAMETER_OUT_OF_RANGE);
    return SetExactWidth(characters * 8);
}

KVString KVVFColumnBody::GetFieldName() const {
    CheckThrow(0);
    return fieldName_;
}

// A column shows either a field or a formula, so setting one empties the other. The field name
// also becomes the internal name. The recompile flag has no formula to work on and is simply
// cleared at the next save.
KVSTATUS KVVFColumnBody::SetFieldName(const KVString &name) {
    KVSTATUS status = Check(0);
    if (status == KVNOERROR && name.IsNull())
        status = KVERR_NULL_STRING_PARAMETER;
    if (status == KVNOERROR) {
        fieldName_ = name;
        internalName_ = name;
        formula_ = KVFormula();
        internalFlags_ |= kRecompileFormula | kDropConstantValue;
        view_->MarkColumnFormulaModified();
    }
    return Done(status);
}

KVSTATUS KVVFColumnBody::GetFormula(KVFormula *formula) const {
    KVSTATUS status = Check(0);
    if (status != KVNOERROR)
        return KVReturnError(status);
    // For a field column the caller gets an empty formula and KVWARN_NOT_FOUND, which is not
    // KVNOERROR although the call worked.
    if (formula == nullptr)
        return KVReturnError(KVERR_NULL_POINTER_PARAMETER);
    *formula = formula_;
    return formula_.IsNull() ? KVWARN_NOT_FOUND : KVNOERROR;
}

// The internal name is not cleared. A column that used to show a field therefore keeps that
// field's name, and a name is generated at saving only if there is none.
KVSTATUS KVVFColumnBody::SetFormula(const KVFormula &formula) {
    KVSTATUS status = Check(0);
    if (status == KVNOERROR && formula.IsNull())
        status = KVERR_INVALID_PARAMETER;
    if (status == KVNOERROR) {
        formula_ = formula;
        fieldName_ = KVString();
        internalFlags_ |= kRecompileFormula | kDropConstantValue | kGenerateInternalName;
        view_->MarkColumnFormulaModified();
    }
    return Done(status);
}

KVVFHEADINGSORTOPTION KVVFColumnBody::GetHeadingSortOption() const {
    CheckThrow(1);
    return static_cast<KVVFHEADINGSORTOPTION>(record_.Flags1 & kHeadingSortMask);
}

// Accepts none, ascending, descending, both (0x0300) or 0x0800 alone; a mix such as 0x0900 is
// refused. The masked write keeps the other Flags1 bits, among them the twistie bit that lies
// inside this range.
KVSTATUS KVVFColumnBody::SetHeadingSortOption(KVVFHEADINGSORTOPTION option) {
    KVSTATUS status = Check(1);
    if (status == KVNOERROR && option != 0 && option != 0x0100 && option != 0x0200 && option != 0x0300 &&
        option != 0x0800)
        status = KVERR_INVALID_PARAMETER;
    if (status == KVNOERROR)
        record_.Flags1 = static_cast<WORD>((record_.Flags1 & ~kHeadingSortMask) | option);
    return Done(status);
}

const UNIVERSALNOTEID &KVVFColumnBody::GetHeadingSortViewUNID() const {
    CheckThrow(1);
    return record2_.HeadingSortViewUNID;
}

KVSTATUS KVVFColumnBody::SetHeadingSortViewFolder(const UNIVERSALNOTEID &unid) {
    KVSTATUS status = Check(1);
    // A heading cannot lead to the view it is already in. Storing the ID does not touch the
    // heading sort option, which has to be set separately.
    if (status == KVNOERROR && std::memcmp(&unid, view_->GetUniversalID(), sizeof(unid)) == 0)
        status = KVERR_INVALID_HEADING_SORT_VIEW_FOLDER;
    if (status == KVNOERROR)
        record2_.HeadingSortViewUNID = unid;
    return Done(status);
}

KVSTATUS KVVFColumnBody::GetHeadingSortViewFolder(KVViewFolder *view) const {
    KVSTATUS status = Check(1);
    if (status == KVNOERROR && view == nullptr)
        status = KVERR_NULL_POINTER_PARAMETER;
    if (status != KVNOERROR)
        return KVReturnError(status);
    // An all-zero ID means that no view was chosen. The caller's handle is emptied, so it cannot
    // keep pointing at an earlier view.
    if (IsUNIDNull(record2_.HeadingSortViewUNID)) {
        view->Assign(nullptr, 0u);
        return KVWARN_NOT_FOUND;
    }
    view->Assign(view_->GetDatabaseBody(), &record2_.HeadingSortViewUNID);
    return KVNOERROR;
}

KVSTATUS KVVFColumnBody::SetHeadingSortViewFolder(const KVViewFolder &view) {
    // Check is asked first, so a detached column or a calendar view is reported ahead of the empty
    // argument.
    if (view.IsNull())
        return KVReturnError(Check(1) != KVNOERROR ? Check(1) : KVERR_UNINITIALIZED_OBJECT_PARAMETER);
    return SetHeadingSortViewFolder(*view.GetUniversalID());
}

int KVVFColumnBody::GetHideColumn() const {
    CheckThrow(0);
    return (record_.Flags1 & kHidden) != 0;
}

void KVVFColumnBody::SetHideColumn(int on) {
    CheckThrow(0);
    SetBits(&record_.Flags1, kHidden, on);
}

int KVVFColumnBody::GetHideDetailRows() const {
    CheckThrow(0);
    return (record_.Flags1 & kHideDetail) != 0;
}

void KVVFColumnBody::SetHideDetailRows(int on) {
    CheckThrow(1);
    SetBits(&record_.Flags1, kHideDetail, on);
}

KVString KVVFColumnBody::GetInternalName() const {
    CheckThrow(0);
    return internalName_;
}

// Refused for a field column, whose internal name must remain the field's name. An empty name is
// allowed: at saving, UpdateInternalName then generates one. The formula is compiled again because
// its compilation includes the name.
KVSTATUS KVVFColumnBody::SetInternalName(const KVString &name) {
    KVSTATUS status = Check(0);
    if (status == KVNOERROR && !fieldName_.IsNull())
        status = KVERR_CANNOT_CHANGE_INTERNAL_NAME;
    if (status == KVNOERROR) {
        internalName_ = name;
        internalFlags_ |= kRecompileFormula | kGenerateInternalName;
    }
    return Done(status);
}

int KVVFColumnBody::GetIsCategorized() const {
    CheckThrow(0);
    return (record_.Flags1 & kCategorized) != 0;
}

void KVVFColumnBody::SetIsCategorized(int on) {
    CheckThrow(1);
    // Turning categories on also turns on separate values, and turning them off does not undo
    // that. Turning them off does clear the flat option, which needs a categorized column.
    if (on)
        record_.Flags2 |= kSeparateValues;
    else
        record2_.ExtFlags &= static_cast<WORD>(~kFlatInR5);
    SetBits(&record_.Flags1, kCategorized, on);
}

int KVVFColumnBody::GetIsResizable() const {
    CheckThrow(0);
    return (record_.Flags1 & kFixedWidth) == 0;
}

void KVVFColumnBody::SetIsResizable(int on) {
    CheckThrow(1);
    // The stored bit says fixed width, hence the negation here and in the getter.
    SetBits(&record_.Flags1, kFixedWidth, !on);
}

KVVFJUSTIFICATION KVVFColumnBody::GetJustification() const {
    CheckThrow(0);
    return static_cast<KVVFJUSTIFICATION>(record_.Flags2 & kJustifyMask);
}

KVSTATUS KVVFColumnBody::SetJustification(KVVFJUSTIFICATION justification) {
    KVSTATUS status = Check(0);
    // The two-bit field could hold 3, but only 0 to 2 are accepted.
    if (status == KVNOERROR && justification > 2)
        status = KVERR_INVALID_PARAMETER;
    if (status == KVNOERROR)
        record_.Flags2 = static_cast<WORD>((record_.Flags2 & ~kJustifyMask) | justification);
    return Done(status);
}

// A result of 0 can mean column 0 or no secondary sort at all. GetSecondarySortOption tells the
// two apart.
uint32_t KVVFColumnBody::GetSecondarySortColumn() const {
    CheckThrow(1);
    return (record_.Flags1 & kSecondarySort) ? record2_.SecondarySortColumn : 0;
}

KVSTATUS KVVFColumnBody::SetSecondarySortColumn(uint32_t column) {
    KVSTATUS status = Check(1);
    if (status == KVNOERROR) {
        // The order decides which error is seen: a view with one column reports that none is
        // available, whatever number was asked for. The direction bit is left alone, so a first
        // choice sorts ascending.
        uint32_t count = view_->GetColumnCount();
        if (count <= 1)
            status = KVERR_NO_SECONDARY_SORT_COLUMN_AVAILABLE;
        else if (column == columnNumber_)
            status = KVERR_INVALID_SECONDARY_SORT_COLUMN;
        else if (column >= count)
            status = KVERR_PARAMETER_OUT_OF_RANGE;
    }
    if (status == KVNOERROR) {
        record2_.SecondarySortColumn = static_cast<WORD>(column);
        record_.Flags1 |= kSecondarySort;
    }
    return Done(status);
}

KVSTATUS KVVFColumnBody::SetSecondarySortColumn(const KVString &title) {
    KVSTATUS status = Check(1);
    if (status != KVNOERROR)
        return KVReturnError(status);
    uint32_t column = 0;
    status = view_->MapColumnTitle(&title, &column);
    if (status != KVNOERROR)
        return KVReturnError(status);
    return SetSecondarySortColumn(column);
}

KVVFSORTOPTION KVVFColumnBody::GetSecondarySortOption() const {
    CheckThrow(1);
    if ((record_.Flags1 & kSecondarySort) == 0)
        return KVVFSORTOPTION_NONE;
    return (record_.Flags1 & kSecondaryDescending) ? KVVFSORTOPTION_DESCENDING : KVVFSORTOPTION_ASCENDING;
}

KVSTATUS KVVFColumnBody::SetSecondarySortOption(KVVFSORTOPTION option) {
    KVSTATUS status = Check(1);
    if (status == KVNOERROR && option > KVVFSORTOPTION_DESCENDING)
        status = KVERR_INVALID_PARAMETER;
    if (status == KVNOERROR && option != KVVFSORTOPTION_NONE && view_->GetColumnCount() <= 1)
        status = KVERR_NO_SECONDARY_SORT_COLUMN_AVAILABLE;
    if (status != KVNOERROR)
        return KVReturnError(status);
    if (option == KVVFSORTOPTION_NONE) {
        record_.Flags1 &= static_cast<WORD>(~(kSecondarySort | kSecondaryDescending));
    } else {
        // When the secondary sort is first turned on, the first column other than this one is
        // taken: 1 for column 0, and 0 for the others. The count check above ensures that it
        // exists. If the sort was already on, the chosen column is kept and only the direction
        // changes.
        if ((record_.Flags1 & kSecondarySort) == 0)
            record2_.SecondarySortColumn = columnNumber_ == 0 ? 1 : 0;
        record_.Flags1 |= kSecondarySort;
        if (option == KVVFSORTOPTION_DESCENDING)
            record_.Flags1 |= kSecondaryDescending;
        else
            record_.Flags1 &= static_cast<WORD>(~kSecondaryDescending);
    }
    return Done(KVNOERROR);
}

int KVVFColumnBody::GetSeparateMultipleValues() const {
    CheckThrow(0);
    // A categorized column counts as separating its values even if the bit itself is clear.
    return (record_.Flags2 & kSeparateValues) != 0 || (record_.Flags1 & kCategorized) != 0;
}

void KVVFColumnBody::SetSeparateMultipleValues(int on) {
    CheckThrow(0);
    SetBits(&record_.Flags2, kSeparateValues, on);
}

KVVFSEPARATOR KVVFColumnBody::GetSeparator() const {
    CheckThrow(0);
    return static_cast<KVVFSEPARATOR>(record_.ListSeparator & 0xF000);
}

KVSTATUS KVVFColumnBody::SetSeparator(KVVFSEPARATOR separator) {
    KVSTATUS status = Check(0);
    // The separator occupies the top four bits, so 0x2100 is refused for its low bits and 0x5000
    // for being too high. The write keeps the low twelve: 0x1003 set to 0x2000 becomes 0x2003.
    if (status == KVNOERROR && ((separator & 0x0FFFu) != 0 || separator > 0x4000))
        status = KVERR_INVALID_PARAMETER;
    if (status == KVNOERROR)
        record_.ListSeparator = static_cast<WORD>((record_.ListSeparator & 0x0FFF) | separator);
    return Done(status);
}

int KVVFColumnBody::GetShowResponsesOnly() const {
    CheckThrow(0);
    return (record_.Flags1 & kResponsesOnly) != 0;
}

void KVVFColumnBody::SetShowResponsesOnly(int on) {
    CheckThrow(1);
    SetBits(&record_.Flags1, kResponsesOnly, on);
    // Done after the bit has changed, since either setting or clearing it can change which column
    // is the first for responses.
    view_->InvalidateFirstResponseColumn();
}

int KVVFColumnBody::GetShowTwistie() const {
    CheckThrow(0);
    return (record_.Flags1 & kTwistie) != 0;
}

void KVVFColumnBody::SetShowTwistie(int on) {
    CheckThrow(1);
    SetBits(&record_.Flags1, kTwistie, on);
}

int KVVFColumnBody::GetShowValuesAsLinks() const {
    CheckThrow(0);
    return (record_.Flags2 & kLinks) != 0;
}

void KVVFColumnBody::SetShowValuesAsLinks(int on) {
    CheckThrow(0);
    SetBits(&record_.Flags2, kLinks, on);
}

KVVFSORTOPTION KVVFColumnBody::GetSortOption() const {
    CheckThrow(0);
    // The sorted bit decides. A descending bit without it reads as no sort.
    if ((record_.Flags1 & kSorted) == 0)
        return KVVFSORTOPTION_NONE;
    return (record_.Flags1 & kDescending) ? KVVFSORTOPTION_DESCENDING : KVVFSORTOPTION_ASCENDING;
}

KVSTATUS KVVFColumnBody::SetSortOption(KVVFSORTOPTION option) {
    KVSTATUS status = Check(0);
    if (status == KVNOERROR && option > KVVFSORTOPTION_DESCENDING)
        status = KVERR_INVALID_PARAMETER;
    if (status == KVNOERROR) {
        // Both bits are cleared first, so going from descending to ascending does not leave the
        // descending bit behind.
        WORD flags = static_cast<WORD>(record_.Flags1 & ~(kSorted | kDescending));
        if (option == KVVFSORTOPTION_ASCENDING)
            flags |= kSorted;
        else if (option == KVVFSORTOPTION_DESCENDING)
            flags |= kSorted | kDescending;
        record_.Flags1 = flags;
    }
    return Done(status);
}

KVString KVVFColumnBody::GetTitle() const {
    CheckThrow(0);
    return title_;
}

KVSTATUS KVVFColumnBody::SetTitle(const KVString &title) {
    KVSTATUS status = Check(0);
    if (status == KVNOERROR)
        title_ = title;
    return Done(status);
}

KVVFJUSTIFICATION KVVFColumnBody::GetTitleJustification() const {
    CheckThrow(0);
    return static_cast<KVVFJUSTIFICATION>((record_.Flags2 & kTitleJustifyMask) >> 6);
}

KVSTATUS KVVFColumnBody::SetTitleJustification(KVVFJUSTIFICATION justification) {
    KVSTATUS status = Check(0);
    // The value is stored shifted by six bits, so 2 becomes 0x80. A 3 would fit the mask but is
    // refused.
    if (status == KVNOERROR && justification > 2)
        status = KVERR_INVALID_PARAMETER;
    if (status == KVNOERROR)
        record_.Flags2 = static_cast<WORD>((record_.Flags2 & ~kTitleJustifyMask) | (justification << 6));
    return Done(status);
}

KVVFTOTALSOPTION KVVFColumnBody::GetTotalsOption() const {
    CheckThrow(1);
    return static_cast<KVVFTOTALSOPTION>(record_.Flags2 & kTotalsMask);
}

KVSTATUS KVVFColumnBody::SetTotalsOption(KVVFTOTALSOPTION option) {
    KVSTATUS status = Check(1);
    // The option values already sit in their place in Flags2, so they need no shift. The valid
    // ones are 0, 4, 8, 12, 16 and 20; a value that is not a multiple of 4 would spill into the
    // justification bits.
    if (status == KVNOERROR && (option % 4 != 0 || option > 0x14))
        status = KVERR_INVALID_PARAMETER;
    if (status == KVNOERROR) {
        record_.Flags2 = static_cast<WORD>((record_.Flags2 & ~kTotalsMask) | option);
        internalFlags_ |= kDropConstantValue;
    }
    return Done(status);
}

int KVVFColumnBody::GetUseAccentSensitiveSort() const {
    CheckThrow(0);
    return (record2_.ExtFlags & kAccentSensitiveR5) != 0;
}

void KVVFColumnBody::SetUseAccentSensitiveSort(int on) {
    CheckThrow(0);
    SetBits(&record2_.ExtFlags, kAccentSensitiveR5, on);
    // The R4 setting follows the R5 one, so both give the same answer after this call. The reverse
    // does not hold: SetUseAccentSensitiveSortR4 leaves the R5 bit alone. The getter returns 0 or
    // 1, so on is reduced to the same form before comparing.
    if (GetUseAccentSensitiveSortR4() != (on != 0))
        SetUseAccentSensitiveSortR4(on);
}

int KVVFColumnBody::GetUseAccentSensitiveSortR4() const {
    CheckThrow(0);
    return (record_.Flags1 & kAccentInsensitiveR4) == 0;
}

void KVVFColumnBody::SetUseAccentSensitiveSortR4(int on) {
    CheckThrow(0);
    SetBits(&record_.Flags1, kAccentInsensitiveR4, !on);
}

int KVVFColumnBody::GetUseCaseSensitiveSort() const {
    CheckThrow(0);
    return (record2_.ExtFlags & kCaseSensitiveR5) != 0;
}

void KVVFColumnBody::SetUseCaseSensitiveSort(int on) {
    CheckThrow(0);
    SetBits(&record2_.ExtFlags, kCaseSensitiveR5, on);
    // Keeps the R4 bit in step, as for accents. Without this, turning case sensitivity off would
    // clear the R5 bit but might leave the descriptor without its case-insensitive flag 0x02.
    if (GetUseCaseSensitiveSortR4() != (on != 0))
        SetUseCaseSensitiveSortR4(on);
}

int KVVFColumnBody::GetUseCaseSensitiveSortR4() const {
    CheckThrow(0);
    return (record_.Flags1 & kCaseInsensitiveR4) == 0;
}

void KVVFColumnBody::SetUseCaseSensitiveSortR4(int on) {
    CheckThrow(0);
    SetBits(&record_.Flags1, kCaseInsensitiveR4, !on);
}

DWORD KVVFColumnBody::GetFontID() const {
    CheckThrow(0);
    return record_.FontID;
}

// Stores the ID as given, without the view's font table. SetFontStyle is the way that registers
// the face with the view.
void KVVFColumnBody::SetFontID(DWORD id) {
    CheckThrow(0);
    record_.FontID = id;
    MarkModified();
}

DWORD KVVFColumnBody::GetTitleFontID() const {
    CheckThrow(0);
    return record2_.TitleFontID;
}

void KVVFColumnBody::SetTitleFontID(DWORD id) {
    CheckThrow(0);
    record2_.TitleFontID = id;
    MarkModified();
}

KVFontStyle KVVFColumnBody::GetFontStyle() {
    CheckThrow(0);
    return KVFontStyle(record_.FontID, view_);
}

KVSTATUS KVVFColumnBody::SetFontStyle(const KVFontStyle &style) {
    return SetFontField(style, &record_.FontID);
}

KVFontStyle KVVFColumnBody::GetTitleFontStyle() {
    CheckThrow(0);
    return KVFontStyle(record2_.TitleFontID, view_);
}

KVSTATUS KVVFColumnBody::SetTitleFontStyle(const KVFontStyle &style) {
    return SetFontField(style, &record2_.TitleFontID);
}

// Shared by the column and title fonts, with field pointing into record_ or record2_. The ID is
// stored only after the view's font table has accepted the style, so a failure leaves the old font
// in place.
KVSTATUS KVVFColumnBody::SetFontField(const KVFontStyle &style, DWORD *field) {
    KVSTATUS status = Check(0);
    if (status == KVNOERROR && style.GetFontStyleBody() == nullptr)
        status = KVERR_UNINITIALIZED_OBJECT_PARAMETER;
    if (status != KVNOERROR)
        return KVReturnError(status);
    // The view note's table numbers the face; the caller's style is left as
    // it was.
    KVFontStyle copy(style);
    status = view_->UpdateFontTable(&copy);
    if (status != KVNOERROR)
        return KVReturnError(status);
    *field = copy.GetFontID();
    MarkModified();
    return KVNOERROR;
}

// --- The handle -----------------------------------------------------------------------------

KVVFColumn &KVVFColumn::operator=(KVVFColumnBody *body) {
    KVSmartPtr::operator=(body);
    return *this;
}

// Gives the body to work on, or throws if the handle is empty, so callers need no null test of
// their own.
KVVFColumnBody *KVVFColumn::Body() const {
    KVVFColumnBody *body = GetVFColumnBody();
    if (body == nullptr)
        throw KVSTATUS(KVERR_OBJECT_NOT_INITIALIZED);
    return body;
}
