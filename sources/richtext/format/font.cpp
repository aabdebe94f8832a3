// Font styles and FONTIDs, composite item bodies and the font table.
#include "kvapi/richtext/format/font.h"

#include <cstring>
#include <vector>

#include "folio/os.h"
#include "folio/vdb.h"
#include "kvapi/notes/kvnote.h"
#include "kvapi/richtext/item/kvrt.h"

namespace {

// Manages font IDs, whose bytes from low to high are face, attributes, palette colour and point
// size, and the table that names faces from 5 up. A KVFontStyleBody keeps an ID beside a KVColor
// and, for a table face, a CDFACE copy. A KVFontTableBody parses its item value into an array on
// first use, edits the array and builds a new value in Update; KVCompositeItemBody::Swap installs
// that value and Save moves it into the note. The handle classes check for or create a body, then
// forward to it.
const char kSourceName[] = "sources/font";

// A built-in face, known by its number alone and needing no table entry. Family and pitch are kept
// apart here and joined into one byte when a CDFACE is filled.
struct StandardFace {
    const char *name; // null: no such face
    uint8_t family;
    uint8_t pitch;
};

// Faces 0..4; face 3 does not exist.
const StandardFace kStandardFaces[KVFIRSTTABLEFACE] = {{"Default Serif", 0x10, 2},
                                                       {"Default Sans Serif", 0x20, 2},
                                                       {"Default MultiLingual", 0x20, 2},
                                                       {nullptr, 0, 0},
                                                       {"Default Monospace", 0x30, 1}};

// Names of older releases, recognised with their pitch and family only.
struct OldFace {
    const char *name;
    uint8_t face;
    uint8_t pitch;
    uint8_t family;
};
// Each old name leads to the number of a standard face with the same pitch and family, so Helv
// becomes face 1 and Courier face 4.
const OldFace kOldFaces[] = {{"Tms Rmn", 0, 2, 0x10}, {"Helv", 1, 2, 0x20}, {"Courier", 4, 1, 0x30}};
// The standard names in the order they are compared.
const uint8_t kNameOrder[] = {1, 4, 0, 2};

// What a lookup that finds no face fills the entry with.
const char kMissingFace[] = "MS_SERIF";

// Longest face name in bytes (the field keeps a NUL after it).
constexpr uint32_t kMaxFaceName = MAXFACESIZE - 1;

// The effects that exclude one another: the attribute byte of a font ID can hold one of them at a
// time, and IsValidAttributes refuses a word with two.
constexpr uint16_t kEffects = KVSETFONTSTYLEFLAGS_SUPERSCRIPT | KVSETFONTSTYLEFLAGS_SUBSCRIPT |
                              KVSETFONTSTYLEFLAGS_SHADOW | KVSETFONTSTYLEFLAGS_EMBOSS |
                              KVSETFONTSTYLEFLAGS_EXTRUDE;

// The whole field is zeroed first, so no old bytes stay behind a shorter name and the last byte
// remains NUL. A name of 40 bytes is cut to 31. The name must not point into the same field, as
// the clearing would wipe it before the copy.
void SetFaceName(CDFACE *face, const char *name, uint32_t length) {
    std::memset(face->Name, 0, sizeof face->Name);
    std::memcpy(face->Name, name, length < kMaxFaceName ? length : kMaxFaceName);
}

// A name field read from a stored table need not end in a NUL.
uint32_t FaceNameLength(const CDFACE &face) {
    // Searches the first 31 bytes only; a field without a NUL there counts as a name of 31 bytes.
    const void *end = std::memchr(face.Name, 0, kMaxFaceName);
    return end ? static_cast<uint32_t>(static_cast<const char *>(end) - face.Name) : kMaxFaceName;
}

// Passes the length explicitly, because the field may lack a terminator.
KVString FaceNameString(const CDFACE &face) {
    return KVString(reinterpret_cast<const int *>(face.Name), FaceNameLength(face));
}

// Fills a usable entry even though the lookup failed. The entry carries the ID that was asked for,
// so a style that takes it over still has matching numbers in its font ID and its face data.
void MissingFace(uint8_t faceID, CDFACE *face) {
    face->Face = faceID;
    face->Family = 0;
    SetFaceName(face, kMissingFace, sizeof kMissingFace - 1);
}

// The parts of a family byte a lookup answers.
void SplitFamily(uint8_t bits, uint8_t *pitch, uint8_t *family, int *trueType, int *monospace) {
    if (pitch != nullptr)
        *pitch = bits & KVFONTPITCHMASK;
    if (family != nullptr)
        *family = bits & KVFONTFAMILYMASK;
    if (trueType != nullptr)
        *trueType = (bits & FACE_TRUETYPE) != 0;
    if (monospace != nullptr)
        *monospace = (bits & FACE_MONOSPACED) != 0;
}

} // namespace

// --- Font style body ---------------------------------------------------------------------------

KVFontStyleBody::KVFontStyleBody() {
    // A style body must start from a font ID or a face description, so construction without either
    // is refused.
    throw KVSTATUS(KVERR_ILLEGAL_OPERATION);
}

KVFontStyleBody::KVFontStyleBody(uint32_t fontID, const KVFontTable *table) {
    KVThrowOnError(KVFontStyleBody::Assign(fontID, table, nullptr));
}

KVFontStyleBody::KVFontStyleBody(uint32_t fontID, const KVFontTable *table, KVRTObjectBody *owner,
                                 KVRTObjectBody *record) {
    KVThrowOnError(KVFontStyleBody::Assign(fontID, table, owner, record));
}

KVFontStyleBody::KVFontStyleBody(uint32_t fontID, KVNoteBody *note) {
    KVThrowOnError(KVFontStyleBody::Assign(fontID, note));
}

// Face data are copied for a table face only; a standard face is fully described by its number.
// The owner is not taken over, so changes to the copy do not mark the original's rich-text object.
KVFontStyleBody::KVFontStyleBody(const KVFontStyleBody &other)
    : KVBody(other), fontID_(other.fontID_), color_(other.color_) {
    if (other.Byte(0) >= KVFIRSTTABLEFACE)
        face_ = other.face_;
}

// Resolves the name in three steps: old names, standard names, then a face of its own. Helv with
// pitch 2 and family 0x20 gives face 1, and with pitch 1 it throws
// KVERR_INCONSISTENT_STANDARD_FONT. For a standard name the given pitch and family are not looked
// at. The default font ID supplies attributes, colour and size in all cases.
KVFontStyleBody::KVFontStyleBody(uint8_t pitch, uint8_t family, const KVString &faceName, int trueType,
                                 int monospace) {
    const uint32_t length = faceName.GetByteCount();
    if (length > kMaxFaceName)
        throw KVSTATUS(KVERR_STRING_TOO_LONG);
    fontID_ = KVDEFAULTFONTID;
    for (const OldFace &old : kOldFaces) {
        if (KVStringCompare(faceName, KVString(old.name), 0) != 0)
            continue;
        if (pitch != old.pitch || family != old.family)
            throw KVSTATUS(KVERR_INCONSISTENT_STANDARD_FONT);
        SetByte(0, old.face);
        return;
    }
    for (uint8_t face : kNameOrder) {
        if (KVStringCompare(faceName, KVString(kStandardFaces[face].name), 0) == 0) {
            SetByte(0, face);
            return;
        }
    }
    // A face of its own: ID 5 until the style is applied to rich text of a
    // note, which registers the face in its table.
    SetByte(0, KVFIRSTTABLEFACE);
    // The number is stored in the face data as well as in the ID, since IsValid and GetFaceID
    // require the two to agree for a table face.
    face_.Face = KVFIRSTTABLEFACE;
    face_.Family = static_cast<uint8_t>(pitch | family | (trueType ? FACE_TRUETYPE : 0) |
                                        (monospace ? FACE_MONOSPACED : 0));
    SetFaceName(&face_, faceName.GetTextPtr(), length);
}

KVFontStyleBody::~KVFontStyleBody() {
    KVFontStyleBody::Close();
}

KVSTATUS KVFontStyleBody::Close() {
    std::memset(&face_, 0, sizeof face_);
    owner_ = static_cast<KVRTObjectBody *>(nullptr);
    holder_ = nullptr;
    fontID_ = 0;
    // The cast selects the overload that takes a palette index.
    color_.SetColor(static_cast<uint16_t>(0));
    return KVNOERROR;
}

// Replaces one byte of the ID, with n from 0 (lowest) to 3: putting 0x05 into byte 2 of 0x0A000001
// gives 0x0A050001.
void KVFontStyleBody::SetByte(int n, uint8_t value) {
    const uint32_t shift = 8u * static_cast<uint32_t>(n);
    fontID_ = (fontID_ & ~(0xFFu << shift)) | (uint32_t(value) << shift);
}

// A style without an owner is legal, and then there is nothing to mark.
void KVFontStyleBody::MarkOwnerDirty() {
    if (KVRTObjectBody *owner = owner_.GetRTObjectBody())
        owner->SetDirty(1);
}

