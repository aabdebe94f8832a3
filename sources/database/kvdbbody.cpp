// The database body: construction, opening and closing, the dependent-object
// list, and the notes and documents of the database.
#include <cstring>
#include <exception>

#include "folio/idtable.h"
#include "folio/ns.h"
#include "folio/os.h"
#include "folio/status.h"
#include "folio/time.h"
#include "folio/vdb.h"
#include "kvapi/database/kvdb.h"
#include "kvapi/foundation/kvidtab.h"
#include "kvapi/foundation/kvtext.h"
#include "kvapi/notes/kvdoc.h"
#include "kvapi/notes/kvnote.h"
#include "kvapi/notes/kvnotea.h"

namespace {

const char kSourceName[] = "sources/kvdbbody";

// A path (or one of its parts) that does not fit its field is the caller's
// over-long text.
KVSTATUS PathStatus(KVSTATUS status) {
    if (status == ERR_NETPATH_TOO_LONG || status == ERR_PATH_TOO_LONG)
        return KVERR_STRING_TOO_LONG;
    return status;
}

// Makes name canonical into *canonical and tells whether it is, canonically,
// the session's own user.
KVSTATUS CompareWithUser(KVFolioSession *session, const KVString &name, KVString *canonical, int *same) {
    KVString user;
    KVSTATUS status = session->CanonicalizeName(name, canonical);
    if (status == KVNOERROR)
        status = session->CanonicalizeName(session->GetUserName(), &user);
    if (status == KVNOERROR)
        *same = KVStringCompare(*canonical, user, 0) == 0;
    return status;
}

// A names list for the canonical user, marked as authenticated the way the
// platform expects of a caller that opens a database for another user.
KVSTATUS BuildNamesList(const KVString &canonical, DHANDLE *names) {
    STATUS status = VDBBuildNamesList(canonical.GetTextPtr(), 0, names);
    if (status != NOERROR)
        return KVMakeKVSTATUS(status);
    auto *list = static_cast<NAMES_LIST *>(OSLockObject(*names));
    if (list == nullptr) {
        OSMemFree(*names);
        *names = 0;
        return KVMakeKVSTATUS(ERR_BAD_HANDLE);
    }
    list->Authenticated = 2;
    OSUnlockObject(*names);
    return KVNOERROR;
}

const char kSecretKeysItem[] = "SecretEncryptionKeys";

// Hands a body made here to a handle. A handle that refuses it (its type
// check throws) leaves it without holder, and it is deleted, closing its
// platform note.
template <class Handle, class Body> KVSTATUS HandOver(Handle *handle, Body *body) {
    try {
        *handle = body;
    } catch (KVSTATUS status) {
        if (body->GetRefCount() == 0)
            delete body;
        return KVReturnError(status);
    }
    return KVNOERROR;
}

// Whether a handle of class classID may receive a new document body:
// document and mail-message handles always, plain note and calendar-entry
// handles where the operation accepts them.
bool AcceptsNewDocument(KVCLASSID classID, bool note, bool calendarEntry) {
    switch (classID) {
    case KVCLASSID_Document:
    case KVCLASSID_MailMessage:
        return true;
    case KVCLASSID_Note:
        return note;
    case KVCLASSID_CalendarEntry:
        return calendarEntry;
    default:
        return false;
    }
}

// Makes source ready to be copied: a closed source is opened (*opened = 1;
// the caller closes it again), an open one has its cached changes written
// into its platform note.
KVSTATUS PrepareSource(KVNote &source, int *opened) {
    *opened = 0;
    if (source.IsOpen())
        return source.GetNoteBody()->RefreshNoteHandleFromObject();
    KVSTATUS status = source.Open(0);
    if (status == KVNOERROR)
        *opened = 1;
    return status;
}

// Closes a note that a copy opened only to read it; the copy does not
// depend on how that goes, so nothing is reported.
void CloseSource(KVNote &source) {
    try {
        source.Close();
    } catch (KVSTATUS) {
    }
}

// The in-memory copy of the open note body into *copy, made by the
// platform's plain copy or, with encryptFlags, its encrypting copy, and
// the body's note type word into *noteType. First, when note is given,
// checks that a handle of its class can hold the note.
KVSTATUS CopyOpenNote(const KVNoteBody *body, const KVNote *note, const WORD *encryptFlags,
                      uint32_t *noteType, DHANDLE *copy) {
    try {
        *noteType = body->GetNoteType();
        if (note != nullptr && !KVDatabaseBody::IsNoteCompatible(note->GetClassID(), *noteType))
            return KVERR_NOTE_MISMATCH;
        DHANDLE from = body->GetNoteHandle();
        STATUS status = encryptFlags != nullptr ? VDBNoteCopyAndEncrypt(from, *encryptFlags, copy)
                                                : VDBNoteCopy(from, copy);
        return KVMakeKVSTATUS(status);
    } catch (KVSTATUS status) {
        return status;
    }
}

// Puts the source's "SecretEncryptionKeys" back after an encrypted copy:
// the former value when there was one, else no item when one was written.
KVSTATUS RestoreSecretKeys(KVNoteBody *body, const KVString &name, const KVText &former, int written) {
    try {
        if (former.GetItemBody() != nullptr)
            return body->CreateItem(name, former, KVITEMFLAG_SUMMARY, KVITEMOPTION_REPLACE_SAME_NAME,
                                    nullptr);
        if (written)
            return body->DeleteItem(name, 1);
    } catch (KVSTATUS status) {
        return status;
    }
    return KVNOERROR;
}

} // namespace

