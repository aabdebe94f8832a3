// The "$Info" and "$AUTOLAUNCH" records of forms, subforms and shared fields.
#include "kvapi/design/forms/kvformb.h"

#include <cstring>
#include <string>

#include "folio/cdfont.h"
#include "folio/ods.h"
#include "kvapi/agents/actions/kvaction.h"
#include "kvapi/design/fields/kvformf.h"
#include "kvapi/design/internal/kvscripts.h"
#include "kvapi/foundation/kvcommon.h"
#include "kvapi/notes/kvnote.h"
#include "kvapi/richtext/item/kvrt.h"
#include "kvapi/richtext/model/kvrtcrsr.h"
#include "kvapi/richtext/records/kvrtinit.h"
#include <algorithm>
#include <vector>

namespace {

// Keeps a form design note in memory as members and writes them back as the note's items. Open
// runs InitFormBody, which resets the state with Defaults and reads the items into members;
// setters change a member and raise its dirty mark; Sync, called by Save, writes what is marked
// and lowers the marks. Two records, "$Info" and "$AUTOLAUNCH", are converted between stored and
// host layout, with a name behind the fixed part. The composite "$HTMLCode" item is split into
// records so that those the form does not manage survive a rewrite.
const char kInfo[] = "$Info";
const char kAutoLaunch[] = "$AUTOLAUNCH";
constexpr uint16_t kComposite = 1;
// Item flags are combined by OR: the literal 0x0005 used further down is this bit together with
// kSummary, 0x0004.
constexpr uint16_t kSign = 0x0001;
// Same bit as kFlags2InheritDoc below: the inherited field name is read back only while an inherit
// option is set.
constexpr uint16_t kInheritIntoField = 0x0001; // Flags2
// Tested when the auto-launch record is read: without this bit the field name behind the record is
// ignored.
constexpr uint32_t kFieldInText = 0x4;         // CreateObjectInFieldOption

// The value of a composite item after its type word.
KVSTATUS ReadComposite(KVNoteBody *note, const char *name, std::string *bytes) {
    // Absence and a wrong type get separate statuses, so that callers can tell a missing item from
    // a foreign one.
    KVItemBody *body = note->GetItemBody(name, static_cast<uint32_t>(std::strlen(name)));
    if (body == nullptr)
        return KVERR_NOT_FOUND;
    if (body->GetVDBType() != kComposite)
        return KVERR_INVALID_RICHTEXT;
    // A composite item is read through its rich-text body, whose size and
    // offsets count the records after the type word.
    const uint32_t size = body->GetValueSize();
    // The string gets its full size first because the read writes straight into it. For an empty
    // value the read is skipped and the result is an empty string with success.
    bytes->assign(size, '\0');
    if (size != 0) {
        const KVSTATUS status = body->Read(0, size, &(*bytes)[0]);
        if (status != KVNOERROR)
            return status;
    }
    return KVNOERROR;
}

KVSTATUS WriteComposite(KVNoteBody *note, const char *name, const std::string &bytes,
                        uint16_t flags = kSign) {
    // The replace option makes a repeated save overwrite the item rather than add a second one
    // under the same name.
    return note->CreateItem(KVString(name), kComposite, bytes.data(), static_cast<uint32_t>(bytes.size()),
                            flags, KVITEMOPTION_REPLACE_SAME_NAME, nullptr);
}

// Cuts a name of length bytes out of a record value. The bounds are not tested here: callers
// compare the length with the record's own length and the value's size first.
KVString Name(const std::string &bytes, size_t offset, size_t length) {
    if (length == 0)
        return KVString("");
    return KVString(reinterpret_cast<const int *>(bytes.data() + offset), static_cast<uint32_t>(length));
}

// Turns a palette index into a colour value by splitting the packed entry: 0x00FF8000 gives the
// components 0xFF, 0x80 and 0x00. An index outside the palette, which a stored record may hold,
// uses entry 0 rather than reading past the table.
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
    // ODSLength is the stored size, which can differ from sizeof because the host structure may be
    // padded. The buffer is sized by it so that the name starts right behind the fixed part.
    std::string bytes(ODSLength(odsType), '\0');
    // ODSWriteMemory moves the pointer it is given, so it gets a variable of its own.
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
    // The fixed part must be there in full before it is converted, since ODSReadMemory is not told
    // how many bytes the value has.
    if (bytes->size() < ODSLength(odsType))
        return KVReturnError(KVERR_INVALID_RICHTEXT);
    void *p = &(*bytes)[0];
    ODSReadMemory(&p, odsType, host, 1);
    return KVNOERROR;
}

// A null name counts as zero bytes, which lets WriteRecord skip the append and keeps GetByteCount
// from being asked of a null string.
size_t NameLength(const KVString &name) {
    return name.IsNull() ? 0 : name.GetByteCount();
}

} // namespace

// Reads "$Info" and hands out the record only when its signature and lengths are consistent. Both
// outputs are assigned at the end, so a failure leaves the caller's record and name as they were.
KVSTATUS KVReadDocumentRecord(KVNoteBody *note, CDDOCUMENT *record, KVString *inheritFieldName) {
    if (note == nullptr || record == nullptr || inheritFieldName == nullptr)
        return KVReturnError(KVERR_NULL_POINTER_PARAMETER);
    std::string bytes;
    CDDOCUMENT read;
    KVSTATUS status = ReadRecord(note, kInfo, ODS_CDDOCUMENT, &read, &bytes);
    if (status != KVNOERROR)
        return status;
    // With a fixed part of, say, 50 bytes and a Length of 60, the name may have at most 10 bytes.
    // Length is tested against fixed first, as the unsigned subtraction would wrap for a shorter
    // record.
    const size_t fixed = ODSLength(ODS_CDDOCUMENT);
    // The record's own lengths are checked against the value before the
    // name they count is read.
    if (read.Signature != SIG_CD_DOCUMENT || read.Length < fixed || read.Length > bytes.size() ||
        read.InheritFieldNameLength > read.Length - fixed)
        return KVReturnError(KVERR_INVALID_RICHTEXT);
    // Three zero components count as no colour value stored, and the value is then derived from an
    // index. A record written with the values of Defaults has index 1 and zero components, so it
    // comes back with palette entry 1.
    if (read.BackgroundColor.Component1 == 0 && read.BackgroundColor.Component2 == 0 &&
        read.BackgroundColor.Component3 == 0) {
        // The newer index wins; the old one is mapped only when the newer is 0. If both are 0 the
        // colour stays zero.
        if (read.BackgroundColorIndex != 0) {
            read.BackgroundColor = PaletteColor(read.BackgroundColorIndex);
        } else if (read.OldBackgroundColor != 0) {
            // The mapped index is stored as well, so that index and colour value describe the same
            // entry from here on.
            read.BackgroundColorIndex = MapV3ColorToExtColor(read.OldBackgroundColor);
            read.BackgroundColor = PaletteColor(read.BackgroundColorIndex);
        }
    }
    *record = read;
    *inheritFieldName =
        (read.Flags2 & kInheritIntoField) ? Name(bytes, fixed, read.InheritFieldNameLength) : KVString("");
    return KVNOERROR;
}

// Writes "$Info" from a copy of the record in which the signature and both lengths are computed
// here, so a caller need not keep them right. The inherited name goes behind the fixed part
// whatever Flags2 says, while reading returns it only with the inherit bit set.
KVSTATUS KVWriteDocumentRecord(KVNoteBody *note, const CDDOCUMENT &record, const KVString &inheritFieldName) {
    if (note == nullptr)
        return KVReturnError(KVERR_NULL_POINTER_PARAMETER);
    const size_t fixed = ODSLength(ODS_CDDOCUMENT);
    // With a fixed part of, say, 50 bytes the longest name would be 205 bytes, as 50 + 205 = 255;
    // one more would not fit the BYTE that Length is cast to.
    const size_t nameLength = NameLength(inheritFieldName);
    // The whole record's length is one byte.
    if (fixed + nameLength > 0xFF)
        return KVReturnError(KVERR_STRING_TOO_LONG);
    CDDOCUMENT written = record;
    written.Signature = SIG_CD_DOCUMENT;
    written.InheritFieldNameLength = static_cast<WORD>(nameLength);
    written.Length = static_cast<BYTE>(fixed + nameLength);
    return WriteRecord(note, kInfo, ODS_CDDOCUMENT, &written, inheritFieldName, nameLength);
}

// The counterpart for "$AUTOLAUNCH", with the same order of tests and the same late assignment of
// the outputs. The name counts only when CreateObjectInFieldOption has the 0x4 bit.
KVSTATUS KVReadAutoLaunchRecord(KVNoteBody *note, CDAUTOLAUNCH *record, KVString *fieldName) {
    if (note == nullptr || record == nullptr || fieldName == nullptr)
        return KVReturnError(KVERR_NULL_POINTER_PARAMETER);
    std::string bytes;
    CDAUTOLAUNCH read;
    KVSTATUS status = ReadRecord(note, kAutoLaunch, ODS_CDAUTOLAUNCH, &read, &bytes);
    if (status != KVNOERROR)
        return status;
    const size_t fixed = ODSLength(ODS_CDAUTOLAUNCH);
    // FieldNameLength is compared last, when Length is known to be at least fixed and the
    // subtraction cannot wrap.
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
    // Here the header length is a WORD, so the limit for fixed part and name together is 0xFFFF,
    // against 0xFF in "$Info".
    const size_t nameLength = NameLength(fieldName);
    if (fixed + nameLength > 0xFFFF)
        return KVReturnError(KVERR_STRING_TOO_LONG);
    CDAUTOLAUNCH written = record;
    written.Header.Signature = SIG_CD_AUTOLAUNCH;
    written.FieldNameLength = static_cast<WORD>(nameLength);
    written.Header.Length = static_cast<WORD>(fixed + nameLength);
    return WriteRecord(note, kAutoLaunch, ODS_CDAUTOLAUNCH, &written, fieldName, nameLength);
}

// ==== The form body ====

namespace {

const char kFormSource[] = "sources/kvformb";
constexpr uint16_t kFormulaType = 0x0600;
constexpr uint16_t kSummary = 0x0004;
// Counted in bytes, not characters. SetName applies it to the whole text with its aliases,
// SetAlias to name and alias together without the separator.
constexpr uint32_t kNameLimit = 129;

// Document record bits of the properties.
constexpr WORD kFlags1InheritFormulas = 0x0001;
constexpr WORD kFlags1MailSend = 0x0002;
// With this bit and kFlags1Response both clear the form is an ordinary document form; SetFormType
// leaves at most one of them set.
constexpr WORD kFlags1Response2 = 0x0004;
constexpr WORD kFlags1Response = 0x0008;
constexpr WORD kFlags1Refresh = 0x0010;
constexpr WORD kFlags1StoreForm = 0x0020;
constexpr WORD kFlags1ColorValue = 0x0080;
constexpr WORD kFlags1Hide16Color = 0x2000;
constexpr WORD kFlags1PriorAsResponses = 0x4000;
constexpr WORD kFlags1NewAsResponses = 0x8000;
constexpr WORD kFlags2InheritDoc = 0x0001;
constexpr WORD kFlags2InheritRich = 0x0002;
constexpr WORD kFlags2InheritOther = 0x0004;
constexpr WORD kFlags2EditOnOpen = 0x0008;
constexpr WORD kFlags2ContextPane = 0x0010;
// Has meaning only while kFlags2ContextPane is set.
constexpr WORD kFlags2ContextParent = 0x0020;
// Stored in the negative: a set bit makes GetCreateVersionsAutomatically answer 0, so a zeroed
// record answers 1.
constexpr WORD kFlags2NoAutoVersions = 0x0040;
constexpr WORD kFlags2NewAsSiblings = 0x0080;
constexpr WORD kFlags2Anonymous = 0x0100;
constexpr WORD kFlags2NoFieldExchange = 0x0800;
constexpr WORD kFlags2RTL = 0x4000;
constexpr WORD kFlags2HideInDesign = 0x8000;

// The event slots by formula event.
constexpr KVFORMULAEVENT kSlotEvents[8] = {15, 16, 30, 17, 18, 19, 28, 29};

// Turns the not-found warning into success for steps where absence is fine, such as deleting an
// item that is not there; other statuses pass through.
KVSTATUS OrNotFound(KVSTATUS status) {
    return status == KVWARN_NOT_FOUND ? KVNOERROR : status;
}

// The casts are needed because integer promotion widens both operands to int, and only the low 16
// bits go back into the WORD. Clearing 0x0020 in 0x00A0 leaves 0x0080.
void SetBit(WORD *word, WORD bit, int on) {
    if (on)
        *word = static_cast<WORD>(*word | bit);
    else
        *word = static_cast<WORD>(*word & ~bit);
}

void SetBit32(DWORD *word, DWORD bit, int on) {
    if (on)
        *word |= bit;
    else
        *word &= ~bit;
}

// Both tests matter: a string may be null, or present with no bytes, and callers treat the two
// alike as no text.
int HasText(const KVString &s) {
    return !s.IsNull() && s.GetByteLength() != 0;
}

// The compiled code of empty text: what a slot holds before its item is read.
KVFormula EmptyFormula() {
    KVFormula formula;
    formula.SetText(KVString(""));
    return formula;
}

} // namespace