void KVFontStyleBody::AssertValid() const {
    KVAssert(IsValid(), "IsValid()", kSourceName, __LINE__);
}

// The invariant of the class: a table face number in the ID must equal the number in the face
// data. For standard faces the face data do not count.
int KVFontStyleBody::IsValid() const {
    return Byte(0) < KVFIRSTTABLEFACE || Byte(0) == face_.Face;
}

// Loads a font ID and finds the face data that belong to it. A standard face clears them, and a
// table face is looked up in the given table. Without a table, earlier face data are kept under
// the new number, or face 1 is used when there are none. Each way ends with the ID and the face
// data in agreement, which AssertValid checks at the end.
KVSTATUS KVFontStyleBody::Assign(uint32_t fontID, const KVFontTable *table, KVRTObjectBody *record) {
    if (record != nullptr) {
        if (record->GetCDSignature() != SIG_CD_EXTFONT)
            return KVReturnError(KVERR_UNEXPECTED_RICHTEXT_TYPE);
        // With an extended font record the ID comes from the record, and the fontID argument is
        // ignored.
        CDEXTFONT extended{};
        KVSTATUS status = record->ReadODS(ODS_CDEXTFONT, &extended, 0, 1);
        if (status != KVNOERROR)
            return KVReturnError(status);
        fontID = extended.FontID;
    }
    fontID_ = fontID;
    // The ID carries a palette index only, so an RGB colour held before is replaced by the palette
    // entry.
    color_.SetColor(static_cast<uint16_t>((fontID >> 16) & 0xFF));
    const uint8_t face = Byte(0);
    if (face < KVFIRSTTABLEFACE) {
        std::memset(&face_, 0, sizeof face_);
    } else if (table != nullptr && table->GetFontTableBody() != nullptr) {
        CDFACE entry{};
        // A face the table lacks is no error: the entry holds the stand-in.
        KVSTATUS status = table->GetFontTableBody()->GetCDFaceByFaceID(face, &entry);
        if (status != KVNOERROR && status != KVWARN_NOT_FOUND)
            return KVReturnError(status);
        face_ = entry;
    } else if (face_.Face == 0) {
        // A table face number without any face data could not be named, so the style falls back to
        // standard face 1; attributes, colour and size stay.
        SetByte(0, 1);
    } else {
        face_.Face = face;
    }
    MarkOwnerDirty();
    AssertValid();
    return KVNOERROR;
}

KVSTATUS KVFontStyleBody::Assign(uint32_t fontID, const KVFontTable *table, KVRTObjectBody *owner,
                                 KVRTObjectBody *record) {
    // This call marks the owner held so far. A different owner is put in place and marked only
    // after the ID was accepted, so on an error the old owner stays.
    KVSTATUS status = Assign(fontID, table, record);
    if (KVIsError(status))
        return status;
    if (owner != owner_.GetRTObjectBody()) {
        owner_ = owner;
        MarkOwnerDirty();
    }
    return KVNOERROR;
}

KVSTATUS KVFontStyleBody::Assign(uint32_t fontID, KVNoteBody *note) {
    KVFontTable table;
    if (note != nullptr) {
        // A note without a font table is no error: the table handle then stays without a body, and
        // the call below treats that as having no table.
        KVSTATUS status = note->GetFontTable(&table);
        if (status != KVNOERROR && status != KVWARN_NOT_FOUND)
            return KVReturnError(status);
    }
    KVSTATUS status = Assign(fontID, &table, nullptr);
    if (KVIsError(status))
        return status;
    MarkOwnerDirty();
    AssertValid();
    return KVNOERROR;
}

// Checks the attribute byte of a font ID. With 0x80 set, bits 0x20 and 0x10 choose among effects,
// and both together (0xB0) mean nothing. Without it they are subscript and superscript, which
// cannot be combined, so 0x30 is refused.
int KVFontStyleBody::IsValidAttributes(uint8_t byte) const {
    if (byte & 0x80)
        return (byte & 0xB0) != 0xB0;
    return (byte & 0x30) != 0x30;
}

int KVFontStyleBody::IsValidAttributes(uint16_t word) const {
    const uint16_t effects = word & kEffects;
    // Clearing the lowest set bit leaves 0 exactly when at most one effect is set. A word without
    // effects passes too.
    return (effects & (effects - 1)) == 0;
}

// Packs the attribute word into the byte at position 1 of a font ID. Subscript and superscript
// have a bit each, while shadow, emboss and extrude are the codes 0x80, 0x90 and 0xA0. If several
// effects were set the first test would win, so callers check the word with IsValidAttributes
// beforehand.
uint8_t KVFontStyleBody::ConvertAttributesToFontID(uint16_t word) const {
    uint8_t byte = static_cast<uint8_t>(word & KVFONTATTRIBUTEFLAGS_SIMPLE);
    if (word & KVSETFONTSTYLEFLAGS_SUBSCRIPT)
        byte |= 0x20;
    else if (word & KVSETFONTSTYLEFLAGS_SUPERSCRIPT)
        byte |= 0x10;
    else if (word & KVSETFONTSTYLEFLAGS_SHADOW)
        byte |= 0x80;
    else if (word & KVSETFONTSTYLEFLAGS_EMBOSS)
        byte |= 0x90;
    else if (word & KVSETFONTSTYLEFLAGS_EXTRUDE)
        byte |= 0xA0;
    return byte;
}

// The reverse of ConvertAttributesToFontID. A byte without 0x80 serves as the word unchanged;
// otherwise the code is turned into a single effect flag: 0xA0 gives extrude, 0x90 emboss and 0x80
// shadow.
uint16_t KVFontStyleBody::ConvertFontIDToAttributes(uint8_t byte) const {
    if (!(byte & 0x80))
        return byte;
    uint16_t word = byte & KVFONTIDSTYLEFLAGS_ISSIMPLE;
    if ((byte & 0xA0) == 0xA0)
        word |= KVSETFONTSTYLEFLAGS_EXTRUDE;
    else if ((byte & 0x90) == 0x90)
        word |= KVSETFONTSTYLEFLAGS_EMBOSS;
    else
        word |= KVSETFONTSTYLEFLAGS_SHADOW;
    return word;
}

// Merges two font IDs under a mask without touching the object, so callers can test a change
// before they apply it. With only the colour bit in the mask, 0x0A000001 and 0x0C020004 give
// 0x0A020001: colour 2 comes from the new ID, face 1 and size 10 stay.
KVSTATUS KVFontStyleBody::ComputeNewFontID(uint32_t oldID, uint32_t newID, uint32_t mask,
                                           uint32_t *result) const {
    if (result == nullptr)
        return KVReturnError(KVERR_INVALID_PARAMETER);
    const uint16_t oldWord = ConvertFontIDToAttributes(static_cast<uint8_t>(oldID >> 8));
    const uint16_t newWord = ConvertFontIDToAttributes(static_cast<uint8_t>(newID >> 8));
    const uint16_t m = static_cast<uint16_t>(mask);
    // Attributes are merged as words, because the effect codes in the byte share bits and cannot
    // be mixed one by one. An old emboss with a new shadow and only shadow in the mask yields both
    // effects and is refused; with both effects in the mask, shadow replaces emboss.
    const uint16_t word = static_cast<uint16_t>((oldWord & ~m) | (newWord & m));
    if (!IsValidAttributes(word))
        return KVReturnError(KVERR_INVALID_PARAMETER);
    uint32_t select = 0;
    if (mask & KVSETFONTSTYLEFLAGS_FACE)
        select |= 0x000000FFu;
    if (mask & KVSETFONTSTYLEFLAGS_COLOR)
        select |= 0x00FF0000u;
    if (mask & KVSETFONTSTYLEFLAGS_SIZE)
        select |= 0xFF000000u;
    // The attribute byte taken along here is from the old ID; the next statement overwrites it
    // with the merged attributes.
    const uint32_t merged = (oldID & ~select) | (newID & select);
    *result = (merged & ~0x0000FF00u) | (uint32_t(ConvertAttributesToFontID(word)) << 8);
    return KVNOERROR;
}

// Takes over the ID, the colour and the face data, but not the owner. Family and name are copied
// only for a table face, since nothing reads them for a standard one.
KVSTATUS KVFontStyleBody::Copy(KVFontStyleBody *other) {
    if (other == nullptr)
        return KVReturnError(KVERR_INVALID_PARAMETER);
    if (other == this)
        return KVNOERROR;
    fontID_ = other->fontID_;
    color_ = other->color_;
    face_.Face = other->face_.Face;
    if (Byte(0) >= KVFIRSTTABLEFACE) {
        face_.Family = other->face_.Family;
        std::memcpy(face_.Name, other->face_.Name, sizeof face_.Name);
    }
    return KVNOERROR;
}

