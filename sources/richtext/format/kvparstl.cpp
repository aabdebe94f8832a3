// Style-name records and named styles.
#include "kvapi/richtext/format/kvparstl.h"

#include <cstring>

#include "folio/nls.h"
#include "folio/ods.h"
#include "kvapi/foundation/kverrors.h"
#include "kvapi/richtext/item/kvrt.h"

namespace {

// The rich-text type that InitRecord and the constructors taking a record give the body, and that
// the handle's ValidateRTType and operator== test against.
constexpr KVRTTYPE kTypeStyleName = 66;
// Font for a record whose flags announce a FONTID but whose length ends with the fixed part.
constexpr uint32_t kDefaultFontID = 0x0A000001;
// A byte-form length is 1 to 254 (0 and 255 would read as other header forms).
constexpr uint32_t kMaxRecordLength = 254;
const char kSource[] = "sources/kvparstl";

// Length of the fixed part in its stored form. It is asked of the ODS layer rather than taken with
// sizeof, because padding can make the in-memory struct differ from the stored record. Offsets and
// header lengths in this code must start from this value.
uint16_t FixedLength() {
    return ODSLength(ODS_CDSTYLENAME);
}

uint16_t FontIDLength() {
    return ODSLength(ODS_DWORD);
}

// Offset of the user name's length word.
uint32_t UserNameOffset(const CDSTYLENAME &record) {
    // The optional parts follow the fixed part in the order FONTID, then user name, so the FONTID
    // flag alone decides where the user name starts. With F for the fixed length, it starts at F
    // without a font and at F + 4 with one.
    return FixedLength() + ((record.Flags & STYLE_FLAG_FONTID) ? FontIDLength() : 0);
}

// Called by the public handle constructors before they create a body, so that use before start-up
// ends in a status exception rather than in record calls.
void RequireStarted() {
    if (!KVIsFolioInitialized())
        throw KVSTATUS(KVERR_SESSION_NOT_INITIALIZED);
}

// The bytes of name's platform-character-set text that fit the record's
// name field: at most 35, never half a character.
size_t NameBytesThatFit(const KVString &name) {
    const char *text = name.GetTextPtr();
    size_t total = name.GetByteCount(), cut = 0;
    NLS_INFO *info = OSGetOMBCSCLS();
    while (cut < total) {
        const char *p = text + cut;
        // NLS_goto_next moves p over one whole character. Its length argument is a WORD, so the
        // remaining count is capped at 0xFFFF.
        NLS_goto_next(&p, static_cast<WORD>(std::min<size_t>(total - cut, 0xFFFF)), info);
        size_t next = static_cast<size_t>(p - text);
        // Stops at the first character that would end past the limit, and also if the pointer did
        // not advance, which would otherwise loop for ever. If 34 bytes are taken and the next
        // character has two bytes, next is 36, above 35, and the cut stays at 34.
        if (next <= cut || next > MAX_STYLE_NAME)
            break;
        cut = next;
    }
    return cut;
}

void StoreName(CDSTYLENAME *record, const KVString &name) {
    // Clearing the whole field first removes the tail of a longer old name and leaves the closing
    // NUL in place, since at most MAX_STYLE_NAME bytes are copied over it.
    std::memset(record->StyleName, 0, sizeof record->StyleName);
    std::memcpy(record->StyleName, name.GetTextPtr(), NameBytesThatFit(name));
}

} // namespace

// --- Style-name body ---------------------------------------------------------------------------

void KVPABStyleNameBody::InitRecord(uint16_t pabid) {
    // Gives the body its type and a complete minimal record: no flags, no font, no user name, and
    // a placeholder name. Setters such as SetName read the record back before changing it, so this
    // has to run before them in a constructor. A failed write is thrown.
    SetRTType(kTypeStyleName);
    CDSTYLENAME record = {};
    record.Header.Signature = SIG_CD_STYLENAME;
    record.Header.Length = static_cast<BYTE>(FixedLength());
    record.PABID = pabid;
    std::strcpy(record.StyleName, "NoName");
    KVSTATUS status = WriteFixed(record);
    if (status != KVNOERROR)
        throw status;
}

KVPABStyleNameBody::KVPABStyleNameBody(uint16_t signature) : KVRTObjectBody(signature) {
    InitRecord(0);
}

KVPABStyleNameBody::KVPABStyleNameBody(uint16_t pabid, const KVString &name)
    : KVRTObjectBody(SIG_CD_STYLENAME) {
    // A null name is refused before any record is written.
    if (name.IsNull())
        throw KVSTATUS(KVERR_INVALID_PARAMETER);
    InitRecord(pabid);
    // Replaces the placeholder name that InitRecord stored; SetName shortens a name that is too
    // long instead of failing.
    KVSTATUS status = SetName(name);
    if (status != KVNOERROR)
        throw status;
}

