// Named design elements kept whole: name, alias, comment and design-flag
// letters read into the body and written back by the next save.
#include "kvapi/design/navigators/kvscript.h"

#include "kvapi/database/kvdb.h"
#include "kvapi/design/forms/kvformfw.h"
#include "kvapi/design/internal/kvletters.h"
#include "kvapi/foundation/kvcommon.h"
#include "kvapi/foundation/kverrors.h"
#include "kvapi/foundation/kvitem.h"
#include "kvapi/foundation/kvtext.h"

namespace {

// Design items are signed and in the summary.
constexpr uint16_t kDesignItemFlags = 0x0005;

// The first text of an item; false (and an empty text) without the item.
bool ReadFirstText(KVNoteBody *body, const char *name, KVString *text) {
    *text = KVString();
    // Asking first keeps a missing item from being a failure: the caller gets false and an empty
    // text, and only a real read error is thrown.
    if (!body->HasItem(KVString(name)))
        return false;
    KVText value;
    KVSTATUS status = body->GetItem(KVString(name), &value);
    if (status != KVNOERROR)
        throw status;
    // An item that is present but has no entries still answers true, with the text left empty.
    if (value.GetCount() > 0)
        *text = KVString(value[0]);
    return true;
}

// Replaces an item of the same name, so repeated saves leave one item. Failures are thrown, so
// callers run it inside AsStatus.
void WriteText(KVNoteBody *body, const char *name, const KVString &text, uint16_t flags = kDesignItemFlags) {
    KVText value;
    KVSTATUS status = value.SetValue(text, 1);
    if (status == KVNOERROR)
        status = body->CreateItem(KVString(name), value, flags, KVITEMOPTION_REPLACE_SAME_NAME, nullptr);
    if (status != KVNOERROR)
        throw status;
}

// The first save of a new element has every property marked and asks to delete items that were
// never there, so KVWARN_NOT_FOUND counts as done.
void DeleteIfPresent(KVNoteBody *body, const char *name) {
    KVSTATUS status = body->DeleteItem(KVString(name), 1);
    if (status != KVNOERROR && status != KVWARN_NOT_FOUND)
        throw status;
}

// Runs a step that throws its failure, answering it as a status.
template <class Step> KVSTATUS AsStatus(Step step) {
    // Only a thrown KVSTATUS becomes a return value; an exception of another type, such as
    // std::bad_alloc, passes through to the caller.
    try {
        step();
    } catch (KVSTATUS thrown) {
        return thrown;
    }
    return KVNOERROR;
}

} // namespace

// ---- Body -------------------------------------------------------------------------------

KVNamedDesignBody::KVNamedDesignBody(KVDatabaseBody *db, const KVString &name, uint32_t noteType,
                                     KVSTATUS *status)
    : KVNoteBody(db, noteType, status), name_(name), publicAccess_(1), marks_(KVDESIGNMARK_ALL) {
    // The note is open from here on without a call of Open. With all marks set, the first save
    // writes the title, the flags and "$PublicAccess" as "1".
    if (*status == KVNOERROR)
        designOpen_ = 1;
}

KVNamedDesignBody::KVNamedDesignBody(KVDatabaseBody *db, DHANDLE noteHandle, KVSTATUS *status)
    : KVNoteBody(noteHandle, db, status) {
    if (*status != KVNOERROR)
        return;
    // Load reads marked properties only, so without this line it would read nothing and still
    // answer KVNOERROR.
    marks_ = KVDESIGNMARK_ALL;
    *status = Load();
    if (*status == KVNOERROR)
        designOpen_ = 1;
}

void KVNamedDesignBody::FinishNew(KVDatabaseBody *db, KVSTATUS *status, const char *letters, const char *file,
                                  int line) {
    KVAssert(db != nullptr && status != nullptr, "db && kverror", file, line);
    if (*status != KVNOERROR)
        return;
    // Going through SetLetter keeps a repeated letter once, puts the letters in stored order and
    // marks the flags for the next save.
    for (const char *letter = letters; *letter != '\0'; ++letter)
        SetLetter(*letter, 1);
}

void KVNamedDesignBody::FinishExisting(KVNOTETYPEEXT designType, KVSTATUS *status) {
    // GetDesignType is compared only while the status is good, so an earlier failure is not
    // replaced by the mismatch.
    if (*status == KVNOERROR && GetDesignType() != designType)
        *status = KVERR_NOTE_MISMATCH;
    if (!IsOpen())
        return;
    // The base constructor's Load cleared the marks when it succeeded; they must be set again or
    // the second Load would skip every property.
    InitializeFlags(1);
    KVSTATUS loaded = Load();
    if (*status == KVNOERROR)
        *status = loaded;
}

