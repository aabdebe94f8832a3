// The access half of a view or folder body: opening for entries, the main
// navigator and further navigators, full-text search of the view, the
// entry cache size and a folder's contents.
#include <cstring>

#include "folio/idtable.h"
#include "folio/os.h"
#include "folio/vix.h"
#include "kvapi/database/kvdb.h"
#include "kvapi/notes/kvnotea.h"
#include "kvapi/views/vdesign.h"
#include "kvapi/views/viewnav.h"

namespace {
// The same mask as in KVViewFolder::PrepareToOpen; a new open flag has to be added in both places.
constexpr uint32_t kAcceptedOpenFlags = 0x30007u;
// Compared with the low 14 bits of a status in OpenCollection, which turns it into a status of
// this library.
constexpr STATUS kNoCollection = 0x30B;

} // namespace

// --- The collection through the main navigator ------------------------------------------------

KVSTATUS KVViewFolderBody::ResetPosition() {
    // GetMainNavigator returns a navigator even when no collection is open. Such a navigator has
    // no body and carries the reason, set with SetNullBodyError, so the forwarding methods here
    // need no check of their own.
    return GetMainNavigator().ResetPosition();
}

KVSTATUS KVViewFolderBody::Refresh() {
    return GetMainNavigator().Refresh();
}

KVSTATUS KVViewFolderBody::Goto(KVNAVIGATION how, KVVFEntry *entry) {
    return GetMainNavigator().Goto(how, entry);
}

KVSTATUS KVViewFolderBody::SetPosition(const KVVFPosition *position) {
    // The navigator takes a reference, so a null pointer has to be caught before it is
    // dereferenced.
    if (position == nullptr)
        return KVReturnError(KVERR_NULL_POINTER_PARAMETER);
    return GetMainNavigator().SetPosition(*position);
}

KVSTATUS KVViewFolderBody::GetPosition(KVVFPosition *position) {
    return GetMainNavigator().GetPosition(position);
}

KVSTATUS KVViewFolderBody::GetIDTable(DHANDLE *table) {
    return GetMainNavigator().GetIDTable(table);
}

uint32_t KVViewFolderBody::GetEntryCount() {
    return GetMainNavigator().GetEntryCount();
}

KVSTATUS KVViewFolderBody::GetEntry(KVVFEntry *entry, const KVVFPosition *position) {
    if (position == nullptr)
        return KVReturnError(KVERR_NULL_POINTER_PARAMETER);
    return GetMainNavigator().GetEntry(entry, *position);
}

KVSTATUS KVViewFolderBody::GetEntry(KVVFEntry *entry) {
    return GetMainNavigator().GetEntry(entry);
}

KVSTATUS KVViewFolderBody::Find(const KVVFFindKeys *keys, const KVVFFindOptions *options, KVVFEntry *entry,
                                uint32_t *count, KVVFNavigator *result) {
    return GetMainNavigator().Find(keys, options, entry, count, result);
}

KVSTATUS KVViewFolderBody::DeleteEntries(const KVVFPosition *position, int descendants) {
    // Checked here because the navigator's overload for positions takes a reference; the overload
    // for entries passes its pointer on as it is.
    if (position == nullptr)
        return KVReturnError(KVERR_NULL_POINTER_PARAMETER);
    return GetMainNavigator().DeleteEntries(*position, descendants);
}

KVSTATUS KVViewFolderBody::DeleteEntries(KVVFEntry *entry, int descendants) {
    return GetMainNavigator().DeleteEntries(entry, descendants);
}

KVSTATUS KVViewFolderBody::DeleteAllEntries() {
    return GetMainNavigator().DeleteAllEntries();
}

KVVFEntry KVViewFolderBody::operator[](uint32_t index) {
    return GetMainNavigator()[index];
}

// Wraps the body in a handle for the caller. The result is the view's own database unless another
// one was given when the view was opened.
KVDatabase KVViewFolderBody::GetEntryDatabase() const {
    KVDatabase database;
    database = GetEntryDatabaseBody();
    return database;
}

