// The body of the design elements that keep only a few design properties:
// name and aliases, comment, template name, design flags, public access.
#include "kvapi/design/notebody/desnoteb.h"

#include <string>

#include "folio/cdfont.h"
#include "folio/ods.h"
#include "folio/vdb.h"
#include "kvapi/foundation/kvcommon.h"
#include "kvapi/foundation/kvtext.h"

namespace {

const char kSourceName[] = "sources/desnoteb";
// Load and Sync share these item names, so that a property is read from the item it was written
// to.
const char kTitle[] = "$TITLE";
const char kComment[] = "$Comment";
const char kClass[] = "$Class";
const char kPublicAccess[] = "$PublicAccess";

// Other-word and hide-from letters of the properties.
constexpr uint16_t kPreserveDesign = 0x0010;    // "P"
constexpr uint16_t kPropagatePreserve = 0x0020; // "r"

// Called in the constructors' initializer lists so that the assertion runs before the base
// constructor is given db and status.
KVDatabaseBody *Checked(KVDatabaseBody *db, KVSTATUS *status) {
    KVAssert(db != nullptr && status != nullptr, "db && kverror", kSourceName, __LINE__);
    return db;
}

// For steps where finding nothing is a normal outcome; every other status passes through
// unchanged.
KVSTATUS OrNotFound(KVSTATUS status) {
    return status == KVWARN_NOT_FOUND ? KVNOERROR : status;
}

} // namespace

KVDesignNoteBody::KVDesignNoteBody(KVDatabaseBody *db, const KVString &name, unsigned long noteType,
                                   KVSTATUS *status)
    : KVNoteBody(Checked(db, status), static_cast<uint32_t>(noteType), status), titleTransfer_(0),
      flagsTransfer_(0), commentTransfer_(0), templateNameTransfer_(0), publicAccessTransfer_(0), isOpen_(0) {
    if (*status != KVNOERROR)
        return;
    isOpen_ = 1;
    name_ = name;
    allowPublicAccess_ = 1;
    // Comment and template name stay unmarked because a new element has neither; only the title,
    // flags and public access are written into the new note.
    titleTransfer_ = flagsTransfer_ = publicAccessTransfer_ = 1;
    *status = KVDesignNoteBody::Sync();
}

KVDesignNoteBody::KVDesignNoteBody(KVDatabaseBody *db, unsigned int noteHandle, KVSTATUS *status)
    : KVNoteBody(static_cast<DHANDLE>(noteHandle), Checked(db, status), status), titleTransfer_(0),
      flagsTransfer_(0), commentTransfer_(0), templateNameTransfer_(0), publicAccessTransfer_(0), isOpen_(0) {
    if (*status != KVNOERROR)
        return;
    // The initializer list cleared all marks, and Load skips unmarked properties, so they must be
    // set before it runs.
    KVDesignNoteBody::InitializeFlags(1);
    isOpen_ = 1;
    *status = KVDesignNoteBody::Load();
}

// Guards the getters and the setters without a result, which report a closed body by throwing; the
// setters that return a status test isOpen_ themselves.
void KVDesignNoteBody::RequireOpen() const {
    if (!isOpen_)
        throw KVSTATUS(KVERR_NOTE_CLOSED);
}

KVSTATUS KVDesignNoteBody::Close() {
    // Property values and marks stay in memory, but the next Open marks everything and loads
    // again.
    isOpen_ = 0;
    return KVNoteBody::Close();
}

int KVDesignNoteBody::IsModified() {
    // A mark means that a property in memory has not been written to the note's items yet, which
    // counts as a change before the base is asked about the note itself.
    if (titleTransfer_ || flagsTransfer_ || commentTransfer_ || templateNameTransfer_ ||
        publicAccessTransfer_)
        return 1;
    return KVNoteBody::IsModified();
}