KVPABStyleNameBody::KVPABStyleNameBody(const CDSTYLENAME &record) : KVRTObjectBody(SIG_CD_STYLENAME) {
    SetRTType(kTypeStyleName);
    CDSTYLENAME copy = record;
    // WriteFixed writes the header length as given, so a length outside the range that ReadFixed
    // accepts has to be refused here.
    if (copy.Header.Length < FixedLength() || copy.Header.Length > kMaxRecordLength)
        throw KVSTATUS(KVERR_INVALID_PARAMETER);
    // The struct ends with the fixed part and has no room for the FONTID that would follow it. The
    // flag and the extra length are therefore dropped together, because a flag without a font ID
    // would make the record contradict its null font handle.
    if (copy.Flags & STYLE_FLAG_FONTID) {
        copy.Header.Length = static_cast<BYTE>(FixedLength());
        copy.Flags &= ~STYLE_FLAG_FONTID;
    }
    copy.StyleName[MAX_STYLE_NAME] = 0;
    KVSTATUS status = WriteFixed(copy);
    if (status != KVNOERROR)
        throw status;
}

KVPABStyleNameBody::KVPABStyleNameBody(const CDSTYLENAME &record, const KVFontStyle &font)
    : KVRTObjectBody(SIG_CD_STYLENAME) {
    SetRTType(kTypeStyleName);
    // Builds a record without a font from selected fields and takes the length from the fixed
    // part, not from the caller. SetFontStyle then adds the FONTID, its flag and the longer length
    // in one place. A null font leaves the record without one.
    CDSTYLENAME copy = {};
    copy.Header.Signature = record.Header.Signature;
    copy.Flags = record.Flags & ~STYLE_FLAG_FONTID;
    copy.PABID = record.PABID;
    // Copies one byte less than the field holds, so the zero from the initializer closes the name
    // even if the source has no NUL.
    std::memcpy(copy.StyleName, record.StyleName, MAX_STYLE_NAME);
    copy.Header.Length = static_cast<BYTE>(FixedLength());
    KVSTATUS status = WriteFixed(copy);
    if (status == KVNOERROR && !font.IsNull())
        status = SetFontStyle(font);
    if (status != KVNOERROR)
        throw status;
}

KVPABStyleNameBody::KVPABStyleNameBody(uint16_t signature, const KVRTValueRef &value, uint32_t offset,
                                       uint32_t length, const KVFontTable &fonts)
    : KVRTObjectBody(signature, value, offset, length) {
    // Takes over a stored record and rebuilds the font handle from it. Afterwards the FONTID flag
    // and a non-null fontStyle_ go together, which HasFontStyle asserts. Without the flag the
    // handle stays null and nothing more is read.
    SetRTType(kTypeStyleName);
    CDSTYLENAME record;
    KVSTATUS status = ReadFixed(&record);
    if (status != KVNOERROR)
        throw status;
    if (!(record.Flags & STYLE_FLAG_FONTID))
        return;
    uint32_t fontID = kDefaultFontID;
    if (record.Header.Length > FixedLength()) {
        // A length between the fixed part and the fixed part plus four bytes cannot hold a whole
        // FONTID. With a fixed length F, F + 1 to F + 3 are corrupt, while F itself takes the
        // default-font branch below.
        if (record.Header.Length < FixedLength() + FontIDLength())
            throw KVSTATUS(KVERR_OBJECT_CORRUPTED);
        if ((status = ReadODS(ODS_DWORD, &fontID, FixedLength(), 1)) != KVNOERROR)
            throw status;
    } else {
        // The record announces a font it does not carry: give it the
        // default one.
        record.Flags &= ~STYLE_FLAG_PERMANENT;
        // The header length has to grow before the FONTID is written behind the fixed part. The
        // permanent flag was cleared above because a record that ended with the fixed part carries
        // no user name either.
        record.Header.Length = static_cast<BYTE>(FixedLength() + FontIDLength());
        status = WriteFixed(record);
        if (status == KVNOERROR)
            status = WriteODS(ODS_DWORD, &fontID, FixedLength(), 0, 1);
        if (status != KVNOERROR)
            throw status;
    }
    // The font table is optional: a null table is passed on as a null pointer.
    fontStyle_ = KVFontStyle(fontID, fonts.IsNull() ? nullptr : &fonts).GetFontStyleBody();
}

KVPABStyleNameBody::~KVPABStyleNameBody() {
    // Runs this class's Close for a body that was not closed explicitly. The base destructor
    // follows and would no longer reach this override.
    KVPABStyleNameBody::Close();
}

KVSTATUS KVPABStyleNameBody::Close() {
    // The font handle is released before the base class closes the record.
    fontStyle_.DeleteBody();
    return KVRTObjectBody::Close();
}

KVRTObjectBody *KVPABStyleNameBody::Clone() const {
    CheckOpen();
    // The new body starts with the default record, which CopyRecordInto then replaces. The font is
    // held outside the record bytes, so it has to be carried over separately or the copy would
    // have the flag without a font.
    auto *copy = new KVPABStyleNameBody(SIG_CD_STYLENAME);
    CopyRecordInto(copy);
    if (!fontStyle_.IsNull())
        copy->fontStyle_ = KVFontStyle(fontStyle_).GetFontStyleBody();
    return copy;
}

