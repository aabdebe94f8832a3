// The view-folder handle's access operations: opening for entries, the
// collection through the view's main navigator, and a folder's contents.
#include "folio/vix.h"
#include "kvapi/database/kvdb.h"
#include "kvapi/notes/kvnotea.h"
#include "kvapi/views/vdesign.h"
#include "kvapi/views/viewnav.h"

// Tells two unusable states apart: a null handle, and a handle without a view-folder body, which
// counts as closed. Callers must test the status before they use *body, because it is set to null
// in the second case.
KVSTATUS KVViewFolder::Usable(KVViewFolderBody **body) const {
    if (IsNull())
        return KVReturnError(KVERR_OBJECT_NOT_INITIALIZED);
    *body = GetViewFolderBody();
    if (*body == nullptr)
        return KVReturnError(KVERR_VIEW_FOLDER_CLOSED);
    return KVNOERROR;
}

// The throwing twin of Usable, for methods whose result leaves no room for a status. Both must
// keep the same checks and codes.
KVViewFolderBody *KVViewFolder::Value() const {
    if (IsNull())
        throw KVSTATUS(KVERR_OBJECT_NOT_INITIALIZED);
    KVViewFolderBody *body = GetViewFolderBody();
    if (body == nullptr)
        throw KVSTATUS(KVERR_VIEW_FOLDER_CLOSED);
    return body;
}

// Makes the body if the handle has none, then hands it out; *body is written only on success.
KVSTATUS KVViewFolder::OnDemand(KVViewFolderBody **body) {
    KVSTATUS status = CreateViewFolderBody();
    if (status != KVNOERROR)
        return KVReturnError(status);
    *body = GetViewFolderBody();
    return KVNOERROR;
}

// Works as OnDemand does, but throws the failure.
KVViewFolderBody *KVViewFolder::OnDemandValue() {
    KVSTATUS status = CreateViewFolderBody();
    if (status != KVNOERROR)
        throw status;
    return GetViewFolderBody();
}

// Does nothing when a body exists, so it can run ahead of each operation. Otherwise it creates the
// note body, then closes the note while keeping the body attached to this handle.
KVSTATUS KVViewFolder::CreateViewFolderBody() {
    if (GetViewFolderBody() != nullptr)
        return KVNOERROR;
    KVSTATUS status = CreateNoteBody(1, KVVFOPENFLAGS_UNOPENED, 1);
    if (status != KVNOERROR)
        return status;
    // The body outlives the note's closing on an extra reference, which the
    // handle then takes over: it keeps the note's identity and database
    // without holding the note open.
    KVViewFolderBody *body = GetViewFolderBody();
    // The reference count must not reach zero in between: IncRef comes before Close, and DecRef
    // only after the assignment has attached the body to the handle again.
    body->IncRef();
    KVSTATUS closed = KVNote::Close();
    KVNote::operator=(static_cast<KVNoteBody *>(body));
    body->DecRef();
    // A warning from the closing is dropped, since the body is in place by then; only an error is
    // passed on.
    return KVIsError(closed) ? closed : KVNOERROR;
}

// Takes the entries from the view's own database by passing on its database body.
KVSTATUS KVViewFolder::Open(uint32_t flags) {
    if (IsNull())
        return KVReturnError(KVERR_OBJECT_NOT_INITIALIZED);
    if (KVSTATUS status = PrepareToOpen(flags))
        return status;
    return GetViewFolderBody()->Open(flags, GetDatabaseBody());
}

// Takes the entries from entryDb. If that handle has no database body, the view body falls back to
// its own database.
KVSTATUS KVViewFolder::Open(uint32_t flags, const KVDatabase &entryDb) {
    // A design-only view has no collection to index another database.
    if (flags & KVVFOPENFLAGS_DESIGN_ONLY)
        return KVReturnError(KVERR_INVALID_PARAMETER);
    if (IsNull())
        return KVReturnError(KVERR_OBJECT_NOT_INITIALIZED);
    if (KVSTATUS status = PrepareToOpen(flags))
        return status;
    return GetViewFolderBody()->Open(flags, &entryDb);
}