// Builds the body of a form that is not in the database yet. Failures are reported through status,
// including a KVSTATUS thrown by SetName or Open, so the caller has to look at it before using the
// object.
KVFormBody::KVFormBody(KVDatabaseBody *db, const KVString &formName, KVSTATUS *status)
    : KVNoteBody(db, KVNOTETYPE_FORM, status) {
    KVAssert(db != nullptr && status != nullptr, "db && kverror", kFormSource, __LINE__);
    if (*status != KVNOERROR)
        return;
    if (!HasText(formName)) {
        *status = KVERR_NULL_STRING_PARAMETER;
        return;
    }
    // The name comes first: the load step of a new form writes it into
    // "$$ScriptName".
    isNew = 1;
    // Raised for the moment of SetName only, which refuses to work on a closed form. It is lowered
    // again below, because Open would otherwise take the form for open already and not go straight
    // to loading it.
    isOpen = 1;
    KVSTATUS named = KVNOERROR;
    try {
        named = SetName(formName);
    } catch (KVSTATUS thrown) {
        named = thrown;
    }
    isOpen = 0;
    if (named != KVNOERROR) {
        *status = named;
        return;
    }
    // Open runs InitFormBody, whose isNew branch puts the first items into the note.
    try {
        *status = Open(0);
    } catch (KVSTATUS thrown) {
        *status = thrown;
    }
    if (*status == KVNOERROR) {
        // InitFormBody cleared the dirty marks through Defaults, but "$TITLE" has not been written
        // yet. Raising the mark again makes the first Sync write it.
        nameDirty = 1;
        scriptsCompiled = 0;
    }
}

// Wraps a note given by its platform handle. The base constructor takes the handle, then Open
// loads the form's members from the note; a thrown status is turned into the output status.
KVFormBody::KVFormBody(KVDatabaseBody *db, unsigned int noteHandle, KVSTATUS *status)
    : KVNoteBody(static_cast<DHANDLE>(noteHandle), db, status) {
    if (*status != KVNOERROR)
        return;
    try {
        *status = Open(0);
    } catch (KVSTATUS thrown) {
        *status = thrown;
    }
}

KVFormBody::~KVFormBody() {
    // The field bodies belong to the body rich text, never to this list.
    UnlinkFields();
}

// The open test for members that return a value and so cannot report a status; methods returning
// KVSTATUS use KV_FORM_STATUS_TEST instead.
void KVFormBody::RequireOpen() const {
    if (!isOpen)
        throw KVSTATUS(KVERR_FORM_CLOSED);
}

// Takes the fields out of the form's list and also forgets that the list was changed;
// DropFieldList alone leaves that mark standing.
KVSTATUS KVFormBody::UnlinkFields() {
    KVSTATUS status = DropFieldList();
    fieldListChanged = 0;
    return status;
}

KVSTATUS KVFormBody::DropFieldList() {
    // Works from the end until the list is empty. A field is told that it has no listing form only
    // after its removal, so a failed removal leaves the list and the field's reference agreeing.
    while (KVFolioClass *last = fieldObjects.GetLast()) {
        KVSTATUS status = fieldObjects.RemoveObject(last);
        if (status != KVNOERROR)
            return status;
        static_cast<KVFormFieldBody *>(last)->SetListingForm(nullptr);
    }
    // The lookup tables are emptied along with the list, and the loaded mark goes to 0 so that the
    // empty list is not taken for a loaded one.
    fieldIndex.clear();
    fieldKeys.clear();
    unkeyedFields.clear();
    fieldObjectsLoaded = 0;
    return KVNOERROR;
}

// Opens the platform note and loads the form. isOpen is the form's own mark while IsOpen() asks
// about the note; the two can disagree, which is the case handled first. isOpen is raised only
// after InitFormBody succeeds, so a failed load leaves the form closed to its accessors.
KVSTATUS KVFormBody::Open(uint32_t openFlags) {
    if (isOpen) {
        if (IsOpen())
            return KVWARN_ALREADY_OPEN;
        // A signing save closes only the platform note and reopens it
        // through here: the fields are unlinked as Close unlinks them.
        Close();
    }
    KVSTATUS status = KVNoteBody::Open(openFlags);
    // A platform note that is open already is accepted, since the form's own members may still
    // have to be loaded from it.
    if (status != KVNOERROR && status != KVWARN_ALREADY_OPEN)
        return KVReturnError(status);
    status = InitFormBody();
    if (status != KVNOERROR)
        return KVReturnError(status);
    isOpen = 1;
    return KVNOERROR;
}

KVSTATUS KVFormBody::Close() {
    // Closing a closed form is success, so callers need not test first.
    if (!isOpen)
        return KVNOERROR;
    // The fields let go of the form before the platform note closes; if that fails the form stays
    // open.
    KVSTATUS status = UnlinkFields();
    if (status != KVNOERROR)
        return KVReturnError(status);
    fieldObjectsLoaded = 0;
    isOpen = 0;
    return KVNoteBody::Close();
}

// Sync first moves pending members into the note, then scripts are compiled, then the base class
// stores the note. The order matters: the compile step works on the note, so script source must
// already be there, and the object code must be there before the base class saves.
KVSTATUS KVFormBody::Save(uint16_t updateFlags) {
    KVSTATUS status = Sync();
    if (status != KVNOERROR)
        return KVReturnError(status);
    // The form's own scripts, and those its fields wrote into the note,
    // are stored with their object code; the body is loaded again below.
    if (!scriptsCompiled && KVHasFieldScriptSource(this))
        scriptsCompiled = 1;
    // Here the mark means that the note holds script source to compile, not that the work is done:
    // Sync raises it after writing a script.
    if (scriptsCompiled)
        KVCompileNoteScripts(this);
    status = KVNoteBody::Save(updateFlags);
    if (status != KVNOERROR)
        return KVReturnError(status);
    // Still set only when nothing in between loaded the form again: a save that reopens the note
    // through Open runs InitFormBody, which clears the mark, and a second load would be wasted.
    if (scriptsCompiled) {
        status = RefreshObjectFromNoteHandle();
        if (status != KVNOERROR)
            return KVReturnError(status);
        scriptsCompiled = 0;
    }
    return KVNOERROR;
}

KVSTATUS KVFormBody::RefreshObjectFromNoteHandle() {
    if (!isOpen)
        return KVReturnError(KVERR_FORM_CLOSED);
    // The base class renews its own state first, then InitFormBody reads the members from it.
    // Defaults drops the marks of unsaved changes, so changes worth keeping must have gone through
    // Save or RefreshNoteHandleFromObject before.
    KVSTATUS status = KVNoteBody::RefreshObjectFromNoteHandle();
    if (status != KVNOERROR)
        return KVReturnError(status);
    scriptsCompiled = 0;
    return InitFormBody();
}

KVSTATUS KVFormBody::RefreshNoteHandleFromObject() {
    if (!isOpen)
        return KVReturnError(KVERR_FORM_CLOSED);
    // Dirty members are written as items before the base class passes the object on, or the note
    // handle would lack them.
    KVSTATUS status = Sync();
    if (status != KVNOERROR)
        return KVReturnError(status);
    return KVNoteBody::RefreshNoteHandleFromObject();
}

int KVFormBody::IsModified() {
    // The marks are asked first and the body rich text near the end, so that a raised mark answers
    // without fetching "$Body". A new dirty mark has to be added here as well as in Defaults and
    // Sync, or a change to its property goes unnoticed.
    if (windowTitleDirty || htmlAttributesDirty || htmlHeadContentDirty || htmlCodeDirty ||
        globalScriptDirty || formScriptDirty || eventFormulasDirty || backgroundGraphicDirty ||
        doNotTileDirty || webQueryOpenDirty || webQuerySaveDirty || helpRequestDirty || commentDirty ||
        mergeConflictsDirty || authorsDirty || templateNameDirty || readersDirty || publicAccessDirty ||
        encryptionKeysDirty || keepPrivateDirty || backgroundOverrideDirty || autoLaunchDirty ||
        frameInfoDirty || infoDirty || nameDirty)
        return 1;
    if (designFlags.IsModified() || webFlags.IsModified())
        return 1;
    // An int answer cannot carry a status: a failure to reach the body rich
    // text is thrown rather than read as "modified".
    KVRichText body;
    // GetFormBody creates "$Body" when the note has none, and it refuses a closed form, so asking
    // a closed form without raised marks throws.
    KVSTATUS status = GetFormBody(&body);
    if (status != KVNOERROR)
        throw status;
    if (body.IsModified())
        return 1;
    return KVNoteBody::IsModified();
}

// Resets what belongs to one load: dirty marks, presence flags, the field list, the two records
// and the link colours. Name, alias, formulas and scripts are not touched, which is why the name
// given to the constructor is still there when InitFormBody writes it.
void KVFormBody::Defaults() {
    fieldObjectsLoaded = 0;
    htmlAttributesDirty = htmlHeadContentDirty = htmlCodeDirty = globalScriptDirty = formScriptDirty = 0;
    eventFormulasDirty = backgroundGraphicDirty = doNotTileDirty = webQueryOpenDirty = webQuerySaveDirty = 0;
    windowTitleDirty = helpRequestDirty = nameDirty = commentDirty = mergeConflictsDirty = authorsDirty = 0;
    templateNameDirty = readersDirty = publicAccessDirty = encryptionKeysDirty = keepPrivateDirty = 0;
    autoLaunchDirty = frameInfoDirty = backgroundOverrideDirty = infoDirty = 0;
    doNotTileBackground = mergeConflicts = allowAllAuthors = allowAllReaders = allowPublicAccess =
        keepPrivate = 0;
    UnlinkFields();

    std::memset(&infoRecord, 0, sizeof infoRecord);
    infoRecord.Signature = SIG_CD_DOCUMENT;
    // Length counts the fixed part alone, as no name is attached yet; KVWriteDocumentRecord
    // computes it again when writing.
    infoRecord.Length = static_cast<BYTE>(ODSLength(ODS_CDDOCUMENT));
    infoRecord.OldBackgroundColor = 1;
    infoRecord.Flags1 = kFlags1ColorValue;
    infoRecord.BackgroundColorIndex = 1;

    std::memset(&autoLaunchRecord, 0, sizeof autoLaunchRecord);
    autoLaunchRecord.Header.Signature = SIG_CD_AUTOLAUNCH;
    autoLaunchRecord.Header.Length = ODSLength(ODS_CDAUTOLAUNCH);
    // In both flag words 4 belongs to the third occasion of ValidateAutoLaunch, reading.
    // ObjectType stays 0 from the memset, and with that type Sync deletes the item instead of
    // writing these values.
    autoLaunchRecord.HideDocumentWhenFlags = 4;
    autoLaunchRecord.LaunchObjectWhenFlags = 4;
    autoLaunchRecord.CreateObjectInFieldOption = 2;
    createObjectFieldName = KVString("");

    // SetHTMLCodeItem compares with these same numbers to decide whether a colour record is
    // needed, so the two places must be changed together.
    unvisitedLinkColor = KVColor(0, 0, 225);
    activeLinkColor = KVColor(225, 0, 0);
    visitedLinkColor = KVColor(128, 0, 128);
}

