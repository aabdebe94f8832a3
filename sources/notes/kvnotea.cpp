// Note arrays over ID tables: binding, copying, the changes with their
// checks, and element access that reuses the bodies of notes opened through
// the array.
#include "kvapi/notes/kvnotea.h"

#include "folio/idtable.h"
#include "kvapi/database/internal/kvftarr.h"
#include "kvapi/database/kvdb.h"
#include "kvapi/database/kvft.h"
#include "kvapi/notes/kvdoc.h"
#include "kvapi/views/vdesign.h"
#include "kvapi/views/viewnav.h"

namespace {

const char kSourceName[] = "sources/kvnotea";

} // namespace

// What a view or navigator answers about its entries: its entry database and
// the table of its non-category entry notes (the table stays its own), or the
// failure reading them.
struct KVEntryTable {
    // Stays null when the collection fails before naming its database; ChangeByEntries then skips
    // the database comparison and reports status instead.
    KVDatabaseBody *database = nullptr;
    DHANDLE table = 0;
    KVSTATUS status = KVNOERROR;
};

namespace {

// Runs before the callers' own checks, even on a null collection, so a thrown KVSTATUS is kept in
// the result rather than let out. The caller can then report its more basic errors first.
// Exceptions of other types still pass through.
template <class Collection> KVEntryTable ReadEntries(const Collection &collection) {
    KVEntryTable entries;
    try {
        // Read before the table, so that a failure of the table still leaves the database known
        // and Add can report a wrong database ahead of it.
        entries.database = collection.GetEntryDatabase().GetDatabaseBody();
        entries.status = collection.GetIDTable(&entries.table);
    } catch (KVSTATUS thrown) {
        entries.status = thrown;
    }
    return entries;
}

} // namespace

// --- Construction and binding ----------------------------------------------------------------

KVNoteArray::KVNoteArray(const KVDatabase &database) {
    KVDatabaseBody *db = database.GetDatabaseBody();
    if (db == nullptr)
        throw KVSTATUS(KVERR_UNINITIALIZED_OBJECT_PARAMETER);
    DHANDLE table = 0;
    STATUS status = IDCreateTable(4, &table);
    if (status != NOERROR)
        throw KVMakeKVSTATUS(status);
    // Must precede CreateKVIDTable, which takes the database to list the table with from
    // database_. From that call on the platform table is its responsibility, so nothing is cleaned
    // up here if it throws.
    database_.Set(db);
    CreateKVIDTable(table);
}

KVNoteArray::KVNoteArray(const KVViewFolder &view) {
    // A null view skips the copy and leaves the members at their defaults: no body, no database,
    // note type 0.
    if (!view.IsNull())
        CopyEntryTable(ReadEntries(view));
}

KVNoteArray::KVNoteArray(const KVVFNavigator &navigator) {
    if (!navigator.IsNull())
        CopyEntryTable(ReadEntries(navigator));
}

void KVNoteArray::CopyEntryTable(const KVEntryTable &entries) {
    if (entries.status != KVNOERROR)
        throw entries.status;
    DHANDLE copy = 0;
    // The collection keeps its own table, so the array takes a copy; later changes to the array
    // then do not reach the view or navigator.
    STATUS status = IDTableCopy(entries.table, &copy);
    if (status != NOERROR)
        throw KVMakeKVSTATUS(status);
    database_.Set(entries.database);
    noteType_ = 1;
    CreateKVIDTable(copy);
}

// Both handles point at one table body afterwards, so an Add or Remove through either shows in
// both. Copy is the way to get a separate table.
KVNoteArray::KVNoteArray(const KVNoteArray &other)
    : KVSmartPtr(other), database_(other.database_), noteType_(other.noteType_) {}

KVNoteArray &KVNoteArray::operator=(const KVNoteArray &other) {
    if (this != &other) {
        KVSmartPtr::operator=(other);
        database_ = other.database_;
        noteType_ = other.noteType_;
    }
    return *this;
}

KVNoteArray::~KVNoteArray() = default;

const KVFolioSession *KVNoteArray::GetSession() const {
    KVDatabaseBody *db = database_.Get();
    return db != nullptr ? db->GetSession() : nullptr;
}