int KVDatabaseBody::IsNoteCompatible(KVCLASSID classID, uint32_t noteType) {
    const uint32_t noteClass = noteType & 0xFFFFu & ~uint32_t(KVNOTECLASS_DEFAULT);
    const uint32_t designType = noteType >> 16;
    const uint32_t dataClasses = KVNOTECLASS_DOCUMENT | KVNOTECLASS_INFO | KVNOTECLASS_HELP;
    switch (classID) {
    case KVCLASSID_Note:
        return 1;
    case KVCLASSID_Document:
    case KVCLASSID_MailMessage:
        return (noteClass & dataClasses) != 0;
    case KVCLASSID_CalendarEntry:
        return (noteClass & KVNOTECLASS_DOCUMENT) != 0;
    case KVCLASSID_SharedField:
        return (noteType & KVNOTECLASS_FIELD) != 0;
    case KVCLASSID_Agent:
        return designType == KVNOTETYPEEXT_AGENT;
    case KVCLASSID_AppletResource:
        return designType == KVNOTETYPEEXT_APPLETRESOURCE;
    case KVCLASSID_Form:
        return designType == KVNOTETYPEEXT_FORM;
    case KVCLASSID_Frameset:
        return designType == KVNOTETYPEEXT_FRAMESET;
    case KVCLASSID_ImageResource:
        return designType == KVNOTETYPEEXT_IMAGERESOURCE;
    case KVCLASSID_Navigator:
        return designType == KVNOTETYPEEXT_NAVIGATOR;
    case KVCLASSID_Outline:
        return designType == KVNOTETYPEEXT_OUTLINE;
    case KVCLASSID_Page:
        return designType == KVNOTETYPEEXT_PAGE;
    case KVCLASSID_ScriptLibrary:
        return designType == KVNOTETYPEEXT_SCRIPTLIBRARY;
    case KVCLASSID_Subform:
        return designType == KVNOTETYPEEXT_SUBFORM;
    case KVCLASSID_ViewFolder:
        return designType == KVNOTETYPEEXT_VIEWFOLDER;
    default:
        return 0;
    }
}

// --- Construction -------------------------------------------------------------------------

KVDatabaseBody::KVDatabaseBody(KVFolioSession *session, const KVString &path, const KVString &server,
                               uint32_t *status, const int *title)
    : KVBody(session) {
    Init(session);
    KVSTATUS result = path.IsNull() ? KVERR_INVALID_DATABASE_NAME : KVNOERROR;
    KVAssert(session != nullptr, "session", kSourceName, __LINE__);
    if (result == KVNOERROR)
        result = PathStatus(session->ConstructNetPathname(path, server, netPath_));
    if (result == KVNOERROR)
        result = ParseNetpath();
    if (result == KVNOERROR && title != nullptr)
        title_ = KVString(title);
    if (status != nullptr)
        *status = result;
}