// Compares what the style looks like, not its ID. Two table faces are equal by family byte and
// name, so the same face numbered 5 in one table and 7 in another still matches.
int KVFontStyleBody::operator==(KVFontStyleBody *other) const {
    if (other == nullptr)
        return 0;
    if (GetAttributes() != other->GetAttributes() || !(color_ == other->color_) ||
        GetPointSize() != other->GetPointSize())
        return 0;
    if (Byte(0) >= KVFIRSTTABLEFACE)
        return face_.Family == other->face_.Family &&
               KVStringCompare(FaceNameString(face_), FaceNameString(other->face_), 0) == 0;
    return Byte(0) == other->Byte(0);
}

uint8_t KVFontStyleBody::GetFaceID() const {
    // Face data that name another table face than the ID mean that the two went out of step, and
    // no number could be trusted. A face number of 0 in the data means that none are in use.
    if (face_.Face >= KVFIRSTTABLEFACE && face_.Face != Byte(0))
        throw KVSTATUS(KVERR_OBJECT_CORRUPTED);
    return Byte(0);
}

// Fills an entry for faces 0, 1, 2 and 4; number 3 has no name and is refused like a number from 5
// up. The status is returned bare, and the callers pass it through KVReturnError or throw it.
KVSTATUS KVFontStyleBody::GetStandardFace(uint8_t face, CDFACE *entry) {
    if (face >= KVFIRSTTABLEFACE || kStandardFaces[face].name == nullptr)
        return KVERR_INVALID_PARAMETER;
    const StandardFace &standard = kStandardFaces[face];
    entry->Face = face;
    entry->Family = static_cast<uint8_t>(standard.family | standard.pitch);
    SetFaceName(entry, standard.name, static_cast<uint32_t>(std::strlen(standard.name)));
    return KVNOERROR;
}

KVString KVFontStyleBody::GetFaceName() const {
    if (Byte(0) >= KVFIRSTTABLEFACE)
        return FaceNameString(face_);
    CDFACE entry{};
    // The entry itself is not used: the call throws for face 3, whose null name must not reach the
    // KVString below.
    KVThrowOnError(GetStandardFace(Byte(0), &entry));
    return KVString(kStandardFaces[Byte(0)].name);
}

uint8_t KVFontStyleBody::GetFamily() const {
    if (Byte(0) >= KVFIRSTTABLEFACE)
        return face_.Family & KVFONTFAMILYMASK;
    CDFACE entry{};
    KVThrowOnError(GetStandardFace(Byte(0), &entry));
    return kStandardFaces[Byte(0)].family;
}

uint8_t KVFontStyleBody::GetPitch() const {
    if (Byte(0) >= KVFIRSTTABLEFACE)
        return face_.Family & KVFONTPITCHMASK;
    CDFACE entry{};
    KVThrowOnError(GetStandardFace(Byte(0), &entry));
    return kStandardFaces[Byte(0)].pitch;
}

uint32_t KVFontStyleBody::GetShadowOffset() const {
    // One unit for each full 14 points and one more: size 12 gives 1, size 14 gives 2 and size 28
    // gives 3. Without the shadow attribute the offset is 0.
    return (GetAttributes() & KVSETFONTSTYLEFLAGS_SHADOW) ? GetPointSize() / 14 + 1 : 0;
}

KVSTATUS KVFontStyleBody::GetCDFace(CDFACE *face) const {
    if (face == nullptr)
        return KVReturnError(KVERR_INVALID_PARAMETER);
    if (Byte(0) >= KVFIRSTTABLEFACE) {
        // The same agreement of ID and face data that GetFaceID demands, reported here as a status
        // and not thrown.
        if (face_.Face != Byte(0))
            return KVReturnError(KVERR_OBJECT_CORRUPTED);
        *face = face_;
        return KVNOERROR;
    }
    KVSTATUS status = GetStandardFace(Byte(0), face);
    return status != KVNOERROR ? KVReturnError(status) : KVNOERROR;
}

KVSTATUS KVFontStyleBody::GetFontTable(KVFontTable *table) const {
    if (table == nullptr)
        return KVReturnError(KVERR_INVALID_PARAMETER);
    *table = static_cast<KVFontTableBody *>(nullptr);
    return KVReturnError(KVERR_NOT_IMPLEMENTED);
}

KVSTATUS KVFontStyleBody::SetAttributes(uint16_t word) {
    // Refused before anything is stored, since the byte has no code for two effects at once. An
    // accepted word replaces the whole attribute byte.
    if (!IsValidAttributes(word))
        return KVReturnError(KVERR_INVALID_PARAMETER);
    SetByte(1, ConvertAttributesToFontID(word));
    MarkOwnerDirty();
    return KVNOERROR;
}

KVSTATUS KVFontStyleBody::SetColor(const KVColor &color) {
    // The full colour is kept in color_, while the ID receives only the palette index, which for
    // an RGB colour is the nearest entry.
    color_ = color;
    SetByte(2, static_cast<uint8_t>(color.GetRelease4Color() & 0xFF));
    MarkOwnerDirty();
    return KVNOERROR;
}

KVSTATUS KVFontStyleBody::SetPointSize(uint32_t size) {
    SetByte(3, static_cast<uint8_t>(size));
    MarkOwnerDirty();
    return KVNOERROR;
}

KVSTATUS KVFontStyleBody::SetFaceID(uint8_t face) {
    // A number from 5 up is meaningless without the face it stands for; such faces come in through
    // SetCDFace or SetFontStyle.
    if (face >= KVFIRSTTABLEFACE)
        return KVReturnError(KVERR_INVALID_PARAMETER);
    SetByte(0, face);
    // Drops the number of an earlier table face. If it stayed, GetFaceID would see it differ from
    // the new standard face and throw.
    face_.Face = 0;
    MarkOwnerDirty();
    return KVNOERROR;
}

KVSTATUS KVFontStyleBody::SetDefaults() {
    face_.Face = 0;
    return SetFontID(KVDEFAULTFONTID, KVSETFONTSTYLEFLAGS_ALL);
}

KVSTATUS KVFontStyleBody::SetFontID(uint32_t fontID, uint32_t mask) {
    uint32_t result = 0;
    KVSTATUS status = ComputeNewFontID(fontID_, fontID, mask, &result);
    if (status != KVNOERROR)
        return status;
    // Tested only when the face is part of the change: a style that already has a table face keeps
    // it while its other parts are set. Nothing was stored yet, so a refusal leaves the style as
    // it was.
    if ((mask & KVSETFONTSTYLEFLAGS_FACE) && (result & 0xFF) >= KVFIRSTTABLEFACE)
        return KVReturnError(KVERR_INVALID_PARAMETER);
    fontID_ = result;
    if (mask & KVSETFONTSTYLEFLAGS_FACE)
        face_.Face = 0;
    MarkOwnerDirty();
    AssertValid();
    return KVNOERROR;
}

// Finds the rich text the style belongs to, by way of owner_ or, when that is null, holder_. A
// null body with KVNOERROR is a normal answer: the style stands alone, or its object is not in a
// rich-text item. Callers then skip the font table.
KVSTATUS KVFontStyleBody::GetOwnerRichText(KVRichTextBody **body) {
    *body = nullptr;
    KVRTObjectBody *owner = owner_.IsNull() ? holder_ : owner_.GetRTObjectBody();
    if (owner == nullptr)
        return KVNOERROR;
    KVRichText item;
    KVSTATUS status = owner->GetRichTextItem(&item);
    if (status == KVWARN_NOT_FOUND)
        return KVNOERROR;
    if (status != KVNOERROR)
        return status;
    *body = item.GetRichTextBody();
    return KVNOERROR;
}

KVSTATUS KVFontStyleBody::SetFontStyle(KVFontStyleBody *other, uint32_t mask) {
    if (other == nullptr)
        return KVReturnError(KVERR_UNINITIALIZED_OBJECT_PARAMETER);
    uint32_t result = 0;
    // Computed first, so an invalid mix of attributes fails before the style or its owner is
    // touched.
    KVSTATUS status = ComputeNewFontID(fontID_, other->fontID_, mask, &result);
    if (status != KVNOERROR)
        return status;
    KVRichTextBody *richText = nullptr;
    if (owner_.GetRTObjectBody() != nullptr || holder_ != nullptr) {
        MarkOwnerDirty();
        status = GetOwnerRichText(&richText);
        if (status != KVNOERROR)
            return KVReturnError(status);
    }
    if (mask & KVSETFONTSTYLEFLAGS_FACE) {
        // The face number goes with the ID, and family and name follow for a table face, so that
        // the face data still describe the number stored below.
        face_.Face = other->face_.Face;
        if ((result & 0xFF) >= KVFIRSTTABLEFACE) {
            face_.Family = other->face_.Family;
            std::memcpy(face_.Name, other->face_.Name, sizeof face_.Name);
        }
    }
    fontID_ = result;
    // The colour goes with the colour index: a mask without the colour bit
    // leaves both as they were.
    if (mask & KVSETFONTSTYLEFLAGS_COLOR)
        color_ = other->color_;
    if (richText != nullptr) {
        // A face number has meaning only within one font table, so the face is offered to the
        // table of this rich text. The style is passed both as the source and as the place for the
        // result.
        KVFontStyle self(this);
        status = KVRTAddCDFaceToFontTable(richText, self, &self, mask);
        if (status != KVNOERROR)
            return KVReturnError(status);
    }
    AssertValid();
    return KVNOERROR;
}