// The marks are cleared together, after the last property. A failure halfway leaves them all set,
// so the next Load starts again from the title.
KVSTATUS KVNamedDesignBody::Load() {
    return AsStatus([this] {
        if (marks_ & KVDESIGNMARK_TITLE) {
            KVSTATUS status = GetNameAndAlias(&name_, &alias_);
            // A note without a title is accepted; name_ and alias_ then hold whatever
            // GetNameAndAlias left in them.
            if (status != KVNOERROR && status != KVWARN_NOT_FOUND)
                throw status;
        }
        if (marks_ & KVDESIGNMARK_COMMENT)
            ReadFirstText(this, "$Comment", &comment_);
        if (marks_ & KVDESIGNMARK_CLASS)
            ReadFirstText(this, "$Class", &templateName_);
        if (marks_ & KVDESIGNMARK_PUBLIC) {
            KVString access;
            ReadFirstText(this, "$PublicAccess", &access);
            // Only the exact one-byte text "1" grants access: "10", "0", an empty text and a
            // missing item all give 0.
            publicAccess_ = access.GetByteCount() == 1 && access.GetTextPtr()[0] == '1';
        }
        if (marks_ & KVDESIGNMARK_FLAGS) {
            KVString flags;
            ReadFirstText(this, "$Flags", &flags);
            flags_.assign(flags.GetTextPtr(), flags.GetByteCount());
        }
        marks_ = 0;
    });
}

// Writes the marked properties into the note's items; nothing is stored until KVNoteBody::Save
// runs. The marks are cleared at the end only, so after a failure the next call writes every
// marked property again.
KVSTATUS KVNamedDesignBody::Sync() {
    return AsStatus([this] {
        if (marks_ & KVDESIGNMARK_TITLE) {
            KVString title = name_;
            // Name "Main" with alias "m" gives "Main|m"; with an empty alias the bar is left out
            // and the title is "Main".
            if (alias_.GetByteCount() > 0) {
                title += KVString("|");
                title += alias_;
            }
            WriteText(this, "$TITLE", title);
        }
        if (marks_ & KVDESIGNMARK_COMMENT) {
            // An empty comment is stored as no item at all, which Load reads back as an empty
            // text.
            if (comment_.GetByteCount() > 0)
                WriteText(this, "$Comment", comment_);
            else
                DeleteIfPresent(this, "$Comment");
        }
        if (marks_ & KVDESIGNMARK_CLASS) {
            if (templateName_.GetByteCount() > 0)
                WriteText(this, "$Class", templateName_);
            else
                DeleteIfPresent(this, "$Class");
        }
        if (marks_ & KVDESIGNMARK_PUBLIC) {
            // Read by the server, not signed.
            if (publicAccess_)
                WriteText(this, "$PublicAccess", KVString("1"), 0x0004);
            else
                DeleteIfPresent(this, "$PublicAccess");
        }
        if (marks_ & KVDESIGNMARK_FLAGS)
            if (KVSTATUS status = KVSaveDesignLetters(this, flags_, &flags_))
                throw status;
        marks_ = 0;
    });
}

KVSTATUS KVNamedDesignBody::Open(uint32_t openFlags) {
    // A save reopens the note it stored through this same call.
    if (designOpen_ && IsOpen())
        return KVWARN_ALREADY_OPEN;
    KVSTATUS status = KVNoteBody::Open(openFlags);
    // The base may still have the note open while designOpen_ is 0, for example after an earlier
    // Open whose Load failed. Accepting the warning lets this call go on and load the properties.
    if (status != KVNOERROR && status != KVWARN_ALREADY_OPEN)
        return KVReturnError(status);
    InitializeFlags(1);
    status = Load();
    if (status != KVNOERROR)
        return KVReturnError(status);
    // Set only after a successful Load, so a body whose properties could not be read does not
    // count as open.
    designOpen_ = 1;
    return KVNOERROR;
}

KVSTATUS KVNamedDesignBody::Save(uint16_t updateFlags) {
    if (!IsOpen())
        return KVReturnError(KVERR_NOTE_CLOSED);
    // Must come before the base Save, which stores the note: properties synced afterwards would
    // miss this save. If Sync fails, the note is not stored.
    KVSTATUS status = Sync();
    if (status != KVNOERROR)
        return KVReturnError(status);
    return KVNoteBody::Save(updateFlags);
}

KVSTATUS KVNamedDesignBody::Close() {
    // Clearing this makes the next Open load the properties again instead of answering
    // KVWARN_ALREADY_OPEN.
    designOpen_ = 0;
    return KVNoteBody::Close();
}