KVSTATUS KVPABStyleNameBody::CopyRTObject(KVRTObjectBody *source) {
    // The class is checked before the cast below, so a body of another class, or null, is refused
    // without touching this one.
    if (source == nullptr || source->GetClassID() != KVCLASSID_PABStyleNameBody)
        return KVReturnError(KVERR_ILLEGAL_OPERATION);
    if (IsClosed())
        return KVReturnError(KVERR_OBJECT_CLOSED);
    auto *other = static_cast<KVPABStyleNameBody *>(source);
    other->CopyRecordInto(this);
    // The font handle follows the source in both cases. Keeping an old font when the source has
    // none would disagree with the flags just copied.
    if (other->fontStyle_.IsNull())
        fontStyle_.DeleteBody();
    else
        fontStyle_ = KVFontStyle(other->fontStyle_).GetFontStyleBody();
    SetDirty(1);
    return KVNOERROR;
}

KVSTATUS KVPABStyleNameBody::CopyRTObject(const KVRTObjectBody *source, KVRTCOPYOPTIONS options) {
    // The one-argument form does the class check and copies the record and font; the base class
    // sees the options only after that has succeeded.
    KVSTATUS status = CopyRTObject(const_cast<KVRTObjectBody *>(source));
    if (status != KVNOERROR)
        return status;
    return KVRTObjectBody::CopyRTObject(source, options);
}

// For methods that return a value and so can report a closed body only by throwing. Methods that
// return a status test IsClosed themselves and answer KVERR_OBJECT_CLOSED.
void KVPABStyleNameBody::CheckOpen() const {
    if (IsClosed())
        throw KVSTATUS(KVERR_OBJECT_CLOSED);
}

void KVPABStyleNameBody::AssertSignature() const {
    KVAssert(GetCDSignature() == SIG_CD_STYLENAME, "GetCDSignature() == SIG_CD_STYLENAME", kSource, __LINE__);
}

KVSTATUS KVPABStyleNameBody::ReadFixed(CDSTYLENAME *record) const {
    KVSTATUS status = ReadODS(ODS_CDSTYLENAME, record, 0, 1);
    if (status != KVNOERROR)
        return status;
    // Callers do arithmetic on the header length, so a record shorter than its fixed part or
    // longer than 254 is rejected here. The status is returned bare; callers throw it or pass it
    // through KVReturnError.
    if (record->Header.Length < FixedLength() || record->Header.Length > kMaxRecordLength)
        return KVERR_OBJECT_CORRUPTED;
    record->StyleName[MAX_STYLE_NAME] = 0; // a stored name may lack its NUL
    return KVNOERROR;
}

KVSTATUS KVPABStyleNameBody::WriteFixed(const CDSTYLENAME &record) {
    // Passes the record's own header length along with the fixed part, so a caller that adds or
    // removes trailing parts must set Header.Length first.
    return WriteODS(ODS_CDSTYLENAME, &record, 0, record.Header.Length, 1);
}

KVSTATUS KVPABStyleNameBody::ReadUserName(const CDSTYLENAME &record, std::vector<uint8_t> *name) const {
    // An empty result with KVNOERROR means there is no user name: the permanent flag is off, the
    // record has no room for a length word, or that word is 0.
    name->clear();
    if (!(record.Flags & STYLE_FLAG_PERMANENT))
        return KVNOERROR;
    uint32_t at = UserNameOffset(record);
    // Only what lies within the record's own length counts.
    if (at + 2 > record.Header.Length)
        return KVNOERROR;
    uint16_t length = 0;
    KVSTATUS status = ReadODS(ODS_WORD, &length, at, 1);
    if (status != KVNOERROR || length == 0)
        return status;
    // The length word must not lead past the record. For a name at offset 44 with length 9, the
    // record has to be at least 44 + 2 + 9 = 55 long; a shorter one is reported as corrupt.
    if (at + 2 + length > record.Header.Length)
        return KVERR_OBJECT_CORRUPTED;
    name->resize(length);
    return Read(length, name->data(), at + 2);
}

// Common start of the reading methods: checks for an open body, asserts the signature and returns
// the validated fixed part. Failures are thrown.
CDSTYLENAME KVPABStyleNameBody::CheckedFixed() const {
    CheckOpen();
    AssertSignature();
    CDSTYLENAME record;
    KVSTATUS status = ReadFixed(&record);
    if (status != KVNOERROR)
        throw status;
    return record;
}

KVString KVPABStyleNameBody::GetName() const {
    CDSTYLENAME record = CheckedFixed();
    // The pointer type selects the KVString constructor; a plain char pointer would pick a
    // different one. ReadFixed has made sure the name ends with a NUL.
    return KVString(reinterpret_cast<const int *>(record.StyleName));
}

KVSTATUS KVPABStyleNameBody::SetName(const KVString &name) {
    if (IsClosed())
        return KVReturnError(KVERR_OBJECT_CLOSED);
    if (name.IsNull())
        return KVReturnError(KVERR_INVALID_PARAMETER);
    CDSTYLENAME record;
    KVSTATUS status = ReadFixed(&record);
    // Reads, changes and writes back the fixed part, so the PAB ID, flags and length stay as they
    // were.
    if (status == KVNOERROR) {
        StoreName(&record, name);
        status = WriteFixed(record);
    }
    return KVReturnError(status);
}

