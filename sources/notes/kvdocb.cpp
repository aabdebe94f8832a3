// The document body: construction, opening and closing (with the database
// when the document closes it), forms, responses and categories.
#include "folio/idtable.h"
#include "folio/ods.h"
#include "folio/status.h"
#include "folio/vdb.h"
#include "kvapi/database/kvdb.h"
#include "kvapi/notes/kvdoc.h"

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
    explicit CountHold(KVBody *body) : body_(body) { body_->IncRef(); }
    ~CountHold() { body_->DecRef(); }
    CountHold(const CountHold &) = delete;
    CountHold &operator=(const CountHold &) = delete;

private:
    KVBody *body_;
};

// The checks of the calls that answer a document's parent or responses, in
// order: an open database, an open note, somewhere to put the answer.
KVSTATUS FamilyQueryStatus(int databaseOpen, int noteOpen, const void *result) {
    if (!databaseOpen)
        return KVERR_DATABASE_CLOSED;
    if (!noteOpen)
        return KVERR_NOTE_CLOSED;
    if (result == nullptr)
        return KVERR_INVALID_PARAMETER;
    return KVNOERROR;
}

} // namespace

// --- Construction -------------------------------------------------------------------------------

KVDocumentBody::KVDocumentBody(KVDatabaseBody *database, DHANDLE noteHandle, KVSTATUS *status)
    : KVNoteBody(noteHandle, database, status) {
    InitDocument(database);
    if (*status == KVNOERROR && (GetNoteClass() & kDataClasses) == 0)
        *status = KVERR_NOTE_MISMATCH;
}

KVDocumentBody::KVDocumentBody(KVDatabaseBody *database, KVSTATUS *status, KVMAILMSGTYPE type)
    : KVNoteBody(database, KVNOTETYPE_DOCUMENT, status) {
    KVAssert(type == KVMAILMSGTYPE_DOCUMENT || type == KVMAILMSGTYPE_MEMO,
             "type == KVMAILMSGTYPE_DOCUMENT || type == KVMAILMSGTYPE_MEMO", kSourceName, __LINE__);
    InitDocument(database);
    if (*status != KVNOERROR || type != KVMAILMSGTYPE_MEMO)
        return;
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

KVDocumentBody::~KVDocumentBody() {
    try {
        Close();
    } catch (...) {
        // A destructor reports nothing; the note closes as far as it can.
    }
}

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
        KVSTATUS status = db->Open(KVDBOPEN_SESSION_DEFAULT, KVString());
        if (status != KVNOERROR && status != KVWARN_ALREADY_OPEN)
            return KVReturnError(status);
    }
    return KVReturnError(KVNoteBody::Open(openFlags));
}

KVSTATUS KVDocumentBody::Close() {
    if (!IsOpen())
        return KVWARN_NOT_OPEN;
    KVSTATUS status;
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
    KVDatabaseBody *db = GetDatabaseBody();
    // Every holder of this body (its handles) holds the database as well,
    // and the body holds it once more; any further count is someone else's.
    if (db == nullptr || db->GetRefCount() > GetRefCount() + 1)
        return;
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
    return CreateItem(KVString(kFormItem), names, kSummaryFlags, KVITEMOPTION_REPLACE_SAME_NAME, nullptr);
}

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
    try {
        *name = KVString(form[0]);
    } catch (KVSTATUS thrown) {
        return KVReturnError(thrown);
    }
    return KVNOERROR;
}

KVSTATUS KVDocumentBody::ComputeWithForm(int continueOnError) {
    if (!IsOpen())
        return KVReturnError(KVERR_NOTE_CLOSED);
    KVSTATUS status = RefreshNoteHandleFromObject();
    if (status != KVNOERROR)
        return status;
    // The platform cannot run a form's formulas over a note yet: it answers
    // its "not supported" status, and the cache is matched to the note all
    // the same, as after any computation.
    (void)continueOnError;
    const KVSTATUS computed = KVMakeKVSTATUS(ERR_NOT_SUPPORTED);
    KVSTATUS refreshed;
    try {
        refreshed = RefreshObjectFromNoteHandle();
    } catch (KVSTATUS thrown) {
        refreshed = thrown;
    }
    return KVReturnError(computed != KVNOERROR ? computed : refreshed);
}

// --- Responses ----------------------------------------------------------------------------------

KVSTATUS KVDocumentBody::MakeResponse(const KVDocument &parent) {
    if (!IsOpen())
        return KVReturnError(KVERR_NOTE_CLOSED);
    if (parent.IsNull())
        return KVReturnError(KVERR_UNINITIALIZED_OBJECT_PARAMETER);
    if (parent.GetDatabaseBody() != GetDatabaseBody())
        return KVReturnError(KVERR_PARENTDB_DOESNT_MATCH);
    // Entry count 1, then the parent's universal ID (its file part, then its
    // note part).
    unsigned char value[2 + sizeof(UNIVERSALNOTEID)];
    const WORD count = 1;
    UNIVERSALNOTEID unid;
    try {
        unid = *parent.GetUniversalID();
    } catch (KVSTATUS thrown) {
        return KVReturnError(thrown);
    }
    void *p = value;
    ODSWriteMemory(&p, ODS_WORD, &count, 1);
    ODSWriteMemory(&p, ODS_TIMEDATE, &unid, 2);
    return CreateItem(KVString(kRefItem), kTypeNoteRefList, value, sizeof value, kSummaryFlags,
                      KVITEMOPTION_REPLACE_SAME_NAME, nullptr);
}

