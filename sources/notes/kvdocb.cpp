// The document body: construction, opening and closing (with the database
// when the document closes it), forms, responses and categories.
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "folio/compound.h"
#include "folio/idtable.h"
#include "folio/list.h"
#include "folio/names.h"
#include "folio/nls.h"
#include "folio/ods.h"
#include "folio/os.h"
#include "folio/status.h"
#include "folio/vdb.h"
#include "kvapi/database/kvdb.h"
#include "kvapi/design/forms/kvform.h"
#include "kvapi/foundation/internal/statusdetail.h"
#include "kvapi/foundation/kvdts.h"
#include "kvapi/foundation/kvsession.h"
#include "kvapi/mail/kvmailmsg.h"
#include "kvapi/notes/kvdoc.h"
#include "kvapi/richtext/format/font.h"
#include "kvapi/richtext/item/kvrt.h"

namespace {

const char kSourceName[] = "sources/kvdocb";

const char kFormItem[] = "Form";
const char kRefItem[] = "$REF";
const char kCategoriesItem[] = "Categories";
const char kBodyItem[] = "Body";
const char kMemoForm[] = "Memo";

// Item flags of "Form" and "$REF", and of a memo's "Body".
constexpr uint16_t kSummaryFlags = 0x0004;
constexpr uint16_t kMemoBodyFlags = 0x0003;

// Library item types written here: the note-reference list, rich text.
constexpr uint32_t kTypeNoteRefList = DATATYPE_NOTEREF_LIST;
constexpr uint32_t kTypeRichText = 1;

// Open flags of the short-lived handles that read response information.
constexpr WORD kResponseInfoFlags = OPEN_RESPONSE_ID_TABLE | OPEN_SUMMARY;

// The data classes: a note with none of them is no document.
constexpr uint16_t kDataClasses = KVNOTECLASS_DOCUMENT | KVNOTECLASS_INFO | KVNOTECLASS_HELP;

// Keeps a body counted for the length of a scope without ever deleting it:
// closing the database closes the objects it lists, this body among them,
// and must not take its last count while its own Close runs.
class CountHold {
public:
    // The count is raised for the whole life of this object, so the body passed in must not be
    // null; the destructor gives back exactly the one count taken here.
    explicit CountHold(KVBody *body) : body_(body) { body_->IncRef(); }
    ~CountHold() { body_->DecRef(); }
    // Copying is barred because each copy would give back a count, while the constructor took only
    // one.
    CountHold(const CountHold &) = delete;
    CountHold &operator=(const CountHold &) = delete;

private:
    KVBody *body_;
};

// The checks of the calls that answer a document's parent or responses, in
// order: an open database, an open note.
KVSTATUS FamilyStateStatus(int databaseOpen, int noteOpen) {
    // The database is tested first, so when both are closed the caller sees KVERR_DATABASE_CLOSED
    // rather than KVERR_NOTE_CLOSED.
    if (!databaseOpen)
        return KVERR_DATABASE_CLOSED;
    if (!noteOpen)
        return KVERR_NOTE_CLOSED;
    return KVNOERROR;
}

// The same, then somewhere to put the answer.
KVSTATUS FamilyQueryStatus(int databaseOpen, int noteOpen, const void *result) {
    // Testing the status as a condition relies on KVNOERROR being zero. The result pointer comes
    // last, so a null pointer passed to a closed document still answers the closed state.
    if (KVSTATUS status = FamilyStateStatus(databaseOpen, noteOpen))
        return status;
    return result == nullptr ? KVERR_INVALID_PARAMETER : KVNOERROR;
}

} // namespace

// --- Construction -------------------------------------------------------------------------------

KVDocumentBody::KVDocumentBody(KVDatabaseBody *database, DHANDLE noteHandle, KVSTATUS *status)
    : KVNoteBody(noteHandle, database, status) {
    // The members are set before *status is looked at: a body whose base construction reported a
    // failure is still a complete object, and its destructor and later calls read them.
    InitDocument(database);
    // The class is tested only once the base has succeeded, so an earlier failure keeps its own
    // status. One of the three class bits is enough to pass.
    if (*status == KVNOERROR && (GetNoteClass() & kDataClasses) == 0)
        *status = KVERR_NOTE_MISMATCH;
}

// Builds a new document, or a memo when type says so. A plain document is complete after
// InitDocument; a memo then gets its form name and an empty body item, the second only if the
// first succeeded. The first failure is what *status holds at the end.
KVDocumentBody::KVDocumentBody(KVDatabaseBody *database, KVSTATUS *status, KVMAILMSGTYPE type)
    : KVNoteBody(database, KVNOTETYPE_DOCUMENT, status) {
    KVAssert(type == KVMAILMSGTYPE_DOCUMENT || type == KVMAILMSGTYPE_MEMO,
             "type == KVMAILMSGTYPE_DOCUMENT || type == KVMAILMSGTYPE_MEMO", kSourceName, __LINE__);
    InitDocument(database);
    if (*status != KVNOERROR || type != KVMAILMSGTYPE_MEMO)
        return;
    // This must follow InitDocument, which sets the type to a plain document.
    mailMessageType_ = KVMAILMSGTYPE_MEMO;
    // A constructor reports through *status, also with throw-all-errors on.
    try {
        *status = SetForm(KVString(kMemoForm));
        // An empty rich text (its records: the creation fills them in).
        if (*status == KVNOERROR)
            *status = CreateItem(KVString(kBodyItem), kTypeRichText, nullptr, 0, kMemoBodyFlags,
                                 KVITEMOPTION_ADD_SAME_NAME, nullptr);
    } catch (KVSTATUS thrown) {
        *status = thrown;
    }
}

// Close answers a warning and does nothing when the document is closed already, so an explicit
// Close before destruction is fine. The catch takes every exception type because one leaving a
// destructor would end the program.
KVDocumentBody::~KVDocumentBody() {
    try {
        Close();
    } catch (...) {
        // A destructor reports nothing; the note closes as far as it can.
    }
}

// Shared by all the constructors, each of which calls it right after its base. The session is
// taken from the database once and kept, and the sending and mail-building methods use that copy;
// a null database leaves it null and trips the assertion.
void KVDocumentBody::InitDocument(KVDatabaseBody *database) {
    closeDatabase_ = 0;
    ftSearchScore_ = 0;
    mailMessageType_ = KVMAILMSGTYPE_DOCUMENT;
    databaseSession_ = database != nullptr ? database->GetSession() : nullptr;
    KVAssert(databaseSession_ != nullptr, "Session", kSourceName, __LINE__);
}

// --- Opening and closing -----------------------------------------------------------------------

KVSTATUS KVDocumentBody::Open(uint32_t openFlags) {
    if (IsOpen())
        return KVWARN_ALREADY_OPEN;
    if (IsMailBody() || closeDatabase_) {
        KVDatabaseBody *db = GetDatabaseBody();
        if (db == nullptr)
            return KVReturnError(KVERR_DATABASE_CLOSED);
        // Another holder may have kept the database open, so KVWARN_ALREADY_OPEN counts as success
        // here; any other status stops before the note is touched.
        KVSTATUS status = db->Open(KVDBOPEN_SESSION_DEFAULT, KVString());
        if (status != KVNOERROR && status != KVWARN_ALREADY_OPEN)
            return KVReturnError(status);
    }
    return KVReturnError(KVNoteBody::Open(openFlags));
}

// Closes the note first and the database second. The note's status is what the caller gets, even
// when the database was closed as well.
KVSTATUS KVDocumentBody::Close() {
    if (!IsOpen())
        return KVWARN_NOT_OPEN;
    KVSTATUS status;
    // An exception from the base is turned into a status here so that the database step below
    // still runs; letting it pass would leave the database open.
    try {
        status = KVNoteBody::Close();
    } catch (KVSTATUS thrown) {
        status = thrown;
    }
    if (IsMailBody() || closeDatabase_)
        CloseDatabaseIfUnshared();
    return KVReturnError(status);
}