uint16_t KVPABStyleNameBody::GetPABID() const {
    CheckOpen();
    CDSTYLENAME record;
    KVSTATUS status = ReadFixed(&record);
    if (status != KVNOERROR)
        throw status;
    return record.PABID;
}

KVSTATUS KVPABStyleNameBody::SetPABID(uint16_t pabid) {
    if (IsClosed())
        return KVReturnError(KVERR_OBJECT_CLOSED);
    CDSTYLENAME record;
    KVSTATUS status = ReadFixed(&record);
    // An ID that is already set ends here with KVNOERROR and without a write.
    if (status != KVNOERROR || record.PABID == pabid)
        return KVReturnError(status);
    record.PABID = pabid;
    return KVReturnError(WriteFixed(record));
}

int KVPABStyleNameBody::HasFontStyle() const {
    CDSTYLENAME record = CheckedFixed();
    // The record flag decides the answer; the assertions check that the font handle agrees with
    // it.
    if (record.Flags & STYLE_FLAG_FONTID) {
        KVAssert(!fontStyle_.IsNull(), "!FontStyle.IsNull()", kSource, __LINE__);
        return 1;
    }
    KVAssert(fontStyle_.IsNull(), "FontStyle.IsNull()", kSource, __LINE__);
    return 0;
}

KVSTATUS KVPABStyleNameBody::GetFontStyle(KVFontStyle *out) const {
    if (out == nullptr)
        return KVReturnError(KVERR_INVALID_PARAMETER);
    if (IsClosed())
        return KVReturnError(KVERR_OBJECT_CLOSED);
    // The output handle is emptied before the lookup, so after KVWARN_NOT_FOUND it holds no
    // earlier font.
    out->DeleteBody();
    if (fontStyle_.IsNull())
        return KVWARN_NOT_FOUND;
    return out->Copy(fontStyle_);
}

KVSTATUS KVPABStyleNameBody::SetFontStyle(const KVFontStyle &font) {
    if (IsClosed())
        return KVReturnError(KVERR_OBJECT_CLOSED);
    // Removing a font that is not there succeeds without touching the record.
    if (font.IsNull() && fontStyle_.IsNull())
        return KVNOERROR;
    AssertSignature();
    CDSTYLENAME record;
    std::vector<uint8_t> userName;
    KVSTATUS status = ReadFixed(&record);
    if (status == KVNOERROR)
        status = ReadUserName(record, &userName);
    if (status != KVNOERROR)
        return KVReturnError(status);
    bool withFont = !font.IsNull();
    // The user name stays, right behind the fixed part or behind the FONTID.
    uint32_t userAt = FixedLength() + (withFont ? FontIDLength() : 0);
    // The new length is the fixed part, four bytes for a font, and two plus the name's size for a
    // user name. With a fixed length F and a 10-byte user name, adding a font takes the record
    // from F + 12 to F + 16. A result above 254 is refused before any change.
    uint32_t length = userAt + (userName.empty() ? 0 : 2 + userName.size());
    if (length > kMaxRecordLength)
        return KVReturnError(KVERR_STRING_TOO_LONG);
    KVFontStyle copy;
    // The font is copied before the first write, so a failing copy leaves the record as it was.
    if (withFont && (status = copy.Copy(font)) != KVNOERROR)
        return KVReturnError(status);
    record.Flags = withFont ? (record.Flags | STYLE_FLAG_FONTID) : (record.Flags & ~STYLE_FLAG_FONTID);
    // Flag and length change in the same write, since readers find the trailing parts from these
    // two values.
    record.Header.Length = static_cast<BYTE>(length);
    status = WriteFixed(record);
    if (status == KVNOERROR && withFont) {
        uint32_t fontID = copy.GetFontID();
        // The FONTID goes directly behind the fixed part, then the user name's length word and
        // bytes follow at userAt, the same layout that UserNameOffset computes when reading.
        status = WriteODS(ODS_DWORD, &fontID, FixedLength(), 0, 1);
    }
    if (status == KVNOERROR && !userName.empty()) {
        uint16_t count = static_cast<uint16_t>(userName.size());
        status = WriteODS(ODS_WORD, &count, userAt, 0, 1);
        if (status == KVNOERROR)
            status = Write(count, userName.data(), userAt + 2, 0);
    }
    if (status != KVNOERROR)
        return KVReturnError(status);
    // The new style (or none) replaces the held one.
    fontStyle_ = copy.GetFontStyleBody();
    return KVNOERROR;
}

int KVPABStyleNameBody::IsOnCycleList() const {
    // Returns the masked flag bit, so a true answer is nonzero but need not be 1.
    return static_cast<int>(CheckedFixed().Flags & STYLE_FLAG_CYCLEKEY);
}

