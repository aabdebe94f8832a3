// The document handle: construction and assignment with the document type
// checks, opening (the body takes the handle's settings) and the forwarders
// to the document body.
#include "kvapi/notes/kvdoc.h"

#include "kvapi/database/kvdb.h"

namespace {

// The data classes: a note type word with none of them is no document.
constexpr uint32_t kDataClasses = KVNOTECLASS_DOCUMENT | KVNOTECLASS_INFO | KVNOTECLASS_HELP;

} // namespace

// --- Construction and assignment -------------------------------------------------------------

KVDocument::KVDocument(const KVDocument &other)
    : KVNote(other), closeDatabase_(other.closeDatabase_), ftSearchScore_(other.ftSearchScore_) {
    // The base copy already shares the other handle's body when this check runs. A throw here
    // still destroys the base part, so no half-built handle remains. The virtual call resolves to
    // the checks of this class because the KVNote part is complete by now.
    ValidateNoteType(static_cast<const KVNote &>(other));
}

KVDocument::KVDocument(KVDatabaseBody *database, uint32_t noteID, uint32_t score)
    : KVNote(database, noteID), ftSearchScore_(score) {
    // The note type is looked up only when there is a database to ask. With a null database the
    // handle is built unchecked, and closeDatabase_ keeps its default 0 either way.
    if (database != nullptr)
        ValidateNoteType(GetNoteType());
}

// The score comes from the caller and closeDatabase_ stays 0, even when note is really a document
// handle that carries settings of its own.
KVDocument::KVDocument(const KVNote &note, uint32_t score) : KVNote(note), ftSearchScore_(score) {
    ValidateNoteType(note);
}

KVDocument &KVDocument::operator=(const KVDocument &other) {
    if (this == &other)
        return *this;
    // The base assignment runs first, so if it throws, both settings still hold their old values.
    KVNote::operator=(other);
    closeDatabase_ = other.closeDatabase_;
    ftSearchScore_ = other.ftSearchScore_;
    return *this;
}

KVDocument &KVDocument::operator=(const KVNote &note) {
    if (this == &note)
        return *this;
    // A KVDocument seen through a KVNote reference also lands here, and its settings are not
    // carried over: a source with score 80 leaves this handle with score 0.
    KVNote::operator=(note);
    closeDatabase_ = 0;
    ftSearchScore_ = 0;
    return *this;
}

KVDocument &KVDocument::operator=(KVDocumentBody *body) {
    if (body == nullptr) {
        closeDatabase_ = 0;
        ftSearchScore_ = 0;
    } else {
        // The class is tested before anything is changed, so a mismatch leaves the handle with its
        // old body and settings.
        if (body->GetClassID() != KVCLASSID_DocumentBody)
            throw KVSTATUS(KVERR_NOTE_MISMATCH);
        // The handle takes its own copy of both settings, so they outlast the body and can be
        // given to a new one by Open.
        closeDatabase_ = body->GetCloseDatabase();
        ftSearchScore_ = body->GetFTSearchScore();
    }
    KVNote::operator=(static_cast<KVNoteBody *>(body));
    return *this;
}

// --- Type checks -----------------------------------------------------------------------------

void KVDocument::ValidateNoteType(const KVNote &other) const {
    // The handle's class alone does not settle the matter, since a plain note handle can hold a
    // body of another class. The body is therefore tested as well after the switch.
    switch (other.GetClassID()) {
    case KVCLASSID_Document:
    case KVCLASSID_Note:
    case KVCLASSID_MailMessage:
    case KVCLASSID_CalendarEntry:
        break;
    default:
        throw KVSTATUS(KVERR_NOTE_MISMATCH);
    }
    ValidateNoteType(other.GetNoteBody());
}

// A null body passes, so a closed note is accepted here with its kind untested; Open makes the
// test once a body exists.
void KVDocument::ValidateNoteType(const KVNoteBody *body) const {
    if (body != nullptr && body->GetClassID() != KVCLASSID_DocumentBody)
        throw KVSTATUS(KVERR_NOTE_MISMATCH);
}