KVDatabaseBody::KVDatabaseBody(KVFolioSession *session, const char *netpath, DHANDLE hDb, uint32_t *status)
    : KVBody(session) {
    Init(session);
    KVAssert(session != nullptr, "session", kSourceName, __LINE__);
    KVAssert(netpath != nullptr, "netpath", kSourceName, __LINE__);
    KVSTATUS result = KVERR_STRING_TOO_LONG;
    size_t length = strnlen(netpath, KVMAXPATH);
    if (length < KVMAXPATH) {
        std::memcpy(netPath_, netpath, length + 1);
        result = ParseNetpath();
    }
    if (result == KVNOERROR)
        hDb_ = hDb;
    if (status != nullptr)
        *status = result;
}

KVDatabaseBody::~KVDatabaseBody() {
    try {
        Close();
    } catch (KVSTATUS) {
        // A destructor reports nothing.
    }
}

void KVDatabaseBody::Init(KVFolioSession *) {
    acl_ = nullptr;
    hDb_ = 0;
    stateFlags_ = 0;
    fileName_ = nullptr;
    filePath_[0] = '\0';
    netPath_[0] = '\0';
    port_[0] = '\0';
    server_[0] = '\0';
    ftIndexFlags_ = 0x0100;
    openFlags_ = 0;
    signDesignNotes_ = 1;
}

KVSTATUS KVDatabaseBody::ParseNetpath() {
    STATUS status = OSPathNetParse(netPath_, port_, server_, filePath_);
    if (status != NOERROR) {
        port_[0] = server_[0] = filePath_[0] = '\0';
        return PathStatus(KVMakeKVSTATUS(status));
    }
    return KVNOERROR;
}

KVFolioSession *KVDatabaseBody::Session() const {
    // The body belongs to its session's thread, which may change the session.
    return const_cast<KVFolioSession *>(static_cast<const KVFolioSession *>(GetSession()));
}

// --- Opening and closing ------------------------------------------------------------------

KVSTATUS KVDatabaseBody::Open(uint32_t flags, const KVString &user) {
    if (hDb_ != 0)
        return KVWARN_ALREADY_OPEN;
    KVFolioSession *session = Session();
    if (flags == KVDBOPEN_SESSION_DEFAULT)
        flags = session->GetDatabaseOpenFlags();
    else if (flags & ~KVDBOPEN_ACCEPTED_FLAGS)
        return KVReturnError(KVERR_INVALID_PARAMETER);

    DHANDLE names = 0;
    if (!user.IsNull()) {
        KVString canonical;
        int same = 0;
        KVSTATUS status = CompareWithUser(session, user, &canonical, &same);
        if (status == KVNOERROR && !same)
            status = BuildNamesList(canonical, &names);
        if (status != KVNOERROR)
            return KVReturnError(status);
    }

    const bool otherUser = names != 0;
    DHANDLE hDb = 0;
    STATUS status = VDBDbOpenExtended(netPath_, static_cast<WORD>(flags & 0xFFFF), names, nullptr, &hDb,
                                      nullptr, nullptr);
    if (names != 0)
        OSMemFree(names);
    if (status != NOERROR)
        return KVReturnError(KVMakeKVSTATUS(status));

    WORD mode = 0;
    status = VDBDbModeGet(hDb, &mode);
    if (status != NOERROR || mode != DB_MODE_DATABASE) {
        VDBDbClose(hDb);
        return KVReturnError(status != NOERROR ? KVMakeKVSTATUS(status) : KVERR_DB_IS_DIRECTORY);
    }

    hDb_ = hDb;
    if (flags & KVDBOPEN_DELAY_COMMIT)
        stateFlags_ |= kDelayCommit;
    else
        stateFlags_ &= static_cast<uint16_t>(~kDelayCommit);
    if (!otherUser)
        stateFlags_ |= kSessionUser;
    else
        stateFlags_ &= static_cast<uint16_t>(~kSessionUser);
    openFlags_ = flags;
    // The title is read from the database again when next asked for.
    title_ = KVString();
    return KVNOERROR;
}

