// Simple actions: the base body that every kind of record is read, sized,
// written and copied with, the base-only kinds, and the list with its
// record stream.
#include "kvapi/agents/simpleactions/kvsactio.h"

#include <cstring>
#include <new>

#include "folio/ods.h"
#include "folio/os.h"
#include "kvapi/agents/internal/kvactint.h"
#include "kvapi/agents/simpleactions/kvsact_2.h"
#include "kvapi/agents/simpleactions/kvsfield.h"

namespace {

using kvaction::Even;

// The byte-header kinds that have no class of their own.
const KVSimpleActionLayout kDeleteLayout = {ODS_SACT_DELETE, 0, {}};
// Both mark kinds share this layout. The signature in the record's first byte is what tells read
// from unread.
const KVSimpleActionLayout kMarkLayout = {ODS_SACT_MARK, 0, {}};
const KVSimpleActionLayout kSendDocumentLayout = {ODS_SACT_SEND_DOCUMENT, 0, {}};

// Null means the kind is not one of the base-only ones. The type constructor relies on that to
// refuse such a kind before it makes a record.
const KVSimpleActionLayout *BaseLayout(KVSIMPLEACTIONTYPE type) {
    switch (type) {
    case KVSIMPLEACTIONTYPE_DELETE:
        return &kDeleteLayout;
    case KVSIMPLEACTIONTYPE_MARK_READ:
    case KVSIMPLEACTIONTYPE_MARK_UNREAD:
        return &kMarkLayout;
    case KVSIMPLEACTIONTYPE_SEND_DOCUMENT:
        return &kSendDocumentLayout;
    default:
        return nullptr;
    }
}

// Undoes the signature lookup for the base-only kinds. Every type returned here, other than NONE,
// has a layout in BaseLayout, so the reading constructor needs to test for NONE alone.
KVSIMPLEACTIONTYPE BaseType(unsigned short signature) {
    switch (signature) {
    case SIG_SACT_DELETE:
        return KVSIMPLEACTIONTYPE_DELETE;
    case SIG_SACT_MARK_READ:
        return KVSIMPLEACTIONTYPE_MARK_READ;
    case SIG_SACT_MARK_UNREAD:
        return KVSIMPLEACTIONTYPE_MARK_UNREAD;
    case SIG_SACT_SEND_DOCUMENT:
        return KVSIMPLEACTIONTYPE_SEND_DOCUMENT;
    default:
        return KVSIMPLEACTIONTYPE_NONE;
    }
}

// A byte-header record: the signature is one byte, the length one byte.
bool ByteHeader(const KVSimpleActionLayout *layout) {
    return layout->odsType == ODS_SACT_DELETE || layout->odsType == ODS_SACT_MARK ||
           layout->odsType == ODS_SACT_SEND_DOCUMENT;
}

// Writes n bytes of source (fewer when it has fewer), then zeros up to
// stored, so that a part always takes what its length field says.
void PutPart(unsigned char **p, const void *source, uint32_t n, uint32_t stored) {
    // With 7 source bytes and a stored length of 10, 7 are copied, 3 zeros follow and the pointer
    // moves by 10. A source longer than stored is cut at stored.
    uint32_t copy = n < stored ? n : stored;
    // An empty part may come with a null source, and memcpy must not be given a null pointer even
    // for zero bytes.
    if (copy != 0)
        std::memcpy(*p, source, copy);
    if (stored > copy)
        std::memset(*p + copy, 0, stored - copy);
    *p += stored;
}

// The header of the record at p with left bytes: its signature and length.
// Records of a list have byte headers (signatures below 0xFF00) or word
// headers; 0 when not even the header is there. A length shorter than the
// header itself is answered as it is, for the caller to refuse.
uint16_t PeekHeader(const char *p, uint32_t left, uint32_t *length) {
    *length = 0;
    if (left < 2)
        return 0;
    // The bytes go through an unsigned type because char may be signed, and 0xFF would then
    // compare as -1 below.
    uint8_t low = static_cast<uint8_t>(p[0]);
    uint8_t high = static_cast<uint8_t>(p[1]);
    // The second byte is either the length or the mark 0xFF, so a byte-header record can say at
    // most 254. Bytes 05 04 give signature 5 and length 4; 05 FF introduces signature 0xFF05 with
    // its length in the next two bytes.
    if (high != 0xFF) {
        *length = high;
        return low;
    }
    if (left < 4)
        return 0;
    // Copied out rather than read through a cast pointer, since p need not be aligned for a 16-bit
    // read.
    uint16_t word;
    std::memcpy(&word, p + 2, sizeof word);
    *length = word;
    return static_cast<uint16_t>(0xFF00u | low);
}

// The bytes a record's header takes.
uint32_t HeaderSize(uint16_t signature) {
    return signature > 0xFFu ? 4 : 2;
}

} // namespace