// Reads the stored note again. Without force it leaves a closed note closed and a modified one
// alone, so unsaved changes are not lost.
KVSTATUS KVViewFolderBody::ReopenNote(int force) {
    if (!force && (!IsOpen() || KVNoteBody::IsModified()))
        return KVNOERROR;
    // The flags are taken before Close so that the note is opened again just as it was.
    const uint32_t flags = GetOpenFlags();
    const int deleteOnClose = GetDeleteOnClose();
    // Delete-on-close is switched off for this internal Close, which must not delete the view. The
    // caller's setting is put back below whether or not the reopening worked.
    SetDeleteOnClose(0);
    KVSTATUS status = IsOpen() ? KVNoteBody::Close() : KVNOERROR;
    if (status == KVNOERROR)
        status = KVNoteBody::Open(flags);
    SetDeleteOnClose(deleteOnClose);
    return status;
}

// A null pointer and a handle without a database body both mean the view's own database.
KVSTATUS KVViewFolderBody::Open(uint32_t flags, const KVDatabase *entryDb) {
    KVDatabaseBody *db = entryDb != nullptr ? entryDb->GetDatabaseBody() : nullptr;
    return Open(flags, db != nullptr ? db : GetDatabaseBody());
}

// Builds a database handle from path and server, with an empty string for a null pointer, and
// continues as for a given database.
KVSTATUS KVViewFolderBody::Open(uint32_t flags, const KVString *path, const KVString *server) {
    const KVFolioSession *session = GetSession();
    KVAssert(session != nullptr, "Session", "sources/viewbody", __LINE__);
    KVDatabase entryDb;
    KVSTATUS status = entryDb.CreateDatabaseBody(const_cast<KVFolioSession *>(session),
                                                 path != nullptr ? *path : KVString(),
                                                 server != nullptr ? *server : KVString());
    if (status != KVNOERROR)
        return KVReturnError(status);
    // entryDb is local, but the overloads called from here put the database body into a handle
    // that this object keeps.
    return Open(flags, &entryDb);
}

// Holds the handle of a foreign entry database. The class keeps only a pointer to it, which is
// null until such a database is used.
struct KVViewFolderBody::EntryDatabase {
    KVDatabase handle;
};

// The holder may exist with an empty handle, after an open with the view's own database, so both
// are tested before falling back.
KVDatabaseBody *KVViewFolderBody::GetEntryDatabaseBody() const {
    if (entryDatabase_ != nullptr && entryDatabase_->handle.GetDatabaseBody() != nullptr)
        return entryDatabase_->handle.GetDatabaseBody();
    return GetDatabaseBody();
}

// Creates the navigator on first use and gives it the reason why it has no body: the design's
// error if there is one, otherwise that the view is closed. The reference is valid until
// CloseCollection deletes the navigator.
KVVFNavigator &KVViewFolderBody::GetMainNavigator() {
    if (mainNavigator_ == nullptr) {
        mainNavigator_ = new KVVFNavigator;
        mainNavigator_->SetNullBodyError(designStatus_ != KVNOERROR ? designStatus_
                                                                    : KVERR_VIEW_FOLDER_CLOSED);
    }
    // The status is dropped here, because OpenCollection stores a failed opening in the navigator
    // itself. While there is no body, each call tries again.
    if (mainNavigator_->GetBody() == nullptr && viewOpened_ && EntriesStatus() == KVNOERROR) {
        // A new view opens its collection once saved.
        OpenCollection(viewOpenFlags_);
    }
    return *mainNavigator_;
}

// True only when entries should be available but the navigator has no body. Design-only and
// unsaved views do not count, since they have no collection to fail.
int KVViewFolderBody::CollectionFailed() const {
    return viewOpened_ && EntriesStatus() == KVNOERROR &&
           (mainNavigator_ == nullptr || mainNavigator_->GetBody() == nullptr);
}

