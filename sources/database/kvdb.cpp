// The database handle: its lifecycle members, and forwarders to the body.
#include "kvapi/database/kvdb.h"

#include "kvapi/notes/kvdoc.h"
#include "kvapi/notes/kvnote.h"
#include "kvapi/notes/kvnotea.h"

// Forwards calls on a database handle to the body it holds, after checking that there is one.
// Members that answer with a status return the one from CheckBodyStatus when the body is missing,
// while those that return a value call CheckBody, which throws; Close and IsOpen give an empty
// handle a plain answer of their own. CreateDatabaseBody gives the handle its body: it takes the
// new one over only if the constructor reported KVNOERROR, and otherwise deletes it and leaves the
// handle as it was.
KVSTATUS KVDatabase::CreateDatabaseBody(KVFolioSession *session, const KVString &path,
                                        const KVString &server) {
    uint32_t status = KVNOERROR;
    auto *body = new KVDatabaseBody(session, path, server, &status, nullptr);
    if (status != KVNOERROR) {
        delete body;
        return KVReturnError(status);
    }
    *this = body;
    return KVNOERROR;
}

KVSTATUS KVDatabase::Open() {
    // The check for a missing body is left to the overload with arguments.
    return Open(KVDBOPEN_SESSION_DEFAULT, KVString());
}

KVSTATUS KVDatabase::Open(uint32_t flags, const KVString &user) {
    // Any nonzero status leaves here, before the body pointer is used. The same guard opens the
    // other forwarders that return a status.
    if (KVSTATUS status = CheckBodyStatus())
        return status;
    return GetDatabaseBody()->Open(flags, user);
}

KVSTATUS KVDatabase::Close() {
    // An empty handle counts as not open, so closing it gives a warning and no error. Closing a
    // database leaves its body attached to this handle.
    if (IsNull())
        return KVWARN_NOT_OPEN;
    return GetDatabaseBody()->Close();
}

int KVDatabase::IsOpen() const {
    // The null test comes first and stops the evaluation, so an empty handle answers 0 and does
    // not throw.
    return body_ != nullptr && GetDatabaseBody()->IsOpen();
}

int KVDatabase::IsRemote() const {
    // The return value has no room for an error, so a missing body is reported by an exception; a
    // 0 from here is the body's own answer.
    CheckBody();
    return GetDatabaseBody()->IsRemote();
}

uint32_t KVDatabase::GetDatabaseOpenFlags() const {
    CheckBody();
    return GetDatabaseBody()->GetDatabaseOpenFlags();
}

DHANDLE KVDatabase::GetDatabaseHandle(int keep) {
    CheckBody();
    // Read first, because with keep at 0 the steps below reset the body and detach it from this
    // object, leaving nothing to ask.
    DHANDLE hDb = GetDatabaseBody()->GetDbHandle();
    if (!keep) {
        // Reset must precede the assignment, which drops this object's hold on the body. The cast
        // selects the assignment from a body pointer. Afterwards this handle is empty and needs a
        // new body before further use.
        GetDatabaseBody()->Reset();
        *this = static_cast<KVDatabaseBody *>(nullptr);
    }
    return hDb;
}

KVString KVDatabase::GetPort() const {
    CheckBody();
    return GetDatabaseBody()->GetPort();
}

KVString KVDatabase::GetOwnerName() const {
    CheckBody();
    return GetDatabaseBody()->GetOwnerName();
}

KVString KVDatabase::GetFilepath() const {
    CheckBody();
    return GetDatabaseBody()->GetFilepath();
}

// --- Notes and documents by identity ------------------------------------------------------------

KVSTATUS KVDatabase::GetNote(uint32_t noteID, KVNote *note) {
    if (KVSTATUS status = CheckBodyStatus())
        return status;
    if (note == nullptr)
        return KVReturnError(KVERR_NULL_POINTER_PARAMETER);
    // The ID goes to Assign as it is. Assign's outcome is not turned into a status, so KVNOERROR
    // means that the checks above passed and Assign returned.
    note->Assign(GetDatabaseBody(), noteID);
    return KVNOERROR;
}

KVSTATUS KVDatabase::GetNote(const UNIVERSALNOTEID *unid, KVNote *note) {
    if (KVSTATUS status = CheckBodyStatus())
        return status;
    // Either null pointer gives the same error, so the status does not tell which argument was
    // missing.
    if (unid == nullptr || note == nullptr)
        return KVReturnError(KVERR_NULL_POINTER_PARAMETER);
    note->Assign(GetDatabaseBody(), unid);
    return KVNOERROR;
}

// A document handle checks, when it binds, that the note is a document.
KVSTATUS KVDatabase::GetDocument(uint32_t noteID, KVDocument *doc) {
    // The document pointer is passed as a note pointer, so GetNote's checks for a missing body and
    // a null pointer cover documents too.
    return GetNote(noteID, doc);
}

KVSTATUS KVDatabase::GetDocument(const UNIVERSALNOTEID *unid, KVDocument *doc) {
    return GetNote(unid, doc);
}