KVSTATUS KVDesignNoteBody::Open(uint32_t openFlags) {
    if (isOpen_) {
        if (IsOpen())
            return KVWARN_ALREADY_OPEN;
        // A signing save closes only the platform note and reopens it
        // through here: what the body's own Close drops goes first.
        Close();
    }
    KVSTATUS status = KVNoteBody::Open(openFlags);
    // The platform note can be open while isOpen_ is 0, for example when Load failed in an earlier
    // Open. The warning is therefore accepted and the properties are loaded.
    if (status != KVNOERROR && status != KVWARN_ALREADY_OPEN)
        return KVReturnError(status);
    InitializeFlags(1);
    status = Load();
    if (status != KVNOERROR)
        return KVReturnError(status);
    // Set last, so that a failed Load leaves the body closed and its getters throwing.
    isOpen_ = 1;
    return KVNOERROR;
}

KVSTATUS KVDesignNoteBody::RefreshObjectFromNoteHandle() {
    if (!isOpen_)
        return KVReturnError(KVERR_NOTE_CLOSED);
    KVSTATUS status = KVNoteBody::RefreshObjectFromNoteHandle();
    if (status != KVNOERROR)
        return status;
    // Everything is marked for reading, so property changes not yet synced are replaced by what
    // the note holds.
    InitializeFlags(1);
    return Load();
}

KVSTATUS KVDesignNoteBody::RefreshNoteHandleFromObject() {
    if (!isOpen_)
        return KVReturnError(KVERR_NOTE_CLOSED);
    // The properties must be in the items before the base brings the note handle up to date from
    // the object.
    KVSTATUS status = Sync();
    if (status != KVNOERROR)
        return status;
    return KVNoteBody::RefreshNoteHandleFromObject();
}

void KVDesignNoteBody::InitializeFlags(int mark) {
    // Only the lowest bit counts: 1 and 3 mark every property, 0 and 2 unmark them.
    const unsigned on = static_cast<unsigned>(mark) & 1u;
    titleTransfer_ = flagsTransfer_ = commentTransfer_ = templateNameTransfer_ = publicAccessTransfer_ = on;
}

// --- Load and Sync ------------------------------------------------------------------------------

// The entries of a text item joined with ";" into *into; a note without the
// item leaves *into as it was.
KVSTATUS KVDesignNoteBody::LoadText(const char *item, KVString *into) {
    const KVString name(item);
    if (!HasItem(name))
        return KVNOERROR;
    KVText text;
    KVSTATUS status = GetItem(name, &text);
    if (status == KVNOERROR)
        status = text.GetText(into, KVString(";"));
    return status;
}

// Reads the marked properties and unmarks each one as soon as it is read. After a failure the
// properties already done are not read again, and the failed one and those after it keep their
// marks.
KVSTATUS KVDesignNoteBody::Load() {
    KVSTATUS status = KVNOERROR;
    try {
        // A design note stored without "$TITLE" opens untitled, as a note
        // of any class opens whatever items it lacks.
        if (titleTransfer_ && !HasItem(KVString(kTitle))) {
            name_ = KVString("");
            alias_ = KVString("");
            titleTransfer_ = 0;
        }
        if (titleTransfer_) {
            KVText title;
            if ((status = GetItem(KVString(kTitle), &title)) != KVNOERROR)
                return KVReturnError(status);
            KVText parts;
            // KVWARN_NOT_FOUND from the parse is not a failure here; any other nonzero status ends
            // the load with the title still marked.
            if ((status = OrNotFound(KVString(title[0]).Parse(KVString("|"), &parts, 3))) != KVNOERROR)
                return KVReturnError(status);
            KVString name(parts[0]);
            KVString alias = parts.GetCount() > 1 ? KVString(parts[1]) : KVString("");
            // Further entries of the item are aliases as well. Entries "Main", "m1" and "m2" give
            // the name "Main" and the alias "m1|m2"; the length test avoids a leading bar.
            for (uint32_t i = 1; i < title.GetCount(); ++i) {
                if (alias.GetByteCount() != 0)
                    alias += KVString("|");
                alias += KVString(title[i]);
            }
            // The members are set only once both parts are complete, so a failed read leaves the
            // old name and alias in place.
            name_ = name;
            alias_ = alias;
            titleTransfer_ = 0;
        }
        if (commentTransfer_) {
            if ((status = LoadText(kComment, &comment_)) != KVNOERROR)
                return KVReturnError(status);
            commentTransfer_ = 0;
        }
        if (templateNameTransfer_) {
            if ((status = LoadText(kClass, &templateName_)) != KVNOERROR)
                return KVReturnError(status);
            templateNameTransfer_ = 0;
        }
        if (flagsTransfer_) {
            // A note without "$Flags" has no letters; the properties after
            // the flags are still read, so that the next Sync does not write
            // values that were never read.
            status = designFlags_.Load(this);
            if (status == KVWARN_NOT_FOUND)
                designFlags_.Init();
            else if (status != KVNOERROR)
                return KVReturnError(status);
            flagsTransfer_ = 0;
        }
        if (publicAccessTransfer_) {
            // A fresh local string starts empty, and LoadText leaves it so when the item is
            // missing; the test below then gives no access.
            KVString access;
            if ((status = LoadText(kPublicAccess, &access)) != KVNOERROR)
                return KVReturnError(status);
            allowPublicAccess_ = access.GetByteCount() != 0 && KVStringCompare(access, KVString("1"), 3) == 0;
            publicAccessTransfer_ = 0;
        }
    } catch (KVSTATUS thrown) {
        return KVReturnError(thrown);
    }
    return KVNOERROR;
}