KVSTATUS KVPABStyleNameBody::SetFlag(uint32_t flag, int on) {
    if (IsClosed())
        return KVReturnError(KVERR_OBJECT_CLOSED);
    AssertSignature();
    CDSTYLENAME record;
    KVSTATUS status = ReadFixed(&record);
    if (status != KVNOERROR)
        return KVReturnError(status);
    uint32_t flags = on ? (record.Flags | flag) : (record.Flags & ~flag);
    // If the bit already has the wanted state, nothing is written. Other flags keep their values
    // in both directions.
    if (flags == record.Flags)
        return KVNOERROR;
    record.Flags = flags;
    return KVReturnError(WriteFixed(record));
}

KVSTATUS KVPABStyleNameBody::AssignToCycleList() {
    return SetFlag(STYLE_FLAG_CYCLEKEY, 1);
}

KVSTATUS KVPABStyleNameBody::RemoveFromCycleList() {
    return SetFlag(STYLE_FLAG_CYCLEKEY, 0);
}

int KVPABStyleNameBody::GetIsAvailableToAllDocuments() const {
    return static_cast<int>(CheckedFixed().Flags & STYLE_FLAG_PERMANENT);
}

KVSTATUS KVPABStyleNameBody::SetIsAvailableToAllDocuments(int) {
    return KVReturnError(KVERR_NOT_IMPLEMENTED);
}

KVString KVPABStyleNameBody::GetUserName() const {
    CDSTYLENAME record = CheckedFixed();
    std::vector<uint8_t> name;
    KVSTATUS status = ReadUserName(record, &name);
    if (status != KVNOERROR)
        throw status;
    // The stored length includes one closing byte that is not part of the text: a length of 6
    // gives 5 bytes of text, while lengths 0 and 1 give an empty string.
    if (name.size() <= 1)
        return KVString("");
    return KVString(reinterpret_cast<const int *>(name.data()), static_cast<uint32_t>(name.size() - 1));
}

KVSTATUS KVPABStyleNameBody::SetDefaults() {
    if (IsClosed())
        return KVReturnError(KVERR_OBJECT_CLOSED);
    KVSTATUS status = KVNOERROR;
    // Defaults concern only the font and the cycle-list flag; name, PAB ID and user name stay.
    // Both steps are skipped when there is nothing to remove, and a failure in the first prevents
    // the second.
    if (!fontStyle_.IsNull())
        status = SetFontStyle(KVFontStyle());
    if (status == KVNOERROR && IsOnCycleList())
        status = RemoveFromCycleList();
    return status;
}

int KVPABStyleNameBody::operator==(KVPABStyleNameBody *other) const {
    CheckOpen();
    if (other == nullptr)
        return 0;
    // Fonts are compared only when both sides have one; a font on one side alone already makes the
    // records unequal.
    if (fontStyle_.IsNull() != other->fontStyle_.IsNull())
        return 0;
    if (!fontStyle_.IsNull() && !(fontStyle_ == other->fontStyle_))
        return 0;
    CDSTYLENAME mine, theirs;
    KVSTATUS status = ReadFixed(&mine);
    if (status == KVNOERROR)
        status = other->ReadFixed(&theirs);
    if (status != KVNOERROR)
        throw status;
    // The PAB ID counts here, so records that differ only in their number are unequal.
    // KVNamedStyleBody::IsEqual renumbers a copy to get around this. The user name's text is not
    // compared, though its flag is.
    if (mine.PABID != theirs.PABID || mine.Flags != theirs.Flags)
        return 0;
    return KVStringCompare(KVString(reinterpret_cast<const int *>(mine.StyleName)),
                           KVString(reinterpret_cast<const int *>(theirs.StyleName)), 0) == 0;
}

KVSTATUS KVPABStyleNameBody::ResetFonts(const KVRichText &richText) {
    KVRichTextBody *body = richText.GetRichTextBody();
    // A font is entered in a font table only if the rich text has a body and is a note item;
    // otherwise this succeeds without doing anything.
    if (fontStyle_.IsNull() || body == nullptr || !richText.IsNoteItem())
        return KVNOERROR;
    // fontStyle_ is both the input and the place for the result. The record keeps its old font ID
    // until Update brings it into line.
    return KVReturnError(KVRTAddCDFaceToFontTable(body, fontStyle_, &fontStyle_, 0xFFFFFFFFu));
}

KVSTATUS KVPABStyleNameBody::Update(KVRTOutputStream &out) {
    if (IsClosed())
        return KVReturnError(KVERR_OBJECT_CLOSED);
    if (!fontStyle_.IsNull()) {
        // The font handle can change without the record, as in ResetFonts, so the stored font ID
        // is compared with the current one and corrected before the base class writes the record
        // out.
        uint32_t stored = 0, current = fontStyle_.GetFontID();
        KVSTATUS status = ReadODS(ODS_DWORD, &stored, FixedLength(), 1);
        if (status == KVNOERROR && stored != current)
            status = WriteODS(ODS_DWORD, &current, FixedLength(), 0, 1);
        if (status != KVNOERROR)
            return KVReturnError(status);
    }
    return KVRTObjectBody::Update(out);
}

// --- Style-name handle -------------------------------------------------------------------------