// The table is indexed by the enum value, so its rows must stay in the order of the enumerators.
// Slot 0 and values of 18 or more give 0, which GetActionSignature takes as no signature.
uint16_t KVSimpleActionSignature(KVSIMPLEACTIONTYPE type) {
    static const uint16_t kSignatures[18] = {0,
                                             SIG_SACT_COPY_TO_DATABASE,
                                             SIG_SACT_COPY_TO_FOLDER,
                                             SIG_SACT_DELETE,
                                             SIG_SACT_FIELDS_IN_FORM,
                                             SIG_SACT_MARK_READ,
                                             SIG_SACT_MARK_UNREAD,
                                             SIG_SACT_MODIFY_FIELD,
                                             SIG_SACT_MOVE_TO_FOLDER,
                                             SIG_SACT_REMOVE_FROM_FOLDER,
                                             SIG_SACT_RUN_AGENT,
                                             SIG_SACT_RUN_FORMULA,
                                             SIG_SACT_RUN_JAVA,
                                             SIG_SACT_RUN_SCRIPT,
                                             SIG_SACT_SEND_DOCUMENT,
                                             SIG_SACT_SEND_MAIL,
                                             SIG_SACT_SEND_NEWSLETTER,
                                             SIG_SACT_SEND_REPLY};
    return type < 18 ? kSignatures[type] : 0;
}

// ---- KVSimpleAction -----------------------------------------------------------------------

KVSimpleAction::KVSimpleAction(KVSIMPLEACTIONTYPE type) : KVSmartPtr(new KVSimpleActionBody(type)) {}

KVSimpleAction::KVSimpleAction(KVSimpleActionBody *body) : KVSmartPtr(body) {}

KVSimpleAction &KVSimpleAction::operator=(const KVSimpleAction &other) {
    KVSmartPtr::operator=(other);
    return *this;
}

// The cast is unchecked: it relies on body_ pointing to a KVSimpleActionBody or a class derived
// from it.
KVSimpleActionBody *KVSimpleAction::GetSimpleActionBody() const {
    CheckBody();
    return static_cast<KVSimpleActionBody *>(body_);
}

KVSIMPLEACTIONTYPE KVSimpleAction::GetSimpleActionType() const {
    return GetSimpleActionBody()->GetSimpleActionType();
}

uint32_t KVSimpleAction::GetSize() const {
    return GetSimpleActionBody()->GetSize();
}

KVSTATUS KVSimpleAction::Update(void *dest, void **end) const {
    if (KVSTATUS status = CheckBodyStatus())
        return status;
    return static_cast<KVSimpleActionBody *>(body_)->Update(dest, end);
}

// ---- KVSimpleActionBody -------------------------------------------------------------------

const unsigned char *KVSimpleActionBody::Cursor::Take(uint32_t n) {
    // Tested before anything moves, so a refused read leaves the cursor as it was. After each
    // read, used and left still add up to the length the cursor began with.
    if (n > left)
        throw KVSTATUS(KVERR_INVALID_RICHTEXT);
    const unsigned char *here = at;
    at += n;
    left -= n;
    used += n;
    return here;
}

// Makes an empty record for a base-only kind. A kind with a class of its own has no layout here
// and throws before type_ is set.
KVSimpleActionBody::KVSimpleActionBody(KVSIMPLEACTIONTYPE type) {
    const KVSimpleActionLayout *layout = BaseLayout(type);
    if (layout == nullptr)
        throw KVSTATUS(KVERR_INVALID_PARAMETER);
    type_ = type;
    NewRecord(layout, KVSimpleActionSignature(type));
}

// Reads a stored record of a base-only kind. The signature selects the type, and the type selects
// the layout for ReadRecord.
KVSimpleActionBody::KVSimpleActionBody(unsigned short signature, void *record, uint32_t length) {
    type_ = BaseType(signature);
    if (type_ == KVSIMPLEACTIONTYPE_NONE || record == nullptr)
        throw KVSTATUS(KVERR_INVALID_PARAMETER);
    ReadRecord(BaseLayout(type_), record, length);
}

// Sets the type alone and ignores the signature. The record is left for a later NewRecord or
// ReadRecord.
KVSimpleActionBody::KVSimpleActionBody(unsigned short, KVSIMPLEACTIONTYPE type) : type_(type) {}

KVSimpleActionBody::~KVSimpleActionBody() {
    FreeRecord();
}

// Clearing the pointer lets this run twice on one body, as happens when ReadRecord has already
// freed the record before the destructor runs.
void KVSimpleActionBody::FreeRecord() {
    delete[] record_;
    record_ = nullptr;
    recordSize_ = 0;
}

double KVSimpleActionBody::GetActionSignature() const {
    uint16_t signature = KVSimpleActionSignature(type_);
    return signature == 0 ? -1.0 : static_cast<double>(signature);
}

// Accepts the range from COPY_TO_DATABASE to SEND_REPLY without the block from RUN_JAVA to
// SEND_DOCUMENT. The test depends on the order of the enumerators. Only type_ changes; the
// record's bytes stay as they are.
KVSTATUS KVSimpleActionBody::SetSimpleActionType(KVSIMPLEACTIONTYPE type) {
    if (type < KVSIMPLEACTIONTYPE_COPY_TO_DATABASE || type > KVSIMPLEACTIONTYPE_SEND_REPLY ||
        (type >= KVSIMPLEACTIONTYPE_RUN_JAVA && type <= KVSIMPLEACTIONTYPE_SEND_DOCUMENT))
        return KVReturnError(KVERR_ILLEGAL_OPERATION);
    type_ = type;
    return KVNOERROR;
}