// Checks the flags before a body is created, so a refused call leaves the handle as it was.
// Accepted are bits 0 to 2, 16 and 17; 0x00008, for example, is refused. The design-only flag must
// stand alone, because the body later compares its stored flags with it for equality.
KVSTATUS KVViewFolder::PrepareToOpen(uint32_t flags) {
    if ((flags & ~0x30007u) != 0 ||
        ((flags & KVVFOPENFLAGS_DESIGN_ONLY) && flags != KVVFOPENFLAGS_DESIGN_ONLY))
        return KVReturnError(KVERR_INVALID_PARAMETER);
    // An existing body is kept, and its own Open decides what is left to do.
    if (GetViewFolderBody() == nullptr)
        return CreateNoteBody(0, flags, 1);
    return KVNOERROR;
}

// The server comes before the path here, but the body's overload takes the path first. Both are
// strings, so swapped arguments would compile unnoticed.
KVSTATUS KVViewFolder::Open(uint32_t flags, const KVString &server, const KVString &path) {
    if (flags & KVVFOPENFLAGS_DESIGN_ONLY)
        return KVReturnError(KVERR_INVALID_PARAMETER);
    if (IsNull())
        return KVReturnError(KVERR_OBJECT_NOT_INITIALIZED);
    if (KVSTATUS status = PrepareToOpen(flags))
        return status;
    // The database named by its path on its server (in that order).
    return GetViewFolderBody()->Open(flags, &path, &server);
}

// Throws through Value on a null or closed handle, since the returned entry is no status.
KVVFEntry KVViewFolder::operator[](uint32_t index) const {
    return (*Value())[index];
}

// Supplies the whole method body, return included. The lambda captures by reference, so the
// arguments are used in place on the body that Status passes in.
#define KV_VIEW_STATUS(call) return Status([&](KVViewFolderBody *body) { return body->call; })

KVSTATUS KVViewFolder::GetEntry(KVVFEntry *entry) const {
    KV_VIEW_STATUS(GetEntry(entry));
}

// The address of a reference is not null, so the body's check for a null position does not come
// into play from here.
KVSTATUS KVViewFolder::GetEntry(KVVFEntry *entry, const KVVFPosition &position) const {
    KV_VIEW_STATUS(GetEntry(entry, &position));
}

KVSTATUS KVViewFolder::Goto(KVNAVIGATION how, KVVFEntry *entry) const {
    KV_VIEW_STATUS(Goto(how, entry));
}

KVSTATUS KVViewFolder::GetPosition(KVVFPosition *position) const {
    KV_VIEW_STATUS(GetPosition(position));
}

KVSTATUS KVViewFolder::SetPosition(const KVVFPosition &position) const {
    KV_VIEW_STATUS(SetPosition(&position));
}

KVSTATUS KVViewFolder::ResetPosition() const {
    KV_VIEW_STATUS(ResetPosition());
}

KVSTATUS KVViewFolder::Refresh() const {
    KV_VIEW_STATUS(Refresh());
}

KVSTATUS KVViewFolder::DeleteEntries(KVVFEntry *entry, int descendants) const {
    KV_VIEW_STATUS(DeleteEntries(entry, descendants));
}

KVSTATUS KVViewFolder::DeleteEntries(const KVVFPosition &position, int descendants) const {
    KV_VIEW_STATUS(DeleteEntries(&position, descendants));
}

KVSTATUS KVViewFolder::DeleteAllEntries() const {
    KV_VIEW_STATUS(DeleteAllEntries());
}

KVSTATUS KVViewFolder::Find(const KVVFFindKeys &keys, KVVFEntry *entry, uint32_t *count,
                            KVVFNavigator *result) const {
    KV_VIEW_STATUS(Find(&keys, nullptr, entry, count, result));
}