KVSTATUS KVFontStyleBody::SetCDFace(const CDFACE &face) {
    if (face.Face < KVFIRSTTABLEFACE)
        return KVReturnError(KVERR_INVALID_PARAMETER);
    face_ = face;
    // The name field must end in a NUL within its 32 bytes.
    face_.Name[kMaxFaceName] = '\0';
    // Set together with the face data, before the rich text is looked up, because the registration
    // below works on this style and needs both to agree.
    SetByte(0, face.Face);
    KVRichTextBody *richText = nullptr;
    KVSTATUS status = GetOwnerRichText(&richText);
    if (status != KVNOERROR)
        return KVReturnError(status);
    if (richText != nullptr) {
        KVFontStyle self(this);
        status = KVRTAddCDFaceToFontTable(richText, self, &self, KVSETFONTSTYLEFLAGS_ALL);
        if (status != KVNOERROR)
            return KVReturnError(status);
    }
    MarkOwnerDirty();
    AssertValid();
    return KVNOERROR;
}

// --- Font style handle -----------------------------------------------------------------------

namespace {

// Called first in the constructors that create a body, so none is created before the platform is
// initialised.
void RequireStarted() {
    if (!KVIsFolioInitialized())
        throw KVSTATUS(KVERR_SESSION_NOT_INITIALIZED);
}

} // namespace

// Clones the body instead of sharing it: later changes through one handle do not show in the
// other. An empty handle gives an empty handle.
KVFontStyle::KVFontStyle(const KVFontStyle &other) : KVSmartPtr() {
    RequireStarted();
    if (other.Body() != nullptr)
        KVSmartPtr::operator=(new KVFontStyleBody(*other.Body()));
}

KVFontStyle::KVFontStyle(uint32_t fontID, const KVFontTable *table) {
    RequireStarted();
    KVSmartPtr::operator=(new KVFontStyleBody(fontID, table));
}

KVFontStyle::KVFontStyle(uint32_t fontID, KVNoteBody *note) {
    RequireStarted();
    KVSmartPtr::operator=(new KVFontStyleBody(fontID, note));
}

KVFontStyle::KVFontStyle(uint8_t pitch, uint8_t family, const KVString &faceName, int trueType,
                         int monospace) {
    RequireStarted();
    KVSmartPtr::operator=(new KVFontStyleBody(pitch, family, faceName, trueType, monospace));
}

// Copies the contents into the body this handle already has, so the other holders of that body see
// the change. Assigning an empty handle to a filled one throws. The overload that takes a body
// pointer attaches that body and copies nothing.
KVFontStyle &KVFontStyle::operator=(const KVFontStyle &other) {
    if (this != &other && other.GetBody() != GetBody())
        KVThrowOnError(Copy(other));
    return *this;
}

KVFontStyle &KVFontStyle::operator=(KVFontStyleBody *body) {
    KVSmartPtr::operator=(body);
    return *this;
}

// Two empty handles are equal, and an empty one never equals a filled one.
int KVFontStyle::operator==(const KVFontStyle &other) const {
    if (Body() == nullptr || other.Body() == nullptr)
        return Body() == other.Body();
    if (Body() == other.Body())
        return 1;
    return *Body() == other.Body();
}

KVFontStyleBody *KVFontStyle::Body() const {
    return static_cast<KVFontStyleBody *>(GetBody());
}

// The setters come through here, so setting a property on an empty handle starts from the default
// font ID. The getters do not create a body; they check for one.
KVFontStyleBody *KVFontStyle::MakeBody() {
    if (Body() == nullptr)
        KVSmartPtr::operator=(
            new KVFontStyleBody(KVDEFAULTFONTID, static_cast<const KVFontTable *>(nullptr)));
    return Body();
}

// An existing body is changed in place and keeps its owner. Only an empty handle builds a new one,
// and the status its constructor may throw is turned back into a return value.
KVSTATUS KVFontStyle::Assign(uint32_t fontID, const KVFontTable *table) {
    if (Body() != nullptr)
        return Body()->Assign(fontID, table, nullptr);
    try {
        KVSmartPtr::operator=(new KVFontStyleBody(fontID, table));
    } catch (KVSTATUS status) {
        return KVReturnError(status);
    }
    return KVNOERROR;
}

KVSTATUS KVFontStyle::Assign(uint32_t fontID, KVNoteBody *note) {
    if (Body() != nullptr)
        return Body()->Assign(fontID, note);
    try {
        KVSmartPtr::operator=(new KVFontStyleBody(fontID, note));
    } catch (KVSTATUS status) {
        return KVReturnError(status);
    }
    return KVNOERROR;
}

// An empty source is an error. An empty target receives a clone, without an owner; a filled one
// keeps its body and owner and takes only the contents.
KVSTATUS KVFontStyle::Copy(const KVFontStyle &other) {
    if (other.Body() == nullptr)
        return KVReturnError(KVERR_OBJECT_NOT_INITIALIZED);
    if (Body() == nullptr) {
        KVSmartPtr::operator=(new KVFontStyleBody(*other.Body()));
        return KVNOERROR;
    }
    return Body()->Copy(other.Body());
}

uint16_t KVFontStyle::GetAttributes() const {
    // Each getter checks first, because Body() is null in an empty handle. Those that return a
    // KVSTATUS report the missing body through CheckBodyStatus.
    CheckBody();
    return Body()->GetAttributes();
}
KVColor KVFontStyle::GetColor() const {
    CheckBody();
    return Body()->GetColor();
}
uint8_t KVFontStyle::GetFaceID() const {
    CheckBody();
    return Body()->GetFaceID();
}
KVString KVFontStyle::GetFaceName() const {
    CheckBody();
    return Body()->GetFaceName();
}
uint8_t KVFontStyle::GetFamily() const {
    CheckBody();
    return Body()->GetFamily();
}
uint8_t KVFontStyle::GetPitch() const {
    CheckBody();
    return Body()->GetPitch();
}
uint32_t KVFontStyle::GetFontID() const {
    CheckBody();
    return Body()->GetFontID();
}
uint32_t KVFontStyle::GetPointSize() const {
    CheckBody();
    return Body()->GetPointSize();
}
uint32_t KVFontStyle::GetShadowOffset() const {
    CheckBody();
    return Body()->GetShadowOffset();
}
int KVFontStyle::IsMonospaced() const {
    CheckBody();
    return Body()->IsMonospaced();
}
int KVFontStyle::IsTrueType() const {
    CheckBody();
    return Body()->IsTrueType();
}
KVSTATUS KVFontStyle::GetCDFace(CDFACE *face) const {
    if (KVSTATUS status = CheckBodyStatus())
        return status;
    return Body()->GetCDFace(face);
}
KVSTATUS KVFontStyle::GetFontTable(KVFontTable *table) const {
    if (KVSTATUS status = CheckBodyStatus())
        return status;
    return Body()->GetFontTable(table);
}

KVSTATUS KVFontStyle::SetAttributes(uint16_t word) {
    return MakeBody()->SetAttributes(word);
}
KVSTATUS KVFontStyle::SetCDFace(const CDFACE &face) {
    return MakeBody()->SetCDFace(face);
}
KVSTATUS KVFontStyle::SetColor(const KVColor &color) {
    return MakeBody()->SetColor(color);
}
KVSTATUS KVFontStyle::SetDefaults() {
    return MakeBody()->SetDefaults();
}
KVSTATUS KVFontStyle::SetFaceID(uint8_t face) {
    return MakeBody()->SetFaceID(face);
}
KVSTATUS KVFontStyle::SetFontID(uint32_t fontID, uint32_t mask) {
    return MakeBody()->SetFontID(fontID, mask);
}
KVSTATUS KVFontStyle::SetFontStyle(const KVFontStyle &other, uint32_t mask) {
    // Checked before MakeBody, so a failed call does not leave a default body in an empty handle.
    if (other.Body() == nullptr)
        return KVReturnError(KVERR_UNINITIALIZED_OBJECT_PARAMETER);
    return MakeBody()->SetFontStyle(other.Body(), mask);
}
KVSTATUS KVFontStyle::SetPointSize(uint32_t size) {
    return MakeBody()->SetPointSize(size);
}

// --- Composite item body -----------------------------------------------------------------------

KVCompositeItemBody::KVCompositeItemBody() {
    SetVDBType(TYPE_COMPOSITE);
}

KVCompositeItemBody::KVCompositeItemBody(KVNoteBody *note, BLOCKID item, uint16_t datatype, uint16_t flags,
                                         BLOCKID value, uint32_t size)
    : KVItemBody(note, item, datatype, flags, value, size) {
    // The value must at least hold the two-byte type word it begins with.
    if (size < 2 || size > KVMAXITEMVALUESIZE)
        throw KVSTATUS(KVERR_INVALID_PARAMETER);
    // firstBlock_ is a second view of the value that the item base already refers to. Whatever
    // changes one must change the other, as Swap, Save and UpdateItemBody do.
    firstBlock_.Set(value.pool, value.block, size);
}