// ---- Load and save of the items ----------------------------------------------------------------

KVString KVFormBody::GetFormulaItemName(FORMQSEVENT slot) {
    // Slot 2 gives "$$FormAction2". The slot numbers are part of the stored item names, so the
    // order of kSlotEvents must not change.
    return KVString(("$$FormAction" + std::to_string(slot)).c_str());
}

FORMQSEVENT KVFormBody::MapFormulaEventToFormFormulaEvent(KVFORMULAEVENT event) {
    // A search over the eight entries: event 30 is found at index 2 and gives slot 2, while event
    // 20 is in no entry and gives FORMQSEVENT_NONE.
    for (FORMQSEVENT slot = 0; slot < 8; ++slot)
        if (kSlotEvents[slot] == event)
            return slot;
    return FORMQSEVENT_NONE;
}

// Answers 1 when the formula was read and 0 when the note has no readable formula item of that
// name. With 0 the output is left alone, so callers set a default beforehand if they need one. An
// int result cannot carry an error, so failures while reading or setting the code are thrown.
int KVReadFormulaItem(KVNoteBody *note, const char *itemName, unsigned long length, KVFormula *formula,
                      int flag) {
    KVAssert(itemName != nullptr && length != 0 && formula != nullptr, "name && length && formula",
             kFormSource, __LINE__);
    // The name is cut to length before a KVString is made of it, so itemName need not end in a
    // zero byte at that place.
    const KVString name(std::string(itemName, length).c_str());
    KVItemBody *body = note->GetItemBody(itemName, static_cast<uint32_t>(length));
    if (body == nullptr || body->GetVDBType() != kFormulaType)
        return 0;
    KVItem item;
    if (note->GetItem(name, &item) != KVNOERROR)
        return 0;
    // The size includes the two-byte type word: a value of 10 bytes holds 8 bytes of code starting
    // at offset 2. With 2 bytes or fewer there is no code, and the formula becomes that of empty
    // text.
    const uint32_t size = item.GetValueSize();
    if (size <= 2) {
        *formula = EmptyFormula();
        return 1;
    }
    std::string code(size - 2, '\0');
    KVSTATUS status = item.Read(2, size - 2, &code[0]);
    if (status == KVNOERROR)
        status = formula->SetCode(code.data(), size - 2, flag);
    if (status != KVNOERROR)
        throw status;
    return 1;
}

KVSTATUS KVWriteFormulaItem(KVNoteBody *note, const KVString &name, const KVFormula &formula) {
    // A null formula and one without code are stored as no item at all, and an item that is
    // missing already counts as success.
    if (formula.IsNull() || formula.GetCodeLength() == 0)
        return OrNotFound(note->DeleteItem(name, 1));
    return note->CreateItem(name, kFormulaType, formula.GetCode(), formula.GetCodeLength(), kSign,
                            KVITEMOPTION_REPLACE_SAME_NAME, nullptr);
}

int KVFormBody::GetFormulaItem(const char *itemName, unsigned long length, KVFormula *formula) const {
    // The cast is needed since the shared reader takes a non-const note while this method is
    // const.
    return KVReadFormulaItem(const_cast<KVFormBody *>(this), itemName, length, formula);
}

KVSTATUS KVFormBody::ReadFirstValue(const char *item, KVString *into) {
    const KVString name(item);
    // A missing item or one without entries is success and leaves into as it was, so only real
    // read errors reach the caller.
    if (!HasItem(name))
        return KVNOERROR;
    KVText text;
    KVSTATUS status = GetItem(name, &text);
    if (status == KVNOERROR && text.GetCount() != 0)
        *into = KVString(text[0]);
    return status;
}

// Access lists are held as copies of their items: a member that were the
// note's own item could not be written back over it.
KVSTATUS KVFormBody::ReadDetached(const char *item, KVText *into) {
    KVText stored;
    KVSTATUS status = GetItem(KVString(item), &stored);
    if (status != KVNOERROR)
        return status;
    KVText copy;
    status = copy.SetValue(stored);
    if (status == KVNOERROR)
        *into = copy;
    return status;
}

// Loads the members from the note's items, or for a new form writes the first items instead.
// Defaults runs first so that marks, presence flags and the field list of an earlier load do not
// carry over. A status thrown on the way is caught and returned.
KVSTATUS KVFormBody::InitFormBody() {
    Defaults();
    KVSTATUS status = KVNOERROR;
    try {
        // isNew stays set until a Sync succeeds, so a new form may pass through here more than
        // once.
        if (isNew) {
            // The document record exists only in memory so far, so the first save has to write it.
            infoDirty = 1;
            SetSignOnSave(1);
            // A new form closed or refreshed before its first save already
            // holds its "$Body".
            if (!HasItem(KVString("$Body"))) {
                KVRichText body;
                if ((status = CreateItem(KVString("$Body"), &body, kSign, KVITEMOPTION_ADD_SAME_NAME)) !=
                    KVNOERROR)
                    return KVReturnError(status);
            }
            designFlags.Save(this);
            KVText scriptName;
            // The constructor put the name there before calling Open. The next Sync that writes
            // the title replaces this item with the title's last part.
            if ((status = scriptName.SetValue(name, 1)) == KVNOERROR)
                status = CreateItem(KVString("$$ScriptName"), scriptName, kSign,
                                    KVITEMOPTION_REPLACE_SAME_NAME, nullptr);
            if (status != KVNOERROR)
                return KVReturnError(status);
            scriptsCompiled = 0;
            return KVNOERROR;
        }
        // A note without a title has no name yet.
        if (HasItem(KVString("$TITLE")) && (status = GetNameAndAlias(&name, &alias)) != KVNOERROR)
            return KVReturnError(status);
        if ((status = ReadFirstValue("$Comment", &comment)) != KVNOERROR)
            return KVReturnError(status);
        if (HasItem(KVString("$FrameInfo"))) {
            KVText frame;
            if ((status = GetItem(KVString("$FrameInfo"), &frame)) != KVNOERROR)
                return KVReturnError(status);
            // A stored item short of its two values is refused as a status,
            // never thrown at a program that asked for none.
            if (frame.GetCount() < 2)
                return KVReturnError(KVERR_SUBSCRIPT_OUT_OF_RANGE);
            framesetName = KVString(frame[0]);
            frameName = KVString(frame[1]);
        }
        if ((status = GetBackgroundGraphicItem()) != KVNOERROR)
            return KVReturnError(status);
        // Presence alone is the value; the item's content is not read.
        doNotTileBackground = HasItem(KVString("$BackgroundRepeat"));
        if ((status = OrNotFound(designFlags.Load(this))) != KVNOERROR)
            return KVReturnError(status);
        if ((status = OrNotFound(webFlags.Load(this))) != KVNOERROR)
            return KVReturnError(status);
        // Pointers to members let one loop fill six formulas. Sync has the same pairs with their
        // dirty marks, so an item added to one table belongs in the other as well.
        static const struct {
            const char *item;
            KVFormula KVFormBody::*member;
        } formulas[] = {
            {"$HTMLBodyTag", &KVFormBody::htmlAttributesFormula},
            {"$WEBQueryOpen", &KVFormBody::webQueryOpenFormula},
            {"$WEBQuerySave", &KVFormBody::webQuerySaveFormula},
            {"$WindowTitle", &KVFormBody::windowTitleFormula},
            {"$AppHelpFormula", &KVFormBody::helpRequestFormula},
            {"$HTMLHeadTag", &KVFormBody::htmlHeadContentFormula},
        };
        // The result is not needed: 0 only says that there is nothing to read, and failures arrive
        // as exceptions caught below.
        for (const auto &f : formulas)
            GetFormulaItem(f.item, std::strlen(f.item), &(this->*f.member));
        // A form-class note stored without its document record still opens
        // (every note of the class is opened through this body): it keeps
        // the defaults, and the next save writes the record.
        if (!HasItem(KVString(kInfo)))
            infoDirty = 1;
        else if ((status = KVReadDocumentRecord(this, &infoRecord, &inheritFieldName)) != KVNOERROR &&
                 status != KVERR_INVALID_RICHTEXT)
            return KVReturnError(status);
        // A damaged record is kept as stored (not rewritten unless a
        // property of it changes); the form opens with the defaults.
        if (status == KVERR_INVALID_RICHTEXT)
            Defaults();
        if (HasItem(KVString(kAutoLaunch))) {
            status = KVReadAutoLaunchRecord(this, &autoLaunchRecord, &createObjectFieldName);
            // Unlike a damaged "$Info", a damaged record here ends the load, and it is reported as
            // KVERR_NOT_FOUND.
            if (status != KVNOERROR)
                return KVReturnError(status == KVERR_INVALID_RICHTEXT ? KVERR_NOT_FOUND : status);
        }
        if (HasItem(KVString("$Script")) &&
            (status = KVNoteBody::GetOrielScript(KVString("$Script"), KVString(""), &globalScript)) !=
                KVNOERROR)
            return KVReturnError(status);
        if (HasItem(KVString("$$FormScript")) &&
            (status = KVNoteBody::GetOrielScript(KVString("$$FormScript"), KVString(""), &formScript)) !=
                KVNOERROR)
            return KVReturnError(status);
        for (FORMQSEVENT slot = 0; slot < 8; ++slot) {
            // The reader leaves the formula alone when the item is missing, so the slot gets its
            // default first and does not keep a formula of an earlier load.
            eventFormulas[slot] = EmptyFormula();
            const KVString item = GetFormulaItemName(slot);
            GetFormulaItem(item.GetBuf(), item.GetByteLength(), &eventFormulas[slot]);
        }
        if (HasItem(KVString("$HTMLCode")) && (status = GetHTMLCodeItem()) != KVNOERROR)
            return KVReturnError(status);
        mergeConflicts = HasItem(KVString("$ConflictAction"));
        // A missing item means allow all, and a present one, even with a single empty entry, means
        // that the list decides. Sync keeps to the same rule when it writes, and "$Readers" below
        // follows it too.
        if (HasItem(KVString("$FormUsers"))) {
            if ((status = ReadDetached("$FormUsers", &authors)) != KVNOERROR)
                return KVReturnError(status);
            allowAllAuthors = 0;
        } else {
            allowAllAuthors = 1;
        }
        if (HasItem(KVString("$Readers"))) {
            if ((status = ReadDetached("$Readers", &readers)) != KVNOERROR)
                return KVReturnError(status);
            allowAllReaders = 0;
        } else {
            allowAllReaders = 1;
        }
        allowPublicAccess = HasItem(KVString("$PublicAccess"));
        if ((status = ReadFirstValue("$Class", &templateName)) != KVNOERROR)
            return KVReturnError(status);
        if (HasItem(KVString("SecretEncryptionKeys")) &&
            (status = ReadDetached("SecretEncryptionKeys", &encryptionKeys)) != KVNOERROR)
            return KVReturnError(status);
        keepPrivate = HasItem(KVString("$KeepPrivate"));
        // Stored in the negative: the item forbids the override, so its absence answers 1.
        userCanOverrideBackground = !HasItem(KVString("$NoBackgroundOverride"));
    } catch (KVSTATUS thrown) {
        return KVReturnError(thrown);
    }
    // Nothing loaded here is newly written script source, so no compile is pending.
    scriptsCompiled = 0;
    return KVNOERROR;
}

// An item that says "yes" by being there: "1" written (created only when
// absent unless rewrite), or the item deleted.
KVSTATUS KVFormBody::WriteFlagItem(const char *item, int present, uint16_t flags, int rewrite) {
    const KVString name(item);
    if (!present)
        return OrNotFound(DeleteItem(name, 1));
    // Without rewrite an item already there is kept as stored, its content and item flags
    // included.
    if (!rewrite && HasItem(name))
        return KVNOERROR;
    KVText one;
    KVSTATUS status = one.SetValue(KVString("1"), 1);
    if (status == KVNOERROR)
        status = CreateItem(name, one, flags, KVITEMOPTION_REPLACE_SAME_NAME, nullptr);
    return status;
}

KVSTATUS KVFormBody::WriteFormula(const char *item, const KVFormula &formula) {
    if (formula.IsNull())
        return OrNotFound(DeleteItem(KVString(item), 1));
    return KVWriteFormulaItem(this, KVString(item), formula);
}