KVSTATUS KVDatabaseBody::Close() {
    if (hDb_ == 0)
        return KVWARN_NOT_OPEN;
    if (stateFlags_ & kClosing)
        return KVNOERROR;
    stateFlags_ |= kClosing;

    // A status thrown while the dependent objects close is thrown again
    // once the database itself is closed.
    KVSTATUS thrown = KVNOERROR;
    try {
        objects_.DeleteAllObjects();
    } catch (KVSTATUS status) {
        thrown = status;
    }
    KVSTATUS aclStatus = KVNOERROR;
    if (acl_ != nullptr) {
        KVFolioClass *acl = acl_;
        ClearACL();
        try {
            aclStatus = acl->Close();
        } catch (KVSTATUS status) {
            aclStatus = status;
        }
    }
    STATUS status = VDBDbClose(hDb_);
    hDb_ = 0;
    stateFlags_ &= static_cast<uint16_t>(~kClosing);

    if (thrown != KVNOERROR)
        throw thrown;
    if (status != NOERROR)
        return KVReturnError(KVMakeKVSTATUS(status));
    if (aclStatus != KVNOERROR)
        return KVReturnError(aclStatus);
    return KVNOERROR;
}

void KVDatabaseBody::Reset() {
    hDb_ = 0;
    objects_.DeleteAllObjects();
    if (acl_ != nullptr) {
        KVFolioClass *acl = acl_;
        ClearACL();
        acl->Close();
    }
    Init(nullptr);
}

// --- State ----------------------------------------------------------------------------------

void KVDatabaseBody::ThrowIfClosed() const {
    if (hDb_ == 0)
        throw KVSTATUS(KVERR_DATABASE_CLOSED);
}

DHANDLE KVDatabaseBody::GetDbHandle() const {
    ThrowIfClosed();
    return hDb_;
}

uint32_t KVDatabaseBody::GetDatabaseOpenFlags() const {
    ThrowIfClosed();
    return openFlags_;
}

int KVDatabaseBody::GetDelayCommit() const {
    ThrowIfClosed();
    return (stateFlags_ & kDelayCommit) != 0;
}

uint32_t KVDatabaseBody::GetAccessLevel() const {
    ThrowIfClosed();
    WORD level = 0;
    WORD flags = 0;
    STATUS status = VDBDbAccessGet(hDb_, &level, &flags);
    // A level the platform did not give is no level at all.
    if (status != NOERROR)
        throw KVSTATUS(KVMakeKVSTATUS(status));
    return level;
}

int KVDatabaseBody::IsRemote() const {
    if (server_[0] == '\0')
        return 0;
    KVString canonical;
    int same = 0;
    KVSTATUS status =
        CompareWithUser(Session(), KVString(reinterpret_cast<const int *>(server_)), &canonical, &same);
    if (status != KVNOERROR)
        throw KVSTATUS(status);
    return !same;
}

KVSTATUS KVDatabaseBody::AddObjectToList(KVFolioClass *obj) {
    return objects_.AddObject(obj);
}

KVSTATUS KVDatabaseBody::RemoveObjectFromList(KVFolioClass *obj) {
    return objects_.RemoveObject(obj);
}

KVString KVDatabaseBody::GetPort() const {
    return KVString(reinterpret_cast<const int *>(port_));
}

KVString KVDatabaseBody::GetFilepath() const {
    return KVString(reinterpret_cast<const int *>(filePath_));
}

// --- Notes and documents ------------------------------------------------------------------

KVNoteBody *KVDatabaseBody::CreateNoteBody(uint32_t noteType, DHANDLE hNote, uint32_t *status) {
    KVAssert(hNote != 0 && status != nullptr, "handle && error", kSourceName, __LINE__);
    noteType &= ~static_cast<uint32_t>(KVNOTECLASS_DEFAULT);
    // The note handle's factory is the one place that maps a note type to a
    // body class; a view or folder copied here opens as kind "unknown" with
    // open flags 0.
    return KVNote::MakeNoteBody(this, noteType & 0xFFFF, static_cast<KVNOTETYPEEXT>(noteType >> 16), hNote, 0,
                                1, status);
}