KVCompositeItemBody::KVCompositeItemBody(void *value, uint32_t type, uint32_t size)
    : KVItemBody(value, type, size) {
    // This form receives a pointer only, so the block ID is asked back from the base, which must
    // be constructed by then.
    BLOCKID block = GetValueBlockID();
    firstBlock_.Set(block.pool, block.block, size);
}

KVCompositeItemBody::KVCompositeItemBody(BLOCKID value, uint32_t type, uint32_t size)
    : KVItemBody(value, type, size) {
    firstBlock_.Set(value.pool, value.block, size);
}

KVCompositeItemBody::~KVCompositeItemBody() {
    KVCompositeItemBody::Close();
}

KVSTATUS KVCompositeItemBody::Close() {
    if (!IsOpen())
        return KVWARN_NOT_OPEN;
    // The view is closed before the base lets go of the value it refers to.
    firstBlock_.Close();
    return KVItemBody::Close();
}

KVSTATUS KVCompositeItemBody::Expand(uint32_t, uint32_t) {
    return KVNOERROR;
}

KVSTATUS KVCompositeItemBody::Shorten(uint32_t, uint32_t) {
    return KVNOERROR;
}

KVSTATUS KVCompositeItemBody::Write(uint32_t, uint32_t, void *) {
    // A composite value is not written piecemeal through the item; it is built in a block of its
    // own and replaced as a whole through Swap.
    return KVReturnError(KVERR_UNANTICIPATED_FUNCTION_CALLED);
}

KVSTATUS KVCompositeItemBody::WriteODS(uint32_t, uint16_t, void *) {
    return KVReturnError(KVERR_UNANTICIPATED_FUNCTION_CALLED);
}

void KVCompositeItemBody::UpdateItemBody(BLOCKID item, uint16_t datatype, uint16_t flags, BLOCKID value,
                                         uint32_t size) {
    // The old view is closed before the base moves to another value, and the new one is set
    // afterwards from the same arguments, so both refer to one value again.
    firstBlock_.Close();
    KVItemBody::UpdateItemBody(item, datatype, flags, value, size);
    firstBlock_.Set(value.pool, value.block, size);
}

KVSTATUS KVCompositeItemBody::Swap(KVMemoryBlock *block) {
    if (!IsOpen())
        return KVReturnError(KVERR_OBJECT_CLOSED);
    // A value this body made earlier (an Update not yet saved) is freed
    // once the new one replaces it.
    const int ownedOld = GetFreeValueMem();
    // Noted before the exchange, since the value block ID is overwritten below and the old memory
    // could no longer be found.
    const BLOCKID old = ownedOld ? GetValueBlockID() : BLOCKID{};
    // From here on the caller's block holds the previous value. When that value belonged to this
    // body it is freed below, so the caller must empty its block and not use it.
    firstBlock_.Swap(block);
    BLOCKID value{};
    KVSTATUS status = firstBlock_.GetBlockID(&value);
    if (status != KVNOERROR)
        return status;
    SetValueBlockID(value);
    SetValueSize(firstBlock_.GetSize());
    // The memory block does not own the new value: this body frees it on
    // close until the note takes it over.
    SetFreeValueMem(!firstBlock_.IsEmpty() && firstBlock_.GetSize() != 0 && value.pool != 0);
    // The pools are compared so that memory which is still the current value is not freed.
    if (ownedOld && old.pool != 0 && old.pool != value.pool)
        OSMemFree(old.pool);
    return KVNOERROR;
}

// Writes the value to the note by appending a new item and deleting the old one, then follows the
// new item. A null name keeps the current name and saves only when something changed; a given name
// saves in any case and renames the item. An item outside a note is only updated.
KVSTATUS KVCompositeItemBody::Save(const char *name) {
    if (name == nullptr && !IsDirty())
        return KVNOERROR;
    if (!IsOpen())
        return KVReturnError(KVERR_OBJECT_CLOSED);
    KVSTATUS status = Update();
    if (status != KVNOERROR)
        return KVReturnError(status);
    if (IsNoteItem()) {
        const DHANDLE note = GetNoteHandle();
        if (note == 0)
            return KVReturnError(KVERR_NOTE_CLOSED);
        char current[KVITEMNAMESIZE] = {};
        WORD currentLength = 0, flags = 0;
        STATUS error = VDBItemQuery(note, GetItemBlockID(), current, sizeof current, &currentLength, &flags,
                                    nullptr, nullptr, nullptr);
        if (error != NOERROR)
            return KVReturnError(KVMakeKVSTATUS(error));
        const char *newName = name != nullptr ? name : current;
        // The queried name comes with its length, so the buffer is not relied on to end in a NUL.
        const size_t newLength = name != nullptr ? std::strlen(name) : currentLength;
        if (newLength > KVITEMNAMESIZE)
            return KVReturnError(KVERR_STRING_TOO_LONG);
        BLOCKID appended{};
        // Appending comes before deleting: if it fails, the old item is still in the note and this
        // body still owns the value it built.
        error = KVNoteBody::VDBItemAppendByBLOCKID(note, flags, newName, static_cast<uint16_t>(newLength),
                                                   GetValueBlockID(), GetValueSize(), &appended);
        if (error != NOERROR)
            return KVReturnError(KVMakeKVSTATUS(error));
        // The note owns the value now.
        SetFreeValueMem(0);
        error = VDBItemDeleteByBLOCKID(note, GetItemBlockID());
        if (error != NOERROR)
            return KVReturnError(KVMakeKVSTATUS(error));
        BLOCKID item{}, value{};
        WORD datatype = 0;
        DWORD size = 0;
        // Looked up after the deletion, when the name can no longer lead to the old item. The
        // answer supplies the place and size of the value as the note now holds it.
        error = VDBItemInfo(note, newName, static_cast<WORD>(newLength), &item, &datatype, &value, &size);
        if (error != NOERROR)
            return KVReturnError(KVMakeKVSTATUS(error));
        KVAssert(item.pool == appended.pool, "bitem.pool == item_blockid.pool", kSourceName, __LINE__);
        SetItemBlockID(appended);
        // The note may keep the value where it was or copy it: the first
        // block follows what the note holds.
        firstBlock_.SetEmpty();
        SetValueBlockID(value);
        SetValueSize(size);
        firstBlock_.Set(value.pool, value.block, size);
        if (name != nullptr) {
            status = SetName(KVString(reinterpret_cast<const int *>(name), static_cast<uint32_t>(newLength)));
            if (status != KVNOERROR)
                return status;
        }
    }
    // Reached only when all steps succeeded; a failed save returns earlier and leaves the dirty
    // flag set.
    SetDirty(0);
    return KVNOERROR;
}

// --- Font table body ---------------------------------------------------------------------------

KVFontTableBody::KVFontTableBody() = default;

KVFontTableBody::KVFontTableBody(const CDFACE &face) {
    if (face.Face < KVFIRSTTABLEFACE)
        throw KVSTATUS(KVERR_INVALID_PARAMETER);
    header_.Signature = SIG_CD_FONTTABLE;
    header_.Length = ODSLength(ODS_CDFONTTABLE);
    header_.Fonts = 0;
    // A highest face of 4 marks the table as loaded and empty. With 0, the Append below would
    // first run Initialize.
    highestFace_ = 4;
    KVThrowOnError(Append(face));
}

KVFontTableBody::KVFontTableBody(KVNoteBody *note, BLOCKID item, uint16_t datatype, uint16_t flags,
                                 BLOCKID value, uint32_t size)
    : KVCompositeItemBody(note, item, datatype, flags, value, size) {}

KVFontTableBody::~KVFontTableBody() {
    KVFontTableBody::Close();
}

KVSTATUS KVFontTableBody::Close() {
    return KVCompositeItemBody::Close();
}