KVSTATUS KVNamedDesignBody::RefreshObjectFromNoteHandle() {
    if (!designOpen_)
        return KVReturnError(KVERR_NOTE_CLOSED);
    KVSTATUS status = KVNoteBody::RefreshObjectFromNoteHandle();
    if (status != KVNOERROR)
        return KVReturnError(status);
    // Marks everything for reading, so values set but not yet saved give way to those in the note.
    InitializeFlags(1);
    return KVReturnError(Load());
}

void KVNamedDesignBody::SetName(const KVString &name) {
    name_ = name;
    marks_ |= KVDESIGNMARK_TITLE;
}

void KVNamedDesignBody::SetAlias(const KVString &alias) {
    alias_ = alias;
    marks_ |= KVDESIGNMARK_TITLE;
}

void KVNamedDesignBody::SetComment(const KVString &comment) {
    comment_ = comment;
    marks_ |= KVDESIGNMARK_COMMENT;
}

void KVNamedDesignBody::SetTemplateName(const KVString &name) {
    templateName_ = name;
    marks_ |= KVDESIGNMARK_CLASS;
}

void KVNamedDesignBody::SetPublicAccess(int allow) {
    publicAccess_ = allow != 0;
    marks_ |= KVDESIGNMARK_PUBLIC;
}

// Reads the item itself and leaves flags_ and the marks alone, so letters changed in memory but
// not yet saved do not show here.
KVSTATUS KVNamedDesignBody::ReadStoredFlags(std::string *flags) {
    flags->clear();
    KVString text;
    bool present = false;
    KVSTATUS status = AsStatus([&] { present = ReadFirstText(this, "$Flags", &text); });
    if (status != KVNOERROR)
        return status;
    flags->assign(text.GetTextPtr(), text.GetByteCount());
    return present ? KVNOERROR : KVWARN_NOT_FOUND;
}

KVSTATUS KVNamedDesignBody::WriteStoredFlags(const std::string &flags) {
    return KVSaveDesignLetters(this, flags, &flags_);
}

// Setting a letter that is there, or clearing one that is not, changes no letters but still marks
// the flags. For example, clearing 'w' in "Cw3" leaves "C3".
void KVNamedDesignBody::SetLetter(char letter, int on) {
    const size_t at = flags_.find(letter);
    if (on && at == std::string::npos)
        flags_ = KVOrderDesignLetters(flags_ + letter);
    else if (!on && at != std::string::npos)
        flags_.erase(at, 1);
    marks_ |= KVDESIGNMARK_FLAGS;
}

// ---- Handle -----------------------------------------------------------------------------

void KVNamedDesignNote::BindNote(KVDatabaseBody *db, uint32_t noteID) {
    try {
        Assign(db, noteID);
    } catch (KVSTATUS status) {
        // On a closed database no note type can be read: the kind's check
        // refuses the note as it refuses a note of another kind.
        if (status == KVERR_DATABASE_CLOSED)
            ValidateNoteType(uint32_t(0));
        throw;
    }
}

void KVNamedDesignNote::TakeBody(KVNoteBody *body) {
    // Checked before the assignment, so a refused body leaves the handle with the note it had.
    // Null skips the check.
    if (body != nullptr && body->GetClassID() != bodyClass_)
        throw KVSTATUS(KVERR_NOTE_MISMATCH);
    KVNote::operator=(body);
}

// A plain KVNote handle is let through the class test because it can hold a body of any kind; the
// body check that follows then decides.
void KVNamedDesignNote::ValidateNoteType(const KVNote &other) const {
    const KVCLASSID classID = other.GetClassID();
    if (classID != handleClass_ && classID != KVCLASSID_Note)
        throw KVSTATUS(KVERR_NOTE_MISMATCH);
    ValidateNoteType(other.GetNoteBody());
}

void KVNamedDesignNote::ValidateNoteType(const KVNoteBody *body) const {
    if (body != nullptr && body->GetClassID() != bodyClass_)
        throw KVSTATUS(KVERR_NOTE_MISMATCH);
}

// Every bit of noteType_ must be present, and extra bits do no harm: if noteType_ were 0x0006,
// 0x000E would pass and 0x0002 would be refused.
void KVNamedDesignNote::ValidateNoteType(uint32_t noteType) const {
    // A test of bits, as for every design-element handle.
    if ((noteType & noteType_) != noteType_)
        throw KVSTATUS(KVERR_NOTE_MISMATCH);
}

KVSTATUS KVNamedDesignNote::CheckDesign() const {
    return CheckForward();
}

