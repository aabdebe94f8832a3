// Full-text index and search of a database: the body's operations over the
// platform's full-text functions, the handle's forwarders, the search
// options, the index statistics and the body of a full-text result.
#include "kvapi/database/kvft.h"
#include "kvapi/database/internal/kvftarr.h"

#include <cstring>

#include "folio/ft.h"
#include "folio/idtable.h"
#include "folio/os.h"
#include "folio/status.h"
#include "kvapi/database/kvdb.h"
#include "kvapi/foundation/kvdtime.h"
#include "kvapi/notes/kvnotea.h"

namespace {

// Runs full-text indexing and searching for a database and turns the platform's result block into
// a note array body. A handle method checks its body and forwards to the database body, which
// tests for an open database before calling the platform. A search merges the option word with an
// optional refining table, then gives the result block to a KVFTArrayBody, which keeps it locked
// and reads hits straight from it until destroyed. The index flags are remembered in the database
// body rather than read back from the index.
const char kSourceName[] = "sources/kvft";

// Layout of the platform's result block.
constexpr size_t kHeaderBytes = 8; // hit count (32 bits), flags (16 bits), 2 unused bytes
constexpr size_t kFlagsOffset = 4;

} // namespace

// --- Search options -------------------------------------------------------------------------------

KVFTSearchOptions &KVFTSearchOptions::operator=(const KVFTSearchOptions &other) {
    // The base part is assigned by hand because a user-written operator= does not do it
    // implicitly.
    if (this != &other) {
        KVFolioClass::operator=(other);
        maxDocuments_ = other.maxDocuments_;
        options_ = other.options_;
    }
    return *this;
}

KVFTSearchOptions::~KVFTSearchOptions() = default;

KVSTATUS KVFTSearchOptions::SetMaxDocuments(uint32_t maxDocuments) {
    // The test must precede the narrowing: 0x10000 would become 0 in 16 bits, which means no
    // limit.
    if (maxDocuments > 0xFFFF)
        return KVReturnError(KVERR_INVALID_PARAMETER);
    maxDocuments_ = static_cast<uint16_t>(maxDocuments);
    if (maxDocuments_ != 0 && Has(KVFTSEARCH_SORT_SCORE))
        options_ |= KVFTSEARCH_TOP_SCORES;
    return KVNOERROR;
}

uint32_t KVFTSearchOptions::GetSortOrder() const {
    if (Has(KVFTSEARCH_SORT_SCORE))
        return KVFTSORT_SCORE;
    // The date bit needs no test: without score order, SetSortOrder leaves either 0x20 or 0x60,
    // and these differ only in the ascending bit.
    return Has(KVFTSEARCH_SORT_ASCENDING) ? KVFTSORT_OLDEST_FIRST : KVFTSORT_NEWEST_FIRST;
}

KVSTATUS KVFTSearchOptions::SetSortOrder(uint32_t order) {
    if (order != KVFTSORT_SCORE && order != KVFTSORT_NEWEST_FIRST && order != KVFTSORT_OLDEST_FIRST)
        return KVReturnError(KVERR_INVALID_PARAMETER);
    // All sort bits go first, so that orders never mix. From the default 0x288, oldest first
    // clears to 0x200 and then gives 0x260; going back to score order with a maximum of 250
    // restores 0x288.
    options_ &=
        ~(KVFTSEARCH_SORT_SCORE | KVFTSEARCH_SORT_DATE | KVFTSEARCH_SORT_ASCENDING | KVFTSEARCH_TOP_SCORES);
    options_ |= order;
    if (order == KVFTSORT_SCORE && maxDocuments_ != 0)
        options_ |= KVFTSEARCH_TOP_SCORES;
    return KVNOERROR;
}

// Together with the two setters below, this keeps the rule that a file or database index bit is
// never set without the domain bit.
void KVFTSearchOptions::SetDomainSearch(int on) {
    if (on)
        Set(KVFTSEARCH_DOMAIN, 1);
    else
        Set(KVFTSEARCH_DOMAIN | KVFTSEARCH_FILE_INDEX | KVFTSEARCH_DATABASE_INDEX, 0);
}