// Parses the stored value: a two-byte type word, the header, then one fixed-size entry per face.
// It runs on first use and from a const method, as the header, the faces and the highest number
// act as a cache of the value. A failure leaves highestFace_ at 0, so the next access tries again.
KVSTATUS KVFontTableBody::Initialize() const {
    if (!IsOpen())
        return KVERR_OBJECT_CLOSED;
    KVAssert(highestFace_ == 0, "HighestFace == 0", kSourceName, __LINE__);
    const uint32_t headerSize = ODSLength(ODS_CDFONTTABLE);
    const uint32_t faceSize = ODSLength(ODS_CDFACE);
    // A missing value, or one with no more than its type word, is an empty table and not an error.
    if (firstBlock_.IsEmpty() || firstBlock_.GetSize() <= 2) {
        header_ = CDFONTTABLE{SIG_CD_FONTTABLE, static_cast<WORD>(headerSize), 0};
        highestFace_ = 4;
        return KVNOERROR;
    }
    CDFONTTABLE header{};
    KVSTATUS status = firstBlock_.ReadODS(ODS_CDFONTTABLE, &header, 2, 1);
    if (status != KVNOERROR)
        return status;
    // The count comes from the stored value and is limited before it is used to fill faces_.
    if (header.Fonts > KVMAXFONTFACES)
        return KVERR_TOO_MANY_FONTS;
    // A stored value is outside data: every entry must lie in the value.
    if (2 + headerSize + uint64_t(faceSize) * header.Fonts > firstBlock_.GetSize())
        return KVERR_OBJECT_CORRUPTED;
    // Starting at 4 makes 5 the first new ID, even when the table has no entries.
    uint8_t highest = 4;
    for (uint32_t i = 0; i < header.Fonts; ++i) {
        status = firstBlock_.ReadODS(ODS_CDFACE, &faces_[i], 2 + headerSize + faceSize * i, 1);
        if (status != KVNOERROR)
            return status;
        // Terminates a stored name that fills its whole field.
        faces_[i].Name[kMaxFaceName] = '\0';
        if (faces_[i].Face > highest)
            highest = faces_[i].Face;
    }
    // Stored last, after every entry was read: a highest face other than 0 tells CheckReadOpen
    // that the table is complete.
    header_ = header;
    highestFace_ = highest;
    return KVNOERROR;
}

// Must run before header_ or faces_ is used. It loads the table while highestFace_ is 0 and costs
// only a test afterwards. The status is bare, and the callers wrap or throw it.
KVSTATUS KVFontTableBody::CheckReadOpen() const {
    if (!IsOpen())
        return KVERR_OBJECT_CLOSED;
    return highestFace_ == 0 ? Initialize() : KVNOERROR;
}

uint32_t KVFontTableBody::GetCount() const {
    KVThrowOnError(CheckReadOpen());
    return header_.Fonts;
}

// Returns the position or -1. It looks only at the first Fonts entries, so the table must have
// been loaded.
int32_t KVFontTableBody::FindFaceID(uint8_t faceID) const {
    for (uint32_t i = 0; i < header_.Fonts; ++i)
        if (faces_[i].Face == faceID)
            return static_cast<int32_t>(i);
    return -1;
}

// Compares bytes, so upper and lower case differ. The lengths must match first, or a name would
// also match a longer one that begins with it. A name over 31 bytes cannot be in the table.
int32_t KVFontTableBody::FindName(const char *name, uint32_t length) const {
    if (length > kMaxFaceName)
        return -1;
    for (uint32_t i = 0; i < header_.Fonts; ++i)
        if (FaceNameLength(faces_[i]) == length && std::memcmp(faces_[i].Name, name, length) == 0)
            return static_cast<int32_t>(i);
    return -1;
}

// Needed after a deletion only; insertions keep the highest number up to date themselves.
void KVFontTableBody::RecomputeHighestFace() const {
    uint8_t highest = 4;
    for (uint32_t i = 0; i < header_.Fonts; ++i)
        if (faces_[i].Face > highest)
            highest = faces_[i].Face;
    highestFace_ = highest;
}

// All the ways to add a face end here. A face ID of 0 asks for a new one: with 7 as the highest
// the face gets 8, and after an explicit 12 the next gets 13. The ID and the name must both be
// unused. All checks come before the first change, so a refused face leaves the table as it was.
KVSTATUS KVFontTableBody::InsertFace(uint32_t position, uint8_t faceID, uint8_t family, const KVString &name,
                                     uint8_t *newFaceID) {
    KVSTATUS status = CheckReadOpen();
    if (status != KVNOERROR)
        return KVReturnError(status);
    if (position > header_.Fonts)
        return KVReturnError(KVERR_PARAMETER_OUT_OF_RANGE);
    if (faceID != 0 && faceID < KVFIRSTTABLEFACE)
        return KVReturnError(KVERR_INVALID_PARAMETER);
    // The name must fit its field with a NUL.
    const uint32_t length = name.GetByteCount();
    if (length > kMaxFaceName)
        return KVReturnError(KVERR_STRING_TOO_LONG);
    if ((faceID != 0 && FindFaceID(faceID) >= 0) || FindName(name.GetTextPtr(), length) >= 0)
        return KVReturnError(KVERR_FACE_ALREADY_EXISTS);
    // A highest number of 255 also means full: the next ID would not fit in a byte and would wrap
    // to 0.
    if (header_.Fonts >= KVMAXFONTFACES || highestFace_ == 0xFF)
        return KVReturnError(KVERR_TOO_MANY_FONTS);
    // An explicit ID never lowers the highest: new IDs count on from the
    // highest in use, so they cannot repeat one.
    const uint8_t id = faceID != 0 ? faceID : static_cast<uint8_t>(highestFace_ + 1);
    if (id > highestFace_)
        highestFace_ = id;
    // Opens a gap by moving the entries from position on up by one, in overlapping memory. With 3
    // faces and position 1, entries 1 and 2 move to 2 and 3; with position 3 nothing moves.
    std::memmove(&faces_[position + 1], &faces_[position], sizeof(CDFACE) * (header_.Fonts - position));
    faces_[position].Face = id;
    faces_[position].Family = family;
    SetFaceName(&faces_[position], name.GetTextPtr(), length);
    if (newFaceID != nullptr)
        *newFaceID = id;
    ++header_.Fonts;
    SetDirty(1);
    return KVNOERROR;
}

KVSTATUS KVFontTableBody::Append(const CDFACE &face) {
    // The load must come first, because header_.Fonts, used as the position below, is not the real
    // count before it.
    KVSTATUS status = CheckReadOpen();
    if (status != KVNOERROR)
        return KVReturnError(status);
    return Insert(header_.Fonts, face);
}

KVSTATUS KVFontTableBody::Insert(uint32_t position, const CDFACE &face) {
    // Works on a copy, so the caller's entry stays unchanged when the name is terminated. An entry
    // with face number 0 receives a new ID.
    CDFACE entry = face;
    entry.Name[kMaxFaceName] = '\0';
    return InsertFace(position, entry.Face, entry.Family, FaceNameString(entry), nullptr);
}

KVSTATUS KVFontTableBody::Append(uint8_t family, const KVString &name, uint8_t *faceID) {
    KVSTATUS status = CheckReadOpen();
    if (status != KVNOERROR)
        return KVReturnError(status);
    return InsertFace(header_.Fonts, 0, family, name, faceID);
}

KVSTATUS KVFontTableBody::Insert(uint32_t position, uint8_t family, const KVString &name, uint8_t *faceID) {
    return InsertFace(position, 0, family, name, faceID);
}

KVSTATUS KVFontTableBody::Append(uint8_t pitch, uint8_t family, const KVString &name, int trueType,
                                 int monospace, uint8_t *faceID) {
    KVSTATUS status = CheckReadOpen();
    if (status != KVNOERROR)
        return KVReturnError(status);
    return Insert(header_.Fonts, pitch, family, name, trueType, monospace, faceID);
}

KVSTATUS KVFontTableBody::Insert(uint32_t position, uint8_t pitch, uint8_t family, const KVString &name,
                                 int trueType, int monospace, uint8_t *faceID) {
    CDFACE face{};
    try {
        // A temporary style checks the name, pitch and family and builds the family byte. Its
        // exceptions become return values here.
        KVFontStyleBody style(pitch, family, name, trueType, monospace);
        KVSTATUS status = style.GetCDFace(&face);
        if (status == KVWARN_NOT_FOUND)
            status = KVERR_OBJECT_CORRUPTED;
        if (status != KVNOERROR)
            return KVReturnError(status);
    } catch (KVSTATUS status) {
        return KVReturnError(status);
    }
    // Only the family byte is taken from the style. Its face number is dropped, and the table
    // assigns the next free one.
    return InsertFace(position, 0, face.Family, name, faceID);
}

// Returns the ID of a face with this name if there is one and adds it otherwise, so repeated calls
// do not fail. The family of an existing entry is left alone, even if the argument differs.
KVSTATUS KVFontTableBody::AddFace(uint8_t family, const KVString &name, uint8_t *faceID) {
    if (faceID == nullptr)
        return KVReturnError(KVERR_INVALID_PARAMETER);
    KVSTATUS status = CheckReadOpen();
    if (status != KVNOERROR)
        return KVReturnError(status);
    const int32_t at = FindName(name.GetTextPtr(), name.GetByteCount());
    if (at >= 0) {
        *faceID = faces_[at].Face;
        return KVNOERROR;
    }
    return InsertFace(header_.Fonts, 0, family, name, faceID);
}