// The cast is unchecked and relies on the class checks having kept bodies of other kinds out of
// the handle.
KVNamedDesignBody *KVNamedDesignNote::DesignBody() const {
    if (KVSTATUS status = CheckDesign())
        throw status;
    return static_cast<KVNamedDesignBody *>(GetNoteBody());
}

KVString KVNamedDesignNote::GetComment() const {
    return DesignBody()->GetComment();
}

KVSTATUS KVNamedDesignNote::SetComment(const KVString &comment) {
    // Tested here so that a closed or empty handle is answered as a status; DesignBody would throw
    // it. The new value stays in memory until the next save.
    if (KVSTATUS status = CheckDesign())
        return KVReturnError(status);
    DesignBody()->SetComment(comment);
    return KVNOERROR;
}

KVSTATUS KVNamedDesignNote::SetName(const KVString &name) {
    if (KVSTATUS status = CheckDesign())
        return KVReturnError(status);
    DesignBody()->SetName(name);
    return KVNOERROR;
}

KVSTATUS KVNamedDesignNote::SetAlias(const KVString &alias) {
    if (KVSTATUS status = CheckDesign())
        return KVReturnError(status);
    DesignBody()->SetAlias(alias);
    return KVNOERROR;
}

int KVNamedDesignNote::GetHideFromBrowsers() const {
    return DesignBody()->HasLetter('w');
}

int KVNamedDesignNote::GetHideFromClients() const {
    return DesignBody()->HasLetter('n');
}

// Any nonzero value sets the letter. As with the other setters, the note itself changes at the
// next save.
void KVNamedDesignNote::SetHideFromBrowsers(int hide) {
    DesignBody()->SetLetter('w', hide);
}

void KVNamedDesignNote::SetHideFromClients(int hide) {
    DesignBody()->SetLetter('n', hide);
}

KVString KVNamedDesignNote::GetInheritsFromTemplateName() const {
    return DesignBody()->GetTemplateName();
}

KVSTATUS KVNamedDesignNote::SetInheritsFromTemplateName(const KVString &name) {
    if (KVSTATUS status = CheckDesign())
        return KVReturnError(status);
    DesignBody()->SetTemplateName(name);
    return KVNOERROR;
}

// Letter P keeps a design refresh from changing the element; letter r
// passes that setting on.
int KVNamedDesignNote::GetAllowDesignRefreshToModify() const {
    return !DesignBody()->HasLetter('P');
}

int KVNamedDesignNote::GetPropagateAllowDesignChange() const {
    return DesignBody()->HasLetter('r');
}

void KVNamedDesignNote::SetAllowDesignRefreshToModify(int allow) {
    // The letter has the opposite sense of the argument: allow 0 sets P, and any other value
    // clears it.
    DesignBody()->SetLetter('P', allow == 0);
}

void KVNamedDesignNote::SetPropagateAllowDesignChange(int propagate) {
    // Only 1 sets the letter; 2, unlike in the hide setters, clears it.
    DesignBody()->SetLetter('r', propagate == 1);
}

int KVNamedDesignNote::GetAllowPublicAccessUsers() const {
    return DesignBody()->GetPublicAccess();
}

void KVNamedDesignNote::SetAllowPublicAccessUsers(int allow) {
    DesignBody()->SetPublicAccess(allow);
}

KVSTATUS KVNamedDesignNote::CreateIn(KVDatabaseBody *db, const KVString &name, const MakeBody &make,
                                     KVNamedDesignNote *out) {
    if (!db->IsOpen())
        return KVReturnError(KVERR_DATABASE_CLOSED);
    if (name.IsNull())
        return KVReturnError(KVERR_INVALID_PARAMETER);
    KVSTATUS status = KVNOERROR;
    KVNamedDesignBody *body = make(db, name, &status);
    // The body can exist although its construction reported a failure, so it is deleted here
    // before the status is returned.
    if (status != KVNOERROR) {
        delete body;
        return KVReturnError(status);
    }
    // Without a handle to own the body, it is passed on to be saved and closed. With one, the new
    // element stays unsaved until the caller saves it.
    if (out == nullptr)
        return KVSaveAndCloseNewNote(body);
    out->TakeBody(body);
    return KVNOERROR;
}

KVSTATUS KVNamedDesignNote::CopyIn(KVDatabaseBody *db, KVNamedDesignNote &source, KVCLASSID bodyClass,
                                   KVNamedDesignNote *out) {
    // The body class tells the shared copy code which kind of element to expect, so one function
    // serves every kind.
    return KVCopyDesignNote<KVNamedDesignBody>(db, bodyClass, source, out);
}