// Ownership of idTable moves in steps: until the KVIDTable exists the raw handle is destroyed
// here, afterwards deleting the body does it. Doing both would destroy the table twice. Callers
// must have set database_ and must not touch idTable again, whether the call returns or throws.
void KVNoteArray::CreateKVIDTable(DHANDLE idTable) {
    KVDatabaseBody *db = database_.Get();
    KVAssert(idTable != 0 && db != nullptr, "idtable && db", kSourceName, __LINE__);
    KVIDTable *table;
    try {
        table = new KVIDTable(idTable);
    } catch (...) {
        // No table body took the platform table over.
        IDDestroyTable(idTable);
        throw;
    }
    KVSTATUS status;
    // Listing can fail by a returned status or by a thrown one; both are folded into status so
    // that a single cleanup path follows.
    try {
        status = db->AddObjectToList(table);
    } catch (KVSTATUS thrown) {
        status = thrown;
    }
    if (status != KVNOERROR) {
        // The discarded body destroys the platform table.
        delete table;
        throw status;
    }
    // Reached only once the table is listed, so a failure above leaves the handle with its former
    // body, though the caller has already changed database_.
    KVSmartPtr::operator=(table);
}

// Three cases: a database without a table makes a new empty table, a given table is shared as it
// is, and null for both empties the handle without creating anything.
void KVNoteArray::Assign(KVDatabaseBody *database, KVIDTable *table, uint32_t noteType) {
    database_.Set(database);
    noteType_ = noteType;
    if (database != nullptr && table == nullptr) {
        // Lets go of the old table first; if creation then throws, the handle is empty instead of
        // pairing the new database with the previous notes.
        KVSmartPtr::operator=(static_cast<KVBody *>(nullptr));
        DHANDLE handle = 0;
        STATUS status = IDCreateTable(4, &handle);
        if (status != NOERROR)
            throw KVMakeKVSTATUS(status);
        CreateKVIDTable(handle);
        return;
    }
    KVSmartPtr::operator=(table);
}

// The result is always built as a plain KVIDTable, so copying a full-text result keeps its note
// IDs but not its scores.
KVSTATUS KVNoteArray::Copy(KVNoteArray *target) const {
    if (target == nullptr)
        return KVReturnError(KVERR_NULL_POINTER_PARAMETER);
    if (KVSTATUS status = CheckArray())
        return KVReturnError(status);
    DHANDLE copy = 0;
    // Done before target is touched, so a failure here leaves target as it was.
    STATUS error = IDTableCopy(Table()->GetIDTable(), &copy);
    if (error != NOERROR)
        return KVReturnError(KVMakeKVSTATUS(error));
    // Taken first: target may be this very array.
    KVDatabaseBody *db = database_.Get();
    uint32_t noteType = noteType_;
    try {
        target->database_.Set(db);
        target->noteType_ = noteType;
        target->CreateKVIDTable(copy);
    } catch (KVSTATUS status) {
        // Target may already hold the new database beside its old table, so it is emptied. If
        // target is this same array, its own notes are let go as well.
        target->Assign(nullptr, nullptr, 0);
        return KVReturnError(status);
    }
    return KVNOERROR;
}

// --- Checks -------------------------------------------------------------------------------------

KVSTATUS KVNoteArray::CheckArray() const {
    return body_ == nullptr ? KVERR_OBJECT_NOT_INITIALIZED : KVNOERROR;
}

// Decided by the class ID of the body, not by the class of the handle. The cast in
// GetFTSearchScore relies on this answer.
int KVNoteArray::IsFTResult() const {
    return body_ != nullptr && body_->GetClassID() == KVCLASSID_FTArrayBody;
}

KVSTATUS KVNoteArray::CheckChangeable() const {
    if (KVSTATUS status = CheckArray())
        return status;
    return IsFTResult() ? KVERR_NOT_SUPPORTED_FOR_FT_RESULT : KVNOERROR;
}

// --- Changes ------------------------------------------------------------------------------------

KVSTATUS KVNoteArray::Add(const KVNote &note) {
    if (KVSTATUS status = CheckArray())
        return KVReturnError(status);
    if (note.IsNull())
        return KVReturnError(KVERR_UNINITIALIZED_OBJECT_PARAMETER);
    uint32_t noteID = note.GetNoteID();
    // Tested before the database, so an unsaved note of another database gives
    // KVERR_CANNOT_ADD_NEW_NOTE.
    if (noteID == 0)
        return KVReturnError(KVERR_CANNOT_ADD_NEW_NOTE);
    // Compares the database bodies by pointer, not by what they contain.
    if (note.GetDatabaseBody() != database_.Get())
        return KVReturnError(KVERR_WRONG_DATABASE);
    return Add(noteID);
}