KVSTATUS KVDesignNoteBody::SyncText(const char *item, const KVString &value, uint16_t flags) {
    if (value.IsNull() || value.GetByteCount() == 0)
        return DeleteItem(KVString(item), 1);
    KVText text;
    KVSTATUS status = text.SetValue(value, 1);
    if (status == KVNOERROR)
        status = CreateItem(KVString(item), text, flags, KVITEMOPTION_REPLACE_SAME_NAME, nullptr);
    return status;
}

// Builds one title text, has the name checked for the note's class and stores the parts as
// separate entries of "$TITLE", the form Load joins again.
KVSTATUS KVDesignNoteBody::SyncTitle() {
    KVString title = name_;
    if (!alias_.IsNull() && alias_.GetByteCount() != 0) {
        title += KVString(" | ");
        title += alias_;
    }
    // The class is read through the note handle below, so an open platform note is needed here;
    // isOpen_ alone does not show that there is one.
    if (!IsOpen())
        return KVERR_NOTE_CLOSED;
    WORD noteClass = 0;
    STATUS platform = VDBNoteGetInfo(GetNoteHandle(), NOTE_INFO_CLASS, &noteClass);
    if (platform != NOERROR)
        return KVMakeKVSTATUS(platform);
    // These two bits are taken out of the class before it goes to the name check.
    noteClass &= static_cast<WORD>(~(0x1000 | 0x8000));
    // The check gets its own writable, null-terminated copy. The item is parsed from title, so
    // nothing done to this buffer can reach the note.
    std::string buffer(title.GetBuf(), title.GetByteCount());
    KVSTATUS status = DesignValidateName(&buffer[0], noteClass);
    if (status != KVNOERROR)
        return status;
    // Splitting at the bar turns "Main | m1" into a list with the name first, followed by the
    // alias.
    KVText parts;
    if ((status = OrNotFound(title.Parse(KVString("|"), &parts, 1))) != KVNOERROR)
        return status;
    return CreateItem(KVString(kTitle), parts, 0x0005, KVITEMOPTION_REPLACE_SAME_NAME, nullptr);
}