// The order decides which reason is reported: not open, then design-only, then not saved. Callers
// wrap the result in KVReturnError where they return it as an error.
KVSTATUS KVViewFolderBody::EntriesStatus() const {
    if ((state_ & KVVFSTATE_OPEN) == 0)
        return designStatus_ != KVNOERROR ? designStatus_ : KVERR_VIEW_FOLDER_CLOSED;
    // Equality is enough, because Open refuses the design-only flag together with others.
    if (viewOpenFlags_ == KVVFOPENFLAGS_DESIGN_ONLY)
        return KVERR_DESIGN_ONLY;
    if (GetNoteID() == 0 || (state_ & KVVFSTATE_NEW_NOTE))
        return KVERR_VIEW_FOLDER_NOT_SAVED;
    return KVNOERROR;
}

// The overload in which the other opens for entries end. It settles the entry database, opens the
// note if needed, and then opens the collection unless the view is design-only or unsaved.
KVSTATUS KVViewFolderBody::Open(uint32_t flags, KVDatabaseBody *entryDb) {
    if ((flags & ~kAcceptedOpenFlags) != 0 ||
        ((flags & KVVFOPENFLAGS_DESIGN_ONLY) && flags != KVVFOPENFLAGS_DESIGN_ONLY))
        return KVReturnError(KVERR_INVALID_PARAMETER);
    if (entryDb == nullptr)
        return KVReturnError(KVERR_UNINITIALIZED_OBJECT_PARAMETER);
    int upgrade = 0;
    // An open whose collection failed to open left the view unopened for
    // its entries: this one opens it afresh.
    if (viewOpened_ && (state_ & KVVFSTATE_OPEN) && !CollectionFailed()) {
        // Only the step from design-only to entries goes on. A view opened with 0 and then with
        // the design-only flag gets KVWARN_ALREADY_OPEN, as does a second design-only open.
        if (!(viewOpenFlags_ == KVVFOPENFLAGS_DESIGN_ONLY && flags != KVVFOPENFLAGS_DESIGN_ONLY))
            return KVWARN_ALREADY_OPEN;
        upgrade = 1;
    }
    if (!upgrade) {
        // Only a foreign database is stored. For the view's own, an earlier handle is emptied,
        // which makes GetEntryDatabaseBody fall back.
        if (entryDb != GetDatabaseBody()) {
            if (entryDatabase_ == nullptr)
                entryDatabase_ = new EntryDatabase;
            entryDatabase_->handle = entryDb;
        } else if (entryDatabase_ != nullptr) {
            entryDatabase_->handle = KVDatabase();
        }
    }
    // Both fields are set before GetMainNavigator and EntriesStatus run below, since these read
    // them.
    viewOpenFlags_ = flags;
    viewOpened_ = 1;
    if (mainNavigator_ != nullptr && mainNavigator_->GetBody() != nullptr)
        CloseCollection();
    if ((state_ & KVVFSTATE_OPEN) == 0) {
        // The one-argument overload opens the note itself; the state bit tested above tells
        // whether that has been done.
        KVSTATUS status = Open(0);
        if (status != KVNOERROR)
            return status;
    }
    // With the fields set above, this call may already open the collection. If it fails, the
    // navigator has no body and the last line repeats the attempt to obtain its status.
    GetMainNavigator();
    KVSTATUS status = EntriesStatus();
    // Neither case fails the open: the design is usable. The navigator keeps the status for later
    // calls that need entries.
    if (status == KVERR_DESIGN_ONLY || status == KVERR_VIEW_FOLDER_NOT_SAVED) {
        mainNavigator_->SetNullBodyError(status);
        return KVNOERROR;
    }
    if (status != KVNOERROR)
        return KVReturnError(status);
    return mainNavigator_->GetBody() != nullptr ? KVNOERROR : OpenCollection(flags);
}