KVSTATUS KVDatabaseBody::CreateDocument(KVDocument *doc) {
    if (!IsOpen())
        return KVReturnError(KVERR_DATABASE_CLOSED);
    if (doc == nullptr)
        return KVReturnError(KVERR_NULL_POINTER_PARAMETER);
    if (!AcceptsNewDocument(doc->GetClassID(), true, true))
        return KVReturnError(KVERR_NOTE_MISMATCH);
    return MakeDocument(doc, nullptr);
}

KVSTATUS KVDatabaseBody::CreateDocument(KVDocument *doc, const KVString &form) {
    if (doc == nullptr)
        return KVReturnError(KVERR_NULL_POINTER_PARAMETER);
    if (form.IsNull())
        return KVReturnError(KVERR_NULL_STRING_PARAMETER);
    if (!AcceptsNewDocument(doc->GetClassID(), false, true))
        return KVReturnError(KVERR_NOTE_MISMATCH);
    if (!IsOpen())
        return KVReturnError(KVERR_DATABASE_CLOSED);
    return MakeDocument(doc, &form);
}

KVSTATUS KVDatabaseBody::MakeDocument(KVDocument *doc, const KVString *form) {
    KVSTATUS status = KVNOERROR;
    KVDocumentBody *body = nullptr;
    try {
        body = new KVDocumentBody(this, &status, KVMAILMSGTYPE_DOCUMENT);
        // The form is written before the handle takes the body, so that a
        // failure leaves the handle as it was.
        if (status == KVNOERROR && form != nullptr)
            status = body->SetForm(*form);
    } catch (KVSTATUS thrown) {
        status = thrown;
    }
    if (status != KVNOERROR) {
        delete body;
        return KVReturnError(status);
    }
    return HandOver(doc, body);
}

KVSTATUS KVDatabaseBody::CreateDocument(KVDocument &source, KVDocument *doc) {
    return CreateNote(source, doc);
}

KVSTATUS KVDatabaseBody::CreateNote(uint32_t noteClass, KVNote *note) {
    if (!IsOpen())
        return KVReturnError(KVERR_DATABASE_CLOSED);
    if (note == nullptr)
        return KVReturnError(KVERR_NULL_POINTER_PARAMETER);
    const KVCLASSID handleClass = note->GetClassID();
    // The about and using documents are documents; the icon and the other
    // special classes are plain notes.
    const bool document = noteClass == KVNOTECLASS_INFO || noteClass == KVNOTECLASS_HELP;
    if (document) {
        if (!AcceptsNewDocument(handleClass, true, false))
            return KVReturnError(KVERR_NOTE_MISMATCH);
    } else if (noteClass == KVNOTECLASS_ICON || noteClass == KVNOTECLASS_HELP_INDEX ||
               noteClass == KVNOTECLASS_REPLFORMULA || noteClass == KVNOTECLASS_PRIVATE) {
        if (handleClass != KVCLASSID_Note)
            return KVReturnError(KVERR_NOTE_MISMATCH);
    } else {
        return KVReturnError(KVERR_INVALID_PARAMETER);
    }
    // The about, using and icon notes are their classes' special notes.
    if (document || noteClass == KVNOTECLASS_ICON)
        noteClass |= KVNOTECLASS_DEFAULT;

    KVSTATUS status = KVNOERROR;
    KVNoteBody *body = nullptr;
    try {
        if (document) {
            auto *documentBody = new KVDocumentBody(this, &status, KVMAILMSGTYPE_DOCUMENT);
            body = documentBody;
            if (status == KVNOERROR)
                documentBody->SetNoteType(noteClass);
        } else {
            body = new KVNoteBody(this, noteClass, &status);
        }
    } catch (KVSTATUS thrown) {
        status = thrown;
    }
    if (status != KVNOERROR) {
        delete body;
        return KVReturnError(status);
    }
    return HandOver(note, body);
}