void KVDocumentBody::CloseDatabaseIfUnshared() {
    // Counts traced: with two handles on this document, the body counts 2 and the database 3, one
    // for each handle and one for the body. 3 is not greater than 2 + 1, so the database is
    // closed. One separate database handle makes it 4, and the database stays open.
    KVDatabaseBody *db = GetDatabaseBody();
    // Every holder of this body (its handles) holds the database as well,
    // and the body holds it once more; any further count is someone else's.
    if (db == nullptr || db->GetRefCount() > GetRefCount() + 1)
        return;
    // The hold comes after the comparison above because it raises this body's count: taken
    // earlier, it would lift the limit by one and a single outside holder would go unnoticed.
    CountHold hold(this);
    try {
        db->Close();
    } catch (KVSTATUS) {
        // The document's own close answers; the database's is not reported.
    }
}

// --- Form -----------------------------------------------------------------------------------------

KVSTATUS KVDocumentBody::SetForm(const KVString &name) {
    if (!IsOpen())
        return KVReturnError(KVERR_NOTE_CLOSED);
    // An empty name is refused before anything is written, so the existing form name stays.
    if (name.GetLength() == 0)
        return KVReturnError(KVERR_NULL_STRING_PARAMETER);
    KVText names;
    KVSTATUS status = names.SetValue(name, 0);
    if (status != KVNOERROR)
        return status;
    return SetForm(names);
}

KVSTATUS KVDocumentBody::SetForm(const KVText &names) {
    if (!IsOpen())
        return KVReturnError(KVERR_NOTE_CLOSED);
    if (names.GetCount() == 0)
        return KVReturnError(KVERR_NULL_STRING_PARAMETER);
    // Replacing the item of the same name keeps a single "Form" item, however often the form is
    // set.
    return CreateItem(KVString(kFormItem), names, kSummaryFlags, KVITEMOPTION_REPLACE_SAME_NAME, nullptr);
}

// Answers the first entry of the "Form" item. A document without the item gives an empty string
// together with KVWARN_NOT_FOUND, returned as it is and not through KVReturnError.
KVSTATUS KVDocumentBody::GetForm(KVString *name) {
    if (!IsOpen())
        return KVReturnError(KVERR_NOTE_CLOSED);
    if (name == nullptr)
        return KVReturnError(KVERR_NULL_POINTER_PARAMETER);
    KVString item(kFormItem);
    if (!HasItem(item)) {
        *name = KVString();
        return KVWARN_NOT_FOUND;
    }
    KVText form;
    KVSTATUS status = GetItem(item, &form);
    if (status != KVNOERROR)
        return status;
    // Reading the first entry and building the string can both throw, so they are caught together
    // and the exception becomes the returned status.
    try {
        *name = KVString(form[0]);
    } catch (KVSTATUS thrown) {
        return KVReturnError(thrown);
    }
    return KVNOERROR;
}

// Runs the platform's form computation on the note between two synchronisations: cached changes go
// down to the note first, and the note's values come back into the cache afterwards.
KVSTATUS KVDocumentBody::ComputeWithForm(int continueOnError) {
    if (!IsOpen())
        return KVReturnError(KVERR_NOTE_CLOSED);
    // Without this step the computation would work on the note's older values and miss changes
    // made only in the object. A failure here returns before anything is computed.
    KVSTATUS status = RefreshNoteHandleFromObject();
    if (status != KVNOERROR)
        return status;
    // The platform finds the form through the document itself; the cache is
    // matched to the note again whatever it answered, since fields may have
    // been written before a failure.
    const KVSTATUS computed = KVMakeKVSTATUS(
        VDBNoteComputeWithForm(GetNoteHandle(), NULLHANDLE, continueOnError ? 1 : 0, nullptr, nullptr));
    // The refusing field and its failure text outlive the calls below.
    KVKeepPlatformDetail(computed);
    // The refresh may throw, and its exception is held back so that it cannot hide the
    // computation's own failure.
    KVSTATUS refreshed;
    try {
        refreshed = RefreshObjectFromNoteHandle();
    } catch (KVSTATUS thrown) {
        refreshed = thrown;
    }
    // The computation's error takes precedence; the refresh status is answered only when the
    // computation succeeded.
    return KVReturnError(computed != KVNOERROR ? computed : refreshed);
}

// --- Responses ----------------------------------------------------------------------------------

KVSTATUS KVDocumentBody::MakeResponse(const KVDocument &parent) {
    if (!IsOpen())
        return KVReturnError(KVERR_NOTE_CLOSED);
    if (parent.IsNull())
        return KVReturnError(KVERR_UNINITIALIZED_OBJECT_PARAMETER);
    // The item written below holds a note's ID and nothing that names a database, so a parent from
    // another database could not be found through it.
    if (parent.GetDatabaseBody() != GetDatabaseBody())
        return KVReturnError(KVERR_PARENTDB_DOESNT_MATCH);
    // Entry count 1, then the parent's universal ID (its file part, then its
    // note part).
    unsigned char value[2 + sizeof(UNIVERSALNOTEID)];
    const WORD count = 1;
    UNIVERSALNOTEID unid;
    try {
        // The ID is copied into a local because the call answers a pointer; it may also throw,
        // which becomes the returned status.
        unid = *parent.GetUniversalID();
    } catch (KVSTATUS thrown) {
        return KVReturnError(thrown);
    }
    // Each write moves p past what it stored, so the order of the two calls is the layout: the
    // count in the first two bytes, then the universal ID as two time-date values. The buffer is
    // sized for exactly that.
    void *p = value;
    ODSWriteMemory(&p, ODS_WORD, &count, 1);
    ODSWriteMemory(&p, ODS_TIMEDATE, &unid, 2);
    return CreateItem(KVString(kRefItem), kTypeNoteRefList, value, sizeof value, kSummaryFlags,
                      KVITEMOPTION_REPLACE_SAME_NAME, nullptr);
}

// Tells only whether a "$REF" item is present, without checking that the parent still exists. The
// return value has no room for an error, so a closed database or note is thrown.
int KVDocumentBody::IsResponse() {
    if (!IsDatabaseOpen())
        throw KVSTATUS(KVERR_DATABASE_CLOSED);
    if (!IsOpen())
        throw KVSTATUS(KVERR_NOTE_CLOSED);
    return HasItem(KVString(kRefItem));
}

// A document without a database body is treated as one whose database is closed, which lets
// callers skip their own null test.
int KVDocumentBody::IsDatabaseOpen() const {
    KVDatabaseBody *db = GetDatabaseBody();
    return db != nullptr && db->IsOpen();
}

// Opens a second, short-lived handle on the same note, with the flags that make the response data
// available. On success the caller owns the handle and must close it with VDBNoteClose. The status
// is plain, leaving the callers to pass it through KVReturnError or throw it.
KVSTATUS KVDocumentBody::OpenResponseInfo(DHANDLE *note) const {
    if (!IsDatabaseOpen())
        return KVERR_DATABASE_CLOSED;
    // The note is reopened by its ID, so a document whose ID is still zero cannot be looked up and
    // is answered as closed.
    if (GetNoteID() == 0)
        return KVERR_NOTE_CLOSED;
    return KVMakeKVSTATUS(VDBNoteOpen(GetDbHandle(), GetNoteID(), kResponseInfoFlags, note));
}

// Reads the parent's note ID through a temporary handle and points *parent at that note in this
// database. Without a parent the answer is KVWARN_NOT_FOUND and *parent is left as it was.
KVSTATUS KVDocumentBody::GetParentDocument(KVDocument *parent) {
    if (KVSTATUS status = FamilyQueryStatus(IsDatabaseOpen(), IsOpen(), parent))
        return KVReturnError(status);
    DHANDLE note = 0;
    KVSTATUS status = OpenResponseInfo(&note);
    if (status != KVNOERROR)
        return KVReturnError(status);
    // The information call writes through an untyped pointer, so the variable's type has to fit
    // the value asked for.
    NOTEID parentID = 0;
    status = KVMakeKVSTATUS(VDBNoteGetInfo(note, NOTE_INFO_PARENT_NOTEID, &parentID));
    if (status == KVNOERROR && parentID != 0) {
        // An exception from Assign is kept in status, because leaving here would skip the
        // VDBNoteClose below and leak the handle.
        try {
            parent->Assign(GetDatabaseBody(), parentID);
        } catch (KVSTATUS thrown) {
            status = thrown;
        }
    }
    VDBNoteClose(note);
    if (status != KVNOERROR)
        return KVReturnError(status);
    return parentID == 0 ? KVWARN_NOT_FOUND : KVNOERROR;
}