// Expects a body that has no record yet, because an earlier record_ is not freed here.
void KVSimpleActionBody::NewRecord(const KVSimpleActionLayout *layout, uint16_t signature) {
    layout_ = layout;
    recordSize_ = ODSLength(layout->odsType);
    // The trailing parentheses zero the bytes, so the flags and part lengths of a new record start
    // at 0 and its parts count as empty.
    record_ = new unsigned char[recordSize_]();
    // The byte form holds signature and length in offsets 0 and 1, the word form as 16-bit values
    // at 0 and 2. GetRecordLength makes the same choice by layout when it reads the length back.
    if (ByteHeader(layout)) {
        record_[0] = static_cast<unsigned char>(signature);
        record_[1] = static_cast<unsigned char>(recordSize_);
    } else {
        SetWord(0, signature);
        SetWord(2, static_cast<uint16_t>(recordSize_));
    }
}

// Takes the record apart in stored order: fixed part, entries, the variable parts in layout order,
// then whatever the record's length covers beyond them. Update writes in this same order, so a
// change here needs its counterpart there.
void KVSimpleActionBody::ReadRecord(const KVSimpleActionLayout *layout, const void *record, uint32_t length) {
    if (record == nullptr)
        throw KVSTATUS(KVERR_INVALID_PARAMETER);
    layout_ = layout;
    try {
        Cursor cursor{static_cast<const unsigned char *>(record), length, 0};
        uint32_t fixed = ODSLength(layout->odsType);
        // Take checks that the whole fixed part is there before it is converted. The const_cast
        // serves the ODS call, which wants a non-const pointer it can advance.
        void *from = const_cast<unsigned char *>(cursor.Take(fixed));
        record_ = new unsigned char[fixed];
        recordSize_ = fixed;
        ODSReadMemory(&from, layout->odsType, record_, 1);
        // The entries lie between the fixed record and the parts, so they must be taken off the
        // cursor before the loop starts.
        ReadEntries(&cursor);
        for (uint32_t i = 0; i < layout->partCount; ++i) {
            const KVSimpleActionPart &part = layout->parts[i];
            // Part lengths come from the converted record_, not from the raw input, so
            // ODSReadMemory has to run first.
            uint32_t n = Word(part.lengthOffset);
            if (n == 0)
                continue;
            const char *bytes = reinterpret_cast<const char *>(cursor.Take(n));
            // A CODE part is always a formula. A MAIL part is one only if its layout names a flag
            // and that bit is set in the flags at offset 4; otherwise its bytes are text.
            int formula = part.kind == KVSimpleActionPart::CODE ||
                          (part.kind == KVSimpleActionPart::MAIL && part.formulaFlag != 0 &&
                           (Dword(4) & part.formulaFlag) != 0);
            if (formula) {
                // Code the platform refuses leaves the part without a
                // formula; the record is still read, and written back as
                // stored.
                KVFormula code;
                KVReturnError(code.SetCode(bytes, n, 0));
                formulas_[i] = code;
            } else if (part.kind == KVSimpleActionPart::MAIL) {
                // Mail text is stored with a zero end and padding, which strnlen leaves out of the
                // string. A 3-letter name stored in 4 bytes is read back as 3. The limit n keeps
                // the scan inside the part when there is no zero.
                texts_[i] =
                    KVString(reinterpret_cast<const int *>(bytes), static_cast<uint32_t>(strnlen(bytes, n)));
            } else {
                texts_[i] = KVString(reinterpret_cast<const int *>(bytes), n);
            }
        }
        // The length the record states must fit in the bytes supplied. That bound also keeps the
        // copy in SaveExtraData inside the input.
        uint32_t own = GetRecordLength();
        if (own > length)
            throw KVSTATUS(KVERR_INVALID_RICHTEXT);
        // Bytes the record counts but no part claims are kept for writing back. With a stated
        // length of 30 and 24 bytes used, the last 6 are saved.
        if (KVSTATUS status = SaveExtraData(own, cursor.used, reinterpret_cast<const char *>(cursor.at)))
            throw status;
    } catch (...) {
        // If this throws out of the class's own constructor, the destructor does not run, so the
        // record has to be freed here.
        FreeRecord();
        throw;
    }
}

// Answers the length stored in the record's header, not one computed from the parts;
// GetSizeInternal does the latter.
uint32_t KVSimpleActionBody::GetRecordLength() const {
    if (record_ == nullptr)
        return 0;
    return ByteHeader(layout_) ? record_[1] : Word(2);
}

// Copies through memcpy because the byte buffer promises no typed access. There is no range check:
// offset plus two must lie within recordSize_.
uint16_t KVSimpleActionBody::Word(uint32_t offset) const {
    uint16_t value;
    std::memcpy(&value, record_ + offset, sizeof value);
    return value;
}

void KVSimpleActionBody::SetWord(uint32_t offset, uint16_t value) {
    std::memcpy(record_ + offset, &value, sizeof value);
}

uint32_t KVSimpleActionBody::Dword(uint32_t offset) const {
    uint32_t value;
    std::memcpy(&value, record_ + offset, sizeof value);
    return value;
}

void KVSimpleActionBody::SetDword(uint32_t offset, uint32_t value) {
    std::memcpy(record_ + offset, &value, sizeof value);
}

// For methods that return a value and so have no status to report with. Those returning KVSTATUS
// test record_ themselves and do not throw for it.
void KVSimpleActionBody::RequireRecord() const {
    if (record_ == nullptr)
        throw KVSTATUS(KVERR_OBJECT_NOT_INITIALIZED);
}

// The flags are the 32-bit value right after a 4-byte word header, so this suits word-header
// records. A mask of several bits answers 1 if any of them is set.
int KVSimpleActionBody::GetFlag(uint32_t flag) const {
    RequireRecord();
    return (Dword(4) & flag) != 0;
}

