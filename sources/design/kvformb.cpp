// The "$Info" and "$AUTOLAUNCH" records of forms, subforms and shared fields.
#include "kvapi/design/kvformb.h"

#include <cstring>
#include <string>

#include "folio/cdfont.h"
#include "folio/ods.h"
#include "kvapi/foundation/kvcommon.h"
#include "kvapi/notes/kvnote.h"

namespace {

// Reads and writes two composite items of a note, each holding one fixed record followed by a
// name. The public calls come in pairs: a reader goes through ReadRecord and ReadComposite to get
// the raw bytes and the host form of the fixed part, then checks signature and lengths before it
// cuts the name out. A writer sets signature and lengths in a copy of the record and hands it to
// WriteRecord and WriteComposite. Fixed sizes come from ODSLength and not from sizeof, because the
// stored form and the host struct may differ in layout.
const char kInfo[] = "$Info";
const char kAutoLaunch[] = "$AUTOLAUNCH";
constexpr uint16_t kComposite = 1;
constexpr uint16_t kSign = 0x0001;
constexpr uint16_t kInheritIntoField = 0x0001; // Flags2
constexpr uint32_t kFieldInText = 0x4;         // CreateObjectInFieldOption

// The value of a composite item after its type word.
KVSTATUS ReadComposite(KVNoteBody *note, const char *name, std::string *bytes) {
    KVItemBody *body = note->GetItemBody(name, static_cast<uint32_t>(std::strlen(name)));
    if (body == nullptr)
        return KVERR_NOT_FOUND;
    // The type is checked before any byte is read, so an item of the right name but another type
    // answers KVERR_INVALID_RICHTEXT, while a missing item answers KVERR_NOT_FOUND.
    if (body->GetVDBType() != kComposite)
        return KVERR_INVALID_RICHTEXT;
    // A composite item is read through its rich-text body, whose size and
    // offsets count the records after the type word.
    const uint32_t size = body->GetValueSize();
    bytes->assign(size, '\0');
    if (size != 0) {
        const KVSTATUS status = body->Read(0, size, &(*bytes)[0]);
        if (status != KVNOERROR)
            return status;
    }
    return KVNOERROR;
}

KVSTATUS WriteComposite(KVNoteBody *note, const char *name, const std::string &bytes) {
    // Replacing by name keeps a second write from leaving an older item of the same name beside
    // the new one.
    return note->CreateItem(KVString(name), kComposite, bytes.data(), static_cast<uint32_t>(bytes.size()),
                            kSign, KVITEMOPTION_REPLACE_SAME_NAME, nullptr);
}

// Does no bounds check of its own: the callers pass a length already proved to lie inside bytes.
// The bytes are taken as stored, and a zero length gives an empty string without forming a
// pointer.
KVString Name(const std::string &bytes, size_t offset, size_t length) {
    if (length == 0)
        return KVString("");
    return KVString(reinterpret_cast<const int *>(bytes.data() + offset), static_cast<uint32_t>(length));
}

// Splits a palette entry into its components, high byte first: 0x00FF8040 gives 0xFF, 0x80 and
// 0x40. An index at or past FOLIO_PALETTE_SIZE uses entry 0, so a stored index can't reach outside
// the table.
COLOR_VALUE PaletteColor(uint16_t index) {
    COLOR_VALUE value = {};
    const DWORD rgb = FolioColorPalette[index < FOLIO_PALETTE_SIZE ? index : 0];
    value.Component1 = static_cast<BYTE>(rgb >> 16);
    value.Component2 = static_cast<BYTE>(rgb >> 8);
    value.Component3 = static_cast<BYTE>(rgb);
    return value;
}

// The value of a record item: the fixed part converted from the host form,
// then the name, written as the item.
KVSTATUS WriteRecord(KVNoteBody *note, const char *item, uint16_t odsType, const void *host,
                     const KVString &name, size_t nameLength) {
    std::string bytes(ODSLength(odsType), '\0');
    // The converter takes the address of the pointer, so it gets a local one and the string's own
    // buffer is left alone.
    void *p = &bytes[0];
    ODSWriteMemory(&p, odsType, host, 1);
    if (nameLength != 0)
        bytes.append(name.GetBuf(), nameLength);
    return KVReturnError(WriteComposite(note, item, bytes));
}

// The item's value and its fixed part in host form; KVERR_INVALID_RICHTEXT
// when the value is shorter than the fixed part.
KVSTATUS ReadRecord(KVNoteBody *note, const char *item, uint16_t odsType, void *host, std::string *bytes) {
    KVSTATUS status = ReadComposite(note, item, bytes);
    if (status != KVNOERROR)
        return KVReturnError(status);
    // Without this check the conversion below would read past the end of a short value.
    if (bytes->size() < ODSLength(odsType))
        return KVReturnError(KVERR_INVALID_RICHTEXT);
    void *p = &(*bytes)[0];
    ODSReadMemory(&p, odsType, host, 1);
    return KVNOERROR;
}

size_t NameLength(const KVString &name) {
    return name.IsNull() ? 0 : name.GetByteCount();
}

} // namespace