void KVDocument::ValidateNoteType(uint32_t noteType) const {
    // One data bit is enough, and other bits do not matter. The mask is 0x0103: a type word 0x0101
    // gives 0x0101 and passes, while 0x0008 gives 0 and throws.
    if ((noteType & kDataClasses) == 0)
        throw KVSTATUS(KVERR_NOTE_MISMATCH);
}

// --- Opening and settings ----------------------------------------------------------------------

KVSTATUS KVDocument::Open(uint32_t openFlags) {
    // An existing body is reopened with the settings it already has; the handle's copies are not
    // pushed into it again.
    if (body_ != nullptr)
        return GetNoteBody()->Open(openFlags);
    KVSTATUS status = CreateNoteBody(openFlags);
    if (status != KVNOERROR)
        return KVReturnError(status);
    KVDocumentBody *body = GetDocumentBody();
    if (body == nullptr) {
        // The note was opened with a body of another class: it is let go
        // again (its deletion closes the platform note).
        if (KVIDTable *table = GetIDTable())
            table->RemoveNoteBody(GetNoteBody());
        // The table must drop the body before this deletion, or it would go on listing a body that
        // no longer exists.
        DeleteBody();
        return KVReturnError(KVERR_NOTE_MISMATCH);
    }
    // The body decides from closeDatabase_ whether it stays with the handle on close and whether
    // it closes its database, so the setting has to arrive before the first Close.
    body->SetCloseDatabase(closeDatabase_);
    body->SetFTSearchScore(ftSearchScore_);
    return KVNOERROR;
}

void KVDocument::SetCloseDatabase(int close) {
    // The handle's copy serves a later Open and the body's copy governs Close, so both are
    // written. Without an open body only the first changes.
    closeDatabase_ = close;
    if (KVDocumentBody *body = GetDocumentBody())
        body->SetCloseDatabase(close);
}

uint32_t KVDocument::GetFTSearchScore() const {
    // Only a null handle is refused; a closed document still answers. SetFTSearchScore on the
    // handle does not touch an open body, so the two scores can differ.
    if (IsNull())
        throw KVSTATUS(KVERR_OBJECT_NOT_INITIALIZED);
    return ftSearchScore_;
}

KVDocumentBody *KVDocument::GetDocumentBody() const {
    KVNoteBody *body = GetNoteBody();
    // The class IDs must be equal, which is what makes the static_cast below valid. Callers cannot
    // tell a missing body from one of another class by the null result.
    if (body == nullptr || body->GetClassID() != KVCLASSID_DocumentBody)
        return nullptr;
    return static_cast<KVDocumentBody *>(body);
}

// --- Forwarders --------------------------------------------------------------------------------

KVSTATUS KVDocument::CheckDocument(KVDocumentBody **body) const {
    // CheckForward comes first so that a null or closed handle gets its own status and is not
    // reported as a mismatch. The status is returned plain, leaving the caller to pass it through
    // KVReturnError or throw it.
    if (KVSTATUS status = CheckForward())
        return status;
    *body = GetDocumentBody();
    return *body == nullptr ? KVERR_NOTE_MISMATCH : KVNOERROR;
}

// Serves the getters that return a value and so have no status to return. The result is never
// null, which lets them dereference it directly.
KVDocumentBody *KVDocument::Document() const {
    KVDocumentBody *body = nullptr;
    if (KVSTATUS status = CheckDocument(&body))
        throw status;
    return body;
}

KVSTATUS KVDocument::ComputeWithForm(int continueOnError) const {
    KVDocumentBody *body = nullptr;
    // Only the handle's own failure goes through KVReturnError here. The body's status is returned
    // untouched, as in the other forwarders of this kind.
    if (KVSTATUS status = CheckDocument(&body))
        return KVReturnError(status);
    return body->ComputeWithForm(continueOnError);
}

KVSTATUS KVDocument::GetAllResponses(KVDocumentArray *responses) const {
    KVDocumentBody *body = nullptr;
    if (KVSTATUS status = CheckDocument(&body))
        return KVReturnError(status);
    // A KVWARN_NOT_FOUND from the body reaches the caller unchanged, so a nonzero status can
    // simply mean that there are no responses.
    return body->GetAllResponses(responses);
}