KVSTATUS KVSimpleActionBody::SetFlag(uint32_t flag, int on) {
    if (record_ == nullptr)
        return KVReturnError(KVERR_OBJECT_NOT_INITIALIZED);
    uint32_t flags = Dword(4);
    SetDword(4, on ? (flags | flag) : (flags & ~flag));
    return KVNOERROR;
}

// Answers the stored length, padding included, not the length of the text held. A CODE part must
// have its formula; a MAIL part may do without one.
uint32_t KVSimpleActionBody::PartBytes(uint32_t index) const {
    const KVSimpleActionPart &part = layout_->parts[index];
    if (part.kind == KVSimpleActionPart::CODE && formulas_[index].IsNull())
        throw KVSTATUS(KVERR_OBJECT_NOT_INITIALIZED);
    return Word(part.lengthOffset);
}

// No part has the index UINT32_MAX, so nothing is skipped.
uint32_t KVSimpleActionBody::GetSizeInternal() const {
    return SizeWithout(UINT32_MAX);
}

// The setters use this to size the record as if the part being replaced were gone. Skipping it
// also skips its check in PartBytes, which is what lets the first formula be set on a CODE part
// that has none.
uint32_t KVSimpleActionBody::SizeWithout(uint32_t skip) const {
    RequireRecord();
    uint32_t size = recordSize_ + EntriesSize() + extra_.GetByteCount();
    for (uint32_t i = 0; i < layout_->partCount; ++i)
        if (i != skip)
            size += PartBytes(i);
    return size;
}

// Rounded up because Update ends an odd record with a zero byte. Callers should allot this many
// bytes, not the internal size.
uint32_t KVSimpleActionBody::GetSize() const {
    return Even(GetSizeInternal());
}

// Takes 64 bits so that an oversized sum arrives whole and is not wrapped to a small value that
// would pass.
KVSTATUS KVSimpleActionBody::CheckedSize(uint64_t size) const {
    return size > 0xFFFFu ? KVReturnError(KVERR_SIZE_LIMIT_EXCEEDED) : KVNOERROR;
}

// Writes the word-header length at offset 2. Call it after the part's own length is stored, since
// the size is summed from those fields. The layout decides whether the pad byte counts.
void KVSimpleActionBody::StoreLength(int even) {
    SetWord(2, static_cast<uint16_t>(even ? GetSize() : GetSizeInternal()));
}

// Replaces whatever the part held with text. Size checks come first, so a refused text leaves the
// part, the flags and the lengths unchanged.
KVSTATUS KVSimpleActionBody::SetPartText(uint32_t index, const KVString &text) {
    if (record_ == nullptr)
        return KVReturnError(KVERR_OBJECT_NOT_INITIALIZED);
    const KVSimpleActionPart &part = layout_->parts[index];
    uint64_t bytes = text.GetByteCount();
    // Room for the closing zero, then rounded up to even: 3 letters take 4 bytes, 4 letters take
    // 6. ReadRecord strips these bytes again.
    if (part.kind == KVSimpleActionPart::MAIL)
        bytes = Even(static_cast<uint32_t>(bytes) + 1);
    // Lengths are 16-bit fields: refuse what would not fit before changing
    // anything, so the stored lengths always describe the bytes written.
    uint64_t size = static_cast<uint64_t>(SizeWithout(index)) + bytes;
    // The pad byte counts towards the limit: a size of 65534 passes, while 65535 becomes 65536 and
    // is refused.
    if (KVSTATUS status = CheckedSize(bytes > 0xFFFFu ? bytes : size + (size & 1u)))
        return status;
    // A part holds text or a formula, not both. Update prefers a formula when there is one, and
    // the flag tells a later read which it is, so the formula and its flag go as the text comes
    // in.
    texts_[index] = text;
    formulas_[index] = KVFormula();
    if (part.formulaFlag != 0)
        SetDword(4, Dword(4) & ~part.formulaFlag);
    SetWord(part.lengthOffset, static_cast<uint16_t>(bytes));
    StoreLength(part.evenLength);
    return KVNOERROR;
}

// The counterpart of SetPartText: it drops the text and sets the flag, if the layout names one, so
// that ReadRecord takes the bytes as code. The code length is stored as it is, without a zero end
// or rounding.
KVSTATUS KVSimpleActionBody::SetPartFormula(uint32_t index, const KVFormula &formula) {
    if (record_ == nullptr)
        return KVReturnError(KVERR_OBJECT_NOT_INITIALIZED);
    const KVSimpleActionPart &part = layout_->parts[index];
    uint64_t bytes = formula.GetCodeLength(); // a null formula throws here
    uint64_t size = static_cast<uint64_t>(SizeWithout(index)) + bytes;
    if (KVSTATUS status = CheckedSize(bytes > 0xFFFFu ? bytes : size + (size & 1u)))
        return status;
    formulas_[index] = formula;
    texts_[index] = KVString();
    if (part.formulaFlag != 0)
        SetDword(4, Dword(4) | part.formulaFlag);
    SetWord(part.lengthOffset, static_cast<uint16_t>(bytes));
    StoreLength(part.evenLength);
    return KVNOERROR;
}

