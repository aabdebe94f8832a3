// The properties of a database: replica information, title, categories and
// template names, times, size, type, server and file name, and the about
// document, using document and icon note. Everything is read from (and
// written to) the platform on each call.
#include <cstring>
#include <string>

#include "folio/nls.h"
#include "folio/ns.h"
#include "folio/status.h"
#include "folio/time.h"
#include "folio/vdb.h"
#include "kvapi/database/kvdb.h"
#include "kvapi/foundation/kvdtime.h"
#include "kvapi/foundation/kvtext.h"
#include "kvapi/notes/kvdoc.h"
#include "kvapi/notes/kvnote.h"

namespace {

const char kSourceName[] = "sources/kvdbprop";
// Where the information-part assertion reports itself.
constexpr int kSetDbInfoAssertLine = 2872;

constexpr uint16_t kDisableReplication = 0x0004;
constexpr uint16_t kHideDesign = 0x0020;
constexpr uint16_t kNotInCatalog = 0x0040;
constexpr uint16_t kRemoveOldDocuments = 0x0080;
constexpr uint16_t kNeverReplicate = 0x0100;
constexpr uint16_t kReceiveSummaries = 0x0200;
constexpr uint16_t kNotInOpenDialog = 0x0400;
constexpr uint16_t kNoBackgroundAgents = 0x0800;
constexpr uint16_t kNoSendDeletions = 0x1000;
constexpr uint16_t kPriorityMask = 0xC000;

// The icon note, opened by its special note ID, and its "$TITLE" item.
constexpr NOTEID kIconNote = NOTE_ID_SPECIAL | NOTE_CLASS_ICON;
const char kTitleItem[] = "$TITLE";
constexpr WORD kTitleItemLength = 6;

// The open option by which GetServer asks the open database for its server.
constexpr uint32_t kExpandedPath = 0x0080;

// The longest joined categories text the information buffer can hold.
constexpr size_t kMaxInfoText = DBINFO_SIZE - 1;

void ThrowIfFailed(STATUS status) {
    if (status != NOERROR)
        throw KVSTATUS(KVMakeKVSTATUS(status));
}

KVString OmbcsString(const char *text) {
    return KVString(reinterpret_cast<const int *>(text));
}

// Whether the icon note carries "$TITLE".
bool HasTitleItem(NOTEHANDLE note) {
    return VDBItemInfo(note, kTitleItem, kTitleItemLength, nullptr, nullptr, nullptr, nullptr) == NOERROR;
}

} // namespace

// --- Replica information -----------------------------------------------------------------

DBREPLICAINFO KVDatabaseBody::ReplicaInfo() const {
    ThrowIfClosed();
    DBREPLICAINFO record = {};
    ThrowIfFailed(VDBDbReplicaInfoGet(hDb_, &record));
    return record;
}

KVSTATUS KVDatabaseBody::LoadReplicaInfo(DBREPLICAINFO *record) const {
    if (!IsOpen())
        return KVReturnError(KVERR_DATABASE_CLOSED);
    STATUS status = VDBDbReplicaInfoGet(hDb_, record);
    if (status != NOERROR)
        return KVReturnError(KVMakeKVSTATUS(status));
    return KVNOERROR;
}

KVSTATUS KVDatabaseBody::StoreReplicaInfo(const DBREPLICAINFO &record) {
    STATUS status = VDBDbReplicaInfoSet(hDb_, &record);
    if (status != NOERROR)
        return KVReturnError(KVMakeKVSTATUS(status));
    return KVNOERROR;
}

int KVDatabaseBody::ReplicaFlag(uint16_t bit) const {
    return (ReplicaInfo().Flags & bit) != 0;
}

KVSTATUS KVDatabaseBody::SetReplicaFlag(uint16_t bit, int on) {
    DBREPLICAINFO record = {};
    if (KVSTATUS status = LoadReplicaInfo(&record))
        return status;
    record.Flags = static_cast<WORD>(on ? record.Flags | bit : record.Flags & ~bit);
    return StoreReplicaInfo(record);
}