// Returns the count the platform keeps for the note, without building a table of responses. Every
// failure is thrown as a KVSTATUS, so a returned 0 really means no responses.
uint32_t KVDocumentBody::GetResponseCount() {
    if (!IsDatabaseOpen())
        throw KVSTATUS(KVERR_DATABASE_CLOSED);
    if (!IsOpen())
        throw KVSTATUS(KVERR_NOTE_CLOSED);
    DHANDLE note = 0;
    KVSTATUS status = OpenResponseInfo(&note);
    if (status != KVNOERROR)
        throw status;
    DWORD count = 0;
    status = KVMakeKVSTATUS(VDBNoteGetInfo(note, NOTE_INFO_RESPONSE_COUNT, &count));
    // The handle is closed before the status is tested, so the throw below cannot leak it.
    VDBNoteClose(note);
    if (status != KVNOERROR)
        throw status;
    return count;
}

KVSTATUS KVDocumentBody::GetResponses(KVDocumentArray *responses) {
    // A null array is GetResponses2's assertion, thrown whatever the setting.
    if (KVSTATUS status = FamilyStateStatus(IsDatabaseOpen(), IsOpen()))
        return KVReturnError(status);
    // A running table of 0 asks for the direct responses alone, with nothing collected for a
    // deeper walk.
    return KVReturnError(GetResponses2(responses, 0));
}

// Wraps a platform ID table in a KVIDTable, lists it with the database and hands it to the array.
// It takes over the table from the moment it is called: on each failure path up to the listing the
// table is destroyed here, so callers must not destroy it again.
KVSTATUS KVDocumentBody::DeliverResponses(KVDocumentArray *responses, DHANDLE table) {
    KVIDTable *ids;
    try {
        ids = new KVIDTable(table);
    } catch (...) {
        // No wrapper exists yet at this point, so the raw table has to be destroyed directly;
        // after construction the wrapper does it.
        IDDestroyTable(table);
        throw;
    }
    KVSTATUS status;
    try {
        status = GetDatabaseBody()->AddObjectToList(ids);
    } catch (KVSTATUS thrown) {
        status = thrown;
    }
    if (status != KVNOERROR) {
        // The discarded table body destroys the platform table.
        delete ids;
        return status;
    }
    responses->Assign(GetDatabaseBody(), ids, 1);
    return KVNOERROR;
}

// Fetches the direct responses into *responses and, when runningTable is not 0, adds their IDs to
// it as well. The running table stays the caller's. Statuses are returned plain, since the
// recursive walk uses this method too and the public methods wrap the final answer.
KVSTATUS KVDocumentBody::GetResponses2(KVDocumentArray *responses, DHANDLE runningTable) {
    KVAssert(responses != nullptr, "responses", kSourceName, __LINE__);
    DHANDLE note = 0;
    KVSTATUS status = OpenResponseInfo(&note);
    if (status != KVNOERROR)
        return status;
    DHANDLE table = 0;
    status = KVMakeKVSTATUS(VDBNoteGetInfo(note, NOTE_INFO_RESPONSES, &table));
    // A table of 0 with a good status means there are no responses: the array is emptied and
    // KVWARN_NOT_FOUND returned, which the recursive walk reads as the end of a branch.
    if (status != KVNOERROR || table == 0) {
        VDBNoteClose(note);
        if (status != KVNOERROR)
            return status;
        responses->Assign(nullptr, nullptr, 1);
        return KVWARN_NOT_FOUND;
    }
    // The note owns its response table: a copy outlives the handle.
    DHANDLE copy = 0;
    status = KVMakeKVSTATUS(IDTableCopy(table, &copy));
    // The handle is closed as soon as the copy has been tried, whether or not it succeeded,
    // because the original table is not needed after this.
    VDBNoteClose(note);
    if (status != KVNOERROR)
        return status;
    if (runningTable != 0) {
        // The IDs are added before the copy is handed over, so on failure the copy still belongs
        // to this method and is destroyed here.
        status = AddResponses(runningTable, copy);
        if (status != KVNOERROR) {
            IDDestroyTable(copy);
            return status;
        }
    }
    return DeliverResponses(responses, copy);
}

// Inserts each ID of table into runningTable. A failure part way leaves the IDs inserted so far in
// place; the callers then give up the whole walk.
KVSTATUS KVDocumentBody::AddResponses(DHANDLE runningTable, DHANDLE table) {
    DWORD id = 0;
    // IDScan is a cursor: TRUE asks for the first ID, and FALSE for the one after the ID held in
    // id, so the loop body must not change id.
    for (BOOL more = IDScan(table, TRUE, &id); more; more = IDScan(table, FALSE, &id)) {
        STATUS status = IDInsert(runningTable, id, nullptr);
        if (status != NOERROR)
            return KVMakeKVSTATUS(status);
    }
    return KVNOERROR;
}

// Calls visit for index 0 up to count - 1 and stops at the first real error. KVWARN_NOT_FOUND is
// passed over because a response without responses of its own is a normal leaf, and its siblings
// must still be visited.
KVSTATUS KVDocumentBody::VisitResponses(uint32_t count, const std::function<KVSTATUS(uint32_t)> &visit) {
    // The index is as wide as the count: a narrower one would wrap before
    // reaching a count beyond its range and never end.
    for (uint32_t index = 0; index < count; ++index) {
        KVSTATUS status = visit(index);
        if (status != KVNOERROR && status != KVWARN_NOT_FOUND)
            return status;
    }
    return KVNOERROR;
}

// Collects all descendants depth first into runningTable. For a document A with responses B and C,
// where B has a response D, the first call adds B and C, the call on B adds D, and the calls on C
// and D answer KVWARN_NOT_FOUND; the table then holds B, C and D.
KVSTATUS KVDocumentBody::GetAllResponses2(KVDocumentArray *responses, DHANDLE runningTable) {
    KVAssert(responses != nullptr && runningTable != 0, "responses && TotalIdtableHandle", kSourceName,
             __LINE__);
    if (!IsDatabaseOpen())
        return KVERR_DATABASE_CLOSED;
    // The same test as in OpenResponseInfo: without a note ID there is nothing to look responses
    // up by.
    if (GetNoteID() == 0)
        return KVERR_NOTE_CLOSED;
    KVDocumentArray direct;
    KVSTATUS status = GetResponses2(&direct, runningTable);
    // KVWARN_NOT_FOUND also returns here, ending the recursion at a document without responses.
    if (status != KVNOERROR)
        return status;
    return VisitResponses(direct.GetCount(), [&](uint32_t index) -> KVSTATUS {
        KVDocument response = direct[index];
        KVSTATUS walked = response.Open(0);
        if (walked == KVNOERROR) {
            // The level below needs an array for its own call, but its results reach the caller
            // through the running table, so this one is dropped after each response.
            KVDocumentArray below;
            walked = response.GetDocumentBody()->GetAllResponses2(&below, runningTable);
        }
        // Each response is closed before the next is opened, also after a failed walk, so the
        // number of documents held open by the walk grows with the depth and not with the total.
        response.Close();
        return walked;
    });
}

// Creates the running table, lets GetAllResponses2 fill it and delivers it as one array. The table
// belongs to this method until DeliverResponses is called, so each earlier exit destroys it.
KVSTATUS KVDocumentBody::GetAllResponses(KVDocumentArray *responses) {
    if (KVSTATUS status = FamilyQueryStatus(IsDatabaseOpen(), IsOpen(), responses))
        return KVReturnError(status);
    DHANDLE running = 0;
    STATUS error = IDCreateTable(4, &running);
    if (error != NOERROR)
        return KVReturnError(KVMakeKVSTATUS(error));
    KVSTATUS status;
    try {
        // The caller's array is passed along, but the direct responses go to an array of the
        // walk's own; *responses gets its content from the steps below.
        status = GetAllResponses2(responses, running);
    } catch (...) {
        IDDestroyTable(running);
        throw;
    }
    // KVWARN_NOT_FOUND is let through because it only says that the top document has no direct
    // responses; the empty table is dealt with next.
    if (status != KVNOERROR && status != KVWARN_NOT_FOUND) {
        IDDestroyTable(running);
        return KVReturnError(status);
    }
    if (IDEntries(running) == 0) {
        IDDestroyTable(running);
        responses->Assign(nullptr, nullptr, 1);
        return KVWARN_NOT_FOUND;
    }
    // From this call on the table is no longer this method's to destroy, whatever the answer.
    return KVReturnError(DeliverResponses(responses, running));
}