KVSTATUS KVNoteArray::Add(uint32_t noteID) {
    // A bare ID says nothing of its database, so the caller must make sure that it names a note of
    // this one.
    return ChangeByID(noteID, 1);
}

KVSTATUS KVNoteArray::Add(const KVNoteArray &other) {
    if (KVSTATUS status = CheckArray())
        return KVReturnError(status);
    // Caught here because GetIDTable below would throw for an empty handle, while this method
    // reports by status.
    if (other.body_ == nullptr)
        return KVReturnError(KVERR_UNINITIALIZED_OBJECT_PARAMETER);
    if (other.database_.Get() != database_.Get())
        return KVReturnError(KVERR_WRONG_DATABASE);
    return AddTable(other.GetIDTable());
}

KVSTATUS KVNoteArray::Add(const KVViewFolder &view) {
    return ChangeByEntries(view, ReadEntries(view), 1);
}

KVSTATUS KVNoteArray::Add(const KVVFNavigator &navigator) {
    return ChangeByEntries(navigator, ReadEntries(navigator), 1);
}

// The order of checks decides which error is seen: empty array, null collection, wrong database
// (Add only), then the failure kept by ReadEntries. The table is used only after all of them pass.
KVSTATUS KVNoteArray::ChangeByEntries(const KVSmartPtr &collection, const KVEntryTable &entries, int add) {
    if (KVSTATUS status = CheckArray())
        return KVReturnError(status);
    if (collection.IsNull())
        return KVReturnError(KVERR_UNINITIALIZED_OBJECT_PARAMETER);
    // A view that could not answer its database has nothing to compare.
    if (add && entries.database != nullptr && entries.database != database_.Get())
        return KVReturnError(KVERR_WRONG_DATABASE);
    if (entries.status != KVNOERROR)
        return KVReturnError(entries.status);
    return add ? AddTable(entries.table) : RemoveTable(entries.table);
}

KVSTATUS KVNoteArray::AddTable(DHANDLE idTable) {
    return ChangeByTable(idTable, 1);
}

// An unsaved note returns success before the full-text check, so even a full-text result answers
// KVNOERROR for it; a saved note is refused there by ChangeByID.
KVSTATUS KVNoteArray::Remove(const KVNote &note) {
    if (KVSTATUS status = CheckArray())
        return KVReturnError(status);
    if (note.IsNull())
        return KVReturnError(KVERR_UNINITIALIZED_OBJECT_PARAMETER);
    uint32_t noteID = note.GetNoteID();
    // A note never saved is in no array.
    if (noteID == 0)
        return KVNOERROR;
    return Remove(noteID);
}

KVSTATUS KVNoteArray::Remove(uint32_t noteID) {
    return ChangeByID(noteID, 0);
}

KVSTATUS KVNoteArray::Remove(const KVNoteArray &other) {
    if (KVSTATUS status = CheckArray())
        return KVReturnError(status);
    if (other.body_ == nullptr)
        return KVReturnError(KVERR_UNINITIALIZED_OBJECT_PARAMETER);
    // Matching is by ID number alone: with an array of another database, ID 10 there would remove
    // ID 10 here.
    return RemoveTable(other.GetIDTable());
}

KVSTATUS KVNoteArray::Remove(const KVViewFolder &view) {
    return ChangeByEntries(view, ReadEntries(view), 0);
}

KVSTATUS KVNoteArray::Remove(const KVVFNavigator &navigator) {
    return ChangeByEntries(navigator, ReadEntries(navigator), 0);
}

KVSTATUS KVNoteArray::RemoveTable(DHANDLE idTable) {
    return ChangeByTable(idTable, 0);
}

KVSTATUS KVNoteArray::ChangeByID(uint32_t noteID, int add) {
    if (KVSTATUS status = CheckArray())
        return KVReturnError(status);
    if (noteID == 0)
        return KVReturnError(KVERR_INVALID_PARAMETER);
    if (KVSTATUS status = CheckChangeable())
        return KVReturnError(status);
    return add ? Table()->Add(noteID) : Table()->Remove(noteID);
}