// Example: from 0x288, on gives 0x140288 and off then gives 0x040288, so domain search stays on
// until it is turned off itself.
void KVFTSearchOptions::SetFileIndex(int on) {
    Set(on ? KVFTSEARCH_FILE_INDEX | KVFTSEARCH_DOMAIN : KVFTSEARCH_FILE_INDEX, on);
}

void KVFTSearchOptions::SetDatabaseIndex(int on) {
    Set(on ? KVFTSEARCH_DATABASE_INDEX | KVFTSEARCH_DOMAIN : KVFTSEARCH_DATABASE_INDEX, on);
}

// --- Index statistics --------------------------------------------------------------------------------

KVFTIndexStatistics &KVFTIndexStatistics::operator=(const KVFTIndexStatistics &other) {
    if (this != &other) {
        KVFolioClass::operator=(other);
        docsAdded_ = other.docsAdded_;
        docsUpdated_ = other.docsUpdated_;
        docsDeleted_ = other.docsDeleted_;
        bytesIndexed_ = other.bytesIndexed_;
    }
    return *this;
}

KVFTIndexStatistics::~KVFTIndexStatistics() = default;

// Replaces the earlier counts; nothing is added up across runs.
void KVFTIndexStatistics::Assign(const FT_INDEX_STATS &stats) {
    docsAdded_ = stats.DocsAdded;
    docsUpdated_ = stats.DocsUpdated;
    docsDeleted_ = stats.DocsDeleted;
    bytesIndexed_ = stats.BytesIndexed;
}

// --- Full-text results --------------------------------------------------------------------------------

KVFTArrayBody::KVFTArrayBody(DHANDLE results) {
    // Ownership passes only when the constructor completes. On every throw the block is left
    // unlocked and still belongs to the caller, who must free it.
    if (results == 0)
        throw KVSTATUS(KVERR_NULL_POINTER_PARAMETER);
    // The block comes from the platform; its count is checked against its
    // size before any hit is read.
    DWORD size = 0;
    const void *locked = OSMemGetSize(results, &size) == NOERROR ? OSLockObject(results) : nullptr;
    if (locked == nullptr)
        throw KVSTATUS(KVERR_INVALID_PARAMETER);
    const auto *bytes = static_cast<const uint8_t *>(locked);
    uint32_t count = 0;
    uint16_t flags = 0;
    // A block shorter than its header leaves count and flags at 0 and is refused below, so the
    // header is never read past the end.
    if (size >= kHeaderBytes) {
        std::memcpy(&count, bytes, sizeof count);
        std::memcpy(&flags, bytes + kFlagsOffset, sizeof flags);
    }
    // All note IDs come first, then one score byte per hit if the flag is set. Three scored hits
    // need 8 + 5 * 3 = 23 bytes: IDs at 8, 12 and 16, scores at 20 to 22. The 64-bit product
    // cannot overflow for any 32-bit count.
    const uint64_t perHit = sizeof(NOTEID) + ((flags & FT_RESULTS_SCORES) ? 1 : 0);
    if (size < kHeaderBytes || kHeaderBytes + perHit * count > size) {
        OSUnlockObject(results);
        throw KVSTATUS(KVERR_INVALID_PARAMETER);
    }
    // The lock is kept from here on, because buffer_ points into the block; the destructor
    // releases it.
    results_ = results;
    buffer_ = bytes;
    count_ = count;
}

KVFTArrayBody::~KVFTArrayBody() {
    // Unlocking comes before freeing. The ID table exists only if GetIDTable built one.
    OSUnlockObject(results_);
    OSMemFree(results_);
    if (idTable_ != 0)
        IDDestroyTable(idTable_);
}

uint32_t KVFTArrayBody::GetCount() const {
    ThrowIfClosed();
    return count_;
}