// Succeeds for a part that holds text too; the caller then gets that part's empty formula.
KVSTATUS KVSimpleActionBody::GetPartFormula(uint32_t index, KVFormula *formula) const {
    if (formula == nullptr)
        return KVReturnError(KVERR_NULL_POINTER_PARAMETER);
    *formula = formulas_[index];
    return KVNOERROR;
}

KVString KVSimpleActionBody::GetPartText(uint32_t index) const {
    return texts_[index];
}

// Writes the record in the order ReadRecord takes it apart. The buffer must start at an even
// address and have room for GetSize bytes. The end pointer is set only on success, though a
// failure in the entries comes after the fixed part has been written.
KVSTATUS KVSimpleActionBody::Update(void *dest, void **end) {
    if (dest == nullptr || (reinterpret_cast<uintptr_t>(dest) & 1u) != 0 || end == nullptr)
        return KVReturnError(KVERR_INVALID_PARAMETER);
    if (record_ == nullptr || recordSize_ == 0 || type_ == KVSIMPLEACTIONTYPE_NONE)
        return KVReturnError(KVERR_OBJECT_NOT_INITIALIZED);
    // Sizes the parts first: a code part without a formula throws before
    // anything is written.
    for (uint32_t i = 0; i < layout_->partCount; ++i)
        PartBytes(i);
    // The ODS call advances this pointer, so a copy is used and dest stays available for the
    // parity test at the end.
    void *to = dest;
    ODSWriteMemory(&to, layout_->odsType, record_, 1);
    auto *p = static_cast<unsigned char *>(to);
    if (KVSTATUS status = WriteEntries(&p))
        return KVReturnError(status);
    for (uint32_t i = 0; i < layout_->partCount; ++i) {
        // The stored length governs, not the source's. A 3-byte mail text with a stored length of
        // 4 gets its closing zero from PutPart's fill.
        uint32_t stored = Word(layout_->parts[i].lengthOffset);
        if (!formulas_[i].IsNull())
            PutPart(&p, formulas_[i].GetCode(), formulas_[i].GetCodeLength(), stored);
        else
            PutPart(&p, texts_[i].GetTextPtr(), texts_[i].GetByteCount(), stored);
    }
    PutPart(&p, extra_.GetBufferPtr(), extra_.GetByteCount(), extra_.GetByteCount());
    // Parity is measured from dest, so an odd record gets one zero and the next one starts at an
    // even address.
    if ((p - static_cast<unsigned char *>(dest)) & 1)
        *p++ = 0;
    *end = p;
    return KVNOERROR;
}

// The first known bytes have already been read, and after points just behind them. A record no
// longer than known leaves extra_ empty.
KVSTATUS KVSimpleActionBody::SaveExtraData(uint32_t recordLength, uint32_t known, const char *after) {
    extra_.Free();
    // The lengths are unsigned, so the comparison must come before the subtraction, which would
    // otherwise wrap to a huge count.
    if (recordLength > known) {
        unsigned char *bytes = extra_.Reallocate(recordLength - known, 0);
        if (bytes == nullptr)
            return KVReturnError(KVERR_NO_MEMORY);
        std::memcpy(bytes, after, recordLength - known);
    }
    return KVNOERROR;
}

KVSTATUS KVSimpleActionBody::CopyExtraData(const KVSimpleActionBody *source) {
    extra_.Free();
    uint32_t n = source->extra_.GetByteCount();
    if (n == 0)
        return KVNOERROR;
    unsigned char *bytes = extra_.Reallocate(n, 0);
    if (bytes == nullptr) {
        // Without its extra bytes the record would state a length it cannot fill, so the copy
        // gives up its record and then counts as not initialized.
        FreeRecord();
        return KVReturnError(KVERR_NO_MEMORY);
    }
    std::memcpy(bytes, source->extra_.GetBufferPtr(), n);
    return KVNOERROR;
}

KVSTATUS KVSimpleActionBody::CopyFrom(const KVSimpleActionBody *source) {
    if (source == nullptr)
        return KVReturnError(KVERR_INVALID_PARAMETER);
    // Copying a body to itself must stop here, because the next step frees the record that would
    // be the source.
    if (source == this)
        return KVNOERROR;
    FreeRecord();
    layout_ = source->layout_;
    if (source->record_ != nullptr) {
        // The size is set after the allocation succeeds. If new throws, record_ is still null and
        // recordSize_ still 0.
        record_ = new unsigned char[source->recordSize_];
        std::memcpy(record_, source->record_, source->recordSize_);
        recordSize_ = source->recordSize_;
    }
    // Copies the slots whatever the layout's part count, so that nothing this body held before
    // stays behind in an unused one.
    for (uint32_t i = 0; i < 6; ++i) {
        texts_[i] = source->texts_[i];
        formulas_[i] = source->formulas_[i];
    }
    if (KVSTATUS status = CopyEntries(source))
        return KVReturnError(status);
    return CopyExtraData(source);
}

// ---- KVSimpleActions ----------------------------------------------------------------------

KVSimpleActions::KVSimpleActions(const KVSimpleActions &other) : KVSmartPtr() {
    // Copying from a null list throws, whereas assigning from one empties the target.
    if (other.IsNull())
        throw KVSTATUS(KVERR_OBJECT_NOT_INITIALIZED);
    CreateBody(other.GetSimpleActionsBody());
}

KVSimpleActions::KVSimpleActions(KVSimpleActionsBody *body) : KVSmartPtr(body) {}