KVPABStyleName::KVPABStyleName(uint16_t pabid, const KVString &name) {
    RequireStarted();
    KVRTObject::operator=(new KVPABStyleNameBody(pabid, name));
}

KVPABStyleName::KVPABStyleName(const CDSTYLENAME &record) {
    RequireStarted();
    KVRTObject::operator=(new KVPABStyleNameBody(record));
}

KVPABStyleName::KVPABStyleName(const CDSTYLENAME &record, const KVFontStyle &font) {
    RequireStarted();
    KVRTObject::operator=(new KVPABStyleNameBody(record, font));
}

void KVPABStyleName::ValidateRTType(const KVRTObject &object) const {
    ValidateRTType(object.GetRTObjectBody());
}

void KVPABStyleName::ValidateRTType(const KVRTObjectBody *body) const {
    // Both overloads end in this check against type 66.
    KVRTRefuseOtherKind(body, kTypeStyleName);
}

int KVPABStyleName::operator==(const KVRTObject &other) const {
    const KVRTObjectBody *that = other.GetRTObjectBody();
    // Two null handles are equal, and a null handle differs from one with a body.
    if (that == nullptr)
        return GetBody() == nullptr;
    if (!that->IsType(kTypeStyleName))
        return 0;
    if (that == GetBody())
        return 1;
    // The type alone does not prove the C++ class, so the class ID is checked before the
    // static_cast.
    if (GetBody() == nullptr || that->GetClassID() != KVCLASSID_PABStyleNameBody)
        return 0;
    return *GetPABStyleNameBody() == static_cast<KVPABStyleNameBody *>(const_cast<KVRTObjectBody *>(that));
}

KVPABStyleNameBody *KVPABStyleName::Get() const {
    // Throws for a null handle, unlike the status methods below, which return the error from
    // CheckBodyStatus.
    CheckBody();
    return GetPABStyleNameBody();
}

KVSTATUS KVPABStyleName::GetFontStyle(KVFontStyle *out) const {
    if (KVSTATUS status = CheckBodyStatus())
        return status;
    return GetPABStyleNameBody()->GetFontStyle(out);
}

KVSTATUS KVPABStyleName::SetPABID(uint16_t pabid) {
    if (KVSTATUS status = CheckBodyStatus())
        return status;
    return GetPABStyleNameBody()->SetPABID(pabid);
}

KVSTATUS KVPABStyleName::SetDefaults() {
    if (KVSTATUS status = CheckBodyStatus())
        return status;
    return GetPABStyleNameBody()->SetDefaults();
}

KVSTATUS KVPABStyleName::AssignToCycleList() {
    if (KVSTATUS status = CheckBodyStatus())
        return status;
    return GetPABStyleNameBody()->AssignToCycleList();
}

KVSTATUS KVPABStyleName::RemoveFromCycleList() {
    if (KVSTATUS status = CheckBodyStatus())
        return status;
    return GetPABStyleNameBody()->RemoveFromCycleList();
}

KVSTATUS KVPABStyleName::SetIsAvailableToAllDocuments(int available) {
    if (KVSTATUS status = CheckBodyStatus())
        return status;
    return GetPABStyleNameBody()->SetIsAvailableToAllDocuments(available);
}

KVSTATUS KVPABStyleName::SetFontStyle(const KVFontStyle &font) {
    if (KVSTATUS status = CheckBodyStatus())
        return status;
    return GetPABStyleNameBody()->SetFontStyle(font);
}

KVSTATUS KVPABStyleName::SetName(const KVString &name) {
    if (GetBody() == nullptr) {
        // A null handle gets a new record with PAB ID 0. The body's constructor reports a null
        // name by throwing, whereas an existing body returns KVERR_INVALID_PARAMETER.
        KVRTObject::operator=(new KVPABStyleNameBody(0, name));
        return KVNOERROR;
    }
    return GetPABStyleNameBody()->SetName(name);
}

// --- Named-style body --------------------------------------------------------------------------

KVNamedStyleBody::KVNamedStyleBody(const KVString &name) : KVParagraphStyleBody(uint16_t(0), KVUNITS(3)) {
    // styleName_ is still null here, so SetName creates its record with PAB ID 0, the same ID the
    // base class was given.
    KVSTATUS status = styleName_.SetName(name);
    if (status != KVNOERROR)
        throw status;
}

KVNamedStyleBody::KVNamedStyleBody(const KVString &name, const KVParagraphStyle &style)
    : KVParagraphStyleBody(uint16_t(0), KVUNITS(3)) {
    // Takes the definition and hide-when object from style. A name that style may carry is not
    // used; the name argument supplies it.
    KVSTATUS status = KVParagraphStyleBody::Copy(style.GetParagraphStyleBody());
    if (status == KVNOERROR)
        status = styleName_.SetName(name);
    if (status != KVNOERROR)
        throw status;
}