// Writes the marked properties to the items and unmarks each after its own success, so a call
// repeated after a failure resumes at the property that failed. Storing the note is left to the
// save.
KVSTATUS KVDesignNoteBody::Sync() {
    KVSTATUS status = KVNOERROR;
    try {
        if (titleTransfer_) {
            if ((status = SyncTitle()) != KVNOERROR)
                return KVReturnError(status);
            titleTransfer_ = 0;
        }
        if (commentTransfer_) {
            if ((status = SyncText(kComment, comment_, 0x0005)) != KVNOERROR)
                return KVReturnError(status);
            commentTransfer_ = 0;
        }
        if (templateNameTransfer_) {
            if ((status = SyncText(kClass, templateName_, 0x0004)) != KVNOERROR)
                return KVReturnError(status);
            templateNameTransfer_ = 0;
        }
        if (flagsTransfer_) {
            if ((status = designFlags_.Save(this)) != KVNOERROR)
                return KVReturnError(status);
            flagsTransfer_ = 0;
        }
        if (publicAccessTransfer_) {
            // Access is stored as "1" or as no item: the empty string makes SyncText delete the
            // item instead of writing a "0".
            status = SyncText(kPublicAccess, allowPublicAccess_ ? KVString("1") : KVString(), 0x0004);
            if (status != KVNOERROR)
                return KVReturnError(status);
            publicAccessTransfer_ = 0;
        }
    } catch (KVSTATUS thrown) {
        return KVReturnError(thrown);
    }
    return KVNOERROR;
}

// --- Properties ---------------------------------------------------------------------------------

void KVDesignNoteBody::SyncOrThrow(int transfer) {
    if (!transfer)
        return;
    const KVSTATUS status = Sync();
    if (status != KVNOERROR)
        throw status;
}

// Common path of the flag setters: the setter is passed as a member pointer, and the mark covers
// all letters because "$Flags" is written as a whole.
void KVDesignNoteBody::SetFlagLetter(void (KVDesignFlags::*setter)(int), int on, int transfer) {
    RequireOpen();
    flagsTransfer_ = 1;
    (designFlags_.*setter)(on);
    SyncOrThrow(transfer);
}

namespace {
// Getter transfer: mark, then Load through the table.
template <class Body> void LoadMarked(Body *body, int transfer, void (*mark)(Body *)) {
    if (!transfer)
        return;
    // The same marks serve reading and writing, so this Load also reads any property still marked
    // by an earlier setter and replaces its unsynced value with the stored one.
    mark(body);
    const KVSTATUS status = body->Load();
    if (status != KVNOERROR)
        throw status;
}
} // namespace

int KVDesignNoteBody::GetAllowDesignRefreshToModify(int transfer) {
    RequireOpen();
    LoadMarked<KVDesignNoteBody>(this, transfer, [](KVDesignNoteBody *b) { b->flagsTransfer_ = 1; });
    // The bit forbids the change, so the answer is inverted: bit set gives 0, bit clear gives 1.
    return !(designFlags_.GetOtherFlags() & kPreserveDesign);
}

int KVDesignNoteBody::GetAllowPublicAccessUsers(int transfer) {
    RequireOpen();
    LoadMarked<KVDesignNoteBody>(this, transfer, [](KVDesignNoteBody *b) { b->publicAccessTransfer_ = 1; });
    return allowPublicAccess_;
}

KVString KVDesignNoteBody::GetComment(int transfer) {
    RequireOpen();
    LoadMarked<KVDesignNoteBody>(this, transfer, [](KVDesignNoteBody *b) { b->commentTransfer_ = 1; });
    return comment_;
}

int KVDesignNoteBody::GetHideFromBrowsers(int transfer) {
    RequireOpen();
    LoadMarked<KVDesignNoteBody>(this, transfer, [](KVDesignNoteBody *b) { b->flagsTransfer_ = 1; });
    return designFlags_.GetHideFromBrowsers();
}

int KVDesignNoteBody::GetHideFromClients(int transfer) {
    RequireOpen();
    LoadMarked<KVDesignNoteBody>(this, transfer, [](KVDesignNoteBody *b) { b->flagsTransfer_ = 1; });
    return designFlags_.GetHideFromClients();
}

KVString KVDesignNoteBody::GetInheritsFromTemplateName(int transfer) {
    RequireOpen();
    LoadMarked<KVDesignNoteBody>(this, transfer, [](KVDesignNoteBody *b) { b->templateNameTransfer_ = 1; });
    return templateName_;
}