KVSTATUS KVFormBody::WriteTextList(const char *item, const KVText &text, uint16_t flags) {
    return CreateItem(KVString(item), text, flags, KVITEMOPTION_REPLACE_SAME_NAME, nullptr);
}

// Writes pending members into note items, group by group, lowering marks on the way. A failure
// ends the pass at that point: the marks not reached stay up, so the next call writes those items.
// The note itself is not stored here; Save and RefreshNoteHandleFromObject go on from the result.
KVSTATUS KVFormBody::Sync() {
    // The throw-all setting belongs to the caller, so its value is remembered here and put back at
    // the end.
    const int throwAll = KVGetThrowAllErrors();
    KVSetThrowAllErrors(1);
    KVSTATUS failure = KVNOERROR;
    // Each step's failure is thrown (throw-all is on) and ends the save.
    auto check = [](KVSTATUS status) {
        if (KVIsError(status))
            throw status;
    };
    try {
        check(SyncFormFields());
        if (nameDirty) {
            // Name and alias are joined for the validation and split again for the item: "Order"
            // with the alias "ord" becomes "Order | ord", is checked as one title, and is stored
            // as two entries.
            KVString title = name;
            if (HasText(alias)) {
                title += KVString(" | ");
                title += alias;
            }
            // DesignValidateName gets a writable pointer, so it works on a copy and the title
            // parsed below is unaffected.
            std::string buffer(title.GetBuf(), title.GetByteLength());
            check(DesignValidateName(&buffer[0], KVNOTECLASS_FORM));
            KVText parts;
            check(OrNotFound(title.Parse(KVString("|"), &parts, 1)));
            check(WriteTextList("$TITLE", parts, 0x0005));
            nameDirty = 0;
            KVText scriptName;
            // Takes the last entry: the last alias when there is one, else the name itself. With
            // "Order" and "ord" that is "ord".
            check(scriptName.SetValue(KVString(parts[parts.GetCount() - 1]), 1));
            check(WriteTextList("$$ScriptName", scriptName, kSign));
        }
        if (commentDirty) {
            KVText text;
            check(text.SetValue(comment.IsNull() ? KVString("") : comment, 1));
            check(WriteTextList("$Comment", text, 0x0005));
            commentDirty = 0;
        }
        if (frameInfoDirty) {
            // The frameset decides: without one the item is deleted even if a frame name is set,
            // since the item is a pair with the frameset first.
            if (HasText(framesetName)) {
                KVText frame;
                check(frame.Append(framesetName));
                // An empty entry stands in for a missing frame, so that the item has the two
                // values InitFormBody insists on.
                check(frame.Append(frameName.IsNull() ? KVString("") : frameName));
                check(WriteTextList("$FrameInfo", frame, kSummary));
            } else {
                check(OrNotFound(DeleteItem(KVString("$FrameInfo"), 1)));
            }
            frameInfoDirty = 0;
        }
        if (designFlags.IsModified())
            check(designFlags.Save(this));
        if (webFlags.IsModified())
            check(webFlags.Save(this));
        static const struct {
            const char *item;
            KVFormula KVFormBody::*member;
            int KVFormBody::*mark;
        } formulas[] = {
            {"$HTMLBodyTag", &KVFormBody::htmlAttributesFormula, &KVFormBody::htmlAttributesDirty},
            {"$HTMLHeadTag", &KVFormBody::htmlHeadContentFormula, &KVFormBody::htmlHeadContentDirty},
            {"$WEBQueryOpen", &KVFormBody::webQueryOpenFormula, &KVFormBody::webQueryOpenDirty},
            {"$WEBQuerySave", &KVFormBody::webQuerySaveFormula, &KVFormBody::webQuerySaveDirty},
            {"$WindowTitle", &KVFormBody::windowTitleFormula, &KVFormBody::windowTitleDirty},
            {"$AppHelpFormula", &KVFormBody::helpRequestFormula, &KVFormBody::helpRequestDirty},
        };
        for (const auto &f : formulas) {
            if (!(this->*f.mark))
                continue;
            check(WriteFormula(f.item, this->*f.member));
            this->*f.mark = 0;
        }
        if (autoLaunchDirty) {
            // Type 0 is stored as no item rather than as a record of defaults.
            if (autoLaunchRecord.ObjectType == 0) {
                check(OrNotFound(DeleteItem(KVString(kAutoLaunch), 1)));
            } else {
                // This has to run before the "$Info" step at the end of the pass: it can change
                // Flags1 of that record and raise infoDirty. Its adjustments to the auto-launch
                // record itself are written by the next line.
                ValidateAutoLaunch();
                check(KVWriteAutoLaunchRecord(this, autoLaunchRecord, createObjectFieldName));
            }
            autoLaunchDirty = 0;
        }
        if (eventFormulasDirty) {
            // One mark covers the eight slots, so a change to one rewrites them all; a slot whose
            // formula is null or has no code loses its item.
            for (FORMQSEVENT slot = 0; slot < 8; ++slot) {
                const KVString item = GetFormulaItemName(slot);
                const KVFormula &formula = eventFormulas[slot];
                check(KVWriteFormulaItem(this, item, formula));
            }
            eventFormulasDirty = 0;
        }
        if (globalScriptDirty || formScriptDirty) {
            if (globalScriptDirty)
                check(
                    KVNoteBody::SetOrielScript(globalScript, KVString("$Script"), KVString("$$Script_O"), 0));
            if (formScriptDirty)
                check(KVNoteBody::SetOrielScript(formScript, KVString("$$FormScript"),
                                                 KVString("$$FormScript_O"), 0));
            globalScriptDirty = formScriptDirty = 0;
            // Raised after script source went into the note, and read by Save as the request to
            // compile it.
            scriptsCompiled = 1;
        }
        if (htmlCodeDirty) {
            // SetHTMLCodeItem gives no status, so with throw-all on its failure arrives as an
            // exception and htmlCodeDirty stays up.
            SetHTMLCodeItem();
            htmlCodeDirty = 0;
        }
        if (backgroundGraphicDirty) {
            SetBackgroundGraphicItem();
            backgroundGraphicDirty = 0;
        }
        if (doNotTileDirty) {
            // Not tiling needs a graphic to apply to, so without one the item is removed even when
            // the flag is set.
            check(WriteFlagItem("$BackgroundRepeat", doNotTileBackground != 0 && !backgroundGraphic.IsNull(),
                                kSummary, 0));
            doNotTileDirty = 0;
        } else if (backgroundGraphic.IsNull()) {
            // Keeps the repeat item from outliving a graphic that was removed without the flag
            // being touched.
            check(OrNotFound(DeleteItem(KVString("$BackgroundRepeat"), 1)));
        }
        if (mergeConflictsDirty) {
            check(WriteFlagItem("$ConflictAction", mergeConflicts, kSummary, 0));
            mergeConflictsDirty = 0;
        }
        if (templateNameDirty) {
            // A preserved design carries no template name in the note, though the member keeps its
            // value in memory.
            if (!designFlags.GetPreserveDesign() && HasText(templateName)) {
                KVText text;
                check(text.Append(templateName));
                check(WriteTextList("$Class", text, kSummary));
            } else {
                check(OrNotFound(DeleteItem(KVString("$Class"), 1)));
            }
            templateNameDirty = 0;
        }
        // allowAll points to the flag that outranks the list: while it is set the item is deleted
        // and the list stays in memory only.
        static const struct {
            const char *item;
            int KVFormBody::*mark;
            int KVFormBody::*allowAll;
            KVText KVFormBody::*list;
        } lists[] = {
            {"$FormUsers", &KVFormBody::authorsDirty, &KVFormBody::allowAllAuthors, &KVFormBody::authors},
            {"$Readers", &KVFormBody::readersDirty, &KVFormBody::allowAllReaders, &KVFormBody::readers},
        };
        for (const auto &l : lists) {
            if (!(this->*l.mark))
                continue;
            if (this->*l.allowAll) {
                check(OrNotFound(DeleteItem(KVString(l.item), 1)));
            } else {
                KVText &list = this->*l.list;
                if (list.IsNull()) {
                    // A list that is in force but was not filled is written with one empty entry,
                    // because a missing item would be loaded as allow all.
                    KVText empty;
                    check(empty.Append(KVString("")));
                    list = empty;
                }
                check(WriteTextList(l.item, list, kSummary));
            }
            this->*l.mark = 0;
        }
        if (publicAccessDirty) {
            check(WriteFlagItem("$PublicAccess", allowPublicAccess, kSummary, 0));
            publicAccessDirty = 0;
        }
        if (encryptionKeysDirty) {
            if (encryptionKeys.IsNull() || encryptionKeys.GetCount() == 0)
                check(OrNotFound(DeleteItem(KVString("SecretEncryptionKeys"), 1)));
            else
                check(WriteTextList("SecretEncryptionKeys", encryptionKeys, kSummary));
            encryptionKeysDirty = 0;
        }
        if (keepPrivateDirty) {
            // Rewrites the item even when it is there, so that a stored "$KeepPrivate" gets the
            // value "1" and the flags 0x0005.
            check(WriteFlagItem("$KeepPrivate", keepPrivate, 0x0005, 1));
            keepPrivateDirty = 0;
        }
        if (backgroundOverrideDirty) {
            check(WriteFlagItem("$NoBackgroundOverride", !userCanOverrideBackground, kSummary, 0));
            backgroundOverrideDirty = 0;
        }
        if (infoDirty) {
            check(KVWriteDocumentRecord(this, infoRecord, inheritFieldName));
            infoDirty = 0;
        }
    } catch (KVSTATUS thrown) {
        // Only noted here: the caller's throw-all setting has to be back in place before the
        // failure is reported by its rules.
        failure = thrown;
    }
    // A thrown status was caught above, so this line runs after success and failure alike.
    KVSetThrowAllErrors(throwAll);
    if (failure != KVNOERROR)
        return KVReturnError(failure);
    // From now on a load reads the items written here instead of seeding a new note.
    isNew = 0;
    return KVNOERROR;
}

// Brings the auto-launch record into a combination that fits its object type, then copies the
// launch occasions into Flags1 of the document record. It answers KVNOERROR in every branch; its
// effect is in the two records and infoDirty. Sync calls it right before the record is written, so
// the setters can be called in any order beforehand.
KVSTATUS KVFormBody::ValidateAutoLaunch() {
    CDAUTOLAUNCH &r = autoLaunchRecord;
    const WORD before = infoRecord.Flags1;
    switch (r.ObjectType) {
    case 0:
        return KVNOERROR;
    // These three types have one fixed behaviour, so what a program set for occasions, hiding, OLE
    // flags and class data is overwritten: launch and hide flags become 4, and the field option
    // becomes 0 for type 16 and 2 for the other two.
    case 4:
    case 8:
    case 16:
        r.HideDocumentWhenFlags = 4;
        r.LaunchObjectWhenFlags = 4;
        r.OleFlags = 0;
        r.CreateObjectInFieldOption = r.ObjectType == 16 ? 0 : 2;
        r.OleObjectClassData1 = 0;
        r.OleObjectClassData2 = r.OleObjectClassData3 = 0;
        std::memset(r.OleObjectClassData4, 0, sizeof r.OleObjectClassData4);
        SetBit(&infoRecord.Flags1, 0x0400, 1);
        infoDirty = 1;
        return KVNOERROR;
    case 1:
    case 2:
        break;
    default:
        r.ObjectType = 0;
        return KVNOERROR;
    }
    // Launching in place excludes the occasion 0x4 and hiding the document: launch flags 7 become
    // 3, and the hide flags become 0.
    if (r.OleFlags & 0x1) {
        r.LaunchObjectWhenFlags &= ~DWORD(0x4);
        r.HideDocumentWhenFlags = 0;
    }
    // Launch occasion, its two hide bits, and the launch and shown bits of
    // Flags1, for creating, editing and reading.
    static const struct {
        DWORD launch, hide1, hide2;
        WORD launchBit, shownBit;
    } occasions[] = {
        {0x1, 0x01, 0x08, 0x0100, 0x0800},
        {0x2, 0x02, 0x10, 0x0200, 0x1000},
        {0x4, 0x04, 0x20, 0x0400, 0x2000},
    };
    // An occasion that does not launch loses both hide bits and both Flags1 bits. With launch
    // flags 0x1 and hide flags 0x09, the first row sets 0x0100, clears 0x0800 and keeps both hide
    // bits, as hide1 is set. The other two rows clear bits that were not set, so the hide flags
    // stay 0x09.
    for (const auto &o : occasions) {
        if (!(r.LaunchObjectWhenFlags & o.launch)) {
            r.HideDocumentWhenFlags &= ~(o.hide1 | o.hide2);
            SetBit(&infoRecord.Flags1, o.launchBit, 0);
            SetBit(&infoRecord.Flags1, o.shownBit, 0);
        } else if (r.HideDocumentWhenFlags & o.hide1) {
            SetBit(&infoRecord.Flags1, o.launchBit, 1);
            SetBit(&infoRecord.Flags1, o.shownBit, 0);
        } else {
            SetBit(&infoRecord.Flags1, o.launchBit, 1);
            SetBit(&infoRecord.Flags1, o.shownBit, 1);
            // hide2 counts only together with hide1, so it is dropped when the document is shown.
            r.HideDocumentWhenFlags &= ~o.hide2;
        }
    }
    // 0x3F means that all three occasions hide with both their bits; the dialog flag 0x2 is then
    // cleared.
    if ((r.HideDocumentWhenFlags & 0x3F) == 0x3F)
        r.OleFlags &= ~DWORD(0x2);
    // The launch bits travel in "$Info": keep it in step with the record.
    if (infoRecord.Flags1 != before)
        infoDirty = 1;
    return KVNOERROR;
}