// --- Other ----------------------------------------------------------------------------------------

KVText KVDocumentBody::GetCategories() {
    if (!IsOpen())
        throw KVSTATUS(KVERR_NOTE_CLOSED);
    KVText categories;
    KVString name(kCategoriesItem);
    if (!HasItem(name))
        return categories;
    KVSTATUS status = GetItem(name, &categories);
    if (status != KVNOERROR)
        throw status;
    return categories;
}

int KVDocumentBody::IsAbstracted() {
    if (!IsOpen())
        throw KVSTATUS(KVERR_NOTE_CLOSED);
    // The flags are read from the platform note into a WORD, and one bit of them is turned into 0
    // or 1.
    WORD flags = 0;
    STATUS status = VDBNoteGetInfo(GetNoteHandle(), NOTE_INFO_FLAGS, &flags);
    if (status != NOERROR)
        throw KVMakeKVSTATUS(status);
    return (flags & NOTE_FLAG_ABSTRACTED) != 0;
}

// --- Copying a form's items into a document -----------------------------------------------------

namespace {

const char kFontsItem[] = "$Fonts";
const char kSubFormsItem[] = "$SubForms";
const char kTitleItem[] = "$TITLE";

// Items of the form itself that the copy leaves out.
const KVFormItemName kFormExclusions[] = {
    {"$$XMB", 5},  {"$ACTIONS", 8},    {"$V5ACTIONS", 10}, {"$Class", 6},
    {"$Flags", 6}, {"$UpdatedBy", 10}, {"$Fonts", 6},
};
// Items of each subform that the copy leaves out.
const KVFormItemName kSubFormExclusions[] = {
    {"$Class", 6}, {"$Flags", 6}, {"$UpdatedBy", 10}, {"$Body", 5}, {"$TITLE", 6}, {"$Info", 5},
};
// Items of a subform copied under a name carrying the subform's number: the
// first four take it at the end, the last two in front of their "_O".
const KVFormItemName kRenamedItems[] = {
    {"$$FormScript", 12}, {"$Script", 7},          {"$$ScriptName", 12},
    {"$$FormAction", 12}, {"$$$FormScript_O", 15}, {"$$Script_O", 10},
};
// Indices 0 to 3 of kRenamedItems take the number at the end and indices 4 and 5 before "_O", so
// the order of that table matters: an entry added in the wrong half gets the wrong shape of name.
constexpr int kFirstObjectCodeRename = 4;

// Deduces the size of a table from its type, so the counts passed to the copy follow the tables
// when entries are added or removed.
template <size_t N> constexpr uint16_t CountOf(const KVFormItemName (&)[N]) {
    return static_cast<uint16_t>(N);
}

// The index of the entry of table with that name (bytes and length), or -1.
int FindName(const KVFormItemName *table, uint16_t count, const char *name, uint16_t length) {
    // Lengths are compared first, which keeps memcmp inside both names and makes the match exact:
    // "$Fonts2" does not match the entry "$Fonts".
    for (uint16_t i = 0; i < count; ++i)
        if (table[i].length == length && memcmp(table[i].name, name, length) == 0)
            return i;
    return -1;
}

// Whether a "$TITLE" entry (a name and aliases separated by bars) holds
// wanted as one of its parts, trimmed of blanks, without regard to case.
int TitleEntryNames(const char *entry, WORD length, const std::string &wanted) {
    // For the entry "Memo | Main Memo" the parts tried are "Memo" and "Main Memo", once the blanks
    // around the bar are trimmed.
    const char *end = entry + length;
    const char *part = entry;
    // The test admits part == end, which happens for an empty entry or one that ends in a bar;
    // memchr then searches zero bytes and the loop ends on an empty part.
    while (part <= end) {
        const char *bar = static_cast<const char *>(memchr(part, '|', static_cast<size_t>(end - part)));
        const char *partEnd = bar != nullptr ? bar : end;
        const char *a = part;
        const char *b = partEnd;
        while (a < b && (*a == ' ' || *a == '\t'))
            ++a;
        while (b > a && (b[-1] == ' ' || b[-1] == '\t'))
            --b;
        // An empty part is skipped, so "Memo||Main" offers two names and not an empty third.
        if (b > a && IntlTextCompare(a, static_cast<WORD>(b - a), wanted.data(),
                                     static_cast<WORD>(wanted.size()), INTL_ACCENT_SENSITIVE) == 0)
            return 1;
        if (bar == nullptr)
            break;
        part = bar + 1;
    }
    return 0;
}

// Whether the open note's "$TITLE" names wanted (its name or an alias).
int NoteTitled(NOTEHANDLE note, const std::string &wanted) {
    BLOCKID item = {}, value = {};
    WORD type = 0;
    DWORD length = 0;
    // The value starts with a WORD holding its type, and length includes it, so anything shorter
    // than a WORD cannot be read. A missing item simply means not titled.
    if (VDBItemInfo(note, kTitleItem, sizeof kTitleItem - 1, &item, &type, &value, &length) != NOERROR ||
        length < sizeof(WORD))
        return 0;
    const char *p = static_cast<const char *>(OSLockBlock(value));
    if (p == nullptr)
        return 0;
    int found = 0;
    const char *data = p + sizeof(WORD);
    DWORD dataLength = length - sizeof(WORD);
    if (type == DATATYPE_TEXT) {
        // The length is checked against 0xFFFF because the compare takes a WORD: a longer text
        // would be cut by the cast and could match by accident.
        found = dataLength <= 0xFFFF && TitleEntryNames(data, static_cast<WORD>(dataLength), wanted);
    } else if (type == DATATYPE_TEXT_LIST && ListCheck(data, FALSE, dataLength) == NOERROR) {
        // ListCheck has already vouched for the list's structure, so its count and entries can be
        // walked. The loop stops at the first match, and an entry that cannot be read is passed
        // over.
        WORD count = ListGetNumEntries(data, FALSE);
        for (WORD i = 0; i < count && !found; ++i) {
            char *text = nullptr;
            WORD textLength = 0;
            if (ListGetText(data, FALSE, i, &text, &textLength) == NOERROR)
                found = TitleEntryNames(text, textLength, wanted);
        }
    }
    // Every path after the lock succeeded must come through here, which is why the branches above
    // set found and do not return.
    OSUnlockBlock(value);
    return found;
}

STATUS CollectNoteID(void *param, const SEARCH_MATCH *match, const ITEM_TABLE *) {
    // A search callback that only records the ID; the notes are opened after the search has ended.
    // Answering NOERROR keeps the search going.
    static_cast<std::vector<NOTEID> *>(param)->push_back(match->NoteID);
    return NOERROR;
}

// The design note of the class whose "$TITLE" names name (its name or an
// alias, without regard to case), the first in note-ID order;
// ERR_UNID_NOT_FOUND when the database holds none.
STATUS FindDesignNote(DBHANDLE db, const std::string &name, WORD noteClass, NOTEID *noteID) {
    std::vector<NOTEID> candidates;
    STATUS status = VDBSearch(db, 0, nullptr, 0, noteClass, nullptr, CollectNoteID, &candidates, nullptr);
    if (status != NOERROR)
        return status;
    for (NOTEID id : candidates) {
        NOTEHANDLE note = 0;
        // A note that cannot be opened is passed over, so one bad design note does not hide a good
        // one behind it.
        if (VDBNoteOpen(db, id, 0, &note) != NOERROR)
            continue;
        int titled = NoteTitled(note, name);
        VDBNoteClose(note);
        if (titled) {
            *noteID = id;
            return NOERROR;
        }
    }
    return ERR_UNID_NOT_FOUND;
}

// Closes a platform note opened here when the scope ends.
class OpenedNote {
public:
    OpenedNote() = default;
    ~OpenedNote() {
        if (note_ != 0)
            VDBNoteClose(note_);
    }
    OpenedNote(const OpenedNote &) = delete;
    OpenedNote &operator=(const OpenedNote &) = delete;
    // Meant for one successful call per object: a second would overwrite note_, and the first
    // handle would then not be closed.
    STATUS Open(DBHANDLE db, NOTEID id) { return VDBNoteOpen(db, id, 0, &note_); }
    NOTEHANDLE Get() const { return note_; }

private:
    NOTEHANDLE note_ = 0;
};

} // namespace