KVNamedStyleBody::KVNamedStyleBody(KVPABDefinition *definition, KVPABStyleName *styleName)
    : KVParagraphStyleBody(definition, nullptr) {
    // The null hide-when pointer given to the base means the definition's hide-if-formula flag is
    // cleared. A style name is mandatory here, so a null or empty one is refused.
    if (styleName == nullptr || styleName->IsNull())
        throw KVSTATUS(KVERR_INVALID_PARAMETER);
    styleName_ = *styleName;
}

KVNamedStyleBody::~KVNamedStyleBody() {
    KVNamedStyleBody::Close();
}

KVSTATUS KVNamedStyleBody::Close() {
    styleName_ = KVPABStyleName();
    return KVParagraphStyleBody::Close();
}

KVSTATUS KVNamedStyleBody::Copy(KVParagraphStyleBody *other) {
    if (other == nullptr || other == this)
        return KVReturnError(KVERR_INVALID_PARAMETER);
    // A named source also passes on its style name and font, while a plain one leaves this style's
    // name alone. IsNamed is what makes the cast valid. The name is copied into a local handle
    // first, so a failure there leaves this style unchanged.
    if (other->IsNamed()) {
        KVPABStyleName name;
        KVSTATUS status = name.Copy(static_cast<KVNamedStyleBody *>(other)->styleName_);
        if (status != KVNOERROR)
            return KVReturnError(status);
        styleName_ = name;
    }
    return KVParagraphStyleBody::Copy(other);
}

KVSTATUS KVNamedStyleBody::Redefine(const KVParagraphStyle &style) {
    if (style.GetBody() == nullptr || style.GetBody() == this)
        return KVReturnError(KVERR_INVALID_PARAMETER);
    // Calls the base version on purpose: only the definition and hide-when object are replaced,
    // and the style name with its font stays even if style is named.
    return KVParagraphStyleBody::Copy(style.GetParagraphStyleBody());
}

KVSTATUS KVNamedStyleBody::SetDefaults() {
    KVSTATUS status = styleName_.SetDefaults();
    if (status != KVNOERROR)
        return status;
    return KVParagraphStyleBody::SetDefaults();
}

KVSTATUS KVNamedStyleBody::SetPABID(uint16_t pabid) {
    // The style-name record and the definition carry the same PAB ID, so both are renumbered. If
    // the record refuses, the definition is left alone.
    KVSTATUS status = styleName_.SetPABID(pabid);
    if (status != KVNOERROR)
        return status;
    return KVParagraphStyleBody::SetPABID(pabid);
}

KVSTATUS KVNamedStyleBody::GetHideIfFormula(KVFormula *formula) const {
    // A style without a formula answers 0; real failures are reported.
    KVSTATUS status = KVParagraphStyleBody::GetHideIfFormula(formula);
    return status == KVWARN_NOT_FOUND ? KVNOERROR : status;
}

KVSTATUS KVNamedStyleBody::SetHideIfFormula(const KVFormula &formula) {
    return KVParagraphStyleBody::SetHideIfFormula(formula);
}

KVSTATUS KVNamedStyleBody::GetPABStyleName(KVPABStyleName *name) const {
    if (name == nullptr)
        return KVReturnError(KVERR_INVALID_PARAMETER);
    *name = styleName_;
    return KVNOERROR;
}

int KVNamedStyleBody::IsEqual(const KVPABDefinition &definition, const KVPABStyleName &name) const {
    // The given pair has no hide-when record, so the base comparison is made against an empty one.
    if (!KVParagraphStyleBody::IsEqual(definition, KVPABHide()))
        return 0;
    if (name.IsNull() || styleName_.IsNull())
        return 0;
    if (styleName_.GetPABID() == name.GetPABID())
        return styleName_ == name;
    // PAB IDs must not count, but the record comparison includes them. If this name has ID 3 and
    // the other has 7, a copy is renumbered to 7 and compared; the held name keeps 3.
    KVPABStyleName scratch;
    KVSTATUS status = scratch.Copy(styleName_);
    if (status == KVNOERROR)
        status = scratch.SetPABID(name.GetPABID());
    if (status != KVNOERROR)
        throw status;
    return scratch == name;
}

int KVNamedStyleBody::operator==(KVNamedStyleBody *other) const {
    // A plain style is never equal to a named one, and the check comes before styleName_ is read.
    if (other == nullptr || !other->IsNamed())
        return 0;
    KVPABDefinition definition;
    if (other->GetPABDefinition(&definition) != KVNOERROR)
        return 0;
    return IsEqual(definition, other->styleName_);
}

// --- Named-style handle ------------------------------------------------------------------------

KVNamedStyle::KVNamedStyle(const KVString &name) {
    RequireStarted();
    if (name.IsNull())
        throw KVSTATUS(KVERR_INVALID_PARAMETER);
    KVSmartPtr::operator=(new KVNamedStyleBody(name));
}

KVNamedStyle::KVNamedStyle(const KVString &name, const KVParagraphStyle &style) {
    RequireStarted();
    if (name.IsNull())
        throw KVSTATUS(KVERR_INVALID_PARAMETER);
    KVSmartPtr::operator=(new KVNamedStyleBody(name, style));
}