KVSTATUS KVDatabaseBody::CreateNote(KVNote &source, KVNote *note) {
    KVDatabaseBody *sourceDb = source.GetDatabaseBody();
    if (sourceDb == nullptr)
        return KVReturnError(KVERR_UNINITIALIZED_OBJECT_PARAMETER);
    if (!IsOpen() || !sourceDb->IsOpen())
        return KVReturnError(KVERR_DATABASE_CLOSED);
    int opened = 0;
    KVSTATUS status = PrepareSource(source, &opened);
    if (status != KVNOERROR)
        return KVReturnError(status);
    uint32_t noteType = 0;
    DHANDLE copy = 0;
    status = CopyOpenNote(source.GetNoteBody(), note, nullptr, &noteType, &copy);
    if (opened)
        CloseSource(source);
    if (status != KVNOERROR)
        return KVReturnError(status);
    return StoreCopy(noteType, copy, note);
}

KVSTATUS KVDatabaseBody::CreateEncryptedNote(KVNote &source, KVENCRYPTOPTION option, KVNote *note) {
    KVDatabaseBody *sourceDb = source.GetDatabaseBody();
    if (sourceDb == nullptr)
        return KVReturnError(KVERR_UNINITIALIZED_OBJECT_PARAMETER);
    if (option != KVENCRYPTOPTION_SECRET_KEYS && option != KVENCRYPTOPTION_PLATFORM_1)
        return KVReturnError(KVERR_INVALID_PARAMETER);
    if (!IsOpen() || !sourceDb->IsOpen())
        return KVReturnError(KVERR_DATABASE_CLOSED);

    // The platform encrypts a note of this database: a source of another
    // database is first copied here into a temporary note.
    KVNote temporary;
    KVNote *from = &source;
    KVNote *toClose = nullptr;
    KVSTATUS status;
    if (sourceDb == this) {
        int opened = 0;
        status = PrepareSource(source, &opened);
        if (opened)
            toClose = &source;
    } else {
        status = CreateNote(source, &temporary);
        from = &temporary;
        toClose = &temporary;
    }
    if (status != KVNOERROR)
        return KVReturnError(status);

    const WORD flags = static_cast<WORD>(option);
    uint32_t noteType = 0;
    DHANDLE copy = 0;
    status = CopyOpenNote(from->GetNoteBody(), note, &flags, &noteType, &copy);
    // Closing the temporary note discards it: it was never saved.
    if (toClose != nullptr)
        CloseSource(*toClose);
    if (status != KVNOERROR)
        return KVReturnError(status);
    return StoreCopy(noteType, copy, note);
}

KVSTATUS KVDatabaseBody::CreateEncryptedNote(KVNote &source, const KVString &key, KVNote *note) {
    if (key.IsNull())
        return KVReturnError(KVERR_NULL_STRING_PARAMETER);
    KVText keys;
    KVSTATUS status = keys.Append(key);
    if (status != KVNOERROR)
        return KVReturnError(status);
    return CreateEncryptedNote(source, keys, note);
}