int KVDatabaseBody::GetDisableReplication() const {
    return ReplicaFlag(kDisableReplication);
}
KVSTATUS KVDatabaseBody::SetDisableReplication(int on) {
    return SetReplicaFlag(kDisableReplication, on);
}
int KVDatabaseBody::GetHideDesign() const {
    return ReplicaFlag(kHideDesign);
}
KVSTATUS KVDatabaseBody::SetHideDesign(int on) {
    return SetReplicaFlag(kHideDesign, on);
}
int KVDatabaseBody::GetListInDatabaseCatalog() const {
    return !ReplicaFlag(kNotInCatalog);
}
KVSTATUS KVDatabaseBody::SetListInDatabaseCatalog(int on) {
    return SetReplicaFlag(kNotInCatalog, !on);
}
int KVDatabaseBody::GetRemoveOldDocuments() const {
    return ReplicaFlag(kRemoveOldDocuments);
}
KVSTATUS KVDatabaseBody::SetRemoveOldDocuments(int on) {
    return SetReplicaFlag(kRemoveOldDocuments, on);
}
int KVDatabaseBody::GetNeverReplicate() const {
    return ReplicaFlag(kNeverReplicate);
}
KVSTATUS KVDatabaseBody::SetNeverReplicate(int on) {
    return SetReplicaFlag(kNeverReplicate, on);
}
int KVDatabaseBody::GetReplicateReceiveSummaries() const {
    return ReplicaFlag(kReceiveSummaries);
}
KVSTATUS KVDatabaseBody::SetReplicateReceiveSummaries(int on) {
    return SetReplicaFlag(kReceiveSummaries, on);
}
int KVDatabaseBody::GetShowInOpenDatabaseDialog() const {
    return !ReplicaFlag(kNotInOpenDialog);
}
KVSTATUS KVDatabaseBody::SetShowInOpenDatabaseDialog(int on) {
    return SetReplicaFlag(kNotInOpenDialog, !on);
}
int KVDatabaseBody::GetDisableBackgroundAgents() const {
    return ReplicaFlag(kNoBackgroundAgents);
}
KVSTATUS KVDatabaseBody::SetDisableBackgroundAgents(int on) {
    return SetReplicaFlag(kNoBackgroundAgents, on);
}
int KVDatabaseBody::GetReplicateSendDeletions() const {
    return !ReplicaFlag(kNoSendDeletions);
}
KVSTATUS KVDatabaseBody::SetReplicateSendDeletions(int on) {
    return SetReplicaFlag(kNoSendDeletions, !on);
}

KVREPLICATIONPRIORITY KVDatabaseBody::GetReplicationPriority() const {
    return static_cast<KVREPLICATIONPRIORITY>(ReplicaInfo().Flags & kPriorityMask);
}

KVSTATUS KVDatabaseBody::SetReplicationPriority(KVREPLICATIONPRIORITY priority) {
    DBREPLICAINFO record = {};
    if (KVSTATUS status = LoadReplicaInfo(&record))
        return status;
    record.Flags = static_cast<WORD>((record.Flags & ~kPriorityMask) | (priority & 0xFFFF));
    return StoreReplicaInfo(record);
}

uint32_t KVDatabaseBody::GetRemoveOldDocumentsDays() const {
    return ReplicaInfo().CutoffInterval;
}

KVSTATUS KVDatabaseBody::SetRemoveOldDocumentsDays(uint32_t days) {
    DBREPLICAINFO record = {};
    if (KVSTATUS status = LoadReplicaInfo(&record))
        return status;
    record.CutoffInterval = static_cast<WORD>(days);
    return StoreReplicaInfo(record);
}

KVDatetime KVDatabaseBody::GetReplicationCutoffDatetime() const {
    return KVDatetime(ReplicaInfo().Cutoff);
}

KVSTATUS KVDatabaseBody::SetReplicationCutoffDatetime(const KVDatetime &cutoff) {
    DBREPLICAINFO record = {};
    if (KVSTATUS status = LoadReplicaInfo(&record))
        return status;
    record.Cutoff = *cutoff.GetTIMEDATE();
    return StoreReplicaInfo(record);
}