// ---- "$HTMLCode" and the background graphic --------------------------------------------------

namespace {

// The records of a composite value, each with its padding byte, up to the
// first header the rich-text reader would refuse.
std::vector<std::string> SplitRecords(const std::string &value) {
    std::vector<std::string> records;
    size_t at = 0;
    while (at < value.size()) {
        const uint32_t avail = static_cast<uint32_t>(value.size() - at);
        uint16_t signature = 0;
        uint32_t length = 0, header = 0;
        if (!KVReadCDHeader(reinterpret_cast<const uint8_t *>(value.data() + at), avail, &signature, &length,
                            &header))
            break;
        // A record starts at an even distance from the one before: a length of 7 is cut as 8
        // bytes. The limit to avail covers a last record whose padding byte is absent, where 7
        // bytes left give a piece of 7.
        length = std::min<uint32_t>(length + (length & 1u), avail);
        records.push_back(value.substr(at, length));
        at += length;
    }
    return records;
}

uint16_t SignatureOf(const std::string &record) {
    // Low byte first, whatever the host's byte order: the bytes 0xF9 0xFF give 0xFFF9. The uint8_t
    // casts keep a byte above 0x7F from being widened as a negative number. The record needs at
    // least two bytes.
    return static_cast<uint16_t>(static_cast<uint8_t>(record[0]) | static_cast<uint8_t>(record[1]) << 8);
}

// The default link colours: a form holding them needs no colour record.
int IsDefaultColor(const KVColor &color, uint32_t red, uint32_t green, uint32_t blue) {
    return color.GetRedValue() == red && color.GetGreenValue() == green && color.GetBlueValue() == blue;
}

} // namespace

std::vector<std::string> KVReadHTMLCodeRecords(KVNoteBody *note) {
    std::string value;
    // A missing or unreadable item gives an empty list, so callers need no separate case for a
    // note without "$HTMLCode".
    if (ReadComposite(note, "$HTMLCode", &value) != KVNOERROR)
        return {};
    return SplitRecords(value);
}

// Gathers the records of two signatures in their stored order into one buffer for the parser.
// Without such records the result is success and script is left alone; it is also left alone when
// parsing fails.
KVSTATUS KVLoadJavaScript(const std::vector<std::string> &records, KVJavaScript *script) {
    std::string bytes;
    for (const std::string &record : records) {
        const uint16_t signature = SignatureOf(record);
        if (signature == 0xFFF9 || signature == 0xFFDC)
            bytes += record;
    }
    if (bytes.empty())
        return KVNOERROR;
    KVJavaScript loaded;
    KVSTATUS status = loaded.ParseJavaScript(bytes.data(), static_cast<uint32_t>(bytes.size()));
    if (status == KVNOERROR)
        *script = loaded;
    return status;
}

std::string KVJavaScriptRecords(const KVJavaScript &script) {
    if (script.IsNull())
        return std::string();
    // GetSize gives the room to reserve and Update reports where it stopped, so the string is cut
    // to the bytes actually written.
    std::string bytes(script.GetSize(), '\0');
    void *end = nullptr;
    if (bytes.empty() || script.Update(&bytes[0], &end) != KVNOERROR)
        return std::string();
    return bytes.substr(0, static_cast<char *>(end) - &bytes[0]);
}

// managed holds the records the caller has built; stored records of other kinds are appended
// behind them in their order. The four excluded signatures are the ones the caller rebuilds, so a
// record of these kinds that is not in managed disappears from the item. That is how removing a
// frame formula or going back to the default colours takes effect.
KVSTATUS KVWriteHTMLCode(KVNoteBody *note, std::string managed) {
    for (const std::string &record : KVReadHTMLCodeRecords(note)) {
        const uint16_t signature = SignatureOf(record);
        if (signature != 0xFFF9 && signature != 0xFFDC && signature != SIG_FRAME_FORMULA &&
            signature != SIG_LINK_COLOR)
            managed += record;
    }
    if (managed.empty())
        return OrNotFound(note->DeleteItem(KVString("$HTMLCode"), 1));
    return WriteComposite(note, "$HTMLCode", managed, 0);
}

// Walks the records once for the target frame formula and the link colours, then hands the same
// list to KVLoadJavaScript. Records of other kinds are passed over here and kept by
// KVWriteHTMLCode when the item is rewritten.
KVSTATUS KVFormBody::GetHTMLCodeItem() {
    const std::vector<std::string> records = KVReadHTMLCodeRecords(this);
    for (const std::string &record : records) {
        const uint16_t signature = SignatureOf(record);
        if (signature == SIG_FRAME_FORMULA) {
            const uint32_t fixed = ODSLength(ODS_FRAME_FORMULA_RECORD);
            // Tested before the subtraction further down: with a fixed part of, say, 12 bytes and
            // a record of 20, FormulaLength may be at most 8.
            if (record.size() < fixed)
                return KVReturnError(KVERR_OBJECT_CORRUPTED);
            FRAME_FORMULA_RECORD head;
            void *at = const_cast<char *>(record.data());
            ODSReadMemory(&at, ODS_FRAME_FORMULA_RECORD, &head, 1);
            if (!(head.FrameFlags & FRAME_FORMULA_PRESENT) || head.FormulaLength > record.size() - fixed)
                return KVReturnError(KVERR_OBJECT_CORRUPTED);
            KVSTATUS status = targetFrameFormula.SetCode(record.data() + fixed, head.FormulaLength, 0);
            if (status != KVNOERROR)
                return KVReturnError(status);
        } else if (signature == SIG_LINK_COLOR) {
            // A record short of its fixed part is refused: the colours it
            // would give are not known.
            if (record.size() < ODSLength(ODS_LINK_COLOR_RECORD))
                return KVReturnError(KVERR_OBJECT_CORRUPTED);
            LINK_COLOR_RECORD colors;
            void *at = const_cast<char *>(record.data());
            ODSReadMemory(&at, ODS_LINK_COLOR_RECORD, &colors, 1);
            unvisitedLinkColor = colors.UnvisitedLinkColorValue;
            activeLinkColor = colors.ActiveLinkColorValue;
            visitedLinkColor = colors.VisitedLinkColorValue;
        }
    }
    return KVReturnError(KVLoadJavaScript(records, &javaScript));
}

// Rebuilds the managed part of "$HTMLCode" in the order script, frame formula, colours, leaving
// out what is null or default. KVWriteHTMLCode then adds the other stored records and deletes the
// item if nothing at all is left.
void KVFormBody::SetHTMLCodeItem() {
    std::string value = KVJavaScriptRecords(javaScript);
    if (!targetFrameFormula.IsNull()) {
        const uint32_t fixed = ODSLength(ODS_FRAME_FORMULA_RECORD);
        const uint32_t length = targetFrameFormula.GetCodeLength();
        FRAME_FORMULA_RECORD head = {};
        head.Signature = SIG_FRAME_FORMULA;
        head.Length = static_cast<WORD>(fixed + length);
        head.FormulaLength = static_cast<WORD>(length);
        head.FrameFlags = FRAME_FORMULA_PRESENT;
        std::string record(fixed, '\0');
        void *at = &record[0];
        ODSWriteMemory(&at, ODS_FRAME_FORMULA_RECORD, &head, 1);
        record.append(targetFrameFormula.GetCode(), length);
        // The padding byte is in the value but not in the record's lengths, which were set above;
        // SplitRecords counts on it to find the next record.
        if (record.size() & 1u)
            record.push_back('\0');
        value += record;
    }
    // Compared with the colours a new form starts with, so that colours a
    // program chose are always kept.
    if (!IsDefaultColor(unvisitedLinkColor, 0, 0, 225) || !IsDefaultColor(activeLinkColor, 225, 0, 0) ||
        !IsDefaultColor(visitedLinkColor, 128, 0, 128)) {
        LINK_COLOR_RECORD colors = {};
        colors.Signature = SIG_LINK_COLOR;
        colors.Length = ODSLength(ODS_LINK_COLOR_RECORD);
        colors.UnvisitedLinkColorValue = unvisitedLinkColor.GetColorValue();
        colors.ActiveLinkColorValue = activeLinkColor.GetColorValue();
        colors.VisitedLinkColorValue = visitedLinkColor.GetColorValue();
        std::string record(ODSLength(ODS_LINK_COLOR_RECORD), '\0');
        void *at = &record[0];
        ODSWriteMemory(&at, ODS_LINK_COLOR_RECORD, &colors, 1);
        value += record;
    }
    if (KVSTATUS status = KVWriteHTMLCode(this, value))
        KVReturnError(status);
}

KVSTATUS KVFormBody::GetBackgroundGraphicItem() {
    // "$Background" is looked for first and "$BackgroundR5" only without it. With neither, the
    // member is reset, so that a reload does not keep the graphic of an earlier one.
    KVString itemName;
    if (HasItem(KVString("$Background")))
        itemName = KVString("$Background");
    else if (HasItem(KVString("$BackgroundR5")))
        itemName = KVString("$BackgroundR5");
    else {
        backgroundGraphic = KVGraphic();
        return KVNOERROR;
    }
    KVRichText richText;
    KVSTATUS status = GetItem(itemName, &richText);
    // From here the calls are chained on status: each runs only if the one before succeeded, so
    // the single test after them covers all.
    KVRTCursor cursor;
    if (status == KVNOERROR)
        status = richText.GetCursor(&cursor);
    KVRTObject found;
    if (status == KVNOERROR)
        status = cursor.GotoFirst(KVRTTYPE_GRAPHIC, &found);
    if (status != KVNOERROR)
        return KVReturnError(status);
    // The copy detaches the graphic from the local rich text and cursor, which go out of scope on
    // return.
    KVGraphic copy;
    status = copy.Copy(found);
    if (status != KVNOERROR)
        return KVReturnError(status);
    backgroundGraphic = copy;
    return KVNOERROR;
}

void KVFormBody::SetBackgroundGraphicItem() {
    // Both possible items are deleted before one is written, so that after a change of type or
    // tiling the old graphic does not stay under the other name.
    KVSTATUS status = OrNotFound(DeleteItem(KVString("$Background"), 1));
    if (status == KVNOERROR)
        status = OrNotFound(DeleteItem(KVString("$BackgroundR5"), 1));
    if (status == KVNOERROR && !backgroundGraphic.IsNull()) {
        // Only a graphic of type 3 that is to be tiled goes into "$Background"; type 3 with the
        // do-not-tile flag, like any other type, goes into "$BackgroundR5".
        const char *itemName = backgroundGraphic.GetGraphicType() == 3 && doNotTileBackground == 0
                                   ? "$Background"
                                   : "$BackgroundR5";
        KVGraphic copy;
        KVRichText richText;
        status = copy.Copy(backgroundGraphic);
        if (status == KVNOERROR)
            status = richText.Append(copy, nullptr);
        if (status == KVNOERROR)
            status = CreateItem(KVString(itemName), richText, kSign, KVITEMOPTION_REPLACE_SAME_NAME, nullptr);
    }
    if (status != KVNOERROR)
        KVReturnError(status);
}