KVSTATUS KVDatabaseBody::CreateEncryptedNote(KVNote &source, const KVText &keys, KVNote *note) {
    KVDatabaseBody *sourceDb = source.IsNull() ? nullptr : source.GetDatabaseBody();
    if (sourceDb == nullptr || keys.GetCount() == 0)
        return KVReturnError(KVERR_UNINITIALIZED_OBJECT_PARAMETER);
    if (KVString(keys[0]).IsNull())
        return KVReturnError(KVERR_NULL_STRING_PARAMETER);
    if (!IsOpen() || !sourceDb->IsOpen())
        return KVReturnError(KVERR_DATABASE_CLOSED);
    int opened = 0;
    if (!source.IsOpen()) {
        KVSTATUS status = source.Open(0);
        if (status != KVNOERROR)
            return KVReturnError(status);
        opened = 1;
    }
    KVNoteBody *body = source.GetNoteBody();
    const int wasModified = body->IsModified();

    // The keys go into the source's "SecretEncryptionKeys" for the length of
    // the copy. Inside, the first failure ends the sequence; the item is put
    // back whatever happened.
    const int savedThrowAll = KVGetThrowAllErrors();
    KVSetThrowAllErrors(1);
    const KVString name(kSecretKeysItem);
    KVText former;
    int written = 0;
    KVSTATUS status = KVNOERROR;
    std::exception_ptr other;
    try {
        if (body->HasItem(name)) {
            KVText current;
            body->GetItem(name, &current);
            former.SetValue(current);
        }
        body->CreateItem(name, keys, KVITEMFLAG_SUMMARY, KVITEMOPTION_REPLACE_SAME_NAME, nullptr);
        written = 1;
        status = CreateEncryptedNote(source, KVENCRYPTOPTION_SECRET_KEYS, note);
    } catch (KVSTATUS thrown) {
        status = thrown;
    } catch (...) {
        other = std::current_exception();
    }

    KVSetThrowAllErrors(0);
    KVSTATUS restored = RestoreSecretKeys(body, name, former, written);
    if (opened)
        CloseSource(source);
    else
        body->SetModified(wasModified);
    KVSetThrowAllErrors(savedThrowAll);
    if (other)
        std::rethrow_exception(other);
    // A copy that succeeded while the source kept the keys is no success.
    if (status == KVNOERROR)
        status = restored;
    return KVReturnError(status);
}

KVSTATUS KVDatabaseBody::StoreCopy(uint32_t noteType, DHANDLE copy, KVNote *note) {
    ORIGINATORID oid = {};
    STATUS error = VDBDbGenerateOID(hDb_, &oid);
    if (error == NOERROR)
        error = VDBNoteSetInfo(copy, NOTE_INFO_OID, &oid);
    // No note ID: the copy gets a new one when it is first saved.
    if (error == NOERROR)
        error = VDBNoteSetInfo(copy, NOTE_INFO_ID, nullptr);
    if (error == NOERROR)
        error = VDBNoteSetInfo(copy, NOTE_INFO_DB, &hDb_);
    if (error != NOERROR) {
        VDBNoteClose(copy);
        return KVReturnError(KVMakeKVSTATUS(error));
    }
    if (note != nullptr) {
        KVSTATUS status = KVNOERROR;
        KVNoteBody *body = CreateNoteBody(noteType, copy, &status);
        if (body == nullptr)
            return KVReturnError(status);
        return HandOver(note, body);
    }
    error = VDBNoteUpdate(copy, GetUpdateFlags());
    STATUS closed = VDBNoteClose(copy);
    if (error == NOERROR)
        error = closed;
    if (error != NOERROR)
        return KVReturnError(KVMakeKVSTATUS(error));
    return KVNOERROR;
}

KVSTATUS KVDatabaseBody::DeleteNote(KVNote *note) {
    if (!IsOpen())
        return KVReturnError(KVERR_DATABASE_CLOSED);
    if (note == nullptr)
        return KVReturnError(KVERR_NULL_POINTER_PARAMETER);
    // A handle naming no note has no note ID either.
    uint32_t noteID = note->IsNull() ? 0 : note->GetNoteID();
    if (noteID == 0)
        return KVReturnError(KVERR_INVALID_PARAMETER);
    // The note ID means something only in the note's own database: deleting
    // by it here would delete an unrelated note.
    if (note->GetDatabaseBody() != this)
        return KVReturnError(KVERR_WRONG_DATABASE);
    note->Close();
    STATUS status = VDBNoteDelete(hDb_, noteID, GetUpdateFlags());
    note->Assign(nullptr, 0u);
    if (status != NOERROR)
        return KVReturnError(KVMakeKVSTATUS(status));
    return KVNOERROR;
}

KVSTATUS KVDatabaseBody::DeleteNote(uint32_t noteID) {
    if (!IsOpen())
        return KVReturnError(KVERR_DATABASE_CLOSED);
    STATUS status = VDBNoteDelete(hDb_, noteID, GetUpdateFlags());
    if (status != NOERROR)
        return KVReturnError(KVMakeKVSTATUS(status));
    return KVNOERROR;
}