int KVDesignNoteBody::GetPropagateAllowDesignChange(int transfer) {
    RequireOpen();
    LoadMarked<KVDesignNoteBody>(this, transfer, [](KVDesignNoteBody *b) { b->flagsTransfer_ = 1; });
    // Compared with 0 so that the caller gets 1 and not the bit's own value, 0x0020.
    return (designFlags_.GetOtherFlags() & kPropagatePreserve) != 0;
}

void KVDesignNoteBody::SetAllowDesignRefreshToModify(int value, int transfer) {
    // Only 0 turns the preserve setting on; any other value allows a refresh to change the
    // element.
    SetFlagLetter(&KVDesignFlags::SetPreserveDesign, value == 0, transfer);
}

void KVDesignNoteBody::SetAllowPublicAccessUsers(int value, int transfer) {
    RequireOpen();
    publicAccessTransfer_ = 1;
    // Kept as given, so the getter without transfer returns the same number, for example 5. Sync
    // treats any nonzero value as access, and a later Load reduces it to 1.
    allowPublicAccess_ = value;
    SyncOrThrow(transfer);
}

void KVDesignNoteBody::SetHideFromBrowsers(int value, int transfer) {
    // Only 1 hides the element; another nonzero value such as 2 clears the setting.
    SetFlagLetter(&KVDesignFlags::SetHideFromBrowsers, value == 1, transfer);
}

void KVDesignNoteBody::SetHideFromClients(int value, int transfer) {
    SetFlagLetter(&KVDesignFlags::SetHideFromClients, value == 1, transfer);
}

void KVDesignNoteBody::SetPropagateAllowDesignChange(int value, int transfer) {
    SetFlagLetter(&KVDesignFlags::SetPropagatePreserveDesign, value == 1, transfer);
}

KVSTATUS KVDesignNoteBody::SetName(const KVString &name, int transfer) {
    if (!isOpen_)
        return KVReturnError(KVERR_NOTE_CLOSED);
    // An unchanged name does not mark the title, so it causes no new name check and no rewrite of
    // "$TITLE".
    if (name != name_) {
        name_ = name;
        titleTransfer_ = 1;
    }
    // Sync runs even if the name was the same, so changes still waiting from other setters are
    // written too.
    return transfer ? Sync() : KVNOERROR;
}

KVSTATUS KVDesignNoteBody::SetAlias(const KVString &alias, int transfer) {
    if (!isOpen_)
        return KVReturnError(KVERR_NOTE_CLOSED);
    if (alias != alias_) {
        alias_ = alias;
        titleTransfer_ = 1;
    }
    return transfer ? Sync() : KVNOERROR;
}

KVSTATUS KVDesignNoteBody::SetComment(const KVString &comment, int transfer) {
    if (!isOpen_)
        return KVReturnError(KVERR_NOTE_CLOSED);
    comment_ = comment;
    // Marked without comparing, so setting the same comment again still writes the item at the
    // next Sync.
    commentTransfer_ = 1;
    return transfer ? Sync() : KVNOERROR;
}

KVSTATUS KVDesignNoteBody::SetInheritsFromTemplateName(const KVString &name, int transfer) {
    if (!isOpen_)
        return KVReturnError(KVERR_NOTE_CLOSED);
    templateName_ = name;
    templateNameTransfer_ = 1;
    return transfer ? Sync() : KVNOERROR;
}

void KVDesignNoteBody::SetInfoItemDefaults(CDDOCUMENT *record) {
    if (record == nullptr)
        return;
    *record = CDDOCUMENT();
    record->Signature = SIG_CD_DOCUMENT;
    // The length is that of the record in its stored form, which can differ from sizeof because of
    // padding in memory.
    record->Length = static_cast<BYTE>(ODSLength(ODS_CDDOCUMENT));
    record->OldBackgroundColor = 1;
    record->Flags1 = 0x0080;
    record->BackgroundColorIndex = 1;
    record->BackgroundColor.Flags = 0x0001;
    // Full red, green and blue make the default background white.
    record->BackgroundColor.Component1 = 255;
    record->BackgroundColor.Component2 = 255;
    record->BackgroundColor.Component3 = 255;
    record->BackgroundColor.Component4 = 0;
}
