// Documents: the data notes of a database (note class bits 0x0001 document,
// 0x0002 about note, 0x0100 using note).
//
// KVDocument is the note handle of a document; KVDocumentBody the body of an
// open document (a note body, kvnote.h). What a document adds to a note: two
// settings the handle keeps while the note is closed (close the database
// together with the document, and the full-text search score it was found
// with), the kind of message its body was built as (KVMAILMSGTYPE), and the
// operations on its form ("Form"), its responses ("$REF" and the platform's
// response information) and its categories ("Categories").
//
// A body that closes its database with itself, or a mail body, stays with
// its handle after Close, and the next Open reopens database and note
// through it. The response lookups hand their results out as document
// arrays (kvnotea.h) whose ID tables the database body lists.
//
// Thread rule: a document, its body and its database belong to one
// session's thread; nothing here locks.
#ifndef KVDOC_H
#define KVDOC_H

#include <cstdint>
#include <functional>

#include "folio/global.h"
#include "kvapi/foundation/kvcommon.h"
#include "kvapi/foundation/kvtext.h"
#include "kvapi/notes/kvnote.h"
#include "kvapi/notes/kvnotea.h"

// The bodies behind the handles, declared at the end of this header.
class KVDocumentBody;

class KVDatabaseBody;
class KVDocument;
class KVMailMessage;
class KVForm;

// One entry of the fixed name tables of the form copy (an item name and its
// length in bytes).
struct KVFormItemName {
    const char *name;
    uint16_t length;
};

// What a document body was built as; every kind but KVMAILMSGTYPE_DOCUMENT
// is a mail body.
enum KVMAILMSGTYPE : uint32_t {
    KVMAILMSGTYPE_FORWARD = 0,
    KVMAILMSGTYPE_REPLY = 1,
    KVMAILMSGTYPE_REPLY_WITH_HISTORY = 2,
    KVMAILMSGTYPE_REPLY_TO_ALL = 3,
    KVMAILMSGTYPE_REPLY_TO_ALL_WITH_HISTORY = 4,
    KVMAILMSGTYPE_MEMO = 5,
    KVMAILMSGTYPE_DOCUMENT = 6, // opened from a database or created plainly in one
    KVMAILMSGTYPE_INVITATION = 7,
};

class KVDocument : public KVNote {
public:
    // Names no note; both settings 0.
    KVDocument() = default;
    KVDocument(const KVDocument &other);
    // The document noteID of database, not opened; with a database the note
    // must be a data note (KVERR_NOTE_MISMATCH is thrown).
    KVDocument(KVDatabaseBody *database, uint32_t noteID, uint32_t score);
    // A copy of note, which must be a document handle or a plain note handle
    // (KVERR_NOTE_MISMATCH is thrown).
    KVDocument(const KVNote &note, uint32_t score);
    ~KVDocument() = default;

    KVDocument &operator=(const KVDocument &other);
    // Both settings become 0.
    KVDocument &operator=(const KVNote &note);
    // Takes the body's settings; null empties the handle.
    KVDocument &operator=(KVDocumentBody *body);

    KVCLASSID GetClassID() const override { return KVCLASSID_Document; }
    // Opens the note; a new body takes the handle's two settings. A note
    // whose body is no document body is KVERR_NOTE_MISMATCH.
    KVSTATUS Open(uint32_t openFlags = 0) override;

    // Kept in the handle and, when open, in the body.
    void SetCloseDatabase(int close);
    // The handle's own score (not the body's); a null handle throws
    // KVERR_OBJECT_NOT_INITIALIZED.
    uint32_t GetFTSearchScore() const;
    void SetFTSearchScore(uint32_t score) { ftSearchScore_ = score; }
    // The body while the note is open, else null.
    KVDocumentBody *GetDocumentBody() const;

    // --- Forwarded to the open body (see KVDocumentBody) ---
    // Status-returning: KVERR_OBJECT_NOT_INITIALIZED for a handle that names
    // no note, KVERR_NOTE_CLOSED without a body (through KVReturnError).
    KVSTATUS ComputeWithForm(int continueOnError) const;
    KVSTATUS GetAllResponses(KVDocumentArray *responses) const;
    KVSTATUS GetResponses(KVDocumentArray *responses) const;
    KVSTATUS GetParentDocument(KVDocument *parent) const;
    KVSTATUS MakeResponse(const KVDocument &parent) const;
    KVSTATUS GetForm(KVString *name) const { return GetFormNote(name); }
    KVSTATUS GetFormNote(KVString *name) const;
    KVSTATUS GetForm(KVForm *form) const { return GetFormNote(form); }
    KVSTATUS GetFormNote(KVForm *form) const;
    KVSTATUS SetForm(const KVString &name) const { return SetFormNote(name); }
    KVSTATUS SetFormNote(const KVString &name) const;
    KVSTATUS SetForm(const KVText &names) const { return SetFormNote(names); }
    KVSTATUS SetFormNote(const KVText &names) const;
    KVSTATUS CreateReplyMessage(KVMailMessage *message, uint16_t replyOption) const;
    KVSTATUS CreateForwardMessage(KVMailMessage *message) const;
    KVSTATUS CreateInvitationMessage(KVMailMessage *message) const;
    KVSTATUS Send(int attachForm) const;
    KVSTATUS SendTo(const KVString &recipients, int attachForm) const;
    KVSTATUS SendTo(const KVText &recipients, int attachForm) const;
    // Value-returning: the same two statuses are thrown.
    KVText GetCategories() const;
    uint32_t GetResponseCount() const;
    int IsAbstracted() const;
    int IsResponse() const;

protected:
    // Accept document and plain note handles whose body, if any, is a
    // document body; document bodies; note type words with a bit of 0x0103.
    void ValidateNoteType(const KVNote &other) const override;
    void ValidateNoteType(const KVNoteBody *body) const override;
    void ValidateNoteType(uint32_t noteType) const override;

private:
    // The open document body, or the forwarders' status (see above;
    // KVERR_NOTE_MISMATCH for a body of another class).
    KVSTATUS CheckDocument(KVDocumentBody **body) const;
    // The open document body; throws CheckDocument's status.
    KVDocumentBody *Document() const;