void KVFTArrayBody::CheckIndex(uint32_t index) const {
    // A closed body is reported before a bad index. With no hits, every index is out of range.
    ThrowIfClosed();
    if (index >= count_)
        throw KVSTATUS(KVERR_SUBSCRIPT_OUT_OF_RANGE);
}

uint32_t KVFTArrayBody::operator[](uint32_t index) {
    CheckIndex(index);
    NOTEID id = 0;
    // Copied bytewise, so the read makes no assumption about the alignment of the block.
    std::memcpy(&id, buffer_ + kHeaderBytes + size_t{index} * sizeof id, sizeof id);
    return id;
}

uint32_t KVFTArrayBody::GetFTSearchScore(uint32_t index) const {
    CheckIndex(index);
    uint16_t flags = 0;
    std::memcpy(&flags, buffer_ + kFlagsOffset, sizeof flags);
    // A result without scores gives 0 for each hit, since no score bytes follow the IDs.
    if ((flags & FT_RESULTS_SCORES) == 0)
        return 0;
    // The score bytes start after the last ID: with three hits, index 1 reads byte 8 + 3 * 4 + 1 =
    // 21.
    return buffer_[kHeaderBytes + size_t{count_} * sizeof(NOTEID) + index];
}

// Builds the table on first use and keeps it for later calls. The body owns it, so callers must
// not destroy it; an empty result gives 0 and creates no table.
DHANDLE KVFTArrayBody::GetIDTable() {
    ThrowIfClosed();
    if (idTable_ != 0 || count_ == 0)
        return idTable_;
    DHANDLE table = 0;
    STATUS status = IDCreateTable(sizeof(NOTEID), &table);
    // The status in the loop condition also skips the loop when creating the table failed.
    for (uint32_t i = 0; status == NOERROR && i < count_; ++i)
        status = IDInsert(table, (*this)[i], nullptr);
    // A partly filled table is destroyed and never stored, so a later call starts afresh.
    if (status != NOERROR) {
        if (table != 0)
            IDDestroyTable(table);
        throw KVMakeKVSTATUS(status);
    }
    idTable_ = table;
    return idTable_;
}

int KVFTArrayBody::Contains(uint32_t noteID) {
    KVAssert(noteID != 0, "noteid", kSourceName, 1054);
    // The first call pays for building the table; later ones only look the ID up. An empty result
    // has no table and contains nothing.
    const DHANDLE table = GetIDTable();
    return table != 0 && IDIsPresent(table, noteID);
}

// --- The database body ----------------------------------------------------------------------------------

namespace {

// One index run of the open database hDb; the counts go to stats when given.
KVSTATUS IndexDatabase(DHANDLE hDb, uint16_t options, const char *stopFile, KVFTIndexStatistics *stats) {
    // Counting into a local leaves the caller's statistics untouched when the run fails.
    FT_INDEX_STATS counts{};
    STATUS status = FTIndex(hDb, options, stopFile, &counts);
    if (status != NOERROR)
        return KVReturnError(KVMakeKVSTATUS(status));
    if (stats != nullptr)
        stats->Assign(counts);
    return KVNOERROR;
}

} // namespace

KVSTATUS KVDatabaseBody::CreateFTIndex(uint16_t options, const KVString &stopFile,
                                       KVFTIndexStatistics *stats) {
    if (!IsOpen())
        return KVReturnError(KVERR_DATABASE_CLOSED);
    KVSTATUS status =
        IndexDatabase(hDb_, options, stopFile.IsNull() ? nullptr : stopFile.GetTextPtr(), stats);
    // Remembered only after success, so a failed run does not change what GetFTIndexFlags reports.
    if (status == KVNOERROR)
        ftIndexFlags_ = options;
    return status;
}

KVSTATUS KVDatabaseBody::UpdateFTIndex(KVFTIndexStatistics *stats) {
    if (!IsOpen())
        return KVReturnError(KVERR_DATABASE_CLOSED);
    // Leaves ftIndexFlags_ alone: after an update, GetFTIndexFlags still reports the options given
    // to CreateFTIndex.
    return IndexDatabase(hDb_, KVFTINDEX_DEFAULT_OPTIONS, nullptr, stats);
}