int KVDocumentBody::IsResponse() {
    if (!IsDatabaseOpen())
        throw KVSTATUS(KVERR_DATABASE_CLOSED);
    if (!IsOpen())
        throw KVSTATUS(KVERR_NOTE_CLOSED);
    return HasItem(KVString(kRefItem));
}

int KVDocumentBody::IsDatabaseOpen() const {
    KVDatabaseBody *db = GetDatabaseBody();
    return db != nullptr && db->IsOpen();
}

KVSTATUS KVDocumentBody::OpenResponseInfo(DHANDLE *note) const {
    if (!IsDatabaseOpen())
        return KVERR_DATABASE_CLOSED;
    if (GetNoteID() == 0)
        return KVERR_NOTE_CLOSED;
    return KVMakeKVSTATUS(VDBNoteOpen(GetDbHandle(), GetNoteID(), kResponseInfoFlags, note));
}

KVSTATUS KVDocumentBody::GetParentDocument(KVDocument *parent) {
    if (KVSTATUS status = FamilyQueryStatus(IsDatabaseOpen(), IsOpen(), parent))
        return KVReturnError(status);
    DHANDLE note = 0;
    KVSTATUS status = OpenResponseInfo(&note);
    if (status != KVNOERROR)
        return KVReturnError(status);
    NOTEID parentID = 0;
    status = KVMakeKVSTATUS(VDBNoteGetInfo(note, NOTE_INFO_PARENT_NOTEID, &parentID));
    if (status == KVNOERROR && parentID != 0) {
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
    VDBNoteClose(note);
    if (status != KVNOERROR)
        throw status;
    return count;
}

KVSTATUS KVDocumentBody::GetResponses(KVDocumentArray *responses) {
    if (KVSTATUS status = FamilyQueryStatus(IsDatabaseOpen(), IsOpen(), responses))
        return KVReturnError(status);
    return KVReturnError(GetResponses2(responses, 0));
}

KVSTATUS KVDocumentBody::DeliverResponses(KVDocumentArray *responses, DHANDLE table) {
    KVIDTable *ids;
    try {
        ids = new KVIDTable(table);
    } catch (...) {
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

KVSTATUS KVDocumentBody::GetResponses2(KVDocumentArray *responses, DHANDLE runningTable) {
    KVAssert(responses != nullptr, "responses", kSourceName, __LINE__);
    DHANDLE note = 0;
    KVSTATUS status = OpenResponseInfo(&note);
    if (status != KVNOERROR)
        return status;
    DHANDLE table = 0;
    status = KVMakeKVSTATUS(VDBNoteGetInfo(note, NOTE_INFO_RESPONSES, &table));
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
    VDBNoteClose(note);
    if (status != KVNOERROR)
        return status;
    if (runningTable != 0) {
        status = AddResponses(runningTable, copy);
        if (status != KVNOERROR) {
            IDDestroyTable(copy);
            return status;
        }
    }
    return DeliverResponses(responses, copy);
}

KVSTATUS KVDocumentBody::AddResponses(DHANDLE runningTable, DHANDLE table) {
    DWORD id = 0;
    for (BOOL more = IDScan(table, TRUE, &id); more; more = IDScan(table, FALSE, &id)) {
        STATUS status = IDInsert(runningTable, id, nullptr);
        if (status != NOERROR)
            return KVMakeKVSTATUS(status);
    }
    return KVNOERROR;
}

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

KVSTATUS KVDocumentBody::GetAllResponses2(KVDocumentArray *responses, DHANDLE runningTable) {
    KVAssert(responses != nullptr && runningTable != 0, "responses && TotalIdtableHandle", kSourceName,
             __LINE__);
    if (!IsDatabaseOpen())
        return KVERR_DATABASE_CLOSED;
    if (GetNoteID() == 0)
        return KVERR_NOTE_CLOSED;
    KVDocumentArray direct;
    KVSTATUS status = GetResponses2(&direct, runningTable);
    if (status != KVNOERROR)
        return status;
    return VisitResponses(direct.GetCount(), [&](uint32_t index) -> KVSTATUS {
        KVDocument response = direct[index];
        KVSTATUS walked = response.Open(0);
        if (walked == KVNOERROR) {
            KVDocumentArray below;
            walked = response.GetDocumentBody()->GetAllResponses2(&below, runningTable);
        }
        response.Close();
        return walked;
    });
}

KVSTATUS KVDocumentBody::GetAllResponses(KVDocumentArray *responses) {
    if (KVSTATUS status = FamilyQueryStatus(IsDatabaseOpen(), IsOpen(), responses))
        return KVReturnError(status);
    DHANDLE running = 0;
    STATUS error = IDCreateTable(4, &running);
    if (error != NOERROR)
        return KVReturnError(KVMakeKVSTATUS(error));
    KVSTATUS status;
    try {
        status = GetAllResponses2(responses, running);
    } catch (...) {
        IDDestroyTable(running);
        throw;
    }
    if (status != KVNOERROR && status != KVWARN_NOT_FOUND) {
        IDDestroyTable(running);
        return KVReturnError(status);
    }
    if (IDEntries(running) == 0) {
        IDDestroyTable(running);
        responses->Assign(nullptr, nullptr, 1);
        return KVWARN_NOT_FOUND;
    }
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
    WORD flags = 0;
    STATUS status = VDBNoteGetInfo(GetNoteHandle(), NOTE_INFO_FLAGS, &flags);
    if (status != NOERROR)
        throw KVMakeKVSTATUS(status);
    return (flags & NOTE_FLAG_ABSTRACTED) != 0;
}