    int closeDatabase_ = 0;      // close the database together with the document
    uint32_t ftSearchScore_ = 0; // full-text score the document was found with
};

// ==== Library internal (not for programs) ====
// The bodies behind the handles above. They stay in this header only
// because the handles' inline members need them; programs never name
// them.

class KVDocumentBody : public KVNoteBody {
public:
    // The body of an open platform note, which it owns from then on (see
    // KVNoteBody). *status receives KVERR_NOTE_MISMATCH for a note that is
    // no data note.
    KVDocumentBody(KVDatabaseBody *database, DHANDLE noteHandle, KVSTATUS *status);
    // A new document in database, not yet saved. type is
    // KVMAILMSGTYPE_DOCUMENT or KVMAILMSGTYPE_MEMO (asserted); a memo gets
    // the form "Memo" and an empty composite item "Body".
    KVDocumentBody(KVDatabaseBody *database, KVSTATUS *status, KVMAILMSGTYPE type);
    // A reply, forward or invitation (type, asserted) built from source
    // (asserted) as a new, unsaved document in database, the user's mail
    // database. *status receives the first failure.
    KVDocumentBody(KVDocumentBody *source, KVDatabaseBody *database, KVSTATUS *status, KVMAILMSGTYPE type);
    // Closes the document (and its database, as Close does).
    ~KVDocumentBody() override;

    KVCLASSID GetClassID() const override { return KVCLASSID_DocumentBody; }
    // KVWARN_NOT_OPEN (returned) when not open. A mail body, or one that
    // closes its database, then closes the database too when nothing but
    // this document holds it.
    KVSTATUS Close() override;
    // KVWARN_ALREADY_OPEN (returned) when open. A mail body, or one that
    // closes its database, opens the database first.
    KVSTATUS Open(uint32_t openFlags) override;
    int GetKeepBodyOnClose() const override { return IsMailBody() || closeDatabase_; }

    void SetCloseDatabase(int close) { closeDatabase_ = close; }
    int GetCloseDatabase() const { return closeDatabase_; }
    void SetFTSearchScore(uint32_t score) { ftSearchScore_ = score; }
    uint32_t GetFTSearchScore() const { return ftSearchScore_; }
    KVMAILMSGTYPE GetMailMessageType() const { return mailMessageType_; }
    int IsMailBody() const { return mailMessageType_ != KVMAILMSGTYPE_DOCUMENT; }

    // --- Form ---
    // Writes "Form" (summary, replacing any) with the one name, or with every
    // entry of the list; an empty name or list is KVERR_NULL_STRING_PARAMETER.
    KVSTATUS SetForm(const KVString &name);
    KVSTATUS SetForm(const KVText &names);
    // The first entry of "Form"; without the item an empty name and
    // KVWARN_NOT_FOUND (returned as it is).
    KVSTATUS GetForm(KVString *name);
    // Binds form, unopened, to the form design note "Form" names; without
    // the item a null form and KVWARN_NOT_FOUND (returned as it is).
    KVSTATUS GetForm(KVForm *form);
    // Runs the form's formulas over the document: pending item changes are
    // written, the platform computes, and the item cache is matched to the
    // note again whatever the computation answered.
    KVSTATUS ComputeWithForm(int continueOnError);

    // --- Responses ---
    // Makes the document a response to parent (which need not be open but
    // must come from this very database body): writes "$REF".
    KVSTATUS MakeResponse(const KVDocument &parent);
    // Whether the document has "$REF" (throws).
    int IsResponse();
    // Assigns parent to the parent document without opening it;
    // KVWARN_NOT_FOUND (returned as it is) when the document is no response.
    KVSTATUS GetParentDocument(KVDocument *parent);
    // Number of direct responses (throws; the platform's status itself when
    // it cannot be read).
    uint32_t GetResponseCount();
    // The direct responses, and the responses at every depth below the
    // document. No response: an empty array and KVWARN_NOT_FOUND (returned
    // as it is). The array follows note-ID order. A null array is
    // KVERR_ASSERT_FAILED (thrown) for GetResponses, KVERR_INVALID_PARAMETER
    // for GetAllResponses.
    KVSTATUS GetResponses(KVDocumentArray *responses);
    KVSTATUS GetAllResponses(KVDocumentArray *responses);