tagTIMEDATE KVDatabaseBody::GetReplicaID() {
    replicaID_ = ReplicaInfo().ID;
    return replicaID_;
}

KVSTATUS KVDatabaseBody::SetReplicaID(const tagTIMEDATE &replicaID) {
    DBREPLICAINFO record = {};
    if (KVSTATUS status = LoadReplicaInfo(&record))
        return status;
    record.ID = replicaID;
    return StoreReplicaInfo(record);
}

// --- The information buffer --------------------------------------------------------------

KVSTATUS KVDatabaseBody::SetDbInfo(uint16_t selector, const char *text) const {
    if (!IsOpen())
        return KVReturnError(KVERR_DATABASE_CLOSED);
    KVAssert(
        selector == KVINFOPARSE_TITLE || selector == KVINFOPARSE_CATEGORIES ||
            selector == KVINFOPARSE_CLASS || selector == KVINFOPARSE_DESIGN_CLASS,
        "selector == INFOPARSE_TITLE || selector == INFOPARSE_CATEGORIES || selector == INFOPARSE_CLASS || "
        "selector == INFOPARSE_DESIGN_CLASS",
        kSourceName, kSetDbInfoAssertLine);
    char info[DBINFO_SIZE];
    STATUS status = VDBDbInfoGet(hDb_, info);
    // A text the buffer cannot hold is refused before anything is written.
    if (status == NOERROR)
        status = VDBDbInfoModify(info, selector, text);
    if (status == NOERROR)
        status = VDBDbInfoSet(hDb_, info);
    if (status != NOERROR)
        return KVReturnError(KVMakeKVSTATUS(status));

    // An icon note that carries the buffer gets the new copy; the property
    // itself is stored already, so nothing of this is reported.
    NOTEHANDLE icon = 0;
    if (VDBNoteOpen(hDb_, kIconNote, 0, &icon) == NOERROR) {
        if (HasTitleItem(icon) && VDBItemSetText(icon, kTitleItem, info, 0xFFFF) == NOERROR)
            VDBNoteUpdate(icon, 0);
        VDBNoteClose(icon);
    }
    return KVNOERROR;
}

KVString KVDatabaseBody::InfoField(uint16_t selector) const {
    ThrowIfClosed();
    char info[DBINFO_SIZE];
    ThrowIfFailed(VDBDbInfoGet(hDb_, info));
    char part[DBINFO_SIZE];
    ThrowIfFailed(VDBDbInfoParse(info, selector, part, sizeof part));
    return OmbcsString(part);
}

KVString KVDatabaseBody::GetTitle() {
    if (title_.IsNull() && IsOpen())
        title_ = InfoField(KVINFOPARSE_TITLE);
    return title_;
}

KVSTATUS KVDatabaseBody::SetTitle(const KVString &title) {
    KVSTATUS status = SetDbInfo(KVINFOPARSE_TITLE, title.GetTextPtr());
    if (status == KVNOERROR)
        title_ = title;
    return status;
}

KVString KVDatabaseBody::GetTemplateName() const {
    return InfoField(KVINFOPARSE_CLASS);
}

KVSTATUS KVDatabaseBody::SetTemplateName(const KVString &name) {
    return SetDbInfo(KVINFOPARSE_CLASS, name.GetTextPtr());
}

KVString KVDatabaseBody::GetInheritsFromTemplateName() const {
    return InfoField(KVINFOPARSE_DESIGN_CLASS);
}

KVSTATUS KVDatabaseBody::SetInheritsFromTemplateName(const KVString &name) {
    return SetDbInfo(KVINFOPARSE_DESIGN_CLASS, name.GetTextPtr());
}

KVText KVDatabaseBody::GetDatabaseCatalogCategories() const {
    const KVString joined = InfoField(KVINFOPARSE_CATEGORIES);
    KVText categories;
    if (joined.IsNull())
        return categories;
    const char *text = joined.GetTextPtr();
    const char *end = text + joined.GetByteCount();
    for (const char *start = text;;) {
        const char *comma = static_cast<const char *>(std::memchr(start, ',', end - start));
        const char *stop = comma ? comma : end;
        KVSTATUS status = categories.Append(
            KVString(reinterpret_cast<const int *>(start), static_cast<uint32_t>(stop - start)));
        if (status != KVNOERROR)
            throw status;
        if (comma == nullptr)
            break;
        start = comma + 1;
    }
    return categories;
}