// Opens the entry database if needed, builds the main navigator's body over the collection, and
// finally checks that the note in memory is still the stored one.
KVSTATUS KVViewFolderBody::OpenCollection(uint32_t flags) {
    if (mainNavigator_ == nullptr)
        mainNavigator_ = new KVVFNavigator;
    KVDatabaseBody *db = GetEntryDatabaseBody();
    if (db == nullptr)
        throw KVSTATUS(KVERR_ASSERT_FAILED);
    if (!db->IsOpen()) {
        KVSTATUS status = db->Open(KVDBOPEN_SESSION_DEFAULT, KVString());
        if (status != KVNOERROR) {
            mainNavigator_->SetNullBodyError(status);
            return status;
        }
        // Records that the database was opened here, so that only then is it closed again with the
        // collection.
        openedEntryDb_ = 1;
    }
    // A copy, because the error handling below has to see the caller's flags without the bit that
    // may be added here.
    uint32_t collectionFlags = flags;
    TIMEDATE openTime = {};
    // For an open note without changes the modification time is taken before the collection opens,
    // to be compared with the stored one later. An open note with changes adds the no-create flag
    // instead.
    const int unchanged = IsOpen() && !KVNoteBody::IsModified();
    if (unchanged)
        VDBNoteGetInfo(GetNoteHandle(), NOTE_INFO_MODIFIED, &openTime);
    else if (IsOpen())
        collectionFlags |= KVVFOPENFLAGS_NO_CREATE;
    KVSTATUS status = KVNOERROR;
    // The view's own navigator points at the view without holding it: the
    // view closes it with itself.
    KVVFNavigatorBody *body = new KVVFNavigatorBody(this, &status, db->GetDbHandle(), nullptr, 0,
                                                    collectionFlags, cacheSize_, cacheSizeSet_, 0);
    // The constructor reports through status, so a failed body is deleted here, and a database
    // opened for it is closed again.
    if (status != KVNOERROR) {
        delete body;
        if (openedEntryDb_) {
            db->Close();
            openedEntryDb_ = 0;
        }
        // The low 14 bits are compared and the upper 16 must be zero: 0x430B matches, 0x1030B does
        // not. The caller's flags choose the result, so a no-create bit added above still gives
        // KVERR_VIEW_FOLDER_NOT_SAVED.
        if ((status & 0x3FFF) == kNoCollection && (status & 0xFFFF0000u) == 0)
            status = (flags & KVVFOPENFLAGS_NO_CREATE) ? KVERR_CANNOT_CREATE_COLLECTION
                                                       : KVERR_VIEW_FOLDER_NOT_SAVED;
        mainNavigator_->SetNullBodyError(status);
        return status;
    }
    *mainNavigator_ = body;
    // Without the time taken above there is nothing to compare, and reading the note again would
    // discard changes.
    if (!unchanged)
        return KVNOERROR;
    // The note was saved elsewhere since this body read it: read it again.
    TIMEDATE stored = {};
    STATUS error = VDBDbGetNoteInfo(GetDbHandle(), GetNoteID(), nullptr, &stored, nullptr);
    if (error != NOERROR)
        return KVReturnError(KVMakeKVSTATUS(error));
    // Any difference in the stored time counts, not only a later one. Force is used because the
    // note is known to be open and unmodified.
    status = std::memcmp(&openTime, &stored, sizeof stored) != 0 ? ReopenNote(1) : KVNOERROR;
    return status != KVNOERROR ? KVReturnError(status) : KVNOERROR;
}

// Undoes OpenCollection and forgets the open for entries; the note itself stays as it is.
void KVViewFolderBody::CloseCollection() {
    if (mainNavigator_ != nullptr) {
        KVVFNavigatorBody *body = mainNavigator_->GetVFNavigatorBody();
        if (body != nullptr) {
            // A status thrown while closing is swallowed, so that the navigator and the database
            // are still released.
            try {
                body->Close();
            } catch (KVSTATUS) {
            }
        }
        delete mainNavigator_;
        mainNavigator_ = nullptr;
    }
    // This must come before entryDatabase_ is deleted: GetEntryDatabaseBody reads the holder, and
    // without it would return the view's own database instead.
    if (openedEntryDb_) {
        KVDatabaseBody *db = GetEntryDatabaseBody();
        if (db != nullptr)
            db->Close();
        openedEntryDb_ = 0;
    }
    delete entryDatabase_;
    entryDatabase_ = nullptr;
    // Cleared so that GetMainNavigator does not open the collection again by itself.
    viewOpened_ = 0;
}