KVSTATUS KVViewFolder::Find(const KVVFFindKeys &keys, const KVVFFindOptions &options, KVVFEntry *entry,
                            uint32_t *count, KVVFNavigator *result) const {
    KV_VIEW_STATUS(Find(&keys, &options, entry, count, result));
}

// The common path of the six single-value finds: the value goes into a list of one key, and the
// search then runs as for any key list. The template is defined in this source, so only the
// overloads here can instantiate it.
template <typename Key>
KVSTATUS KVViewFolder::FindValue(const Key &key, const KVVFFindOptions *options, KVVFEntry *entry,
                                 uint32_t *count, KVVFNavigator *result) const {
    KVVFFindKeys keys;
    // Key selects the text, date-time or number overload of Append. A refused value ends the call
    // before the handle is checked, so on a null handle the key's error wins.
    KVSTATUS status = keys.Append(key);
    if (status != KVNOERROR)
        return KVReturnError(status);
    // The key list is local, so the search has to be done with it before this method returns.
    return Status([&](KVViewFolderBody *body) { return body->Find(&keys, options, entry, count, result); });
}

// Passes null for the options, while the overload that has options passes their address. The same
// pair repeats for date-times and numbers.
KVSTATUS KVViewFolder::Find(const KVString &key, KVVFEntry *entry, uint32_t *count,
                            KVVFNavigator *result) const {
    return FindValue(key, nullptr, entry, count, result);
}

KVSTATUS KVViewFolder::Find(const KVString &key, const KVVFFindOptions &options, KVVFEntry *entry,
                            uint32_t *count, KVVFNavigator *result) const {
    return FindValue(key, &options, entry, count, result);
}

KVSTATUS KVViewFolder::Find(const KVDatetime &key, KVVFEntry *entry, uint32_t *count,
                            KVVFNavigator *result) const {
    return FindValue(key, nullptr, entry, count, result);
}

KVSTATUS KVViewFolder::Find(const KVDatetime &key, const KVVFFindOptions &options, KVVFEntry *entry,
                            uint32_t *count, KVVFNavigator *result) const {
    return FindValue(key, &options, entry, count, result);
}

KVSTATUS KVViewFolder::Find(const double &key, KVVFEntry *entry, uint32_t *count,
                            KVVFNavigator *result) const {
    return FindValue(key, nullptr, entry, count, result);
}

KVSTATUS KVViewFolder::Find(const double &key, const KVVFFindOptions &options, KVVFEntry *entry,
                            uint32_t *count, KVVFNavigator *result) const {
    return FindValue(key, &options, entry, count, result);
}

#undef KV_VIEW_STATUS

// A count cannot carry a failure, so a null or closed handle throws.
uint32_t KVViewFolder::GetEntryCount() const {
    return Value()->GetEntryCount();
}

KVDatabase KVViewFolder::GetEntryDatabase() const {
    return Value()->GetEntryDatabase();
}

// A null or closed handle is thrown by Value; failures of the table itself come back as the
// status.
KVSTATUS KVViewFolder::GetIDTable(DHANDLE *table) const {
    return Value()->GetIDTable(table);
}

KVSTATUS KVViewFolder::SetCacheSize(uint32_t size) const {
    return Status([&](KVViewFolderBody *body) { return body->SetCacheSize(size); });
}

// A null start and a level count of 0 ask for the whole view.
KVSTATUS KVViewFolder::GetEntries(KVVFNavigator *navigator) const {
    return Status([&](KVViewFolderBody *body) { return body->GetEntries(navigator, nullptr, 0); });
}

KVSTATUS KVViewFolder::GetDescendants(KVVFNavigator *navigator) const {
    return Status([&](KVViewFolderBody *body) { return body->GetDescendants(navigator, 0); });
}