KVSTATUS KVFontTableBody::Merge(KVFontTableBody *other) {
    if (!IsOpen())
        return KVReturnError(KVERR_OBJECT_CLOSED);
    if (other == nullptr)
        return KVNOERROR;
    KVSTATUS status = other->CheckReadOpen();
    if (status != KVNOERROR)
        return KVReturnError(status);
    // A copy, so that merging a table into itself walks a fixed list.
    const uint32_t count = other->header_.Fonts;
    std::vector<CDFACE> faces(other->faces_, other->faces_ + count);
    for (const CDFACE &face : faces) {
        uint8_t id = 0;
        // Faces are matched by name and new ones get IDs of this table: where 6 is the highest, an
        // unknown face numbered 5 in the other table becomes 7. The new numbers are not reported,
        // so font IDs made for the other table do not follow.
        status = AddFace(face.Family, FaceNameString(face), &id);
        if (status != KVNOERROR)
            return status;
    }
    return KVNOERROR;
}

KVSTATUS KVFontTableBody::GetCDFaceByFaceID(uint8_t faceID, CDFACE *face) const {
    if (face == nullptr)
        return KVReturnError(KVERR_INVALID_PARAMETER);
    // Standard faces are answered without loading the table, so this works even when the item is
    // closed.
    if (faceID < KVFIRSTTABLEFACE) {
        KVSTATUS status = KVFontStyleBody::GetStandardFace(faceID, face);
        return status != KVNOERROR ? KVReturnError(status) : KVNOERROR;
    }
    KVSTATUS status = CheckReadOpen();
    if (status != KVNOERROR)
        return KVReturnError(status);
    const int32_t at = FindFaceID(faceID);
    if (at < 0) {
        MissingFace(faceID, face);
        return KVWARN_NOT_FOUND;
    }
    *face = faces_[at];
    return KVNOERROR;
}

KVSTATUS KVFontTableBody::GetCDFaceByName(const KVString &name, CDFACE *face) const {
    if (face == nullptr)
        return KVReturnError(KVERR_INVALID_PARAMETER);
    KVSTATUS status = CheckReadOpen();
    if (status != KVNOERROR)
        return KVReturnError(status);
    const int32_t at = FindName(name.GetTextPtr(), name.GetByteCount());
    if (at < 0) {
        MissingFace(0, face);
        return KVWARN_NOT_FOUND;
    }
    *face = faces_[at];
    return KVNOERROR;
}

KVSTATUS KVFontTableBody::GetCDFaceByPosition(uint32_t position, CDFACE *face) const {
    if (face == nullptr)
        return KVReturnError(KVERR_INVALID_PARAMETER);
    KVSTATUS status = CheckReadOpen();
    if (status != KVNOERROR)
        return KVReturnError(status);
    if (position >= header_.Fonts)
        return KVReturnError(KVERR_INVALID_PARAMETER);
    *face = faces_[position];
    return KVNOERROR;
}

KVSTATUS KVFontTableBody::GetFaceByFaceID(uint8_t faceID, uint8_t *pitch, uint8_t *family, KVString *name,
                                          int *trueType, int *monospace) const {
    CDFACE face{};
    KVSTATUS status = GetCDFaceByFaceID(faceID, &face);
    if (KVIsError(status))
        return status;
    SplitFamily(face.Family, pitch, family, trueType, monospace);
    if (name != nullptr)
        *name = FaceNameString(face);
    return status;
}

KVSTATUS KVFontTableBody::GetFaceByName(const KVString &name, uint8_t *faceID, uint8_t *pitch,
                                        uint8_t *family, int *trueType, int *monospace) const {
    CDFACE face{};
    KVSTATUS status = GetCDFaceByName(name, &face);
    if (KVIsError(status))
        return status;
    SplitFamily(face.Family, pitch, family, trueType, monospace);
    if (faceID != nullptr)
        *faceID = face.Face;
    return status;
}

KVSTATUS KVFontTableBody::GetFaceByPosition(uint32_t position, uint8_t *faceID, uint8_t *pitch,
                                            uint8_t *family, KVString *name, int *trueType,
                                            int *monospace) const {
    CDFACE face{};
    KVSTATUS status = GetCDFaceByPosition(position, &face);
    if (KVIsError(status))
        return status;
    SplitFamily(face.Family, pitch, family, trueType, monospace);
    if (faceID != nullptr)
        *faceID = face.Face;
    if (name != nullptr)
        *name = FaceNameString(face);
    return status;
}

KVSTATUS KVFontTableBody::DeleteByPosition(uint32_t position, uint32_t count) {
    KVSTATUS status = CheckReadOpen();
    if (status != KVNOERROR)
        return KVReturnError(status);
    const uint32_t fonts = header_.Fonts;
    // The position is tested first, so the subtraction cannot wrap, and comparing with the rest
    // avoids an overflow in position + count. With 3 faces, position 1 allows a count of up to 2.
    if (position >= fonts || count > fonts - position)
        return KVReturnError(KVERR_INVALID_PARAMETER);
    if (count == 0)
        return KVNOERROR;
    // Noted before the move overwrites the entries. Only when the highest number is among them
    // must it be computed again.
    bool highestGone = false;
    for (uint32_t i = position; i < position + count; ++i)
        highestGone = highestGone || faces_[i].Face == highestFace_;
    std::memmove(&faces_[position], &faces_[position + count], sizeof(CDFACE) * (fonts - position - count));
    // Clears the face numbers in the slots that fell free behind the last entry.
    for (uint32_t i = fonts - count; i < fonts; ++i)
        faces_[i].Face = 0;
    header_.Fonts = static_cast<WORD>(fonts - count);
    SetDirty(1);
    // The number of a deleted last face can be given out again: with 5, 6 and 7, deleting 7 makes
    // 6 the highest, and the next new face is 7.
    if (highestGone)
        RecomputeHighestFace();
    return KVNOERROR;
}

KVSTATUS KVFontTableBody::DeleteByFaceID(uint8_t faceID) {
    KVSTATUS status = CheckReadOpen();
    if (status != KVNOERROR)
        return KVReturnError(status);
    const int32_t at = FindFaceID(faceID);
    return at < 0 ? KVWARN_NOT_FOUND : DeleteByPosition(static_cast<uint32_t>(at), 1);
}

KVSTATUS KVFontTableBody::DeleteByName(const KVString &name) {
    KVSTATUS status = CheckReadOpen();
    if (status != KVNOERROR)
        return KVReturnError(status);
    const int32_t at = FindName(name.GetTextPtr(), name.GetByteCount());
    return at < 0 ? KVWARN_NOT_FOUND : DeleteByPosition(static_cast<uint32_t>(at), 1);
}

// Builds a complete new value from the array and installs it through Swap. It does nothing for an
// unchanged table and refuses an empty one. The dirty flag stays set, as Save clears it once the
// note has the value.
KVSTATUS KVFontTableBody::Update() {
    if (!IsDirty())
        return KVNOERROR;
    if (!IsOpen())
        return KVReturnError(KVERR_OBJECT_CLOSED);
    // The table can be marked dirty without having been read. It must be loaded first, or the new
    // value would be written without its faces.
    if (highestFace_ == 0) {
        KVSTATUS status = Initialize();
        if (status != KVNOERROR)
            return KVReturnError(status);
    }
    if (header_.Fonts == 0)
        return KVReturnError(KVERR_EMPTY_FONT_TABLE);
    KVAssert(highestFace_ != 0, "HighestFace != 0", kSourceName, __LINE__);
    const uint32_t headerSize = ODSLength(ODS_CDFONTTABLE);
    const uint32_t faceSize = ODSLength(ODS_CDFACE);
    header_.Signature = SIG_CD_FONTTABLE;
    header_.Length = static_cast<WORD>(headerSize + faceSize * header_.Fonts);
    // The length in the header leaves out the type word, which adds 2 bytes.
    const uint32_t size = uint32_t(header_.Length) + 2;
    uint32_t handle = 0;
    KVSTATUS status = KVOSMemAlloc(0, size, &handle);
    if (status != KVNOERROR)
        return KVReturnError(status);
    KVMemoryBlock block;
    block.Set(static_cast<DHANDLE>(handle), 0, size);
    const WORD datatype = TYPE_COMPOSITE;
    status = block.WriteODS(ODS_WORD, &datatype, 0, 1);
    if (status == KVNOERROR)
        status = block.WriteODS(ODS_CDFONTTABLE, &header_, 2, 1);
    // The loop stops at the first failed write, and the error path below then frees the block.
    for (uint32_t i = 0; status == KVNOERROR && i < header_.Fonts; ++i)
        status = block.WriteODS(ODS_CDFACE, &faces_[i], 2 + headerSize + faceSize * i, 1);
    if (status == KVNOERROR)
        status = Swap(&block);
    if (status != KVNOERROR) {
        // The block never became the value.
        if (block.GetSize() == size && !block.IsEmpty()) {
            // Frees the memory only if this block still refers to the allocation made above. After
            // an exchange it holds the previous value, which must not be freed here.
            BLOCKID id{};
            if (block.GetBlockID(&id) == KVNOERROR && id.pool == static_cast<DHANDLE>(handle))
                OSMemFree(id.pool);
        }
        return KVReturnError(status);
    }
    // block now holds the previous first block, which it does not own.
    block.SetEmpty();
    return KVNOERROR;
}