// Builds a further navigator body. Unlike for the main navigator, the constructor's last argument
// is left at its default. *out is written only on success, and a failed body is deleted here.
KVSTATUS KVViewFolderBody::CreateNavigator(KVVFNavigatorBody **out, const KVVFPosition *start,
                                           uint32_t levels, uint32_t flags) {
    KVDatabaseBody *db = GetEntryDatabaseBody();
    KVSTATUS status = KVNOERROR;
    KVVFNavigatorBody *body = new KVVFNavigatorBody(this, &status, db->GetDbHandle(), start, levels, flags,
                                                    cacheSize_, cacheSizeSet_);
    if (status != KVNOERROR) {
        delete body;
        return status;
    }
    *out = body;
    return KVNOERROR;
}

// The state of the view is checked before the pointer, so a closed view is reported first. On
// failure the caller's navigator keeps what it had.
KVSTATUS KVViewFolderBody::GetEntries(KVVFNavigator *navigator, const KVVFPosition *start, uint32_t levels) {
    KVSTATUS status = EntriesStatus();
    if (status != KVNOERROR)
        return KVReturnError(status);
    if (navigator == nullptr)
        return KVReturnError(KVERR_NULL_POINTER_PARAMETER);
    KVVFNavigatorBody *body = nullptr;
    // The flags of the view's own open are used again, so further navigators open the collection
    // in the same way.
    status = CreateNavigator(&body, start, levels, viewOpenFlags_);
    if (status != KVNOERROR)
        return KVReturnError(status);
    *navigator = body;
    return KVNOERROR;
}

// Starts from the main navigator's current position, so its result depends on earlier navigation;
// without a position, the status of GetPosition is returned.
KVSTATUS KVViewFolderBody::GetDescendants(KVVFNavigator *navigator, uint32_t levels) {
    KVSTATUS status = EntriesStatus();
    if (status != KVNOERROR)
        return KVReturnError(status);
    KVVFPosition current;
    status = GetMainNavigator().GetPosition(&current);
    if (status != KVNOERROR)
        return KVReturnError(status);
    return GetEntries(navigator, &current, levels);
}

// Gives result a new navigator over the whole view, then narrows it by the query and, if given, by
// the navigator refine.
KVSTATUS KVViewFolderBody::FTSearch(const KVString *query, KVVFNavigator *result,
                                    const KVFTSearchOptions *options, const KVVFNavigator *refine) {
    KVSTATUS status = EntriesStatus();
    if (status != KVNOERROR)
        return KVReturnError(status);
    if (query == nullptr)
        throw KVSTATUS(KVERR_ASSERT_FAILED);
    if (query->GetLength() == 0)
        return KVReturnError(KVERR_NULL_STRING_PARAMETER);
    if (result == nullptr)
        return KVReturnError(KVERR_NULL_POINTER_PARAMETER);
    // Holds the refining body through the search even when it is the result
    // navigator's own body, which the search replaces.
    KVVFNavigator keep;
    KVVFNavigatorBody *refineBody = nullptr;
    if (refine != nullptr) {
        refineBody = refine->GetVFNavigatorBody();
        if (refineBody == nullptr)
            return KVReturnError(KVERR_UNINITIALIZED_OBJECT_PARAMETER);
        // A handle of 0 means that the navigator has been closed and has nothing left to refine
        // by.
        HCOLLECTION collection = 0;
        refineBody->GetCollectionHandle(&collection);
        if (collection == 0)
            return KVReturnError(KVERR_CLOSED_OBJECT_PARAMETER);
        keep = *refine;
    }
    // Replaces the body of result. If refine and result are the same navigator, only keep still
    // holds the old body that refineBody points to.
    status = GetEntries(result, nullptr, 0);
    if (status != KVNOERROR)
        return status;
    status = result->GetVFNavigatorBody()->FTSearch(query, options, refineBody);
    // A search without hits is a warning and still leaves a valid result, so both outcomes put the
    // navigator back at its start.
    if (status == KVNOERROR || status == KVWARN_NOT_FOUND)
        result->ResetPosition();
    return status;
}