KVNamedStyle::KVNamedStyle(const KVString &name, const KVParagraphStyle &style, const KVFontStyle &font) {
    RequireStarted();
    if (name.IsNull() || font.IsNull())
        throw KVSTATUS(KVERR_INVALID_PARAMETER);
    KVSmartPtr::operator=(new KVNamedStyleBody(name, style));
    // The body must exist first, because SetFontStyle writes into its style-name record.
    KVSTATUS status = SetFontStyle(font);
    if (status != KVNOERROR)
        throw status;
}

KVNamedStyle::KVNamedStyle(const KVParagraphStyle &style) : KVParagraphStyle(style) {
    RequireStarted();
    // The base constructor has already copied the style, so the check looks at the copy. A null
    // style is accepted and gives a null handle.
    if (GetBody() != nullptr && !GetParagraphStyleBody()->IsNamed())
        throw KVSTATUS(KVERR_INVALID_CONVERSION);
}

KVNamedStyle &KVNamedStyle::operator=(const KVParagraphStyle &style) {
    // Checked before assigning, so a refused plain style leaves this handle's value as it was.
    if (style.GetBody() != nullptr && !style.IsNamed())
        throw KVSTATUS(KVERR_INVALID_CONVERSION);
    KVParagraphStyle::operator=(style);
    return *this;
}

const KVPABStyleName &KVNamedStyle::Name() const {
    CheckBody();
    return GetNamedStyleBody()->StyleName();
}

KVSTATUS KVNamedStyle::Prepare(const KVParagraphStyle &style) {
    // Makes sure that this handle has a body before Copy or Redefine. A null handle gets one only
    // from a named source, since a plain style could not supply a name.
    if (style.GetBody() == nullptr)
        return KVReturnError(KVERR_OBJECT_NOT_INITIALIZED);
    if (GetBody() != nullptr)
        return KVNOERROR;
    if (!style.IsNamed())
        return KVReturnError(KVERR_OBJECT_NOT_INITIALIZED);
    try {
        // The constructor needs a non-null name. In Copy it does not last, because the named
        // source's style name replaces it. Exceptions become statuses here, as the callers report
        // by status.
        KVSmartPtr::operator=(new KVNamedStyleBody(KVString("a")));
    } catch (KVSTATUS status) {
        return KVReturnError(status);
    }
    return KVNOERROR;
}

KVSTATUS KVNamedStyle::Copy(const KVParagraphStyle &style) {
    if (KVSTATUS status = Prepare(style))
        return status;
    // Copying a style onto itself counts as done; the body's own Copy would answer
    // KVERR_INVALID_PARAMETER.
    if (style.GetBody() == GetBody())
        return KVNOERROR;
    return GetParagraphStyleBody()->Copy(style.GetParagraphStyleBody());
}

KVSTATUS KVNamedStyle::Redefine(const KVParagraphStyle &style) {
    if (KVSTATUS status = Prepare(style))
        return status;
    return GetNamedStyleBody()->Redefine(style);
}

KVSTATUS KVNamedStyle::SetDefaults() {
    if (KVSTATUS status = CheckBodyStatus())
        return status;
    return KVReturnError(GetParagraphStyleBody()->SetDefaults());
}

KVSTATUS KVNamedStyle::SetName(const KVString &name) {
    // On a null handle this acts like the constructor and throws its errors; with a body, the name
    // is changed in place and errors come back as a status.
    if (GetBody() == nullptr) {
        RequireStarted();
        if (name.IsNull())
            throw KVSTATUS(KVERR_INVALID_PARAMETER);
        KVSmartPtr::operator=(new KVNamedStyleBody(name));
        return KVNOERROR;
    }
    return GetNamedStyleBody()->StyleName().SetName(name);
}

KVSTATUS KVNamedStyle::GetFontStyle(KVFontStyle *font) const {
    // The null check comes first because Name() throws for a null handle, and this method reports
    // by status.
    if (KVSTATUS status = CheckBodyStatus())
        return status;
    return Name().GetFontStyle(font);
}

KVSTATUS KVNamedStyle::SetFontStyle(const KVFontStyle &font) {
    if (KVSTATUS status = CheckBodyStatus())
        return status;
    return GetNamedStyleBody()->StyleName().SetFontStyle(font);
}

KVSTATUS KVNamedStyle::AssignToCycleList() {
    if (KVSTATUS status = CheckBodyStatus())
        return status;
    return GetNamedStyleBody()->StyleName().AssignToCycleList();
}

KVSTATUS KVNamedStyle::RemoveFromCycleList() {
    if (KVSTATUS status = CheckBodyStatus())
        return status;
    return GetNamedStyleBody()->StyleName().RemoveFromCycleList();
}

KVSTATUS KVNamedStyle::SetIsAvailableToAllDocuments(int available) {
    if (KVSTATUS status = CheckBodyStatus())
        return status;
    return GetNamedStyleBody()->StyleName().SetIsAvailableToAllDocuments(available);
}

int KVNamedStyle::IsEqual(const KVPABDefinition &definition, const KVPABStyleName &name) const {
    CheckBody();
    return GetNamedStyleBody()->IsEqual(definition, name);
}