// ---- Field list and subform names ------------------------------------------------------------

KVSTATUS KVGetBodyItem(KVNoteBody *note, KVRichText *richText) {
    // Besides fetching, this function creates the body item for a note without one, so that
    // callers get a rich text to work on either way.
    if (note->HasItem(KVString("$Body")))
        return note->GetItem(KVString("$Body"), richText);
    return note->CreateItem(KVString("$Body"), richText, 0x0008, KVITEMOPTION_ADD_SAME_NAME);
}

// Adds a name to the "$SubForms" list, creating the item when it is missing. names stands for the
// note's item after GetItem or CreateItem, so the Append at the end changes the note without
// another write. The caller chooses with whenListed how a name that is there already is answered.
KVSTATUS KVAddSubformName(KVNoteBody *note, const KVString &subform, KVSTATUS whenListed) {
    KVText names;
    KVSTATUS status;
    if (note->HasItem(KVString("$SubForms"))) {
        if ((status = note->GetItem(KVString("$SubForms"), &names)) != KVNOERROR)
            return KVReturnError(status);
        uint32_t index = 0;
        if (names.FindEntry(subform, &index) == KVNOERROR)
            return KVReturnError(whenListed);
    } else if ((status = note->CreateItem(KVString("$SubForms"), &names, 0x0008,
                                          KVITEMOPTION_ADD_SAME_NAME)) != KVNOERROR) {
        return KVReturnError(status);
    }
    return KVReturnError(names.Append(subform));
}

KVSTATUS KVFormBody::GetFormBody(KVRichText *richText) {
    if (!isOpen)
        return KVReturnError(KVERR_FORM_CLOSED);
    return KVGetBodyItem(this, richText);
}

KVSTATUS KVFormBody::AddSubform(const KVString &subform) {
    if (!isOpen)
        return KVReturnError(KVERR_FORM_CLOSED);
    if (subform.IsNull())
        return KVReturnError(KVERR_NULL_STRING_PARAMETER);
    // A name listed already is no error for a form.
    return KVAddSubformName(this, subform, KVNOERROR);
}

KVSTATUS KVFormBody::RemoveSubform(const KVString &subform) {
    if (!isOpen)
        return KVReturnError(KVERR_FORM_CLOSED);
    if (subform.IsNull())
        return KVReturnError(KVERR_NULL_STRING_PARAMETER);
    // Read without a presence test: a form without the list answers the
    // platform's item-not-found status, a listed form without the name the
    // warning.
    KVText names;
    KVSTATUS status = GetItem(KVString("$SubForms"), &names);
    if (status != KVNOERROR)
        return KVReturnError(status);
    uint32_t index = 0;
    if ((status = names.FindEntry(subform, &index)) != KVNOERROR)
        return KVReturnError(status);
    if ((status = names.Delete(index, 1)) != KVNOERROR)
        return KVReturnError(status);
    // An empty list item is not left behind: when the last name goes, so does the item.
    if (names.GetCount() == 0)
        return KVReturnError(DeleteItem(KVString("$SubForms"), 0));
    return KVNOERROR;
}

// ---- Properties ------------------------------------------------------------------------------

#define KV_FORM_STATUS_TEST()                                                                                \
    if (!isOpen)                                                                                             \
    return KVReturnError(KVERR_FORM_CLOSED)

KVString KVFormBody::GetName() {
    RequireOpen();
    return name;
}

KVString KVFormBody::GetAlias() {
    RequireOpen();
    return alias;
}

// Accepts a name alone or a name with aliases, split at the bar: "Order|ord|o" sets the name
// "Order" and the alias "ord|o". A text without aliases changes the name only and leaves the alias
// as it is. The title item is written by the next Sync.
KVSTATUS KVFormBody::SetName(const KVString &text) {
    KV_FORM_STATUS_TEST();
    const uint32_t n = text.IsNull() ? 0 : text.GetByteLength();
    if (n == 0)
        return KVReturnError(KVERR_NULL_STRING_PARAMETER);
    if (n > kNameLimit)
        return KVReturnError(KVERR_FORM_NAME_TOO_LONG);
    KVText parts;
    KVSTATUS status = text.Parse(KVString("|"), &parts, 1);
    // The not-found warning is normal for a plain name, which has no bar to split at.
    if (status != KVNOERROR && status != KVWARN_NOT_FOUND)
        return KVReturnError(status);
    // A text of separators and blanks only names nothing.
    if (parts.GetCount() == 0 || KVString(parts[0]).GetByteLength() == 0)
        return KVReturnError(KVERR_NULL_STRING_PARAMETER);
    name = KVString(parts[0]);
    if (parts.GetCount() > 1) {
        // Aliases stay apart: "|" is what the title item is split at again.
        KVText rest;
        for (uint32_t i = 1; i < parts.GetCount(); ++i)
            rest << KVString(parts[i]);
        KVString joined;
        if ((status = rest.GetText(&joined, KVString("|"))) != KVNOERROR)
            return KVReturnError(status);
        if (joined.GetByteLength() != 0)
            alias = joined;
    }
    nameDirty = 1;
    return KVNOERROR;
}

KVSTATUS KVFormBody::SetAlias(const KVString &text) {
    KV_FORM_STATUS_TEST();
    const uint32_t a = text.IsNull() ? 0 : text.GetByteLength();
    // For a name of 100 bytes the alias may have 29. An empty alias skips the test, as removing it
    // cannot make the title longer.
    if (a > 0 && a + (name.IsNull() ? 0 : name.GetByteLength()) > kNameLimit)
        return KVReturnError(KVERR_FORM_NAME_TOO_LONG);
    alias = a > 0 ? text : KVString("");
    nameDirty = 1;
    return KVNOERROR;
}

// The setter stores null and empty values as they come; what they mean is settled in Sync, which
// writes an empty comment but deletes the item for an empty frameset or template name.
#define KV_FORM_TEXT_PROPERTY(Property, member, mark)                                                        \
    KVString KVFormBody::Get##Property() const {                                                             \
        RequireOpen();                                                                                       \
        return member;                                                                                       \
    }                                                                                                        \
    KVSTATUS KVFormBody::Set##Property(const KVString &value) {                                              \
        KV_FORM_STATUS_TEST();                                                                               \
        member = value;                                                                                      \
        mark = 1;                                                                                            \
        return KVNOERROR;                                                                                    \
    }
// Frame and Frameset share one mark because they are stored in one item.
KV_FORM_TEXT_PROPERTY(Comment, comment, commentDirty)
KV_FORM_TEXT_PROPERTY(Frame, frameName, frameInfoDirty)
KV_FORM_TEXT_PROPERTY(Frameset, framesetName, frameInfoDirty)
KV_FORM_TEXT_PROPERTY(InheritsFromTemplateName, templateName, templateNameDirty)

KVString KVFormBody::GetInheritDocumentFieldName() const {
    RequireOpen();
    return inheritFieldName;
}

KVSTATUS KVFormBody::SetInheritDocumentFieldName(const KVString &value) {
    KV_FORM_STATUS_TEST();
    if (!HasText(value))
        return KVReturnError(KVERR_NULL_STRING_PARAMETER);
    // The name travels behind the document record, whose one-byte length
    // counts both.
    if (ODSLength(ODS_CDDOCUMENT) + value.GetByteLength() > 0xFF)
        return KVReturnError(KVERR_STRING_TOO_LONG);
    inheritFieldName = value;
    infoDirty = 1;
    return KVNOERROR;
}

KVString KVFormBody::GetCreateObjectInFieldName() const {
    RequireOpen();
    return createObjectFieldName;
}

KVSTATUS KVFormBody::SetCreateObjectInFieldName(const KVString &value) {
    KV_FORM_STATUS_TEST();
    if (!HasText(value))
        return KVReturnError(KVERR_NULL_STRING_PARAMETER);
    // Stored without a length test; KVWriteAutoLaunchRecord applies the limit when the record is
    // written. The name comes back from the note only if the field option has the bit 0x4.
    createObjectFieldName = value;
    autoLaunchDirty = 1;
    return KVNOERROR;
}

// The getter fills out even when the member is null and then answers the warning KVWARN_NOT_FOUND,
// so a caller can treat a missing value as an ordinary answer. Setting a null formula is allowed
// and makes the next Sync drop it from the note.
#define KV_FORM_VALUE_PROPERTY(Property, Type, member, mark)                                                 \
    KVSTATUS KVFormBody::Get##Property(Type *out) const {                                                    \
        KV_FORM_STATUS_TEST();                                                                               \
        if (out == nullptr)                                                                                  \
            return KVReturnError(KVERR_NULL_POINTER_PARAMETER);                                              \
        *out = member;                                                                                       \
        return member.IsNull() ? KVWARN_NOT_FOUND : KVNOERROR;                                               \
    }                                                                                                        \
    KVSTATUS KVFormBody::Set##Property(const Type &value) {                                                  \
        KV_FORM_STATUS_TEST();                                                                               \
        member = value;                                                                                      \
        mark = 1;                                                                                            \
        return KVNOERROR;                                                                                    \
    }
// TargetFrameFormula and JavaScript use htmlCodeDirty, since both live as records in "$HTMLCode";
// the link colours share that mark too.
KV_FORM_VALUE_PROPERTY(HelpRequestFormula, KVFormula, helpRequestFormula, helpRequestDirty)
KV_FORM_VALUE_PROPERTY(HTMLAttributesFormula, KVFormula, htmlAttributesFormula, htmlAttributesDirty)
KV_FORM_VALUE_PROPERTY(HTMLHeadContentFormula, KVFormula, htmlHeadContentFormula, htmlHeadContentDirty)
KV_FORM_VALUE_PROPERTY(TargetFrameFormula, KVFormula, targetFrameFormula, htmlCodeDirty)
KV_FORM_VALUE_PROPERTY(WebQueryOpenFormula, KVFormula, webQueryOpenFormula, webQueryOpenDirty)
KV_FORM_VALUE_PROPERTY(WebQuerySaveFormula, KVFormula, webQuerySaveFormula, webQuerySaveDirty)
KV_FORM_VALUE_PROPERTY(WindowTitleFormula, KVFormula, windowTitleFormula, windowTitleDirty)
KV_FORM_VALUE_PROPERTY(JavaScript, KVJavaScript, javaScript, htmlCodeDirty)
KV_FORM_VALUE_PROPERTY(GlobalOrielScript, KVOrielScript, globalScript, globalScriptDirty)
KV_FORM_VALUE_PROPERTY(OrielScript, KVOrielScript, formScript, formScriptDirty)

KVSTATUS KVFormBody::GetEventFormula(KVFORMULAEVENT event, KVFormula *out) const {
    KV_FORM_STATUS_TEST();
    if (out == nullptr)
        return KVReturnError(KVERR_NULL_POINTER_PARAMETER);
    // Refused before the switch, so a page cannot reach the web query formulas by their event
    // numbers.
    if ((event == 3 || event == 4) && IsPage())
        return KVReturnError(KVERR_UNSUPPORTED_EVENT);
    // Events 0 to 6 have members and items of their own; the rest go through the slot table, for
    // example event 15 to slot 0.
    switch (event) {
    case 0:
        return KVReturnError(GetWindowTitleFormula(out));
    case 1:
        return KVReturnError(GetHTMLHeadContentFormula(out));
    case 2:
        return KVReturnError(GetHTMLAttributesFormula(out));
    case 3:
        return KVReturnError(GetWebQueryOpenFormula(out));
    case 4:
        return KVReturnError(GetWebQuerySaveFormula(out));
    case 5:
        return KVReturnError(GetHelpRequestFormula(out));
    case 6:
        return KVReturnError(GetTargetFrameFormula(out));
    default:
        break;
    }
    const FORMQSEVENT slot = MapFormulaEventToFormFormulaEvent(event);
    if (slot == FORMQSEVENT_NONE)
        return KVReturnError(KVERR_UNSUPPORTED_EVENT);
    *out = eventFormulas[slot];
    return out->IsNull() ? KVWARN_NOT_FOUND : KVNOERROR;
}