// The order is: the size of the existing main navigator, the size set on this view, the configured
// one, and finally the stored default.
uint32_t KVViewFolderBody::GetCacheSize() {
    if (mainNavigator_ != nullptr && mainNavigator_->GetVFNavigatorBody() != nullptr)
        return mainNavigator_->GetVFNavigatorBody()->GetCacheSize();
    if (cacheSizeSet_)
        return cacheSize_;
    // The size the navigators will use (0: no read-ahead).
    uint32_t size = 0;
    KVSTATUS status = GetIniCacheSize(&size);
    if (status == KVWARN_NOT_FOUND)
        return cacheSize_;
    if (status != KVNOERROR)
        throw KVSTATUS(status);
    return size;
}

KVSTATUS KVViewFolderBody::SetCacheSize(uint32_t size) {
    // The flag records an explicit choice, which GetCacheSize then prefers to the configured size
    // and which is passed to navigators created later.
    cacheSizeSet_ = 1;
    cacheSize_ = size == 0 ? 100 : size;
    if (mainNavigator_ != nullptr && mainNavigator_->GetVFNavigatorBody() != nullptr)
        return mainNavigator_->GetVFNavigatorBody()->SetCacheSize(size);
    return KVNOERROR;
}

// --- Folder contents ------------------------------------------------------------------------

KVSTATUS KVViewFolderBody::FolderChange(DHANDLE table, int add) {
    // The shared end of the adding and removing by table. The table is only lent and is not
    // destroyed here.
    if (!IsFolder())
        return KVReturnError(KVERR_NOT_FOLDER);
    if (table == 0)
        return KVReturnError(KVERR_INVALID_PARAMETER);
    STATUS error = add ? FolderDocAdd(GetDbHandle(), 0, GetNoteID(), table, 0)
                       : FolderDocRemove(GetDbHandle(), 0, GetNoteID(), table, 0);
    if (error != NOERROR)
        return KVReturnError(KVMakeKVSTATUS(error));
    // The folder's entries changed: its collection shows them after Refresh;
    // the note is read again unless it holds unsaved changes.
    KVSTATUS status = ReopenNote(0);
    return status != KVNOERROR ? KVReturnError(status) : KVNOERROR;
}

KVSTATUS KVViewFolderBody::FolderAddDocuments(DHANDLE table) {
    return FolderChange(table, 1);
}

KVSTATUS KVViewFolderBody::FolderRemoveDocuments(DHANDLE table) {
    return FolderChange(table, 0);
}

// Checks a note before a change and gives its note ID. For a note without an ID the answer depends
// on the direction: adding is an error, removing succeeds with *noteID at 0.
KVSTATUS KVViewFolderBody::FolderSetStatus(const KVNote *note, int add, uint32_t *noteID) {
    if (!IsFolder())
        return KVReturnError(KVERR_NOT_FOLDER);
    *noteID = note->IsNull() ? 0 : note->GetNoteID();
    if (*noteID == 0) {
        if (note->IsNull() && note->GetDatabaseBody() == nullptr)
            return KVReturnError(KVERR_UNINITIALIZED_OBJECT_PARAMETER);
        return add ? KVReturnError(KVERR_CANNOT_ADD_NEW_NOTE) : KVNOERROR;
    }
    // Documents of another database than the folder's are refused for both
    // directions: their note IDs name other documents here.
    if (note->GetDatabaseBody() != GetDatabaseBody())
        return KVReturnError(KVERR_WRONG_DATABASE);
    return KVNOERROR;
}