KVSTATUS KVDatabaseBody::SetDatabaseCatalogCategories(const KVText &categories) {
    if (!IsOpen())
        return KVReturnError(KVERR_DATABASE_CLOSED);
    std::string joined;
    for (uint32_t i = 0; i < categories.GetCount(); ++i) {
        const KVString entry(categories[i]);
        if (i > 0)
            joined.push_back(',');
        joined.append(entry.GetTextPtr(), entry.GetByteCount());
        // The buffer holds all four parts in 127 bytes: a longer list is
        // refused whole rather than cut.
        if (joined.size() > kMaxInfoText)
            return KVReturnError(KVERR_STRING_TOO_LONG);
    }
    return SetDbInfo(KVINFOPARSE_CATEGORIES, joined.c_str());
}

int KVDatabaseBody::GetReplicateSendTitleAndCatalogInfo() const {
    ThrowIfClosed();
    NOTEHANDLE icon = 0;
    ThrowIfFailed(VDBNoteOpen(hDb_, kIconNote, 0, &icon));
    const bool carries = HasTitleItem(icon);
    VDBNoteClose(icon);
    return carries;
}

KVSTATUS KVDatabaseBody::SetReplicateSendTitleAndCatalogInfo(int on) {
    if (!IsOpen())
        return KVReturnError(KVERR_DATABASE_CLOSED);
    NOTEHANDLE icon = 0;
    STATUS status = VDBNoteOpen(hDb_, kIconNote, 0, &icon);
    if (status != NOERROR)
        return KVReturnError(KVMakeKVSTATUS(status));
    char info[DBINFO_SIZE];
    status = VDBDbInfoGet(hDb_, info);
    if (status == NOERROR && on) {
        status = VDBItemSetText(icon, kTitleItem, info, 0xFFFF);
    } else if (status == NOERROR) {
        status = VDBItemDelete(icon, kTitleItem, kTitleItemLength);
        if (ERR(status) == ERR_ITEM_NOT_FOUND)
            status = NOERROR;
    }
    if (status == NOERROR)
        status = VDBNoteUpdate(icon, 0);
    VDBNoteClose(icon);
    if (status != NOERROR)
        return KVReturnError(KVMakeKVSTATUS(status));
    return KVNOERROR;
}

// --- Times, size, type and names -----------------------------------------------------------

tagTIMEDATE KVDatabaseBody::GetDatabaseID() {
    ThrowIfClosed();
    // An ID the platform did not give is no ID at all.
    ThrowIfFailed(VDBDbIDGet(hDb_, &dbID_));
    return dbID_;
}

bool KVDatabaseBody::IsSameDatabase(KVDatabaseBody *other) {
    const tagTIMEDATE mine = GetDatabaseID(), theirs = other->GetDatabaseID();
    return TimeDateCompare(&mine, &theirs) == 0;
}

KVDatetime KVDatabaseBody::GetCreated() {
    return KVDatetime(GetDatabaseID());
}

void KVDatabaseBody::ModifiedTimes(tagTIMEDATE *data, tagTIMEDATE *design) const {
    ThrowIfClosed();
    ThrowIfFailed(VDBDbModifiedTime(hDb_, data, design));
}

KVDatetime KVDatabaseBody::GetDataLastModified() const {
    tagTIMEDATE data = {}, design = {};
    ModifiedTimes(&data, &design);
    return KVDatetime(data);
}

KVDatetime KVDatabaseBody::GetDesignLastModified() const {
    tagTIMEDATE data = {}, design = {};
    ModifiedTimes(&data, &design);
    return KVDatetime(design);
}

KVDatetime KVDatabaseBody::GetLastModified() const {
    tagTIMEDATE data = {}, design = {};
    ModifiedTimes(&data, &design);
    return KVDatetime(TimeDateCompare(&design, &data) > 0 ? design : data);
}