KVSTATUS KVDatabaseBody::DeleteFTIndex() {
    if (!IsOpen())
        return KVReturnError(KVERR_DATABASE_CLOSED);
    STATUS status = FTDeleteIndex(hDb_);
    if (status != NOERROR)
        return KVReturnError(KVMakeKVSTATUS(status));
    ftIndexFlags_ = KVFTINDEX_DEFAULT_OPTIONS;
    return KVNOERROR;
}

int KVDatabaseBody::IsFTIndexed() {
    // The int result has no room for a status, so failures are thrown here, unlike in the
    // neighbouring methods.
    if (!IsOpen())
        throw KVSTATUS(KVERR_DATABASE_CLOSED);
    TIMEDATE last{};
    // ERR strips the flag bits; with them the comparison with ERR_FT_NO_INDEX could miss.
    const STATUS status = ERR(FTGetLastIndexTime(hDb_, &last));
    if (status == ERR_FT_NO_INDEX)
        return 0;
    if (status != NOERROR)
        throw KVMakeKVSTATUS(status);
    return 1;
}

KVSTATUS KVDatabaseBody::GetLastFTIndexed(KVDatetime *last) {
    if (last == nullptr)
        return KVReturnError(KVERR_NULL_POINTER_PARAMETER);
    if (!IsOpen())
        return KVReturnError(KVERR_DATABASE_CLOSED);
    TIMEDATE stamp{};
    STATUS status = FTGetLastIndexTime(hDb_, &stamp);
    if (status != NOERROR)
        return KVReturnError(KVMakeKVSTATUS(status));
    *last = stamp;
    return KVNOERROR;
}

KVSTATUS KVDatabaseBody::GetFTIndexFlags(uint16_t *flags) {
    if (!IsOpen())
        return KVReturnError(KVERR_DATABASE_CLOSED);
    if (flags == nullptr)
        return KVReturnError(KVERR_NULL_POINTER_PARAMETER);
    TIMEDATE last{};
    // The time itself is discarded; the call serves to fail when there is no index, before the
    // remembered flags are handed out.
    STATUS status = FTGetLastIndexTime(hDb_, &last);
    if (status != NOERROR)
        return KVReturnError(KVMakeKVSTATUS(status));
    *flags = ftIndexFlags_;
    return KVNOERROR;
}

KVSTATUS KVDatabaseBody::FTSearch(const KVString *query, KVDocumentArray *docs,
                                  const KVFTSearchOptions *options, const KVNoteArray *refine) {
    if (!IsOpen())
        return KVReturnError(KVERR_DATABASE_CLOSED);
    KVAssert(query != nullptr, "query", "sources/kvdbprop", 711);
    if (query->IsNull())
        return KVReturnError(KVERR_NULL_STRING_PARAMETER);
    if (docs == nullptr)
        return KVReturnError(KVERR_NULL_POINTER_PARAMETER);

    DHANDLE refineTable = 0;
    uint32_t word = 0;
    if (refine != nullptr) {
        if (refine->IsNull())
            return KVReturnError(KVERR_UNINITIALIZED_OBJECT_PARAMETER);
        const KVCLASSID classID = refine->GetClassID();
        if (classID != KVCLASSID_NoteArray && classID != KVCLASSID_DocumentArray)
            return KVReturnError(KVERR_INVALID_PARAMETER);
        // The IDs of another database's notes name other notes here.
        if (refine->GetDatabaseBody() != this)
            return KVReturnError(KVERR_WRONG_DATABASE);
        refineTable = refine->GetIDTable();
        word = FT_SEARCH_REFINE;
    }
    const KVFTSearchOptions defaults;
    const KVFTSearchOptions &opts = options != nullptr ? *options : defaults;
    // Combined with OR, so the refine bit set above survives.
    word |= opts.GetOptions();

    DHANDLE search = 0;
    DHANDLE results = 0;
    DWORD hits = 0;
    STATUS status = FTOpenSearch(&search);
    if (status == NOERROR) {
        // The cast loses nothing, as SetMaxDocuments admits no value above 0xFFFF.
        status = ::FTSearch(hDb_, &search, 0, query->GetTextPtr(), word,
                            static_cast<WORD>(opts.GetMaxDocuments()), refineTable, &hits, nullptr, &results);
        // Closed whether or not the search succeeded; the result block is a separate handle and is
        // used afterwards.
        FTCloseSearch(search);
    }
    // A block delivered along with an error status has no other owner, so it is freed here.
    if (status != NOERROR && results != 0) {
        OSMemFree(results);
        results = 0;
    }
    // Flag bits are looked past to recognise a status, and passed on with it.
    if (ERR(status) == ERR_FT_NO_MATCH || (status == NOERROR && results == 0)) {
        // No hits is a warning, and docs is assigned without a body. Other platform failures
        // return below before docs is assigned.
        docs->Assign(this, nullptr, KVNOTETYPE_DOCUMENT);
        return KVWARN_NOT_FOUND;
    }
    if (status != NOERROR)
        return KVReturnError(KVMakeKVSTATUS(status));

    KVFTArrayBody *body;
    // Covers both a failed allocation and a block the constructor refuses.
    try {
        body = new KVFTArrayBody(results);
    } catch (...) {
        // No body took the block over.
        OSMemFree(results);
        throw;
    }
    docs->Assign(this, body, KVNOTETYPE_DOCUMENT);
    return KVNOERROR;
}