// Copies this document's form into target so that target carries its own design: first the form's
// items, then those of its subforms, then the font table. This document supplies the form name and
// the database to search, so target may lie in another database.
KVSTATUS KVDocumentBody::StoreForm(KVDocumentBody *target) {
    if (target == nullptr)
        return KVReturnError(KVERR_NULL_POINTER_PARAMETER);
    OpenedNote form;
    KVString formName(kFormItem);
    NOTEID id = 0;
    KVSTATUS found = GetFormNoteID(&id);
    if (found == KVNOERROR)
        found = KVMakeKVSTATUS(form.Open(GetDbHandle(), id));
    // KVWARN_NOT_FOUND means this document names no form. That is no failure: the copying is
    // skipped, and only the removal of target's "Form" item remains.
    if (found != KVNOERROR && found != KVWARN_NOT_FOUND)
        return KVReturnError(found);
    if (form.Get() != 0) {
        KVSTATUS status = target->CopyFormItems(form.Get(), CountOf(kFormExclusions), kFormExclusions, 0);
        if (status == KVNOERROR)
            status = target->CopySubFormItems(form.Get());
        if (status != KVNOERROR)
            return KVReturnError(status);
    }
    // Target now holds the form's items itself, so the item naming a form is taken out. This
    // document keeps its own.
    if (target->HasItem(formName))
        if (KVSTATUS status = target->DeleteItem(formName, 0))
            return status;
    // The form's font table goes along unless the copy has its own; what
    // this step answers is not looked at.
    if (form.Get() != 0 && !target->HasItem(KVString(kFontsItem))) {
        BLOCKID item = {}, value = {};
        WORD type = 0;
        DWORD length = 0;
        if (VDBItemInfo(form.Get(), kFontsItem, sizeof kFontsItem - 1, &item, &type, &value, &length) ==
            NOERROR)
            VDBItemCopy(target->GetNoteHandle(), item);
    }
    return KVNOERROR;
}

// Appends to this document the items of formNote whose names start with '$' and are not in
// excludeList. A suffix of 0 keeps every name; any other value is worked into the names listed in
// kRenamedItems, so that several subforms do not collide.
KVSTATUS KVDocumentBody::CopyFormItems(DHANDLE formNote, uint16_t excludeCount,
                                       const KVFormItemName *excludeList, uint16_t suffix) {
    KVAssert(formNote != 0, "fnote", kSourceName, __LINE__);
    NOTEHANDLE note = GetNoteHandle();
    // The items are walked through the platform's item calls, each name read
    // into a buffer the platform bounds.
    BLOCKID item = {}, value = {};
    WORD type = 0;
    DWORD length = 0;
    STATUS walk = VDBItemInfo(formNote, nullptr, 0, &item, &type, &value, &length);
    STATUS result = NOERROR;
    while (walk == NOERROR) {
        char name[KVITEMNAMESIZE + 1] = {};
        WORD nameLength = 0;
        WORD flags = 0;
        result =
            VDBItemQuery(formNote, item, name, sizeof name, &nameLength, &flags, nullptr, nullptr, nullptr);
        if (result != NOERROR)
            break;
        // Ordinary fields such as "Subject" fail the '$' test and stay behind. The excluded names
        // depend on the caller: "$TITLE" is copied from the form but not from a subform.
        if (nameLength > 0 && name[0] == '$' && FindName(excludeList, excludeCount, name, nameLength) < 0) {
            int renamed =
                suffix != 0 ? FindName(kRenamedItems, CountOf(kRenamedItems), name, nameLength) : -1;
            if (renamed >= 0) {
                char newName[KVITEMNAMESIZE + 1] = {};
                // With suffix 2, "$Script" becomes "$Script2", and "$$Script_O" becomes
                // "$$Script2_O": its first 10 - 2 = 8 characters, the number, then "_O".
                int newLength =
                    renamed < kFirstObjectCodeRename
                        ? snprintf(newName, sizeof newName, "%s%d", kRenamedItems[renamed].name, suffix)
                        : snprintf(newName, sizeof newName, "%.*s%d_O", nameLength - 2, name, suffix);
                result = KVNoteBody::VDBItemAppendByBLOCKID(
                    note, flags, newName, static_cast<uint16_t>(newLength), value, length, nullptr);
            } else {
                result = VDBItemCopy(note, item);
            }
            if (result != NOERROR)
                break;
        }
        // The next-item call takes the current item as input and overwrites item with the
        // following one, so the current position is passed as a separate copy.
        BLOCKID previous = item;
        walk = VDBItemInfoNext(formNote, previous, nullptr, 0, &item, &type, &value, &length);
    }
    // The walk ends normally with ERR_ITEM_NOT_FOUND, compared on the low 14 bits of the status.
    // Any other end is a real failure, reported only if no copy failed before it.
    if (result == NOERROR && (walk & 0x3FFF) != ERR_ITEM_NOT_FOUND)
        result = walk;
    return KVMakeKVSTATUS(result);
}

// Reads the names in the form's "$SubForms" item and copies the items of each subform into this
// document, numbered by position. A form without that item is a success with nothing to do.
KVSTATUS KVDocumentBody::CopySubFormItems(DHANDLE formNote) {
    KVAssert(formNote != 0, "fnote", kSourceName, __LINE__);
    // Subforms are looked up where the form itself was found.
    DBHANDLE db = 0;
    if (STATUS error = VDBNoteGetInfo(formNote, NOTE_INFO_DB, &db))
        return KVMakeKVSTATUS(error);
    BLOCKID item = {}, value = {};
    WORD type = 0;
    DWORD length = 0;
    if (VDBItemInfo(formNote, kSubFormsItem, sizeof kSubFormsItem - 1, &item, &type, &value, &length) !=
        NOERROR)
        return KVNOERROR;
    // A form that includes one subform stores its name as a single text
    // (saving makes a one-entry list so); any other data type names none.
    if ((type != DATATYPE_TEXT_LIST && type != DATATYPE_TEXT) || length < sizeof(WORD))
        return KVNOERROR;
    // The block stays locked for the whole loop because the entry pointers point into it; the loop
    // therefore leaves by break, never by return, and reaches the unlock below.
    const char *p = static_cast<const char *>(OSLockBlock(value));
    if (p == nullptr)
        return KVMakeKVSTATUS(ERR_BAD_HANDLE);
    const char *list = p + sizeof(WORD);
    const uint32_t listLength = length - sizeof(WORD);
    STATUS error = type == DATATYPE_TEXT ? NOERROR : ListCheck(list, FALSE, listLength);
    KVSTATUS result = KVMakeKVSTATUS(error);
    // A failed check gives a count of 0, so the loop is skipped and the error already in result is
    // returned after the unlock.
    WORD count = error != NOERROR ? 0 : type == DATATYPE_TEXT ? 1 : ListGetNumEntries(list, FALSE);
    for (WORD i = 0; i < count && result == KVNOERROR; ++i) {
        std::string name;
        if (type == DATATYPE_TEXT) {
            name.assign(list, listLength);
        } else {
            char *text = nullptr;
            WORD textLength = 0;
            if ((error = ListGetText(list, FALSE, i, &text, &textLength)) != NOERROR) {
                result = KVMakeKVSTATUS(error);
                break;
            }
            name.assign(text, textLength);
        }
        NOTEID id = 0;
        OpenedNote subform;
        // A subform that is not found or cannot be opened is skipped and the others are still
        // copied; unlike a failed copy, it is not reported.
        if (FindDesignNote(db, name, KVNOTECLASS_FORM, &id) != NOERROR || subform.Open(db, id) != NOERROR)
            continue;
        // Numbers start at 2 and follow the position in the list: the first subform gets 2 and the
        // third gets 4, also when the second was skipped.
        result = CopyFormItems(subform.Get(), CountOf(kSubFormExclusions), kSubFormExclusions,
                               static_cast<uint16_t>(i + 2));
    }
    OSUnlockBlock(value);
    return result;
}