KVSTATUS KVDocument::GetResponses(KVDocumentArray *responses) const {
    KVDocumentBody *body = nullptr;
    if (KVSTATUS status = CheckDocument(&body))
        return KVReturnError(status);
    return body->GetResponses(responses);
}

KVSTATUS KVDocument::GetParentDocument(KVDocument *parent) const {
    KVDocumentBody *body = nullptr;
    if (KVSTATUS status = CheckDocument(&body))
        return KVReturnError(status);
    return body->GetParentDocument(parent);
}

KVSTATUS KVDocument::MakeResponse(const KVDocument &parent) const {
    KVDocumentBody *body = nullptr;
    if (KVSTATUS status = CheckDocument(&body))
        return KVReturnError(status);
    return body->MakeResponse(parent);
}

KVSTATUS KVDocument::GetFormNote(KVString *name) const {
    KVDocumentBody *body = nullptr;
    if (KVSTATUS status = CheckDocument(&body))
        return KVReturnError(status);
    return body->GetForm(name);
}

KVSTATUS KVDocument::GetFormNote(KVForm *form) const {
    KVDocumentBody *body = nullptr;
    if (KVSTATUS status = CheckDocument(&body))
        return KVReturnError(status);
    return body->GetForm(form);
}

// The const covers the handle only: the call changes the "Form" item of the shared body, and every
// handle on that body sees it.
KVSTATUS KVDocument::SetFormNote(const KVString &name) const {
    KVDocumentBody *body = nullptr;
    if (KVSTATUS status = CheckDocument(&body))
        return KVReturnError(status);
    return body->SetForm(name);
}

KVSTATUS KVDocument::SetFormNote(const KVText &names) const {
    KVDocumentBody *body = nullptr;
    if (KVSTATUS status = CheckDocument(&body))
        return KVReturnError(status);
    return body->SetForm(names);
}

KVText KVDocument::GetCategories() const {
    // Document() throws before the arrow is applied, so a null or closed handle never leads to a
    // null dereference.
    return Document()->GetCategories();
}

uint32_t KVDocument::GetResponseCount() const {
    return Document()->GetResponseCount();
}

int KVDocument::IsAbstracted() const {
    return Document()->IsAbstracted();
}

int KVDocument::IsResponse() const {
    return Document()->IsResponse();
}

// --- Mail from documents ------------------------------------------------------------------------

KVSTATUS KVDocument::CreateReplyMessage(KVMailMessage *message, uint16_t replyOption) const {
    KVDocumentBody *body = nullptr;
    if (KVSTATUS status = CheckDocument(&body))
        return KVReturnError(status);
    return body->CreateReplyMessage(message, replyOption);
}

KVSTATUS KVDocument::CreateForwardMessage(KVMailMessage *message) const {
    KVDocumentBody *body = nullptr;
    if (KVSTATUS status = CheckDocument(&body))
        return KVReturnError(status);
    return body->CreateForwardMessage(message);
}

KVSTATUS KVDocument::CreateInvitationMessage(KVMailMessage *message) const {
    KVDocumentBody *body = nullptr;
    if (KVSTATUS status = CheckDocument(&body))
        return KVReturnError(status);
    return body->CreateInvitationMessage(message);
}

KVSTATUS KVDocument::Send(int attachForm) const {
    KVDocumentBody *body = nullptr;
    if (KVSTATUS status = CheckDocument(&body))
        return KVReturnError(status);
    return body->Send(attachForm);
}

KVSTATUS KVDocument::SendTo(const KVString &recipients, int attachForm) const {
    KVDocumentBody *body = nullptr;
    // With a failed check the body is not called, so "SendTo" is left as it was and nothing is
    // mailed.
    if (KVSTATUS status = CheckDocument(&body))
        return KVReturnError(status);
    return body->SendTo(recipients, attachForm);
}

KVSTATUS KVDocument::SendTo(const KVText &recipients, int attachForm) const {
    KVDocumentBody *body = nullptr;
    if (KVSTATUS status = CheckDocument(&body))
        return KVReturnError(status);
    return body->SendTo(recipients, attachForm);
}