// Marks the table as not loaded, and the next access parses the value again. The entries need no
// clearing, since a count of 0 hides them.
KVSTATUS KVFontTableBody::Reset() {
    highestFace_ = 0;
    header_ = CDFONTTABLE{};
    return KVNOERROR;
}

// Finds the font table item of the note again by name and moves this body to it. Changes not yet
// saved are lost, because UpdateItemBody resets the parsed table.
KVSTATUS KVFontTableBody::Refresh() {
    if (!IsOpen())
        return KVReturnError(KVERR_OBJECT_CLOSED);
    const DHANDLE note = GetNoteHandle();
    BLOCKID item{}, value{};
    WORD datatype = 0;
    DWORD size = 0;
    STATUS error = VDBItemInfo(note, "$Fonts", 6, &item, &datatype, &value, &size);
    if (error == NOERROR)
        error = VDBItemQuery(note, item, nullptr, 0, nullptr, nullptr, &datatype, &value, &size);
    if (error != NOERROR)
        return KVReturnError(KVMakeKVSTATUS(error));
    UpdateItemBody(item, datatype, GetVDBFlags(), value, size);
    return KVNOERROR;
}

void KVFontTableBody::UpdateItemBody(BLOCKID item, uint16_t datatype, uint16_t flags, BLOCKID value,
                                     uint32_t size) {
    // The parsed faces belong to the old value, so they are dropped before the body moves to the
    // new one.
    Reset();
    KVCompositeItemBody::UpdateItemBody(item, datatype, flags, value, size);
}

// --- Font table handle -------------------------------------------------------------------------

KVFontTable::KVFontTable(KVFontTableBody *body) : KVItem(body ? body->GetNoteBody() : nullptr, body) {}

KVFontTable::KVFontTable(const KVItem &item) {
    *this = item;
}

KVFontTable &KVFontTable::operator=(const KVFontTable &other) {
    KVItem::operator=(other);
    return *this;
}

KVFontTable &KVFontTable::operator=(const KVItem &item) {
    KVItemBody *body = item.GetItemBody();
    // An item of another class is refused, because its body would later be used as a font table
    // body. An item without a body is accepted and empties the handle.
    if (body != nullptr && body->GetClassID() != KVCLASSID_FontTableBody)
        throw KVSTATUS(KVERR_INVALID_CONVERSION);
    KVItem::operator=(body);
    return *this;
}

KVFontTable &KVFontTable::operator=(KVFontTableBody *body) {
    KVItem::operator=(body);
    return *this;
}

// For access that needs an existing table; MakeTable creates one instead.
KVFontTableBody *KVFontTable::Table() const {
    CheckBody();
    return GetFontTableBody();
}

KVFontTableBody *KVFontTable::MakeTable() {
    if (GetFontTableBody() == nullptr)
        *this = new KVFontTableBody();
    return GetFontTableBody();
}

// Gives the body for an insertion. A handle without a table gets a new one only when create is
// set, and the callers set it for position 0, the one position that is valid in an empty table.
KVSTATUS KVFontTable::TableFor(int create, KVFontTableBody **body) {
    if (GetFontTableBody() == nullptr && !create)
        return KVReturnError(KVERR_OBJECT_NOT_INITIALIZED);
    *body = MakeTable();
    return KVNOERROR;
}

// A handle without a table counts as an empty table.
uint32_t KVFontTable::GetCount() const {
    return GetFontTableBody() ? GetFontTableBody()->GetCount() : 0;
}

KVSTATUS KVFontTable::GetCDFaceByFaceID(uint8_t faceID, CDFACE *face) const {
    if (KVSTATUS status = CheckBodyStatus())
        return status;
    return GetFontTableBody()->GetCDFaceByFaceID(faceID, face);
}

KVSTATUS KVFontTable::GetCDFaceByName(const KVString &name, CDFACE *face) const {
    if (KVSTATUS status = CheckBodyStatus())
        return status;
    return GetFontTableBody()->GetCDFaceByName(name, face);
}

KVSTATUS KVFontTable::GetCDFaceByPosition(uint32_t position, CDFACE *face) const {
    if (KVSTATUS status = CheckBodyStatus())
        return status;
    return GetFontTableBody()->GetCDFaceByPosition(position, face);
}

KVSTATUS KVFontTable::GetFaceByFaceID(uint8_t faceID, uint8_t *pitch, uint8_t *family, KVString *name,
                                      int *trueType, int *monospace) const {
    if (KVSTATUS status = CheckBodyStatus())
        return status;
    return GetFontTableBody()->GetFaceByFaceID(faceID, pitch, family, name, trueType, monospace);
}

KVSTATUS KVFontTable::GetFaceByName(const KVString &name, uint8_t *faceID, uint8_t *pitch, uint8_t *family,
                                    int *trueType, int *monospace) const {
    if (KVSTATUS status = CheckBodyStatus())
        return status;
    return GetFontTableBody()->GetFaceByName(name, faceID, pitch, family, trueType, monospace);
}

KVSTATUS KVFontTable::GetFaceByPosition(uint32_t position, uint8_t *faceID, uint8_t *pitch, uint8_t *family,
                                        KVString *name, int *trueType, int *monospace) const {
    if (KVSTATUS status = CheckBodyStatus())
        return status;
    return GetFontTableBody()->GetFaceByPosition(position, faceID, pitch, family, name, trueType, monospace);
}

// Throws for a position outside the table, as there is no status to return.
CDFACE KVFontTable::operator[](uint32_t position) const {
    CDFACE face{};
    KVSTATUS status = Table()->GetCDFaceByPosition(position, &face);
    if (status != KVNOERROR && status != KVWARN_NOT_FOUND)
        throw status;
    return face;
}

KVSTATUS KVFontTable::AddFace(uint8_t family, const char *name, uint8_t *faceID) {
    // A null name is treated as an empty string.
    return MakeTable()->AddFace(family, KVString(reinterpret_cast<const int *>(name ? name : "")), faceID);
}

KVSTATUS KVFontTable::Append(const CDFACE &face) {
    if (GetFontTableBody() != nullptr)
        return GetFontTableBody()->Append(face);
    // A new table built from the face: its refusal of a standard face is
    // thrown.
    *this = new KVFontTableBody(face);
    return KVNOERROR;
}

KVFontTable &KVFontTable::operator<<(const CDFACE &face) {
    KVThrowOnError(Append(face));
    return *this;
}

KVSTATUS KVFontTable::Append(uint8_t family, const KVString &name, uint8_t *faceID) {
    return MakeTable()->Append(family, name, faceID);
}

KVSTATUS KVFontTable::Append(uint8_t pitch, uint8_t family, const KVString &name, int trueType, int monospace,
                             uint8_t *faceID) {
    return MakeTable()->Append(pitch, family, name, trueType, monospace, faceID);
}

KVSTATUS KVFontTable::Insert(uint32_t position, const CDFACE &face) {
    KVFontTableBody *body = nullptr;
    // Inserting at position 0 into an empty handle starts a table; any other position reports the
    // missing body.
    if (KVSTATUS status = TableFor(position == 0, &body))
        return status;
    return body->Insert(position, face);
}

KVSTATUS KVFontTable::Insert(uint32_t position, uint8_t family, const KVString &name, uint8_t *faceID) {
    KVFontTableBody *body = nullptr;
    if (KVSTATUS status = TableFor(position == 0, &body))
        return status;
    return body->Insert(position, family, name, faceID);
}

KVSTATUS KVFontTable::Insert(uint32_t position, uint8_t pitch, uint8_t family, const KVString &name,
                             int trueType, int monospace, uint8_t *faceID) {
    KVFontTableBody *body = nullptr;
    if (KVSTATUS status = TableFor(position == 0, &body))
        return status;
    return body->Insert(position, pitch, family, name, trueType, monospace, faceID);
}

KVSTATUS KVFontTable::DeleteByFaceID(uint8_t faceID) {
    if (KVSTATUS status = CheckBodyStatus())
        return status;
    return GetFontTableBody()->DeleteByFaceID(faceID);
}

KVSTATUS KVFontTable::DeleteByName(const KVString &name) {
    if (KVSTATUS status = CheckBodyStatus())
        return status;
    return GetFontTableBody()->DeleteByName(name);
}

KVSTATUS KVFontTable::DeleteByPosition(uint32_t position, uint32_t count) {
    if (KVSTATUS status = CheckBodyStatus())
        return status;
    return GetFontTableBody()->DeleteByPosition(position, count);
}

KVSTATUS KVFontTable::Merge(const KVFontTable &other) {
    // Merging from an empty handle changes nothing and succeeds even if this handle has no table;
    // only a real source requires one.
    if (other.GetFontTableBody() == nullptr)
        return KVNOERROR;
    if (KVSTATUS status = CheckBodyStatus())
        return status;
    return GetFontTableBody()->Merge(other.GetFontTableBody());
}

KVSTATUS KVFontTable::Update() {
    if (KVSTATUS status = CheckBodyStatus())
        return status;
    // Rebuilds the value in memory only; the note receives it through Save.
    return GetFontTableBody()->Update();
}