// --- End of copying a form's items into a document ----------------------------------------------

// --- Mail from documents --------------------------------------------------------------------------

namespace {

const char kSubjectItem[] = "Subject";
const char kFromItem[] = "From";
const char kFromDomainItem[] = "FromDomain";
const char kSendToItem[] = "SendTo";
const char kCopyToItem[] = "CopyTo";
const char kBlindCopyToItem[] = "BlindCopyTo";
const char kPostedDateItem[] = "PostedDate";
const char kRecipientsItem[] = "Recipients";
const char kMailBox[] = "mail.box";
const char kReplyPrefix[] = "Re: ";

// Item flags of the mail items.
constexpr uint16_t kNewSubjectFlags = 0x0005;
constexpr uint16_t kAddressFlags = 0x0045;

// The rendered body: its paragraph style, the empty first paragraph's font
// and the forward header's runs.
const char kNormalStyle[] = "Normal";
const char kLineDelimiter[] = "\r\n";
constexpr DWORD kBodyFontID = 0x0A000001u;
constexpr DWORD kHeaderRuleFontID = 0x0A0B0001u;
constexpr DWORD kHeaderTextFontID = 0x090B0001u;
const char kHeaderOpening[] = "---------------------- ";
const char kHeaderClosing[] = " ---------------------------\n";
constexpr DWORD kHeaderClosingFlags = COMP_TEXT_LF_NEW_PARAGRAPH | COMP_TEXT_DELIM_NEW_PARAGRAPH;

int IsReplyKind(KVMAILMSGTYPE type) {
    return type == KVMAILMSGTYPE_REPLY || type == KVMAILMSGTYPE_REPLY_WITH_HISTORY ||
           type == KVMAILMSGTYPE_REPLY_TO_ALL || type == KVMAILMSGTYPE_REPLY_TO_ALL_WITH_HISTORY;
}

// The kinds built from an existing document. Plain documents and memos are left out, since they
// have no source and use another constructor.
int IsBuiltMailKind(KVMAILMSGTYPE type) {
    return type == KVMAILMSGTYPE_FORWARD || IsReplyKind(type) || type == KVMAILMSGTYPE_INVITATION;
}

// Opens database unless it is open already.
KVSTATUS OpenDatabase(KVDatabase &database) {
    // Folds the already-open warning into success, so callers can treat every status but KVNOERROR
    // as a failure.
    KVSTATUS status = database.Open();
    return status == KVWARN_ALREADY_OPEN ? KVNOERROR : status;
}

// source's item name copied into note under newName with its own flags.
KVSTATUS CopyItemAs(KVDocumentBody *source, const char *name, KVDocumentBody *note, const char *newName,
                    KVText *copy) {
    // The copy takes the source item's flags, and *copy is then assigned from the created item so
    // that the caller can go on editing its entries. *copy is untouched on failure.
    KVItem item;
    if (KVSTATUS status = source->GetItem(KVString(name), &item))
        return status;
    KVItem created;
    if (KVSTATUS status = note->CreateItem(KVString(newName), item, item.GetFlags(),
                                           KVITEMOPTION_REPLACE_SAME_NAME, &created))
        return status;
    *copy = created;
    return KVNOERROR;
}

// Appends every entry of source's text item name (when it has one) to list.
KVSTATUS AppendEntriesOf(KVDocumentBody *source, const char *name, KVText *list) {
    KVString itemName(name);
    // A missing item adds nothing and counts as success, so an absent "CopyTo" does not stop a
    // reply to all.
    if (!source->HasItem(itemName))
        return KVNOERROR;
    KVText entries;
    if (KVSTATUS status = source->GetItem(itemName, &entries))
        return status;
    return list->Append(entries);
}

} // namespace

KVDocumentBody::KVDocumentBody(KVDocumentBody *source, KVDatabaseBody *database, KVSTATUS *status,
                               KVMAILMSGTYPE type)
    : KVNoteBody(database, KVNOTETYPE_DOCUMENT, status) {
    KVAssert(IsBuiltMailKind(type) && source != nullptr,
             "(type == KVMAILMSGTYPE_FORWARD || type == KVMAILMSGTYPE_REPLY || type == "
             "KVMAILMSGTYPE_REPLY_WITH_HISTORY || type == KVMAILMSGTYPE_REPLY_TO_ALL || type == "
             "KVMAILMSGTYPE_REPLY_TO_ALL_WITH_HISTORY || type == KVMAILMSGTYPE_INVITATION) && doc",
             kSourceName, __LINE__);
    // As in the other constructors, the members are set before the status is tested, since the
    // caller deletes the body after a failure.
    InitDocument(database);
    if (*status != KVNOERROR)
        return;
    mailMessageType_ = type;
    // A constructor reports through *status, also with throw-all-errors on.
    try {
        *status = SetUpFields(source);
        if (*status != KVNOERROR)
            return;
        // The two replies without history start with an empty body for the user to write in; the
        // forward, the invitation and the replies with history get the source rendered into
        // theirs.
        if (type == KVMAILMSGTYPE_REPLY || type == KVMAILMSGTYPE_REPLY_TO_ALL)
            *status = CreateItem(KVString(kBodyItem), kTypeRichText, nullptr, 0, kMemoBodyFlags,
                                 KVITEMOPTION_ADD_SAME_NAME, nullptr);
        else
            *status = SetUpBodyItem(source);
    } catch (KVSTATUS thrown) {
        *status = thrown;
    }
}

// Builds a message of the given kind from this document in the session's mail database, and
// assigns it to *message only on full success. The message is new and unsaved.
KVSTATUS KVDocumentBody::CreateMailMessage(KVMAILMSGTYPE type, KVMailMessage *message) {
    if (!IsOpen())
        return KVReturnError(KVERR_NOTE_CLOSED);
    KVAssert(IsBuiltMailKind(type),
             "type == KVMAILMSGTYPE_FORWARD || type == KVMAILMSGTYPE_REPLY || type == "
             "KVMAILMSGTYPE_REPLY_WITH_HISTORY || type == KVMAILMSGTYPE_REPLY_TO_ALL || type == "
             "KVMAILMSGTYPE_REPLY_TO_ALL_WITH_HISTORY || type == KVMAILMSGTYPE_INVITATION",
             kSourceName, __LINE__);
    if (message == nullptr)
        return KVReturnError(KVERR_NULL_POINTER_PARAMETER);
    KVFolioSession *session = const_cast<KVFolioSession *>(databaseSession_);
    KVDatabase mailDatabase;
    KVSTATUS status = session->GetMailDatabase(&mailDatabase);
    if (status == KVNOERROR)
        status = OpenDatabase(mailDatabase);
    if (status != KVNOERROR)
        return KVReturnError(status);
    // The constructor reports through status, so the body exists even when building it failed and
    // must then be deleted here; no handle owns it yet.
    KVDocumentBody *body = new KVDocumentBody(this, mailDatabase.GetDatabaseBody(), &status, type);
    if (status != KVNOERROR) {
        delete body;
        return KVReturnError(status);
    }
    *message = body;
    return KVNOERROR;
}

KVSTATUS KVDocumentBody::CreateReplyMessage(KVMailMessage *message, uint16_t replyOption) {
    // The option is an index into this table: 0 is a reply, 1 a reply with history, 2 a reply to
    // all, 3 a reply to all with history. The order is therefore part of the interface, and 4 or
    // more is refused.
    static const KVMAILMSGTYPE kReplyKinds[] = {KVMAILMSGTYPE_REPLY, KVMAILMSGTYPE_REPLY_WITH_HISTORY,
                                                KVMAILMSGTYPE_REPLY_TO_ALL,
                                                KVMAILMSGTYPE_REPLY_TO_ALL_WITH_HISTORY};
    if (replyOption >= sizeof kReplyKinds / sizeof kReplyKinds[0])
        return KVReturnError(KVERR_INVALID_PARAMETER);
    return CreateMailMessage(kReplyKinds[replyOption], message);
}

KVSTATUS KVDocumentBody::CreateForwardMessage(KVMailMessage *message) {
    return CreateMailMessage(KVMAILMSGTYPE_FORWARD, message);
}

KVSTATUS KVDocumentBody::CreateInvitationMessage(KVMailMessage *message) {
    return CreateMailMessage(KVMAILMSGTYPE_INVITATION, message);
}