void KVDatabaseBody::SpaceUsage(uint32_t *allocated, uint32_t *free) const {
    ThrowIfClosed();
    DWORD used = 0, unused = 0;
    ThrowIfFailed(VDBDbSpaceUsage(hDb_, &used, &unused));
    *allocated = used;
    *free = unused;
}

uint32_t KVDatabaseBody::GetSize() const {
    uint32_t allocated = 0, free = 0;
    SpaceUsage(&allocated, &free);
    // A file beyond 4 GB answers the largest size rather than a wrapped one.
    const uint64_t size = uint64_t(allocated) + free;
    return size > 0xFFFFFFFFu ? 0xFFFFFFFFu : static_cast<uint32_t>(size);
}

double KVDatabaseBody::GetPercentageUsed() const {
    uint32_t allocated = 0, free = 0;
    SpaceUsage(&allocated, &free);
    const double total = double(allocated) + double(free);
    return total == 0.0 ? 0.0 : double(allocated) / total * 100.0;
}

uint32_t KVDatabaseBody::GetType() const {
    ThrowIfClosed();
    WORD dbClass = 0;
    ThrowIfFailed(VDBDbClassGet(hDb_, &dbClass));
    return dbClass;
}

KVString KVDatabaseBody::GetServer() const {
    if (IsOpen() && (openFlags_ & kExpandedPath)) {
        char expanded[KVMAXPATH];
        char server[KVMAXPATH];
        ThrowIfFailed(VDBDbPathGet(hDb_, nullptr, expanded));
        ThrowIfFailed(OSPathNetParse(expanded, nullptr, server, nullptr));
        return OmbcsString(server);
    }
    return OmbcsString(server_);
}

KVString KVDatabaseBody::GetFilename() {
    if (fileName_ == nullptr) {
        NLS_INFO *info = OSGetOMBCSCLS();
        const char *name = filePath_;
        const char *p = filePath_;
        while (*p != '\0' &&
               NLS_find(&p, static_cast<WORD>(std::strlen(p)), "/\\:", NLS_FIND_CHARINSET, info) == NOERROR) {
            NLS_goto_next(&p, static_cast<WORD>(std::strlen(p)), info);
            name = p;
        }
        fileName_ = name;
    }
    return OmbcsString(fileName_);
}

KVSTATUS KVDatabaseBody::SetOwnerName(const KVString &owner) {
    ownerName_ = owner;
    return KVNOERROR;
}

// --- About, using and icon -------------------------------------------------------------------

KVSTATUS KVDatabaseBody::GetSpecialDocument(uint16_t noteClass, KVNote *note) {
    NOTEID id = 0;
    STATUS status = VDBDbGetSpecialNoteID(hDb_, KVNOTECLASS_DEFAULT | noteClass, &id);
    if (ERR(status) == ERR_SPECIAL_NOTE_NOT_FOUND)
        return KVWARN_NOT_FOUND;
    if (status != NOERROR)
        return KVReturnError(KVMakeKVSTATUS(status));
    note->Assign(this, id);
    return KVNOERROR;
}

KVSTATUS KVDatabaseBody::CheckNoSpecialNote(uint16_t noteClass) const {
    NOTEID id = 0;
    STATUS status = VDBDbGetSpecialNoteID(hDb_, KVNOTECLASS_DEFAULT | noteClass, &id);
    if (status == NOERROR)
        return KVERR_NOTE_ALREADY_EXISTS;
    if (ERR(status) == ERR_SPECIAL_NOTE_NOT_FOUND)
        return KVNOERROR;
    return KVMakeKVSTATUS(status);
}

KVSTATUS KVDatabaseBody::GetAboutDatabaseDocument(KVDocument *doc) {
    if (!IsOpen())
        return KVReturnError(KVERR_DATABASE_CLOSED);
    if (doc == nullptr)
        return KVReturnError(KVERR_NULL_POINTER_PARAMETER);
    return GetSpecialDocument(KVNOTECLASS_INFO, doc);
}