// Works on a local record and assigns both outputs after the last check, so a failed call leaves
// the caller's record and name as they were.
KVSTATUS KVReadDocumentRecord(KVNoteBody *note, CDDOCUMENT *record, KVString *inheritFieldName) {
    if (note == nullptr || record == nullptr || inheritFieldName == nullptr)
        return KVReturnError(KVERR_NULL_POINTER_PARAMETER);
    std::string bytes;
    CDDOCUMENT read;
    KVSTATUS status = ReadRecord(note, kInfo, ODS_CDDOCUMENT, &read, &bytes);
    if (status != KVNOERROR)
        return status;
    // Length is compared with the fixed size before the subtraction, so the difference can't fall
    // below zero. If Length is the fixed size plus 5, a name of up to 5 bytes passes and one of 6
    // is refused. Bytes of the value after Length are ignored.
    const size_t fixed = ODSLength(ODS_CDDOCUMENT);
    // The record's own lengths are checked against the value before the
    // name they count is read.
    if (read.Signature != SIG_CD_DOCUMENT || read.Length < fixed || read.Length > bytes.size() ||
        read.InheritFieldNameLength > read.Length - fixed)
        return KVReturnError(KVERR_INVALID_RICHTEXT);
    // All components at zero count as no colour stored. If both older fields are zero too, the
    // colour simply stays zero.
    if (read.BackgroundColor.Component1 == 0 && read.BackgroundColor.Component2 == 0 &&
        read.BackgroundColor.Component3 == 0) {
        if (read.BackgroundColorIndex != 0) {
            read.BackgroundColor = PaletteColor(read.BackgroundColorIndex);
        } else if (read.OldBackgroundColor != 0) {
            // The mapped index is stored back as well, so the index and the colour handed to the
            // caller agree.
            read.BackgroundColorIndex = MapV3ColorToExtColor(read.OldBackgroundColor);
            read.BackgroundColor = PaletteColor(read.BackgroundColorIndex);
        }
    }
    *record = read;
    *inheritFieldName =
        (read.Flags2 & kInheritIntoField) ? Name(bytes, fixed, read.InheritFieldNameLength) : KVString("");
    return KVNOERROR;
}

// Flags2 is written as the caller set it. A name passed without bit 0x0001 is stored and counted,
// yet KVReadDocumentRecord will answer an empty name for it.
KVSTATUS KVWriteDocumentRecord(KVNoteBody *note, const CDDOCUMENT &record, const KVString &inheritFieldName) {
    if (note == nullptr)
        return KVReturnError(KVERR_NULL_POINTER_PARAMETER);
    const size_t fixed = ODSLength(ODS_CDDOCUMENT);
    const size_t nameLength = NameLength(inheritFieldName);
    // The whole record's length is one byte.
    if (fixed + nameLength > 0xFF)
        return KVReturnError(KVERR_STRING_TOO_LONG);
    // Signature and lengths are set in a copy, so whatever the caller left in those fields has no
    // effect on the stored item.
    CDDOCUMENT written = record;
    written.Signature = SIG_CD_DOCUMENT;
    written.InheritFieldNameLength = static_cast<WORD>(nameLength);
    written.Length = static_cast<BYTE>(fixed + nameLength);
    return WriteRecord(note, kInfo, ODS_CDDOCUMENT, &written, inheritFieldName, nameLength);
}

KVSTATUS KVReadAutoLaunchRecord(KVNoteBody *note, CDAUTOLAUNCH *record, KVString *fieldName) {
    if (note == nullptr || record == nullptr || fieldName == nullptr)
        return KVReturnError(KVERR_NULL_POINTER_PARAMETER);
    std::string bytes;
    CDAUTOLAUNCH read;
    KVSTATUS status = ReadRecord(note, kAutoLaunch, ODS_CDAUTOLAUNCH, &read, &bytes);
    if (status != KVNOERROR)
        return status;
    const size_t fixed = ODSLength(ODS_CDAUTOLAUNCH);
    // The order matters here as in the document record: the header length must cover the fixed
    // part before the name's share of it is worked out.
    if (read.Header.Signature != SIG_CD_AUTOLAUNCH || read.Header.Length < fixed ||
        read.Header.Length > bytes.size() || read.FieldNameLength > read.Header.Length - fixed)
        return KVReturnError(KVERR_INVALID_RICHTEXT);
    *record = read;
    *fieldName = (read.CreateObjectInFieldOption & kFieldInText) ? Name(bytes, fixed, read.FieldNameLength)
                                                                 : KVString("");
    return KVNOERROR;
}

KVSTATUS KVWriteAutoLaunchRecord(KVNoteBody *note, const CDAUTOLAUNCH &record, const KVString &fieldName) {
    if (note == nullptr)
        return KVReturnError(KVERR_NULL_POINTER_PARAMETER);
    const size_t fixed = ODSLength(ODS_CDAUTOLAUNCH);
    const size_t nameLength = NameLength(fieldName);
    // This record keeps its length in 16 bits, so the limit is 0xFFFF for fixed part and name
    // together. Checking first keeps the casts below from cutting the number.
    if (fixed + nameLength > 0xFFFF)
        return KVReturnError(KVERR_STRING_TOO_LONG);
    CDAUTOLAUNCH written = record;
    written.Header.Signature = SIG_CD_AUTOLAUNCH;
    written.FieldNameLength = static_cast<WORD>(nameLength);
    written.Header.Length = static_cast<WORD>(fixed + nameLength);
    return WriteRecord(note, kAutoLaunch, ODS_CDAUTOLAUNCH, &written, fieldName, nameLength);
}