KVSTATUS KVDatabase::GetNoteFromHandle(DHANDLE hNote, KVNote *note) {
    if (KVSTATUS status = CheckBodyStatus())
        return status;
    // The note handle is checked before the output pointer: with a body present, a call with 0 and
    // a null note answers KVERR_INVALID_PARAMETER.
    if (hNote == 0)
        return KVReturnError(KVERR_INVALID_PARAMETER);
    if (note == nullptr)
        return KVReturnError(KVERR_NULL_POINTER_PARAMETER);
    note->AssignNoteHandle(GetDatabaseBody(), hNote);
    return KVNOERROR;
}

// --- New documents and notes, and copies ---------------------------------------------------------

KVSTATUS KVDatabase::CreateDocument(KVDocument *doc) {
    if (KVSTATUS status = CheckBodyStatus())
        return status;
    // Unlike GetNote, this does not test the output pointer; it reaches the body unchanged, as in
    // the other creation members.
    return GetDatabaseBody()->CreateDocument(doc);
}

KVSTATUS KVDatabase::CreateDocument(KVDocument *doc, const KVString &form) {
    if (KVSTATUS status = CheckBodyStatus())
        return status;
    return GetDatabaseBody()->CreateDocument(doc, form);
}

KVSTATUS KVDatabase::CreateDocument(KVDocument &source, KVDocument *doc) {
    if (KVSTATUS status = CheckBodyStatus())
        return status;
    // The source comes first and the output last here, whereas the overload with a form takes the
    // output first.
    return GetDatabaseBody()->CreateDocument(source, doc);
}

KVSTATUS KVDatabase::CreateNote(uint32_t noteClass, KVNote *note) {
    if (KVSTATUS status = CheckBodyStatus())
        return status;
    return GetDatabaseBody()->CreateNote(noteClass, note);
}

KVSTATUS KVDatabase::CreateNote(KVNote &source, KVNote *note) {
    if (KVSTATUS status = CheckBodyStatus())
        return status;
    return GetDatabaseBody()->CreateNote(source, note);
}

KVSTATUS KVDatabase::CreateEncryptedNote(KVNote &source, KVENCRYPTOPTION option, KVNote *note) {
    if (KVSTATUS status = CheckBodyStatus())
        return status;
    // The type of the second argument alone selects among the three overloads: an option, a single
    // key string or a KVText of keys. Each goes to the body's overload of the same shape.
    return GetDatabaseBody()->CreateEncryptedNote(source, option, note);
}

KVSTATUS KVDatabase::CreateEncryptedNote(KVNote &source, const KVString &key, KVNote *note) {
    if (KVSTATUS status = CheckBodyStatus())
        return status;
    return GetDatabaseBody()->CreateEncryptedNote(source, key, note);
}

KVSTATUS KVDatabase::CreateEncryptedNote(KVNote &source, const KVText &keys, KVNote *note) {
    if (KVSTATUS status = CheckBodyStatus())
        return status;
    return GetDatabaseBody()->CreateEncryptedNote(source, keys, note);
}

// --- Deletion ----------------------------------------------------------------------------------

KVSTATUS KVDatabase::DeleteNote(KVNote *note) {
    if (KVSTATUS status = CheckBodyStatus())
        return status;
    return GetDatabaseBody()->DeleteNote(note);
}

KVSTATUS KVDatabase::DeleteNote(uint32_t noteID) {
    if (KVSTATUS status = CheckBodyStatus())
        return status;
    // A literal 0 would fit the pointer overload and this one equally well, so callers need a
    // typed note ID.
    return GetDatabaseBody()->DeleteNote(noteID);
}

KVSTATUS KVDatabase::DeleteDocument(KVDocument *doc) {
    if (KVSTATUS status = CheckBodyStatus())
        return status;
    return GetDatabaseBody()->DeleteDocument(doc);
}

KVSTATUS KVDatabase::DeleteNotes(const KVNoteArray &notes) {
    if (KVSTATUS status = CheckBodyStatus())
        return status;
    // The whole array goes to the body in one call, so the caller gets one status for the batch
    // and none for single notes.
    return GetDatabaseBody()->DeleteNotes(notes);
}

// --- Note arrays --------------------------------------------------------------------------------

KVSTATUS KVDatabase::GetDocuments(KVDocumentArray *docs) {
    if (KVSTATUS status = CheckBodyStatus())
        return status;
    return GetDatabaseBody()->GetDocuments(docs);
}

KVSTATUS KVDatabase::GetNotes(KVNoteArray *notes) {
    if (KVSTATUS status = CheckBodyStatus())
        return status;
    return GetDatabaseBody()->GetNotes(notes);
}

KVSTATUS KVDatabase::Search(const KVFormula &formula, KVNoteArray *notes, KVSearchOptions *options) {
    if (KVSTATUS status = CheckBodyStatus())
        return status;
    // The options pointer is handed on without a test, so how null is treated is up to the body's
    // Search.
    return GetDatabaseBody()->Search(formula, notes, options);
}