KVSTATUS KVDatabaseBody::GetUsingDatabaseDocument(KVDocument *doc) {
    if (!IsOpen())
        return KVReturnError(KVERR_DATABASE_CLOSED);
    if (doc == nullptr)
        return KVReturnError(KVERR_NULL_POINTER_PARAMETER);
    return GetSpecialDocument(KVNOTECLASS_HELP, doc);
}

KVSTATUS KVDatabaseBody::GetIcon(KVNote *note) {
    if (!IsOpen())
        return KVReturnError(KVERR_DATABASE_CLOSED);
    if (note == nullptr || note->GetClassID() != KVCLASSID_Note)
        return KVReturnError(KVERR_INVALID_PARAMETER);
    return GetSpecialDocument(KVNOTECLASS_ICON, note);
}

KVSTATUS KVDatabaseBody::CreateAboutDatabaseDocument(KVDocument *doc) {
    if (!IsOpen())
        return KVReturnError(KVERR_DATABASE_CLOSED);
    if (doc == nullptr)
        return KVReturnError(KVERR_NULL_POINTER_PARAMETER);
    if (KVSTATUS status = CheckNoSpecialNote(KVNOTECLASS_INFO))
        return KVReturnError(status);
    return CreateNote(KVNOTECLASS_INFO, doc);
}

KVSTATUS KVDatabaseBody::CreateUsingDatabaseDocument(KVDocument *doc) {
    return CreateNote(KVNOTECLASS_HELP, doc);
}

KVSTATUS KVDatabaseBody::CreateIcon(KVNote *note) {
    if (!IsOpen())
        return KVReturnError(KVERR_DATABASE_CLOSED);
    if (note == nullptr || note->GetClassID() != KVCLASSID_Note)
        return KVReturnError(KVERR_INVALID_PARAMETER);
    if (KVSTATUS status = CheckNoSpecialNote(KVNOTECLASS_ICON))
        return KVReturnError(status);
    return CreateNote(KVNOTECLASS_ICON, note);
}

KVSTATUS KVDatabaseBody::CopySpecialNote(uint16_t noteClass, KVNote &source, KVNote *note) {
    if (!IsOpen())
        return KVReturnError(KVERR_DATABASE_CLOSED);
    // The copy comes from another database: one of this database, or of
    // none, is no source.
    KVDatabaseBody *from = source.IsNull() ? nullptr : source.GetDatabaseBody();
    if (from == nullptr || from == this || (from->IsOpen() && from->GetDbHandle() == hDb_))
        return KVReturnError(KVERR_INVALID_PARAMETER);
    if (noteClass != KVNOTECLASS_HELP) {
        if (KVSTATUS status = CheckNoSpecialNote(noteClass))
            return KVReturnError(status);
    }
    return CreateNote(source, note);
}

KVSTATUS KVDatabaseBody::CreateAboutDatabaseDocument(KVDocument &source, KVDocument *doc) {
    return CopySpecialNote(KVNOTECLASS_INFO, source, doc);
}

KVSTATUS KVDatabaseBody::CreateUsingDatabaseDocument(KVDocument &source, KVDocument *doc) {
    return CopySpecialNote(KVNOTECLASS_HELP, source, doc);
}

KVSTATUS KVDatabaseBody::CreateIcon(KVNote &source, KVNote *note) {
    return CopySpecialNote(KVNOTECLASS_ICON, source, note);
}

// --- KVDatabase: the handle forwards to its body ---------------------------------------------

KVDatabaseBody *KVDatabase::CheckedBody() const {
    CheckBody();
    return GetDatabaseBody();
}