// --- The database handle -----------------------------------------------------------------------------------

KVSTATUS KVDatabase::CreateFTIndex(uint16_t options, const KVString &stopFile, KVFTIndexStatistics *stats) {
    if (KVSTATUS status = CheckBodyStatus())
        return status;
    return GetDatabaseBody()->CreateFTIndex(options, stopFile, stats);
}

KVSTATUS KVDatabase::UpdateFTIndex(KVFTIndexStatistics *stats) {
    if (KVSTATUS status = CheckBodyStatus())
        return status;
    return GetDatabaseBody()->UpdateFTIndex(stats);
}

KVSTATUS KVDatabase::DeleteFTIndex() {
    if (KVSTATUS status = CheckBodyStatus())
        return status;
    return GetDatabaseBody()->DeleteFTIndex();
}

int KVDatabase::IsFTIndexed() const {
    // Throws instead of returning a status, matching the body's method.
    CheckBody();
    return GetDatabaseBody()->IsFTIndexed();
}

KVSTATUS KVDatabase::GetLastFTIndexed(KVDatetime *last) {
    if (KVSTATUS status = CheckBodyStatus())
        return status;
    return GetDatabaseBody()->GetLastFTIndexed(last);
}

KVSTATUS KVDatabase::GetFTIndexFlags(uint16_t *flags) {
    if (KVSTATUS status = CheckBodyStatus())
        return status;
    return GetDatabaseBody()->GetFTIndexFlags(flags);
}

KVSTATUS KVDatabase::FTSearch(const KVString &query, KVDocumentArray *docs) const {
    if (KVSTATUS status = CheckBodyStatus())
        return status;
    // Null options make the body use a default KVFTSearchOptions: at most 250 documents, best
    // score first.
    return GetDatabaseBody()->FTSearch(&query, docs, nullptr, nullptr);
}

KVSTATUS KVDatabase::FTSearch(const KVString &query, KVDocumentArray *docs,
                              const KVFTSearchOptions &options) const {
    if (KVSTATUS status = CheckBodyStatus())
        return status;
    return GetDatabaseBody()->FTSearch(&query, docs, &options, nullptr);
}

KVSTATUS KVDatabase::FTSearch(const KVString &query, KVDocumentArray *docs, const KVFTSearchOptions &options,
                              const KVNoteArray &refine) const {
    if (KVSTATUS status = CheckBodyStatus())
        return status;
    return GetDatabaseBody()->FTSearch(&query, docs, &options, &refine);
}