// Wraps a single note ID in a temporary table, so that one document takes the same path as many.
static KVSTATUS ChangeOne(KVViewFolderBody *folder, uint32_t noteID, int add) {
    if (!folder->IsFolder())
        return KVReturnError(KVERR_NOT_FOLDER);
    if (noteID == 0)
        return KVReturnError(KVERR_INVALID_PARAMETER);
    DHANDLE table = 0;
    STATUS error = IDCreateTable(4, &table);
    if (error == NOERROR)
        error = IDInsert(table, noteID, nullptr);
    if (error != NOERROR) {
        // The insertion can fail after the table was created, so the table is destroyed on this
        // path too.
        if (table != 0)
            IDDestroyTable(table);
        return KVReturnError(KVMakeKVSTATUS(error));
    }
    KVSTATUS status = add ? folder->FolderAddDocuments(table) : folder->FolderRemoveDocuments(table);
    IDDestroyTable(table);
    return status;
}

KVSTATUS KVViewFolderBody::FolderAddDocument(const KVNote &note) {
    uint32_t id = 0;
    KVSTATUS status = FolderSetStatus(&note, 1, &id);
    // FolderSetStatus does not succeed with an ID of 0 when adding, so no further check is needed.
    return status != KVNOERROR ? status : FolderAddDocument(id);
}

KVSTATUS KVViewFolderBody::FolderAddDocument(uint32_t noteID) {
    return ChangeOne(this, noteID, 1);
}

KVSTATUS KVViewFolderBody::FolderRemoveDocument(const KVNote &note) {
    uint32_t id = 0;
    KVSTATUS status = FolderSetStatus(&note, 0, &id);
    // Stops at an ID of 0 as well: ChangeOne would refuse it, although removing an unsaved note
    // counts as success.
    if (status != KVNOERROR || id == 0)
        return status;
    return FolderRemoveDocument(id);
}

KVSTATUS KVViewFolderBody::FolderRemoveDocument(uint32_t noteID) {
    return ChangeOne(this, noteID, 0);
}

// Takes the table from the array after checking that it is usable, not empty, and from the
// folder's database. Note IDs have a meaning only within one database.
static KVSTATUS ArrayTable(KVViewFolderBody *folder, const KVNoteArray &notes, DHANDLE *table) {
    if (!folder->IsFolder())
        return KVReturnError(KVERR_NOT_FOLDER);
    if (notes.IsNull())
        return KVReturnError(KVERR_UNINITIALIZED_OBJECT_PARAMETER);
    if (notes.GetCount() == 0)
        return KVReturnError(KVERR_EMPTY_ARRAY_PARAMETER);
    if (notes.GetDatabaseBody() != folder->GetDatabaseBody())
        return KVReturnError(KVERR_WRONG_DATABASE);
    *table = notes.GetIDTable();
    return KVNOERROR;
}

KVSTATUS KVViewFolderBody::FolderAddDocuments(const KVNoteArray &notes) {
    DHANDLE table = 0;
    KVSTATUS status = ArrayTable(this, notes, &table);
    return status != KVNOERROR ? status : FolderAddDocuments(table);
}

KVSTATUS KVViewFolderBody::FolderRemoveDocuments(const KVNoteArray &notes) {
    DHANDLE table = 0;
    KVSTATUS status = ArrayTable(this, notes, &table);
    return status != KVNOERROR ? status : FolderRemoveDocuments(table);
}

static KVSTATUS NavigatorTable(KVViewFolderBody *folder, const KVVFNavigator &navigator, DHANDLE *table) {
    if (!folder->IsFolder())
        return KVReturnError(KVERR_NOT_FOLDER);
    KVVFNavigatorBody *body = navigator.GetVFNavigatorBody();
    if (body == nullptr)
        return KVReturnError(KVERR_UNINITIALIZED_OBJECT_PARAMETER);
    KVSTATUS status = body->GetIDTable(table);
    if (status != KVNOERROR)
        return KVReturnError(status);
    // An empty navigator is refused in the same way as an empty array.
    if (IDEntries(*table) == 0)
        return KVReturnError(KVERR_EMPTY_ARRAY_PARAMETER);
    // Compares the database of the entries, not that of the view: a view can show the documents of
    // another database.
    if (body->GetEntryDatabaseBody() != folder->GetDatabaseBody())
        return KVReturnError(KVERR_WRONG_DATABASE);
    return KVNOERROR;
}