KVSimpleActions &KVSimpleActions::operator=(const KVSimpleActions &other) {
    if (&other == this)
        return *this;
    if (other.IsNull()) {
        DeleteBody();
        return *this;
    }
    // The copy gets a list body of its own, so inserting or deleting in one list does not alter
    // the other's order or count.
    CreateBody(other.GetSimpleActionsBody());
    return *this;
}

void KVSimpleActions::CreateBody(KVSimpleActionsBody *source) {
    // The pointer came from an unchecked cast, so its class is tested before the present body is
    // replaced.
    if (source != nullptr && source->GetClassID() != KVCLASSID_SimpleActionsBody)
        throw KVSTATUS(KVERR_INVALID_CONVERSION);
    auto *body = new KVSimpleActionsBody();
    // The handle takes the new body before it is filled, so the body already has a holder if the
    // copy fails and this throws.
    KVSmartPtr::operator=(body);
    if (source != nullptr)
        if (KVSTATUS status = body->CopyBody(source))
            throw status;
}

KVSimpleActionsBody *KVSimpleActions::GetSimpleActionsBody() const {
    CheckBody();
    return static_cast<KVSimpleActionsBody *>(body_);
}

KVSimpleAction KVSimpleActions::operator[](uint32_t index) const {
    return (*GetSimpleActionsBody())[index];
}

// A null list gets its body on first use here and in Insert. Delete instead reports the missing
// body as a status.
KVSTATUS KVSimpleActions::Append(const KVSimpleAction &action) {
    if (IsNull())
        CreateBody();
    return GetSimpleActionsBody()->Append(action);
}

KVSTATUS KVSimpleActions::Insert(uint32_t index, const KVSimpleAction &action) {
    if (IsNull())
        CreateBody();
    return GetSimpleActionsBody()->Insert(index, action);
}

KVSTATUS KVSimpleActions::Delete(uint32_t index, uint32_t count) {
    if (KVSTATUS status = CheckBodyStatus())
        return status;
    return GetSimpleActionsBody()->Delete(index, count);
}

uint32_t KVSimpleActions::GetCount() const {
    return GetSimpleActionsBody()->GetCount();
}

uint32_t KVSimpleActions::GetSize() const {
    return GetSimpleActionsBody()->GetSize();
}

KVSTATUS KVSimpleActions::Update(void *dest, void **end) const {
    if (KVSTATUS status = CheckBodyStatus())
        return status;
    return GetSimpleActionsBody()->Update(dest, end);
}

// A null list must begin with a header record and takes its body from it. A list that has a body
// refuses a header and appends the records. A failure further on does not undo this: the list
// keeps its body and the records read so far.
KVSTATUS KVSimpleActions::ParseSimpleActions(char *buffer, uint32_t length) {
    if (buffer == nullptr)
        return KVReturnError(KVERR_INVALID_PARAMETER);
    uint32_t first = 0;
    uint16_t signature = PeekHeader(buffer, length, &first);
    // Refuses a missing header, a record reaching past the buffer, and a length too short for its
    // own header, before any byte beyond the header is used.
    if (signature == 0 || first > length || first < HeaderSize(signature))
        return KVReturnError(KVERR_INVALID_RICHTEXT);
    if (IsNull()) {
        if (signature != SIG_SACT_HEADER)
            return KVReturnError(KVERR_UNEXPECTED_RICHTEXT_TYPE);
        // A header shorter than its own fixed part would not read back.
        if (first < ODSLength(ODS_SACT_HEADER))
            return KVReturnError(KVERR_INVALID_RICHTEXT);
        KVSmartPtr::operator=(new KVSimpleActionsBody(signature, buffer, first));
        // Records start at even offsets, so a 7-byte header is followed by a record at offset 8.
        // If nothing lies there, the list is simply empty.
        uint32_t skip = Even(first);
        if (skip >= length)
            return KVNOERROR;
        return GetSimpleActionsBody()->ParseSimpleActions(buffer + skip, length - skip);
    }
    if (signature == SIG_SACT_HEADER)
        return KVReturnError(KVERR_UNEXPECTED_RICHTEXT_TYPE);
    return GetSimpleActionsBody()->ParseSimpleActions(buffer, length);
}

// The caller must see to it that offset plus length stays inside the memory object; it is not
// checked here.
KVSTATUS KVSimpleActions::ParseSimpleActions(DHANDLE memory, uint32_t offset, uint32_t length) {
    char *base = static_cast<char *>(OSLockObject(memory));
    if (base == nullptr)
        return KVReturnError(KVERR_INVALID_PARAMETER);
    KVSTATUS status;
    try {
        status = ParseSimpleActions(base + offset, length);
    } catch (...) {
        // Record constructors report bad input by throwing, so the lock has to be released on this
        // path as well.
        OSUnlockObject(memory);
        throw;
    }
    OSUnlockObject(memory);
    return status;
}

// ---- KVSimpleActionsBody ------------------------------------------------------------------

KVSimpleActionsBody::KVSimpleActionsBody() {
    SACT_HEADER header = {SIG_SACT_HEADER, static_cast<BYTE>(ODSLength(ODS_SACT_HEADER))};
    // ODSWriteMemory advances this pointer; header_ itself keeps the start of the buffer.
    void *to = header_.Reallocate(ODSLength(ODS_SACT_HEADER), 0);
    if (to == nullptr)
        throw KVSTATUS(KVERR_NO_MEMORY);
    ODSWriteMemory(&to, ODS_SACT_HEADER, &header, 1);
    // Asking for 0 still allots ten slots, so a finished body has an array even when its list is
    // empty.
    if (ReallocateArray(0) != KVNOERROR)
        throw KVSTATUS(KVERR_NO_MEMORY);
}