// Fills in the subject and form of a built message and, for replies, its addressees. Forwards and
// invitations return right after their form is set, leaving the subject as copied and the
// recipients to the caller.
KVSTATUS KVDocumentBody::SetUpFields(KVDocumentBody *source) {
    KVAssert(source != nullptr && mailMessageType_ != KVMAILMSGTYPE_MEMO &&
                 mailMessageType_ != KVMAILMSGTYPE_DOCUMENT,
             "doc && MailType != KVMAILMSGTYPE_MEMO && MailType != KVMAILMSGTYPE_DOCUMENT", kSourceName,
             __LINE__);
    try {
        // Subject: the source's, or one empty entry.
        KVText subject;
        KVString subjectName(kSubjectItem);
        if (source->HasItem(subjectName)) {
            if (KVSTATUS status = CopyItemAs(source, kSubjectItem, this, kSubjectItem, &subject))
                return status;
        } else {
            KVText empty;
            if (KVSTATUS status = empty.Append(KVString()))
                return status;
            KVItem created;
            if (KVSTATUS status = CreateItem(subjectName, empty, kNewSubjectFlags,
                                             KVITEMOPTION_REPLACE_SAME_NAME, &created))
                return status;
            // From here subject stands for the stored item: the prefix is later written through
            // it, and no further call stores the subject.
            subject = created;
        }
        switch (mailMessageType_) {
        case KVMAILMSGTYPE_FORWARD:
            return SetForm(KVString("Memo"));
        case KVMAILMSGTYPE_INVITATION:
            return SetForm(KVString("Notice"));
        case KVMAILMSGTYPE_REPLY:
        case KVMAILMSGTYPE_REPLY_TO_ALL:
            if (KVSTATUS status = SetForm(KVString("Reply")))
                return status;
            break;
        // Only the two replies with history reach this case, as the assertion at the top bars
        // memos and plain documents.
        default:
            if (KVSTATUS status = SetForm(KVString("Reply With History")))
                return status;
            break;
        }
        // A reply's subject starts with "Re: " once.
        const WORD prefixLength = sizeof kReplyPrefix - 1;
        // An empty list is read as an empty string, and fewer bytes are compared when the subject
        // is shorter than the four of "Re: ". "Lunch" thus becomes "Re: Lunch", while "Re: Lunch"
        // stays as it is.
        KVString first = subject.GetCount() > 0 ? KVString(subject[0]) : KVString();
        WORD compared =
            static_cast<WORD>(first.GetByteCount() < prefixLength ? first.GetByteCount() : prefixLength);
        if (IntlTextCompare(first.GetTextPtr(), compared, kReplyPrefix, prefixLength, 0) != 0) {
            KVString prefixed(kReplyPrefix);
            prefixed += first;
            if (subject.GetCount() == 0)
                subject << prefixed;
            else
                subject[0] = prefixed;
        }
        // The reply goes to the source's sender, at the sender's domain.
        if (!source->HasItem(KVString(kFromItem)))
            return KVERR_INVALID_MAIL_MESSAGE;
        KVText sendTo;
        if (KVSTATUS status = CopyItemAs(source, kFromItem, this, kSendToItem, &sendTo))
            return status;
        KVString domainName(kFromDomainItem);
        if (source->HasItem(domainName)) {
            KVText domain;
            if (KVSTATUS status = source->GetItem(domainName, &domain))
                return status;
            KVString firstDomain = domain[0];
            // Only the first entry is qualified: a sender "Sender" with the domain "Sales" becomes
            // "Sender @ Sales". An empty domain leaves the address alone.
            if (firstDomain.GetByteCount() > 0 && sendTo.GetCount() > 0) {
                KVString address = sendTo[0];
                address += KVString(" @ ");
                address += firstDomain;
                sendTo[0] = address;
            }
        }
        // Everyone the source was addressed to goes into this message's "CopyTo": first the
        // source's "SendTo" entries, then its "CopyTo" entries. Its "BlindCopyTo" is not read.
        if (mailMessageType_ == KVMAILMSGTYPE_REPLY_TO_ALL ||
            mailMessageType_ == KVMAILMSGTYPE_REPLY_TO_ALL_WITH_HISTORY) {
            KVText copyTo;
            if (KVSTATUS status =
                    CreateItem(KVString(kCopyToItem), &copyTo, kAddressFlags, KVITEMOPTION_REPLACE_SAME_NAME))
                return status;
            if (KVSTATUS status = AppendEntriesOf(source, kSendToItem, &copyTo))
                return status;
            if (KVSTATUS status = AppendEntriesOf(source, kCopyToItem, &copyTo))
                return status;
        }
    } catch (KVSTATUS thrown) {
        return thrown;
    }
    return KVNOERROR;
}

// Renders the source into this message's "Body" through a compound text context, then brings the
// result into the object and adjusts its font and link references. Each step runs only if the one
// before succeeded.
KVSTATUS KVDocumentBody::SetUpBodyItem(KVDocumentBody *source) {
    // A source that forbids copying leaves the message without a rendered body, and that is a
    // success, not an error.
    if (KVMailMessage::PreventsCopying(source))
        return KVNOERROR;
    DHANDLE context = 0;
    if (STATUS error = CompoundTextCreate(GetNoteHandle(), kBodyItem, &context))
        return KVMakeKVSTATUS(error);
    COMPOUNDSTYLE style;
    CompoundTextInitStyle(&style);
    DWORD styleID = 0;
    STATUS error = CompoundTextDefineStyle(context, kNormalStyle, &style, &styleID);
    if (error == NOERROR)
        error = CompoundTextAddParagraphExt(context, styleID, kBodyFontID, "", 0, kLineDelimiter);
    // Only a forward gets the header. It is written as three runs, a rule, the line with the user
    // and the time, and a closing rule; only the last passes paragraph flags, so the three stay
    // together on one line.
    if (error == NOERROR && mailMessageType_ == KVMAILMSGTYPE_FORWARD) {
        KVFolioSession *session = const_cast<KVFolioSession *>(databaseSession_);
        KVString user = session->GetUserName();
        char abbreviated[256] = {};
        KVString header("Forwarded by ");
        if (DNAbbreviate(0, nullptr, user.GetTextPtr(), abbreviated, sizeof abbreviated, nullptr) == NOERROR)
            header += KVString(reinterpret_cast<const int *>(abbreviated));
        else
            header += user;
        header += KVString(" on ");
        header += KVString(session->GetCurrentDatetime());
        error = CompoundTextAddTextExt(context, styleID, kHeaderRuleFontID, kHeaderOpening,
                                       sizeof kHeaderOpening - 1, kLineDelimiter, 0);
        if (error == NOERROR)
            error = CompoundTextAddTextExt(context, styleID, kHeaderTextFontID, header.GetTextPtr(),
                                           header.GetByteCount(), kLineDelimiter, 0);
        if (error == NOERROR)
            error = CompoundTextAddTextExt(context, styleID, kHeaderRuleFontID, kHeaderClosing,
                                           sizeof kHeaderClosing - 1, kLineDelimiter, kHeaderClosingFlags);
    }
    if (error == NOERROR)
        error = CompoundTextAddRenderedNote(context, source->GetNoteHandle(), 0, 0);
    if (error == NOERROR)
        error = CompoundTextClose(context, nullptr, nullptr, nullptr, 0);
    // One place handles a failure of any step since the context was created, the close included,
    // and discards the context there.
    if (error != NOERROR) {
        CompoundTextDiscard(context);
        return KVMakeKVSTATUS(error);
    }
    // The context wrote to the platform note behind the object's back, so the object must be
    // refreshed before FindItem can see the new body.
    if (KVSTATUS status = RefreshObjectFromNoteHandle())
        return status;
    // The class is asserted because the item is cast to a rich text body further down without
    // another test.
    KVItemBody *rendered = FindItem(kBodyItem, TYPE_COMPOSITE);
    KVAssert(rendered != nullptr && rendered->GetClassID() == KVCLASSID_RichTextBody, "rtbody", kSourceName,
             __LINE__);
    // The rendered records name faces and links by the source's tables:
    // they are re-based on this note's, from the source's font table or,
    // when it has none, its form's.
    try {
        KVFontTable fonts;
        KVSTATUS status = source->GetFontTable(&fonts);
        if (status != KVNOERROR && status != KVWARN_NOT_FOUND)
            return status;
        KVNote form;
        NOTEID formID = 0;
        // The form is consulted only when the source has no font table of its own. It is kept in a
        // variable outside this block because its table is still in use during the fix-up, and it
        // is closed after that.
        if (fonts.GetFontTableBody() == nullptr && source->GetFormNoteID(&formID) == KVNOERROR) {
            form = KVNote(source->GetDatabaseBody(), formID);
            // A form that cannot be opened or read gives no table.
            if (form.Open(0) == KVNOERROR && form.GetNoteBody()->GetFontTable(&fonts) != KVNOERROR)
                fonts = static_cast<KVFontTableBody *>(nullptr);
        }
        status = KVRTFixupReferences(static_cast<KVRichTextBody *>(rendered), fonts.GetFontTableBody(),
                                     source->GetLinksBody(), source, 1);
        if (!form.IsNull() && form.IsOpen())
            form.Close();
        return status;
    } catch (KVSTATUS thrown) {
        return thrown;
    }
}