    // --- Other ---
    // The item "Categories" (an empty free text when the note has none;
    // throws).
    KVText GetCategories();
    // The platform's abstracted flag of the note (throws).
    int IsAbstracted();

    // --- Copying a form's items into a document ---
    // This document names the form ("Form"); the form's "$" items and those
    // of its subforms are copied into target, whose "Form" is removed, and
    // the form's "$Fonts" when target has none. A document without "Form"
    // stores nothing. Statuses through KVReturnError.
    KVSTATUS StoreForm(KVDocumentBody *target);
    // The note ID of the form design that "Form" names (by name or alias)
    // in this document's database: KVWARN_NOT_FOUND without "Form", the
    // platform's status when the database holds no such form.
    KVSTATUS GetFormNoteID(NOTEID *id);
    // Copies into this note the "$" items of the open platform note
    // formNote (asserted non-zero), except those named in the first
    // excludeCount entries of excludeList; with a non-zero suffix the
    // script and action items are appended under names carrying it. The
    // platform's status, not through KVReturnError.
    KVSTATUS CopyFormItems(DHANDLE formNote, uint16_t excludeCount, const KVFormItemName *excludeList,
                           uint16_t suffix);
    // Copies into this note the items of every subform formNote's
    // "$SubForms" names, looked up in formNote's own database (a name none
    // of its notes carries is skipped). The platform's status.
    KVSTATUS CopySubFormItems(DHANDLE formNote);

    // --- Mail from documents ---
    // A reply, forward or invitation built from this document in the
    // user's mail database, bound to message unsaved.
    KVSTATUS CreateMailMessage(KVMAILMSGTYPE type, KVMailMessage *message);
    // replyOption 0 reply, 1 with history, 2 to all, 3 to all with history.
    KVSTATUS CreateReplyMessage(KVMailMessage *message, uint16_t replyOption);
    KVSTATUS CreateForwardMessage(KVMailMessage *message);
    KVSTATUS CreateInvitationMessage(KVMailMessage *message);
    // Stamps the document ("From", "PostedDate") and deposits a copy with
    // "Recipients" (and its form when attachForm) in "mail.box". The
    // document itself stays unsaved.
    KVSTATUS Send(int attachForm);
    // Sets "SendTo" from the names (split at commas) or the list, then Send.
    KVSTATUS SendTo(const KVString &recipients, int attachForm);
    KVSTATUS SendTo(const KVText &recipients, int attachForm);
    // The items a reply, forward or invitation takes from source.
    KVSTATUS SetUpFields(KVDocumentBody *source);
    // The "Body" of a forward, reply with history or invitation: source
    // rendered (after a header for a forward).
    KVSTATUS SetUpBodyItem(KVDocumentBody *source);
    // Deposits the complete copy in the mail box: checked first, stored
    // once. Not through KVReturnError.
    KVSTATUS MailThisNote(int attachForm);

protected:
    // The direct responses into responses (asserted); their IDs are added
    // to runningTable too when it is given.
    KVSTATUS GetResponses2(KVDocumentArray *responses, DHANDLE runningTable);
    // Adds the responses at every depth below the document to runningTable
    // (both asserted); KVWARN_NOT_FOUND when there is none.
    KVSTATUS GetAllResponses2(KVDocumentArray *responses, DHANDLE runningTable);
    // Inserts every ID of table into runningTable.
    static KVSTATUS AddResponses(DHANDLE runningTable, DHANDLE table);
    // Visits the entries 0 to count - 1 of a response array in order, with
    // an index as wide as the count, until a visit answers a status other
    // than 0 or KVWARN_NOT_FOUND, which is then answered.
    static KVSTATUS VisitResponses(uint32_t count, const std::function<KVSTATUS(uint32_t)> &visit);

private:
    // The document fields' defaults and the database's session (asserted).
    void InitDocument(KVDatabaseBody *database);
    // The document's database is there and open.
    int IsDatabaseOpen() const;
    // Opens a short-lived platform handle of the stored note that can read
    // the response information: KVERR_DATABASE_CLOSED without an open
    // database, KVERR_NOTE_CLOSED for a note never saved.
    KVSTATUS OpenResponseInfo(DHANDLE *note) const;
    // Closes the database when nothing but this document holds it.
    void CloseDatabaseIfUnshared();
    // The body of a response array's ID table made from a platform table
    // (which it takes), listed with the database and given to responses.
    KVSTATUS DeliverResponses(KVDocumentArray *responses, DHANDLE table);

    int closeDatabase_ = 0;      // close the database together with the document
    uint32_t ftSearchScore_ = 0; // full-text score the document was found with
    KVMAILMSGTYPE mailMessageType_ = KVMAILMSGTYPE_DOCUMENT;
    const KVFolioSession *databaseSession_ = nullptr; // the database's session; not owned
};

#endif