KVSimpleActionsBody::KVSimpleActionsBody(unsigned short signature, void *record, uint32_t length) {
    if (signature != SIG_SACT_HEADER || record == nullptr)
        throw KVSTATUS(KVERR_INVALID_PARAMETER);
    if (length != 0) {
        unsigned char *to = header_.Reallocate(length, 0);
        if (to == nullptr)
            throw KVSTATUS(KVERR_NO_MEMORY);
        // The header is kept byte for byte, including what lies beyond the fixed part, so Update
        // writes it back as it was read.
        std::memcpy(to, record, length);
    }
    if (ReallocateArray(0) != KVNOERROR)
        throw KVSTATUS(KVERR_NO_MEMORY);
}

KVSimpleActionsBody::~KVSimpleActionsBody() {
    delete[] slots_;
}

// The reference points into the array and goes stale once an insertion makes the array grow.
KVSimpleAction &KVSimpleActionsBody::operator[](uint32_t index) {
    if (slots_ == nullptr)
        throw KVSTATUS(KVERR_OBJECT_NOT_INITIALIZED);
    // Checked against the count, not the capacity: the slots beyond the count exist but hold no
    // action.
    if (index >= count_)
        throw KVSTATUS(KVERR_SUBSCRIPT_OUT_OF_RANGE);
    return slots_[index];
}

KVSTATUS KVSimpleActionsBody::ReallocateArray(uint32_t needed) {
    // Gives the next multiple of ten above needed: 9 gives 10, 10 gives 20. There is always at
    // least one slot more than asked for.
    uint32_t capacity = (needed / 10 + 1) * 10;
    // The nothrow form turns a lack of memory into a status, with the old array still in place.
    auto *slots = new (std::nothrow) KVSimpleAction[capacity];
    if (slots == nullptr)
        return KVReturnError(KVERR_NO_MEMORY);
    // Bodies are swapped across, which leaves empty handles in the old array for the delete that
    // follows.
    for (uint32_t i = 0; i < count_; ++i)
        slots[i].SwapBody(slots_[i]);
    delete[] slots_;
    slots_ = slots;
    capacity_ = capacity;
    return KVNOERROR;
}

KVSTATUS KVSimpleActionsBody::Append(const KVSimpleAction &action) {
    return Insert(count_, action);
}

KVSTATUS KVSimpleActionsBody::Insert(uint32_t index, const KVSimpleAction &action) {
    // An index past the end means append and is not an error.
    if (index > count_)
        index = count_;
    // Must come before the shift, which uses the slot at count_. With 10 actions in 10 slots,
    // asking for 11 gives 20.
    if (slots_ == nullptr || count_ + 1 > capacity_)
        if (KVSTATUS status = ReallocateArray(count_ + 1))
            return status;
    // Runs from the end down, so the empty slot at count_ travels to index and the others move up
    // one in order.
    for (uint32_t i = count_; i > index; --i)
        slots_[i].SwapBody(slots_[i - 1]);
    // The slot shares the action's body, whatever the handle's class.
    slots_[index] = KVSimpleAction(static_cast<KVSimpleActionBody *>(action.GetBody()));
    ++count_;
    return KVNOERROR;
}

KVSTATUS KVSimpleActionsBody::Delete(uint32_t index, uint32_t count) {
    if (slots_ == nullptr)
        return KVReturnError(KVERR_OBJECT_NOT_INITIALIZED);
    // An index equal to the count is allowed. It deletes nothing and gives the warning below if
    // count is not 0.
    if (index > count_)
        return KVReturnError(KVERR_SUBSCRIPT_OUT_OF_RANGE);
    KVSTATUS result = KVNOERROR;
    // Written as a subtraction because index + count could wrap for a large count. The count is
    // cut to what is there, those actions are still deleted, and the caller gets a warning.
    if (count > count_ - index) {
        count = count_ - index;
        result = KVWARN_END_OF_DATA;
    }
    // Of 5 actions, deleting 2 from index 1 moves slots 3 and 4 to 1 and 2. The next loop then
    // empties 3 and 4.
    for (uint32_t i = index; i + count < count_; ++i)
        slots_[i] = slots_[i + count];
    // Emptied slots let go of their bodies and restore what Insert counts on: nothing held beyond
    // the count. Both loops need the old count, so it is lowered last.
    for (uint32_t i = count_ - count; i < count_; ++i)
        slots_[i] = KVSimpleAction();
    count_ -= count;
    return result;
}

// Answers -1.0 for an empty list or a null first action, the same value an action without a
// signature gives.
double KVSimpleActionsBody::GetFirstActionSignature() const {
    if (count_ == 0 || slots_[0].IsNull())
        return -1.0;
    return slots_[0].GetSimpleActionBody()->GetActionSignature();
}

// The header and each action are rounded to even separately, matching the padding that Update puts
// after each of them.
uint32_t KVSimpleActionsBody::GetSize() const {
    uint32_t size = Even(header_.GetByteCount());
    for (uint32_t i = 0; i < count_; ++i)
        size += slots_[i].GetSize();
    return size;
}