// Looks the form name up through the other overload and then fetches the design note from this
// document's database. A document without a form name gives an empty form and KVWARN_NOT_FOUND.
KVSTATUS KVDocumentBody::GetForm(KVForm *form) {
    if (!IsOpen())
        return KVReturnError(KVERR_NOTE_CLOSED);
    if (form == nullptr)
        return KVReturnError(KVERR_NULL_POINTER_PARAMETER);
    KVString name;
    KVSTATUS status = GetForm(&name);
    if (status == KVWARN_NOT_FOUND) {
        *form = KVForm();
        return status;
    }
    if (status != KVNOERROR)
        return KVReturnError(status);
    return GetDatabaseBody()->GetDesignNote(name, KVNOTETYPE_FORM, form, KVString());
}

// Goes to the platform's design notes directly and answers only an ID, without creating a form
// object. KVWARN_NOT_FOUND means the document has no "Form" item, which StoreForm treats
// differently from a failed search.
KVSTATUS KVDocumentBody::GetFormNoteID(NOTEID *id) {
    KVString formName(kFormItem);
    if (!HasItem(formName))
        return KVWARN_NOT_FOUND;
    KVText formItem;
    if (KVSTATUS status = GetItem(formName, &formItem))
        return status;
    KVString name = formItem.GetCount() > 0 ? KVString(formItem[0]) : KVString();
    return KVMakeKVSTATUS(FindDesignNote(GetDbHandle(), std::string(name.GetTextPtr(), name.GetByteCount()),
                                         KVNOTECLASS_FORM, id));
}

// Stamps the document with the current user and time, then mails a copy of it. The stamped
// document itself is not saved here, only the copy in the mail box is.
KVSTATUS KVDocumentBody::Send(int attachForm) {
    if (!IsOpen())
        return KVReturnError(KVERR_NOTE_CLOSED);
    KVFolioSession *session = const_cast<KVFolioSession *>(databaseSession_);
    KVText from;
    KVSTATUS status = from.Append(session->GetUserName());
    if (status == KVNOERROR)
        status =
            CreateItem(KVString(kFromItem), from, kAddressFlags, KVITEMOPTION_REPLACE_SAME_NAME, nullptr);
    if (status != KVNOERROR)
        return KVReturnError(status);
    KVDatetimes posted;
    status = posted.Append(session->GetCurrentDatetime());
    if (status == KVNOERROR)
        status = CreateItem(KVString(kPostedDateItem), posted, kSummaryFlags, KVITEMOPTION_REPLACE_SAME_NAME,
                            nullptr);
    if (status != KVNOERROR)
        return KVReturnError(status);
    status = MailThisNote(attachForm);
    if (status != KVNOERROR) {
        // The posted date would mark an unsent document as sent, so it is removed again after a
        // failure; the sender item stays.
        DeleteItem(KVString(kPostedDateItem), 0);
        return KVReturnError(status);
    }
    return KVNOERROR;
}

KVSTATUS KVDocumentBody::SendTo(const KVString &recipients, int attachForm) {
    if (!IsOpen())
        return KVReturnError(KVERR_NOTE_CLOSED);
    if (recipients.GetByteCount() == 0)
        return KVReturnError(KVERR_NULL_STRING_PARAMETER);
    KVText list;
    // The string is split into names here, and the list overload then writes them to the document
    // and sends it.
    KVSTATUS status = KVMailMessage::SplitNames(recipients, &list);
    if (status != KVNOERROR)
        return KVReturnError(status);
    return SendTo(list, attachForm);
}

KVSTATUS KVDocumentBody::SendTo(const KVText &recipients, int attachForm) {
    if (!IsOpen())
        return KVReturnError(KVERR_NOTE_CLOSED);
    if (recipients.GetCount() == 0)
        return KVReturnError(KVERR_NULL_POINTER_PARAMETER);
    // The recipients are written to this document, not just to the mailed copy, and they stay
    // there if sending fails.
    if (KVSTATUS status = KVMailMessage::WriteRecipients(this, recipients))
        return status;
    return Send(attachForm);
}

// Builds a copy of this document in the mail box database, adds the combined recipient list and,
// on request, the form, and saves it once. Statuses are plain, and exceptions become statuses, so
// that Send can undo its posted date in either case.
KVSTATUS KVDocumentBody::MailThisNote(int attachForm) {
    try {
        // A message without any recipient is refused before anything reaches
        // the mail box.
        if (!HasItem(KVString(kSendToItem)) && !HasItem(KVString(kCopyToItem)) &&
            !HasItem(KVString(kBlindCopyToItem)))
            return KVERR_INVALID_MAIL_MESSAGE;
        KVFolioSession *session = const_cast<KVFolioSession *>(databaseSession_);
        // A message living in a mail database goes out through that database's server; any other
        // document uses the session's mail server.
        KVString server = IsMailBody() ? GetDatabaseBody()->GetServer() : session->GetMailServer();
        KVDatabase box;
        KVSTATUS status = session->GetDatabase(KVString(kMailBox), &box, server);
        if (status == KVNOERROR)
            status = OpenDatabase(box);
        if (status != KVNOERROR)
            return status;
        // The copy is built whole in memory and stored once; a failure on the
        // way closes it unsaved, which leaves nothing in the mail box.
        KVDocument self;
        self = this;
        KVMailMessage copy;
        status = box.CreateDocument(self, &copy);
        KVDocumentBody *copyBody = copy.GetDocumentBody();
        if (status == KVNOERROR) {
            KVText sendTo;
            KVText recipients;
            // Without a readable "SendTo" the list starts with one empty entry, so the
            // "Recipients" item exists before the copy recipients are added to it.
            if (KVMailMessage::ReadList(copyBody, kSendToItem, &sendTo) == KVNOERROR)
                status = recipients.SetValue(sendTo);
            else
                status = recipients.Append(KVString());
            KVItem created;
            if (status == KVNOERROR)
                status = copyBody->CreateItem(KVString(kRecipientsItem), recipients, kSummaryFlags,
                                              KVITEMOPTION_REPLACE_SAME_NAME, &created);
            KVText written;
            // The list is now taken from the created item, so the appends below extend what was
            // stored. With "SendTo" A, "CopyTo" B and "BlindCopyTo" C the result is A, B, C.
            if (status == KVNOERROR)
                written = created;
            for (const char *name : {kCopyToItem, kBlindCopyToItem}) {
                KVText more;
                if (status == KVNOERROR && KVMailMessage::ReadList(copyBody, name, &more) == KVNOERROR)
                    status = written.Append(more);
            }
        }
        // StoreForm runs on this document with the copy as target: the form is searched in this
        // document's database, and only the copy loses its "Form" item.
        if (status == KVNOERROR && attachForm)
            status = StoreForm(copyBody);
        if (status == KVNOERROR)
            status = copy.Save(0);
        // The pointer is null when no copy could be created, and there is then nothing to close;
        // the box is closed either way.
        if (copyBody != nullptr)
            copy.Close();
        box.Close();
        return status;
    } catch (KVSTATUS thrown) {
        return thrown;
    }
}

// --- End of mail from documents -----------------------------------------------------------------