KVSTATUS KVFormBody::SetEventFormula(const KVFormula &formula, KVFORMULAEVENT event) {
    KV_FORM_STATUS_TEST();
    if ((event == 3 || event == 4) && IsPage())
        return KVReturnError(KVERR_UNSUPPORTED_EVENT);
    KVSTATUS status = KVNOERROR;
    switch (event) {
    case 0:
        status = SetWindowTitleFormula(formula);
        break;
    case 1:
        status = SetHTMLHeadContentFormula(formula);
        break;
    case 2:
        status = SetHTMLAttributesFormula(formula);
        break;
    case 3:
        status = SetWebQueryOpenFormula(formula);
        break;
    case 4:
        status = SetWebQuerySaveFormula(formula);
        break;
    case 5:
        status = SetHelpRequestFormula(formula);
        break;
    case 6:
        status = SetTargetFrameFormula(formula);
        break;
    default: {
        // Reached for events outside 0 to 6. An unknown event returns before anything is stored or
        // marked.
        const FORMQSEVENT slot = MapFormulaEventToFormFormulaEvent(event);
        if (slot == FORMQSEVENT_NONE)
            return KVReturnError(KVERR_UNSUPPORTED_EVENT);
        eventFormulas[slot] = formula;
    }
    }
    if (status != KVNOERROR)
        return KVReturnError(status);
    // Raised for each accepted event, also for 0 to 6, whose setters have raised their own marks
    // already.
    eventFormulasDirty = 1;
    return KVNOERROR;
}

// ---- Design and web flags ----

KVINCLUDEINMENUOPTION KVFormBody::GetIncludeInMenuOption() const {
    RequireOpen();
    // Two flags give three answers, and exclusion is asked first: with both flags set the answer
    // is KVINCLUDEINMENU_NONE.
    if (designFlags.GetExcludeFromCreateMenu())
        return KVINCLUDEINMENU_NONE;
    return designFlags.GetIncludeInCreateOtherDialog() ? KVINCLUDEINMENU_CREATE_OTHER
                                                       : KVINCLUDEINMENU_CREATE;
}

KVSTATUS KVFormBody::SetIncludeInMenuOption(KVINCLUDEINMENUOPTION option) {
    KV_FORM_STATUS_TEST();
    if (option > KVINCLUDEINMENU_NONE)
        return KVReturnError(KVERR_INVALID_PARAMETER);
    // Both flags are written on each call, so an earlier choice is fully replaced. No mark is
    // raised here, as Sync asks designFlags itself whether it was modified.
    designFlags.SetExcludeFromCreateMenu(option == KVINCLUDEINMENU_NONE);
    designFlags.SetIncludeInCreateOtherDialog(option == KVINCLUDEINMENU_CREATE_OTHER);
    return KVNOERROR;
}

// The result is brought to 0 or 1, because a tested bit such as 0x4000 would otherwise come out as
// its own value.
#define KV_FORM_FLAG_GETTER(Property, expression)                                                            \
    int KVFormBody::Get##Property() const {                                                                  \
        RequireOpen();                                                                                       \
        return (expression) ? 1 : 0;                                                                         \
    }
// A test of 0 leaves the open check out of the setter. These setters return void, so where the
// check is made a closed form is reported by an exception.
#define KV_FORM_FLAG_SETTER(Property, test, statement)                                                       \
    void KVFormBody::Set##Property(int on) {                                                                 \
        if (test)                                                                                            \
            RequireOpen();                                                                                   \
        statement;                                                                                           \
    }

// Some design flags are held in the opposite sense, so getter and setter both negate: setting
// AllowDesignRefreshToModify to 1 clears the preserve-design flag.
KV_FORM_FLAG_GETTER(IncludeInSearchBuilder, !designFlags.GetIncludeInSearchBuilder())
KV_FORM_FLAG_SETTER(IncludeInSearchBuilder, 0, designFlags.SetIncludeInSearchBuilder(!on))
KV_FORM_FLAG_GETTER(AllowDesignRefreshToModify, !designFlags.GetPreserveDesign())
KV_FORM_FLAG_SETTER(AllowDesignRefreshToModify, 1, designFlags.SetPreserveDesign(!on))
KV_FORM_FLAG_GETTER(PropagateAllowDesignChange, designFlags.GetPropagatePreserveDesign())
KV_FORM_FLAG_SETTER(PropagateAllowDesignChange, 1, designFlags.SetPropagatePreserveDesign(on))
KV_FORM_FLAG_GETTER(HideFromBrowsers, designFlags.GetHideFromBrowsers())
KV_FORM_FLAG_SETTER(HideFromBrowsers, 1, designFlags.SetHideFromBrowsers(on))
KV_FORM_FLAG_GETTER(HideFromClients, designFlags.GetHideFromClients())
KV_FORM_FLAG_SETTER(HideFromClients, 1, designFlags.SetHideFromClients(on))
KV_FORM_FLAG_GETTER(HideFromR4Clients, designFlags.GetHideFromR4AndLaterMenus())
KV_FORM_FLAG_SETTER(HideFromR4Clients, 1, designFlags.SetHideFromR4AndLaterMenus(on))
KV_FORM_FLAG_GETTER(GenerateHTMLForAllFields, webFlags.GetGenerateHTMLForAllFields())
KV_FORM_FLAG_SETTER(GenerateHTMLForAllFields, 1, webFlags.SetGenerateHTMLForAllFields(on))
KV_FORM_FLAG_GETTER(TreatContentsAsHTML, webFlags.GetTreatContentsAsHTML())
KV_FORM_FLAG_SETTER(TreatContentsAsHTML, 1, webFlags.SetTreatContentsAsHTML(on))

// ---- Document record ----

#define KV_FORM_INFO_BIT(Property, word, bit, test)                                                          \
    KV_FORM_FLAG_GETTER(Property, infoRecord.word &bit)                                                      \
    KV_FORM_FLAG_SETTER(Property, test, (SetBit(&infoRecord.word, bit, on), infoDirty = 1))

KV_FORM_INFO_BIT(InheritFormulaValues, Flags1, kFlags1InheritFormulas, 1)
KV_FORM_INFO_BIT(ShowMailSendOnClose, Flags1, kFlags1MailSend, 1)
KV_FORM_INFO_BIT(RefreshFieldsAutomatically, Flags1, kFlags1Refresh, 0)
KV_FORM_INFO_BIT(StoreFormInDocument, Flags1, kFlags1StoreForm, 1)
KV_FORM_INFO_BIT(HideBackgroundGraphicIn16ColorMode, Flags1, kFlags1Hide16Color, 1)
KV_FORM_INFO_BIT(EditOnOpen, Flags2, kFlags2EditOnOpen, 0)
KV_FORM_INFO_BIT(IsAnonymousForm, Flags2, kFlags2Anonymous, 0)
KV_FORM_INFO_BIT(DisableFieldExchange, Flags2, kFlags2NoFieldExchange, 0)
KV_FORM_INFO_BIT(RTLReadingOrder, Flags2, kFlags2RTL, 0)
KV_FORM_INFO_BIT(HideBackgroundGraphicInDesignMode, Flags2, kFlags2HideInDesign, 1)
KV_FORM_FLAG_GETTER(CreateVersionsAutomatically, !(infoRecord.Flags2 & kFlags2NoAutoVersions))
KV_FORM_FLAG_SETTER(CreateVersionsAutomatically, 0,
                    (SetBit(&infoRecord.Flags2, kFlags2NoAutoVersions, !on), infoDirty = 1))

KVFORMTYPE KVFormBody::GetFormType() const {
    RequireOpen();
    // Response is tested first, so a stored record with both bits set reads as a response.
    if (infoRecord.Flags1 & kFlags1Response)
        return KVFORMTYPE_RESPONSE;
    return (infoRecord.Flags1 & kFlags1Response2) ? KVFORMTYPE_RESPONSE_TO_RESPONSE : KVFORMTYPE_DOCUMENT;
}

KVSTATUS KVFormBody::SetFormType(KVFORMTYPE type) {
    KV_FORM_STATUS_TEST();
    if (type > KVFORMTYPE_RESPONSE_TO_RESPONSE)
        return KVReturnError(KVERR_INVALID_PARAMETER);
    // Both bits are written from the one value, which clears the bit of the former type. A
    // document form clears both.
    SetBit(&infoRecord.Flags1, kFlags1Response, type == KVFORMTYPE_RESPONSE);
    SetBit(&infoRecord.Flags1, kFlags1Response2, type == KVFORMTYPE_RESPONSE_TO_RESPONSE);
    infoDirty = 1;
    return KVNOERROR;
}

KVVERSIONINGOPTION KVFormBody::GetVersioningOption() const {
    RequireOpen();
    // A stored record may have more than one of the three bits set; the order of these tests then
    // decides which option is reported.
    if (infoRecord.Flags1 & kFlags1PriorAsResponses)
        return KVVERSIONING_PRIOR_AS_RESPONSES;
    if (infoRecord.Flags1 & kFlags1NewAsResponses)
        return KVVERSIONING_NEW_AS_RESPONSES;
    return (infoRecord.Flags2 & kFlags2NewAsSiblings) ? KVVERSIONING_NEW_AS_SIBLINGS : KVVERSIONING_NONE;
}

KVSTATUS KVFormBody::SetVersioningOption(KVVERSIONINGOPTION option) {
    KV_FORM_STATUS_TEST();
    if (option != KVVERSIONING_NONE && option != KVVERSIONING_NEW_AS_SIBLINGS &&
        option != KVVERSIONING_PRIOR_AS_RESPONSES && option != KVVERSIONING_NEW_AS_RESPONSES)
        return KVReturnError(KVERR_INVALID_PARAMETER);
    // The option is spread over two words of the record, and all three bits are written so that
    // none of a former option is left.
    SetBit(&infoRecord.Flags1, kFlags1PriorAsResponses, option == KVVERSIONING_PRIOR_AS_RESPONSES);
    SetBit(&infoRecord.Flags1, kFlags1NewAsResponses, option == KVVERSIONING_NEW_AS_RESPONSES);
    SetBit(&infoRecord.Flags2, kFlags2NewAsSiblings, option == KVVERSIONING_NEW_AS_SIBLINGS);
    infoDirty = 1;
    return KVNOERROR;
}

KVCONTEXTPANEOPTION KVFormBody::GetContextPaneOption() const {
    RequireOpen();
    if (!(infoRecord.Flags2 & kFlags2ContextPane))
        return KVCONTEXTPANE_NONE;
    return (infoRecord.Flags2 & kFlags2ContextParent) ? KVCONTEXTPANE_PARENT : KVCONTEXTPANE_DOCLINK;
}

KVSTATUS KVFormBody::SetContextPaneOption(KVCONTEXTPANEOPTION option) {
    KV_FORM_STATUS_TEST();
    if (option > KVCONTEXTPANE_PARENT)
        return KVReturnError(KVERR_INVALID_PARAMETER);
    SetBit(&infoRecord.Flags2, kFlags2ContextPane, option != KVCONTEXTPANE_NONE);
    // The parent bit is left as it was when the pane is turned off, since GetContextPaneOption
    // looks at it only with the pane bit set.
    if (option != KVCONTEXTPANE_NONE)
        SetBit(&infoRecord.Flags2, kFlags2ContextParent, option == KVCONTEXTPANE_PARENT);
    infoDirty = 1;
    return KVNOERROR;
}

KVINHERITDOCOPTION KVFormBody::GetInheritDocumentOption() const {
    RequireOpen();
    const WORD f = infoRecord.Flags2;
    if (!(f & kFlags2InheritDoc))
        return KVINHERITDOC_NONE;
    if (!(f & kFlags2InheritRich))
        return KVINHERITDOC_ATTACHMENT;
    return (f & kFlags2InheritOther) ? KVINHERITDOC_LINK : KVINHERITDOC_RICHTEXT;
}