KVSTATUS KVViewFolderBody::FolderAddDocuments(const KVVFNavigator &navigator) {
    DHANDLE table = 0;
    KVSTATUS status = NavigatorTable(this, navigator, &table);
    return status != KVNOERROR ? status : FolderAddDocuments(table);
}

KVSTATUS KVViewFolderBody::FolderRemoveDocuments(const KVVFNavigator &navigator) {
    DHANDLE table = 0;
    KVSTATUS status = NavigatorTable(this, navigator, &table);
    return status != KVNOERROR ? status : FolderRemoveDocuments(table);
}

// Gives a second handle on the main navigator of view. GetMainNavigator may open a pending
// collection here; if there is still no body, the view is refused.
static KVSTATUS ViewNavigator(const KVViewFolder &view, KVVFNavigator *navigator) {
    KVViewFolderBody *body = view.GetViewFolderBody();
    if (body == nullptr)
        return KVReturnError(KVERR_UNINITIALIZED_OBJECT_PARAMETER);
    *navigator = body->GetMainNavigator();
    if (navigator->GetBody() == nullptr)
        return KVReturnError(KVERR_UNINITIALIZED_OBJECT_PARAMETER);
    return KVNOERROR;
}

KVSTATUS KVViewFolderBody::FolderAddDocuments(const KVViewFolder &view) {
    KVVFNavigator navigator;
    KVSTATUS status = ViewNavigator(view, &navigator);
    // Continues as for a navigator, which brings the checks for an empty result and a foreign
    // database.
    return status != KVNOERROR ? status : FolderAddDocuments(navigator);
}

KVSTATUS KVViewFolderBody::FolderRemoveDocuments(const KVViewFolder &view) {
    KVVFNavigator navigator;
    KVSTATUS status = ViewNavigator(view, &navigator);
    return status != KVNOERROR ? status : FolderRemoveDocuments(navigator);
}

KVSTATUS KVViewFolderBody::FolderRemoveAllDocuments() {
    if (!IsFolder())
        return KVReturnError(KVERR_NOT_FOLDER);
    // Works without a table, so an empty folder is not refused here as an empty array or navigator
    // would be.
    STATUS error = FolderDocRemoveAll(GetDbHandle(), 0, GetNoteID(), 0);
    if (error != NOERROR)
        return KVReturnError(KVMakeKVSTATUS(error));
    KVSTATUS status = ReopenNote(0);
    return status != KVNOERROR ? KVReturnError(status) : KVNOERROR;
}

// --- Closing a folder marked for deletion -----------------------------------------------------

int KVViewFolderBody::IsFolderToDelete() {
    // All three are needed: the mark for deletion, an open design from which the type can be read,
    // and a stored note to delete.
    if (!GetDeleteOnClose() || (state_ & KVVFSTATE_OPEN) == 0 || GetNoteID() == 0)
        return 0;
    try {
        return GetType() == KVVFTYPE_FOLDER;
    } catch (KVSTATUS) {
        // If the type cannot be determined, the answer is no, so that nothing is deleted on a
        // guess.
        return 0;
    }
}

// Releases the view's data, closes the note and only then deletes the folder.
KVSTATUS KVViewFolderBody::CloseAndDeleteFolder() {
    Free();
    // Later access then reports a closed view, while an earlier design error is kept.
    if (designStatus_ == KVNOERROR)
        designStatus_ = KVERR_VIEW_FOLDER_CLOSED;
    // Cleared before Close, since the deletion is done below, where its status can be returned.
    SetDeleteOnClose(0);
    // The ID and the database handle are read while the note is still open, because FolderDelete
    // needs them after Close.
    uint32_t noteID = GetNoteID();
    DHANDLE db = GetDbHandle();
    KVSTATUS status = KVNoteBody::Close();
    // If closing fails, the folder is not deleted.
    if (status != KVNOERROR)
        return status;
    // The caller learns whether the folder is really gone.
    STATUS error = FolderDelete(db, 0, noteID, 0);
    return error != NOERROR ? KVReturnError(KVMakeKVSTATUS(error)) : KVNOERROR;
}