// The overload without levels passes 0 to mean no limit, so an explicit 0 is refused here instead
// of silently returning every level.
KVSTATUS KVViewFolder::GetDescendants(KVVFNavigator *navigator, uint32_t levels) const {
    if (levels == 0)
        return KVReturnError(KVERR_PARAMETER_OUT_OF_RANGE);
    return Status([&](KVViewFolderBody *body) { return body->GetDescendants(navigator, levels); });
}

// The three overloads differ only in which of options and refine are null in the body's call.
KVSTATUS KVViewFolder::FTSearch(const KVString &query, KVVFNavigator *result) const {
    return Status([&](KVViewFolderBody *body) { return body->FTSearch(&query, result, nullptr, nullptr); });
}

KVSTATUS KVViewFolder::FTSearch(const KVString &query, KVVFNavigator *result,
                                const KVFTSearchOptions &options) const {
    return Status([&](KVViewFolderBody *body) { return body->FTSearch(&query, result, &options, nullptr); });
}

KVSTATUS KVViewFolder::FTSearch(const KVString &query, KVVFNavigator *result,
                                const KVFTSearchOptions &options, const KVVFNavigator &refine) const {
    return Status([&](KVViewFolderBody *body) { return body->FTSearch(&query, result, &options, &refine); });
}

// Goes through OnDemandStatus instead of Status. A folder change needs the database handle and the
// note ID, not an open collection. The methods are not const, since attaching a body changes the
// handle.
#define KV_FOLDER_STATUS(call) return OnDemandStatus([&](KVViewFolderBody *body) { return body->call; })

KVSTATUS KVViewFolder::FolderAddDocument(const KVNote &note) {
    KV_FOLDER_STATUS(FolderAddDocument(note));
}

KVSTATUS KVViewFolder::FolderAddDocuments(const KVNoteArray &notes) {
    KV_FOLDER_STATUS(FolderAddDocuments(notes));
}

// The given view must already have a body of its own; otherwise the call fails with
// KVERR_UNINITIALIZED_OBJECT_PARAMETER.
KVSTATUS KVViewFolder::FolderAddDocuments(const KVViewFolder &view) {
    KV_FOLDER_STATUS(FolderAddDocuments(view));
}

KVSTATUS KVViewFolder::FolderAddDocuments(const KVVFNavigator &navigator) {
    KV_FOLDER_STATUS(FolderAddDocuments(navigator));
}

KVSTATUS KVViewFolder::FolderAddDocument(uint32_t noteID) {
    KV_FOLDER_STATUS(FolderAddDocument(noteID));
}

// The table stays the caller's, who destroys it afterwards.
KVSTATUS KVViewFolder::FolderAddDocuments(DHANDLE table) {
    KV_FOLDER_STATUS(FolderAddDocuments(table));
}

KVSTATUS KVViewFolder::FolderRemoveDocument(uint32_t noteID) {
    KV_FOLDER_STATUS(FolderRemoveDocument(noteID));
}

KVSTATUS KVViewFolder::FolderRemoveDocuments(DHANDLE table) {
    KV_FOLDER_STATUS(FolderRemoveDocuments(table));
}

// Removing a note that has no note ID yet succeeds without doing anything, while adding one is
// refused.
KVSTATUS KVViewFolder::FolderRemoveDocument(const KVNote &note) {
    KV_FOLDER_STATUS(FolderRemoveDocument(note));
}

KVSTATUS KVViewFolder::FolderRemoveDocuments(const KVNoteArray &notes) {
    KV_FOLDER_STATUS(FolderRemoveDocuments(notes));
}

KVSTATUS KVViewFolder::FolderRemoveDocuments(const KVViewFolder &view) {
    KV_FOLDER_STATUS(FolderRemoveDocuments(view));
}

KVSTATUS KVViewFolder::FolderRemoveDocuments(const KVVFNavigator &navigator) {
    KV_FOLDER_STATUS(FolderRemoveDocuments(navigator));
}

KVSTATUS KVViewFolder::FolderRemoveAllDocuments() {
    KV_FOLDER_STATUS(FolderRemoveAllDocuments());
}

#undef KV_FOLDER_STATUS