KVSTATUS KVFormBody::SetInheritDocumentOption(KVINHERITDOCOPTION option) {
    KV_FORM_STATUS_TEST();
    if (option > KVINHERITDOC_ATTACHMENT)
        return KVReturnError(KVERR_INVALID_PARAMETER);
    SetBit(&infoRecord.Flags2, kFlags2InheritDoc, option != KVINHERITDOC_NONE);
    if (option != KVINHERITDOC_NONE) {
        // The options map to the Rich and Other bits as follows: rich text 1 and 0, link 1 and 1,
        // attachment 0 and 1. With no inheritance both stay as they are, and the getter does not
        // consult them.
        SetBit(&infoRecord.Flags2, kFlags2InheritRich, option != KVINHERITDOC_ATTACHMENT);
        SetBit(&infoRecord.Flags2, kFlags2InheritOther, option != KVINHERITDOC_RICHTEXT);
    }
    infoDirty = 1;
    return KVNOERROR;
}

KVColor KVFormBody::GetBackgroundColor() const {
    RequireOpen();
    // Defaults sets this bit, so a new form answers from the colour value; a loaded record without
    // it answers from the old colour number.
    if (infoRecord.Flags1 & kFlags1ColorValue)
        return KVColor(infoRecord.BackgroundColor);
    return KVColor(static_cast<uint16_t>(infoRecord.OldBackgroundColor));
}

KVSTATUS KVFormBody::SetBackgroundColor(KVColor color) {
    KV_FORM_STATUS_TEST();
    // KVColor converts to a colour index here. The record holds the colour three times, as index,
    // old index and value, and all are set together so that whichever one a reader uses is
    // current.
    const uint16_t index = color;
    infoRecord.BackgroundColorIndex = index;
    infoRecord.OldBackgroundColor = MapExtColorToV3Color(index);
    infoRecord.BackgroundColor = color.GetColorValue();
    infoDirty = 1;
    return KVNOERROR;
}

// ---- Auto-launch record ----

// Each auto-launch setter refuses what its field does not take, and changes
// nothing then.
#define KV_FORM_LAUNCH_PROPERTY(Property, Type, field, accepted)                                             \
    Type KVFormBody::Get##Property() const {                                                                 \
        RequireOpen();                                                                                       \
        return static_cast<Type>(autoLaunchRecord.field);                                                    \
    }                                                                                                        \
    KVSTATUS KVFormBody::Set##Property(Type value) {                                                         \
        KV_FORM_STATUS_TEST();                                                                               \
        if (!(accepted))                                                                                     \
            return KVReturnError(KVERR_INVALID_PARAMETER);                                                   \
        autoLaunchRecord.field = static_cast<DWORD>(value);                                                  \
        autoLaunchDirty = 1;                                                                                 \
        return KVNOERROR;                                                                                    \
    }
// The last argument is the whole range check: launch flags take the bits 0x1, 0x2 and 0x4, so 7
// passes and 8 is refused; hide flags take six bits, up to 0x3F. Combinations that pass are still
// adjusted by ValidateAutoLaunch at the next Sync. Of the two OLE flags that follow, turning one
// on clears the other, while turning one off leaves the other alone.
KV_FORM_LAUNCH_PROPERTY(AutoLaunchObjectType, KVAUTOLAUNCHOBJECTTYPE, ObjectType,
                        value == 0 || value == 1 || value == 2 || value == 4 || value == 8 || value == 16)
KV_FORM_LAUNCH_PROPERTY(LaunchObjectWhenFlags, unsigned long, LaunchObjectWhenFlags, !(value & ~0x7ul))
KV_FORM_LAUNCH_PROPERTY(HideDocumentWhenFlags, unsigned long, HideDocumentWhenFlags, !(value & ~0x3Ful))
KV_FORM_LAUNCH_PROPERTY(CreateObjectInFieldOption, KVCREATEOBJECTINFIELDOPTION, CreateObjectInFieldOption,
                        value == 1 || value == 2 || value == 4)

KV_FORM_FLAG_GETTER(LaunchOLEObjectInPlace, autoLaunchRecord.OleFlags & 0x1)
KV_FORM_FLAG_SETTER(LaunchOLEObjectInPlace, 1,
                    (SetBit32(&autoLaunchRecord.OleFlags, 0x1, on),
                     on ? SetBit32(&autoLaunchRecord.OleFlags, 0x2, 0) : void(), autoLaunchDirty = 1))
KV_FORM_FLAG_GETTER(PresentDocumentAsDialog, autoLaunchRecord.OleFlags & 0x2)
KV_FORM_FLAG_SETTER(PresentDocumentAsDialog, 1,
                    (SetBit32(&autoLaunchRecord.OleFlags, 0x2, on),
                     on ? SetBit32(&autoLaunchRecord.OleFlags, 0x1, 0) : void(), autoLaunchDirty = 1))

// ---- Link colours and background ----

#define KV_FORM_COLOR_PROPERTY(Property, member)                                                             \
    KVColor KVFormBody::Get##Property() const {                                                              \
        RequireOpen();                                                                                       \
        return member;                                                                                       \
    }                                                                                                        \
    KVSTATUS KVFormBody::Set##Property(const KVColor &color) {                                               \
        KV_FORM_STATUS_TEST();                                                                               \
        member = color;                                                                                      \
        htmlCodeDirty = 1;                                                                                   \
        return KVNOERROR;                                                                                    \
    }
KV_FORM_COLOR_PROPERTY(ActiveLinkColor, activeLinkColor)
KV_FORM_COLOR_PROPERTY(UnvisitedLinkColor, unvisitedLinkColor)
KV_FORM_COLOR_PROPERTY(VisitedLinkColor, visitedLinkColor)

KVSTATUS KVFormBody::GetBackgroundGraphic(KVGraphic *out) const {
    KV_FORM_STATUS_TEST();
    if (out == nullptr)
        return KVReturnError(KVERR_NULL_POINTER_PARAMETER);
    if (backgroundGraphic.IsNull())
        return KVReturnError(KVWARN_NOT_FOUND);
    // The caller gets a copy of its own rather than the held graphic, and out is assigned only
    // after the copy succeeded.
    KVGraphic copy;
    KVSTATUS status = copy.Copy(backgroundGraphic);
    if (status != KVNOERROR)
        return KVReturnError(status);
    *out = copy;
    return KVNOERROR;
}

KVSTATUS KVFormBody::SetBackgroundGraphic(const KVGraphic &graphic) {
    KV_FORM_STATUS_TEST();
    if (graphic.IsNull())
        return KVReturnError(KVERR_INVALID_PARAMETER);
    // Copied first and stored on success only, so a failed copy keeps the old background and
    // raises no mark.
    KVGraphic copy;
    KVSTATUS status = copy.Copy(graphic);
    if (status != KVNOERROR)
        return KVReturnError(status);
    backgroundGraphic = copy;
    backgroundGraphicDirty = 1;
    return KVNOERROR;
}

// The background goes whichever item holds it, and stays gone: the held
// graphic is dropped too, so the next save does not write it back.
KVSTATUS KVFormBody::RemoveBackgroundGraphic() {
    KV_FORM_STATUS_TEST();
    // The note and the held graphic are both asked, as a graphic that was set but not yet saved
    // has no item.
    const int stored = HasItem(KVString("$Background")) || HasItem(KVString("$BackgroundR5"));
    if (!stored && backgroundGraphic.IsNull())
        return KVWARN_NOT_FOUND;
    KVSTATUS status = OrNotFound(DeleteItem(KVString("$Background"), 1));
    if (status == KVNOERROR)
        status = OrNotFound(DeleteItem(KVString("$BackgroundR5"), 1));
    if (status != KVNOERROR)
        return KVReturnError(status);
    backgroundGraphic = KVGraphic();
    // The items were deleted directly above; the mark makes IsModified answer 1, so that the
    // removal is seen as a change still to be saved.
    backgroundGraphicDirty = 1;
    return KVNOERROR;
}

int KVFormBody::GetDoNotTileBackgroundGraphic() const {
    RequireOpen();
    return doNotTileBackground;
}

void KVFormBody::SetDoNotTileBackgroundGraphic(int value) {
    RequireOpen();
    // Kept as given, not reduced to 0 or 1. Sync and SetBackgroundGraphicItem only compare it with
    // 0.
    doNotTileBackground = value;
    doNotTileDirty = 1;
}

// The parentheses around the two assignments are needed: a bare comma would split the macro
// argument in two.
#define KV_FORM_VALUE_FLAG(Property, member, mark, test)                                                     \
    KV_FORM_FLAG_GETTER(Property, member)                                                                    \
    KV_FORM_FLAG_SETTER(Property, test, (member = on ? 1 : 0, mark = 1))

// AllowAllAuthors and AllowAllReaders raise the marks of the lists, because flag and list share
// one item: switching the flag off makes Sync write the list, switching it on makes it delete the
// item.
KV_FORM_VALUE_FLAG(UserCanOverrideBackground, userCanOverrideBackground, backgroundOverrideDirty, 1)
KV_FORM_VALUE_FLAG(AllowAllAuthors, allowAllAuthors, authorsDirty, 0)
KV_FORM_VALUE_FLAG(AllowAllReaders, allowAllReaders, readersDirty, 0)
KV_FORM_VALUE_FLAG(AllowPublicAccessUsers, allowPublicAccess, publicAccessDirty, 0)
KV_FORM_VALUE_FLAG(DisablePrintingAndCopying, keepPrivate, keepPrivateDirty, 0)
KV_FORM_VALUE_FLAG(MergeReplicationConflicts, mergeConflicts, mergeConflictsDirty, 0)

// ---- Access lists ----

#define KV_FORM_LIST_PROPERTY(Property, member)                                                              \
    KVText KVFormBody::Get##Property() const {                                                               \
        RequireOpen();                                                                                       \
        return member;                                                                                       \
    }
KV_FORM_LIST_PROPERTY(Authors, authors)
KV_FORM_LIST_PROPERTY(Readers, readers)
KV_FORM_LIST_PROPERTY(DefaultEncryptionKeys, encryptionKeys)

// The lists are held as copies, so that the list written never is an item
// of this note.
KVSTATUS KVFormBody::CopyList(const KVText &list, KVText *into, int *mark) {
    KVText copy;
    KVSTATUS status = copy.SetValue(list);
    if (status != KVNOERROR)
        return status;
    *into = copy;
    *mark = 1;
    return KVNOERROR;
}

KVSTATUS KVFormBody::SetAuthors(const KVText &list) {
    KV_FORM_STATUS_TEST();
    // Changes the list only. As long as allowAllAuthors is 1, Sync deletes "$FormUsers" instead of
    // writing the list, so a caller that wants the list to apply also sets that flag to 0.
    // SetReaders and "$Readers" work the same way.
    return KVReturnError(CopyList(list, &authors, &authorsDirty));
}

KVSTATUS KVFormBody::SetReaders(const KVText &list) {
    KV_FORM_STATUS_TEST();
    return KVReturnError(CopyList(list, &readers, &readersDirty));
}

void KVFormBody::SetDefaultEncryptionKeys(const KVText &keys) {
    // CopyList leaves the old keys in place on failure, and the status is thrown because the
    // method returns nothing.
    if (KVSTATUS status = CopyList(keys, &encryptionKeys, &encryptionKeysDirty))
        throw status;
}

// ---- Default form and actions ----

int KVFormBody::GetIsDefaultForm() const {
    RequireOpen();
    // The default form is told by the note type, not by an item or a record bit, so Sync has no
    // step for it.
    return GetNoteType() == KVNOTETYPE_DEFAULTFORM;
}

void KVFormBody::SetIsDefaultForm(int on) {
    RequireOpen();
    SetNoteType(on ? KVNOTETYPE_DEFAULTFORM : KVNOTETYPE_FORM);
}

KVSTATUS KVFormBody::GetActions(KVActions *out) {
    KV_FORM_STATUS_TEST();
    return KVGetDesignActions(this, out, 1);
}

KVSTATUS KVFormBody::SetActions(const KVActions &actions) {
    KV_FORM_STATUS_TEST();
    // Handed on at once together with this note; Sync has no step for the actions.
    return KVSetDesignActions(this, actions);
}