int KVDatabase::GetDisableReplication() const {
    return CheckedBody()->GetDisableReplication();
}
KVSTATUS KVDatabase::SetDisableReplication(int on) {
    return Forward([&](KVDatabaseBody *b) { return b->SetDisableReplication(on); });
}
int KVDatabase::GetHideDesign() const {
    return CheckedBody()->GetHideDesign();
}
KVSTATUS KVDatabase::SetHideDesign(int on) {
    return Forward([&](KVDatabaseBody *b) { return b->SetHideDesign(on); });
}
int KVDatabase::GetListInDatabaseCatalog() const {
    return CheckedBody()->GetListInDatabaseCatalog();
}
KVSTATUS KVDatabase::SetListInDatabaseCatalog(int on) {
    return Forward([&](KVDatabaseBody *b) { return b->SetListInDatabaseCatalog(on); });
}
int KVDatabase::GetRemoveOldDocuments() const {
    return CheckedBody()->GetRemoveOldDocuments();
}
KVSTATUS KVDatabase::SetRemoveOldDocuments(int on) {
    return Forward([&](KVDatabaseBody *b) { return b->SetRemoveOldDocuments(on); });
}
int KVDatabase::GetNeverReplicate() const {
    return CheckedBody()->GetNeverReplicate();
}
KVSTATUS KVDatabase::SetNeverReplicate(int on) {
    return Forward([&](KVDatabaseBody *b) { return b->SetNeverReplicate(on); });
}
int KVDatabase::GetReplicateReceiveSummaries() const {
    return CheckedBody()->GetReplicateReceiveSummaries();
}
KVSTATUS KVDatabase::SetReplicateReceiveSummaries(int on) {
    return Forward([&](KVDatabaseBody *b) { return b->SetReplicateReceiveSummaries(on); });
}
int KVDatabase::GetShowInOpenDatabaseDialog() const {
    return CheckedBody()->GetShowInOpenDatabaseDialog();
}
KVSTATUS KVDatabase::SetShowInOpenDatabaseDialog(int on) {
    return Forward([&](KVDatabaseBody *b) { return b->SetShowInOpenDatabaseDialog(on); });
}
int KVDatabase::GetDisableBackgroundAgents() const {
    return CheckedBody()->GetDisableBackgroundAgents();
}
KVSTATUS KVDatabase::SetDisableBackgroundAgents(int on) {
    return Forward([&](KVDatabaseBody *b) { return b->SetDisableBackgroundAgents(on); });
}
int KVDatabase::GetReplicateSendDeletions() const {
    return CheckedBody()->GetReplicateSendDeletions();
}
KVSTATUS KVDatabase::SetReplicateSendDeletions(int on) {
    return Forward([&](KVDatabaseBody *b) { return b->SetReplicateSendDeletions(on); });
}
KVREPLICATIONPRIORITY KVDatabase::GetReplicationPriority() const {
    return CheckedBody()->GetReplicationPriority();
}
KVSTATUS KVDatabase::SetReplicationPriority(KVREPLICATIONPRIORITY priority) {
    return Forward([&](KVDatabaseBody *b) { return b->SetReplicationPriority(priority); });
}
uint32_t KVDatabase::GetRemoveOldDocumentsDays() const {
    return CheckedBody()->GetRemoveOldDocumentsDays();
}
KVSTATUS KVDatabase::SetRemoveOldDocumentsDays(uint32_t days) {
    return Forward([&](KVDatabaseBody *b) { return b->SetRemoveOldDocumentsDays(days); });
}
KVDatetime KVDatabase::GetReplicationCutoffDatetime() const {
    return CheckedBody()->GetReplicationCutoffDatetime();
}
KVSTATUS KVDatabase::SetReplicationCutoffDatetime(const KVDatetime &cutoff) {
    return CheckedBody()->SetReplicationCutoffDatetime(cutoff);
}
tagTIMEDATE KVDatabase::GetReplicaID() const {
    return CheckedBody()->GetReplicaID();
}
KVSTATUS KVDatabase::SetReplicaID(const tagTIMEDATE &replicaID) {
    return Forward([&](KVDatabaseBody *b) { return b->SetReplicaID(replicaID); });
}
KVString KVDatabase::GetTitle() const {
    return CheckedBody()->GetTitle();
}
KVSTATUS KVDatabase::SetTitle(const KVString &title) {
    return Forward([&](KVDatabaseBody *b) { return b->SetTitle(title); });
}
KVString KVDatabase::GetTemplateName() const {
    return CheckedBody()->GetTemplateName();
}
KVSTATUS KVDatabase::SetTemplateName(const KVString &name) {
    return Forward([&](KVDatabaseBody *b) { return b->SetTemplateName(name); });
}
KVString KVDatabase::GetInheritsFromTemplateName() const {
    return CheckedBody()->GetInheritsFromTemplateName();
}
KVSTATUS KVDatabase::SetInheritsFromTemplateName(const KVString &name) {
    return Forward([&](KVDatabaseBody *b) { return b->SetInheritsFromTemplateName(name); });
}
KVText KVDatabase::GetDatabaseCatalogCategories() const {
    return CheckedBody()->GetDatabaseCatalogCategories();
}
KVSTATUS KVDatabase::SetDatabaseCatalogCategories(const KVText &categories) {
    return Forward([&](KVDatabaseBody *b) { return b->SetDatabaseCatalogCategories(categories); });
}
int KVDatabase::GetReplicateSendTitleAndCatalogInfo() const {
    return CheckedBody()->GetReplicateSendTitleAndCatalogInfo();
}
KVSTATUS KVDatabase::SetReplicateSendTitleAndCatalogInfo(int on) {
    return Forward([&](KVDatabaseBody *b) { return b->SetReplicateSendTitleAndCatalogInfo(on); });
}
tagTIMEDATE KVDatabase::GetDatabaseID() const {
    return CheckedBody()->GetDatabaseID();
}
KVDatetime KVDatabase::GetCreated() const {
    return CheckedBody()->GetCreated();
}
KVDatetime KVDatabase::GetDataLastModified() const {
    return CheckedBody()->GetDataLastModified();
}
KVDatetime KVDatabase::GetDesignLastModified() const {
    return CheckedBody()->GetDesignLastModified();
}
KVDatetime KVDatabase::GetLastModified() const {
    return CheckedBody()->GetLastModified();
}
uint32_t KVDatabase::GetSize() const {
    return CheckedBody()->GetSize();
}
double KVDatabase::GetPercentageUsed() const {
    return CheckedBody()->GetPercentageUsed();
}
uint32_t KVDatabase::GetType() const {
    return CheckedBody()->GetType();
}
KVString KVDatabase::GetServer() const {
    return CheckedBody()->GetServer();
}
KVString KVDatabase::GetFilename() const {
    return CheckedBody()->GetFilename();
}
KVSTATUS KVDatabase::SetOwnerName(const KVString &owner) {
    return Forward([&](KVDatabaseBody *b) { return b->SetOwnerName(owner); });
}
KVSTATUS KVDatabase::GetAboutDatabaseDocument(KVDocument *doc) {
    return Forward([&](KVDatabaseBody *b) { return b->GetAboutDatabaseDocument(doc); });
}
KVSTATUS KVDatabase::GetUsingDatabaseDocument(KVDocument *doc) {
    return Forward([&](KVDatabaseBody *b) { return b->GetUsingDatabaseDocument(doc); });
}
KVSTATUS KVDatabase::GetIcon(KVNote *note) {
    return Forward([&](KVDatabaseBody *b) { return b->GetIcon(note); });
}
KVSTATUS KVDatabase::CreateAboutDatabaseDocument(KVDocument *doc) {
    return Forward([&](KVDatabaseBody *b) { return b->CreateAboutDatabaseDocument(doc); });
}
KVSTATUS KVDatabase::CreateAboutDatabaseDocument(KVDocument &source, KVDocument *doc) {
    return Forward([&](KVDatabaseBody *b) { return b->CreateAboutDatabaseDocument(source, doc); });
}
KVSTATUS KVDatabase::CreateUsingDatabaseDocument(KVDocument *doc) {
    return Forward([&](KVDatabaseBody *b) { return b->CreateUsingDatabaseDocument(doc); });
}
KVSTATUS KVDatabase::CreateUsingDatabaseDocument(KVDocument &source, KVDocument *doc) {
    return Forward([&](KVDatabaseBody *b) { return b->CreateUsingDatabaseDocument(source, doc); });
}
KVSTATUS KVDatabase::CreateIcon(KVNote *note) {
    return Forward([&](KVDatabaseBody *b) { return b->CreateIcon(note); });
}
KVSTATUS KVDatabase::CreateIcon(KVNote &source, KVNote *note) {
    return Forward([&](KVDatabaseBody *b) { return b->CreateIcon(source, note); });
}