KVSTATUS KVSimpleActionsBody::Update(void *dest, void **end) {
    if (dest == nullptr || (reinterpret_cast<uintptr_t>(dest) & 1u) != 0 || end == nullptr)
        return KVReturnError(KVERR_INVALID_PARAMETER);
    *end = dest;
    // The end pointer has just been set to dest, so a failure partway leaves it at the start and
    // not in the middle of the output.
    auto *p = static_cast<unsigned char *>(dest);
    kvaction::PutPadded(&p, header_.GetBufferPtr(), header_.GetByteCount());
    void *position = p;
    // Each action's end is the next one's start. Records end on an even offset, so the next
    // Update's alignment test holds.
    for (uint32_t i = 0; i < count_; ++i)
        if (KVSTATUS status = slots_[i].Update(position, &position))
            return KVReturnError(status);
    *end = position;
    return KVNOERROR;
}

KVSTATUS KVSimpleActionsBody::CopyBody(const KVSimpleActionsBody *source) {
    if (source == nullptr)
        return KVReturnError(KVERR_INVALID_PARAMETER);
    header_ = source->header_;
    // The array is dropped and the count zeroed before the new allotment, as ReallocateArray would
    // otherwise swap bodies out of freed slots.
    delete[] slots_;
    slots_ = nullptr;
    count_ = 0;
    if (KVSTATUS status = ReallocateArray(source->count_))
        return status;
    for (uint32_t i = 0; i < source->count_; ++i)
        slots_[i] = source->slots_[i];
    // Set once the slots are filled; a failed allotment above leaves the count at 0.
    count_ = source->count_;
    return KVNOERROR;
}

namespace {

// The reader's table: the body made for each signature a list accepts.
template <class Body> KVSimpleActionBody *Make(unsigned short signature, char *record, uint32_t length) {
    // Gives each body's constructor the one function shape that the table can hold.
    return new Body(signature, record, length);
}

KVSimpleActionBody *MakeBase(unsigned short signature, char *record, uint32_t length) {
    return new KVSimpleActionBody(signature, record, length);
}

struct ReaderRow {
    uint16_t signature;
    KVSimpleActionBody *(*make)(unsigned short, char *, uint32_t);
};

// Several signatures share a class, such as the three folder kinds, and the signature passed along
// tells them apart. RUN_JAVA and RUN_SCRIPT have no row, so a list holding one is refused.
const ReaderRow kReaderTable[] = {
    {SIG_SACT_MODIFY_FIELD, Make<KVSimpleModifyFieldActionBody>},
    {SIG_SACT_SEND_REPLY, Make<KVSimpleSendReplyActionBody>},
    {SIG_SACT_RUN_FORMULA, Make<KVSimpleRunFormulaActionBody>},
    {SIG_SACT_SEND_MAIL, Make<KVSimpleSendMailActionBody>},
    {SIG_SACT_COPY_TO_DATABASE, Make<KVSimpleDatabaseActionBody>},
    {SIG_SACT_DELETE, MakeBase},
    {SIG_SACT_FIELDS_IN_FORM, Make<KVSimpleFieldsInFormActionBody>},
    {SIG_SACT_MARK_READ, MakeBase},
    {SIG_SACT_MARK_UNREAD, MakeBase},
    {SIG_SACT_MOVE_TO_FOLDER, Make<KVSimpleFolderActionBody>},
    {SIG_SACT_COPY_TO_FOLDER, Make<KVSimpleFolderActionBody>},
    {SIG_SACT_REMOVE_FROM_FOLDER, Make<KVSimpleFolderActionBody>},
    {SIG_SACT_SEND_NEWSLETTER, Make<KVSimpleSendNewsletterActionBody>},
    {SIG_SACT_RUN_AGENT, Make<KVSimpleRunAgentActionBody>},
    {SIG_SACT_SEND_DOCUMENT, MakeBase},
    {SIG_SACT_RUN_FORMULA_OLD, Make<KVSimpleRunFormulaActionBody>},
};

} // namespace

// Appends the records one by one without undoing anything: whatever the outcome, the actions read
// before a stop stay in the list.
KVSTATUS KVSimpleActionsBody::ParseSimpleActions(char *buffer, uint32_t length) {
    uint32_t position = 0;
    while (position < length) {
        uint32_t recordLength = 0;
        uint16_t signature = PeekHeader(buffer + position, length - position, &recordLength);
        // A tail too short for a header, or a record reaching past the buffer, ends the reading
        // with a warning and not an error.
        if (signature == 0 || recordLength > length - position)
            return KVWARN_CD_LENGTH_MISMATCH;
        // This also stops a length of 0, with which the position would not advance and the loop
        // would not end.
        if (recordLength < HeaderSize(signature))
            return KVReturnError(KVERR_INVALID_RICHTEXT);
        const ReaderRow *row = nullptr;
        for (const ReaderRow &candidate : kReaderTable)
            if (candidate.signature == signature)
                row = &candidate;
        if (row == nullptr)
            return KVReturnError(KVERR_UNEXPECTED_RICHTEXT_TYPE);
        // The constructor copies what it needs or throws on a malformed record, in which case
        // nothing is appended. The handle holds the new body before Append can fail.
        KVSimpleAction action(row->make(signature, buffer + position, recordLength));
        if (KVSTATUS status = Append(action))
            return KVReturnError(status);
        // A 7-byte record moves the position by 8. If the last record lacks its pad byte, the
        // position ends one past length and the loop stops normally.
        position += Even(recordLength);
    }
    return KVNOERROR;
}