KVSTATUS KVNoteArray::ChangeByTable(DHANDLE idTable, int add) {
    if (KVSTATUS status = CheckArray())
        return KVReturnError(status);
    if (idTable == 0)
        return KVReturnError(KVERR_INVALID_PARAMETER);
    // An empty table is an error, not a change without effect, for adding and removing alike. This
    // also covers empty arrays and views without entry notes, which arrive here through AddTable
    // and RemoveTable.
    if (IDEntries(idTable) == 0)
        return KVReturnError(KVERR_EMPTY_ARRAY_PARAMETER);
    if (KVSTATUS status = CheckChangeable())
        return KVReturnError(status);
    return add ? Table()->AddTable(idTable) : Table()->RemoveTable(idTable);
}

KVSTATUS KVNoteArray::RemoveAll() {
    // Includes the test for an empty handle, so no separate CheckArray is needed.
    if (KVSTATUS status = CheckChangeable())
        return KVReturnError(status);
    return Table()->RemoveAll();
}

int KVNoteArray::Contains(const KVNote &note) const {
    if (KVSTATUS status = CheckArray())
        throw status;
    if (note.IsNull())
        throw KVSTATUS(KVERR_UNINITIALIZED_OBJECT_PARAMETER);
    uint32_t noteID = note.GetNoteID();
    // ID 0 is answered here as not contained; passing it to the overload below would throw
    // KVERR_INVALID_PARAMETER.
    return noteID != 0 && Table()->Contains(noteID);
}

int KVNoteArray::Contains(uint32_t noteID) const {
    if (KVSTATUS status = CheckArray())
        throw status;
    if (noteID == 0)
        throw KVSTATUS(KVERR_INVALID_PARAMETER);
    return Table()->Contains(noteID);
}

// --- Reading -------------------------------------------------------------------------------------

uint32_t KVNoteArray::GetCount() const {
    // Does not throw for an empty handle, so a loop up to the count simply runs zero times.
    return body_ != nullptr ? Table()->GetCount() : 0;
}

DHANDLE KVNoteArray::GetIDTable() const {
    if (KVSTATUS status = CheckArray())
        throw status;
    // The table body keeps ownership of the handle; callers must not destroy it.
    return Table()->GetIDTable();
}

uint32_t KVNoteArray::GetNoteID(uint32_t index) const {
    if (KVSTATUS status = CheckArray())
        throw status;
    // The position is not stable across changes: with IDs 10, 20 and 30, removing 20 moves 30 from
    // index 2 to index 1, so a forward walk that removes as it goes would skip it.
    return (*Table())[index];
}

void KVNoteArray::GetNote(uint32_t index, KVNote *note) const {
    if (KVSTATUS status = CheckArray())
        throw status;
    if (note == nullptr)
        throw KVSTATUS(KVERR_NULL_POINTER_PARAMETER);
    // A bad index throws here, before the caller's note handle is changed.
    uint32_t noteID = GetNoteID(index);
    KVIDTable *table = Table();
    KVNoteBody *open = table->GetNoteBody(noteID);
    if (open != nullptr)
        *note = open;
    else
        note->Assign(database_.Get(), noteID);
    // Needed on both paths: it is the link through which a body opened later registers with this
    // table, where GetNoteBody finds it at the next indexing.
    note->SetIDTable(table);
}

KVNote KVNoteArray::operator[](uint32_t index) const {
    if (KVSTATUS status = CheckArray())
        throw status;
    KVNote note;
    GetNote(index, &note);
    return note;
}

KVDatabase KVNoteArray::GetDatabase() const {
    KVDatabase database;
    database = database_.Get();
    return database;
}

// --- Document arrays ------------------------------------------------------------------------------

KVDocument KVDocumentArray::operator[](uint32_t index) const {
    if (KVSTATUS status = CheckArray())
        throw status;
    // Declared as the element class because GetNote works through a KVNote pointer and leaves
    // checking the kind of note to the handle's own class.
    KVDocument document;
    GetNote(index, &document);
    // Uses the same index as GetNote, so the score belongs to the bound note; for an array that is
    // not a full-text result it sets 0.
    document.SetFTSearchScore(GetFTSearchScore(index));
    return document;
}

uint32_t KVDocumentArray::GetFTSearchScore(uint32_t index) const {
    if (KVSTATUS status = CheckArray())
        throw status;
    // Must come before the cast below, since a plain KVIDTable has no scores to read.
    if (!IsFTResult())
        return 0;
    return static_cast<const KVFTArrayBody *>(Table())->GetFTSearchScore(index);
}

// ---- Arrays of views and folders ----

KVViewFolder KVViewFolderArray::operator[](uint32_t index) const {
    if (KVSTATUS status = CheckArray())
        throw status;
    KVViewFolder view;
    GetNote(index, &view);
    return view;
}