KVSTATUS KVDatabaseBody::DeleteDocument(KVDocument *doc) {
    return DeleteNote(doc);
}

KVSTATUS KVDatabaseBody::DeleteNotes(const KVNoteArray &notes) {
    if (!IsOpen())
        return KVReturnError(KVERR_DATABASE_CLOSED);
    if (notes.IsNull())
        return KVReturnError(KVERR_UNINITIALIZED_OBJECT_PARAMETER);
    // An array whose table was closed with its database throws here.
    uint32_t count = 0;
    DHANDLE table = 0;
    try {
        count = notes.GetCount();
        if (count != 0)
            table = notes.GetIDTable();
    } catch (KVSTATUS status) {
        return KVReturnError(status);
    }
    if (count == 0)
        return KVReturnError(KVERR_EMPTY_ARRAY_PARAMETER);
    // The IDs mean something only in the array's own database.
    if (notes.GetDatabaseBody() != this)
        return KVReturnError(KVERR_WRONG_DATABASE);
    STATUS status = VDBDbDeleteNotes(hDb_, table, nullptr);
    if (status != NOERROR)
        return KVReturnError(KVMakeKVSTATUS(status));
    return KVNOERROR;
}

KVSTATUS KVDatabaseBody::GetDocuments(KVDocumentArray *docs) {
    return GetNoteArray(NOTE_CLASS_DOCUMENT, KVNOTETYPE_DOCUMENT, docs);
}

KVSTATUS KVDatabaseBody::GetNotes(KVNoteArray *notes) {
    return GetNoteArray(NOTE_CLASS_ALL, 0, notes);
}

KVSTATUS KVDatabaseBody::GetNoteArray(uint16_t classMask, uint32_t noteType, KVNoteArray *notes) {
    if (!IsOpen())
        return KVReturnError(KVERR_DATABASE_CLOSED);
    if (notes == nullptr)
        return KVReturnError(KVERR_NULL_POINTER_PARAMETER);
    KVIDTable *table = nullptr;
    KVSTATUS status = GetNoteTable(classMask, &table);
    return DeliverNotes(status, table, noteType, notes);
}

KVSTATUS KVDatabaseBody::DeliverNotes(KVSTATUS status, KVIDTable *table, uint32_t noteType,
                                      KVNoteArray *notes) {
    if (status != KVNOERROR && status != KVWARN_NOT_FOUND)
        return status;
    try {
        notes->Assign(this, status == KVNOERROR ? table : nullptr, noteType);
    } catch (KVSTATUS thrown) {
        return KVReturnError(thrown);
    }
    return status;
}

KVSTATUS KVDatabaseBody::GetNoteTable(uint16_t classMask, KVIDTable **table) {
    if (!IsOpen())
        return KVReturnError(KVERR_DATABASE_CLOSED);
    if (table == nullptr)
        return KVReturnError(KVERR_NULL_POINTER_PARAMETER);
    *table = nullptr;
    TIMEDATE since;
    TimeConstant(TIMEDATE_MINIMUM, &since);
    TIMEDATE until = {};
    DHANDLE notes = 0;
    STATUS status = ERR(VDBDbGetModifiedNoteTable(hDb_, classMask, since, &until, &notes));
    if (status == ERR_NO_MODIFIED_NOTES)
        return KVWARN_NOT_FOUND;
    if (status != NOERROR)
        return KVReturnError(KVMakeKVSTATUS(status));
    return ListIDTable(notes, table);
}

KVSTATUS KVDatabaseBody::ListIDTable(DHANDLE table, KVIDTable **result) {
    KVIDTable *wrapper;
    try {
        wrapper = new KVIDTable(table);
    } catch (...) {
        IDDestroyTable(table);
        throw;
    }
    KVSTATUS status;
    try {
        status = AddObjectToList(wrapper);
    } catch (KVSTATUS) {
        delete wrapper;
        throw;
    }
    if (status != KVNOERROR) {
        delete wrapper;
        return status;
    }
    *result = wrapper;
    return KVNOERROR;
}
