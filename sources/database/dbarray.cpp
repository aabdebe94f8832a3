// Database arrays: the address books and the database files of a directory
// as lists of paths and titles, and database handles made for their entries.
#include "kvapi/database/dbarray.h"

#include <cstdlib>
#include <cstring>

#include "folio/ns.h"
#include "folio/os.h"
#include "folio/status.h"
#include "folio/vdb.h"
#include "kvapi/foundation/kvsession.h"

namespace {

// Collects pairs of path and title, from the platform's address book block or from a directory
// search, and makes database bodies for them on demand. Each constructor runs Init, has the pairs
// pushed onto a linked list by AppendDatabase, and lets CreateIndex turn the finished list into an
// array in append order. Subscripting goes through that array, so it refuses every index until the
// array exists. Failures inside the search callback travel through callbackError_, because an
// exception must not pass through the platform's search. Close releases entries, bodies and index
// together.
const char kSourceName[] = "sources/dbarray";

// The platform's file-type word for the kinds of a listing.
WORD FileType(uint16_t kinds) {
    // The kind bits are tested together first, since both need one combined type. For example,
    // kinds 0x0005 (databases and subdirectories) gives FILE_TYPE_DATABASE with FILE_TYPE_RECURSE
    // added; without either file bit the choice falls to templates.
    WORD type;
    if ((kinds & KVDBARRAY_DATABASES) && (kinds & KVDBARRAY_TEMPLATES))
        type = FILE_TYPE_ANY;
    else if (kinds & KVDBARRAY_DATABASES)
        type = FILE_TYPE_DATABASE;
    else
        type = FILE_TYPE_TEMPLATE;
    if (kinds & KVDBARRAY_SUBDIRECTORIES)
        type |= FILE_TYPE_RECURSE;
    return type;
}

// A text value of the summary ("$Path", "$Info"), null when it is missing,
// empty or not text.
const char *SummaryText(const ITEM_TABLE *summary, const char *name, WORD *length) {
    void *value = nullptr;
    WORD type = 0;
    // The length and type are looked at after the lookup has succeeded, which the order of the ||
    // operands ensures. Callers go by the length and do not count on a closing NUL.
    if (!VDBLocateSummaryValue(summary, name, &value, length, &type) || *length == 0 || type != DATATYPE_TEXT)
        return nullptr;
    return static_cast<const char *>(value);
}

} // namespace

// One entry, on the ordinary heap: the path and the title follow the fixed
// part, each with a NUL.
struct KVDatabaseArrayBody::Entry {
    Entry *next;              // the next older entry
    KVDatabaseBody *database; // made on first demand; one reference held
    uint16_t pathLength;
    uint16_t titleLength;
    char *Path() { return reinterpret_cast<char *>(this + 1); }
    // Depends on pathLength, so that field must be set before the title is written or read. With a
    // path of 5 bytes the title starts 6 bytes after the fixed part.
    char *Title() { return Path() + pathLength + 1; }
};

void KVDatabaseArrayBody::Init(const KVString &server) {
    count_ = 0;
    list_ = nullptr;
    index_ = nullptr;
    server_ = server;
    callbackError_ = KVNOERROR;
}

KVDatabaseArrayBody::KVDatabaseArrayBody(const KVFolioSession *session, const KVString &server,
                                         uint32_t *status)
    : KVBody(session) {
    KVAssert(session != nullptr && status != nullptr, "session && error", kSourceName, 130);
    Init(server);
    WORD count = 0, length = 0;
    DHANDLE block = 0;
    STATUS platformStatus =
        NAMEGetAddressBooks(server.IsNull() ? nullptr : server.GetTextPtr(), 1, &count, &length, &block);
    if (platformStatus != NOERROR) {
        *status = KVMakeKVSTATUS(platformStatus);
        return;
    }
    // An empty answer may still come with a block, which has to be freed here.
    if (count == 0 || length == 0 || block == 0) {
        if (block != 0)
            OSMemFree(block);
        *status = KVWARN_NOT_FOUND;
        return;
    }
    const char *p = static_cast<const char *>(OSLockObject(block));
    if (p == nullptr) {
        OSMemFree(block);
        *status = KVMakeKVSTATUS(ERR_BAD_HANDLE);
        return;
    }
    // Each pair is read only within the block, whatever its texts hold.
    const char *end = p + length;
    try {
        // Walks pairs of NUL-ended texts. With "a", "A", "b", "B" in 8 bytes, the first title is
        // at offset 2 and the second path at 4; p then reaches 8, the end. A path with no title
        // after it ends the walk, and a last title without its NUL is cut at the block's end.
        for (WORD i = 0; i < count && p < end; ++i) {
            const size_t pathLength = strnlen(p, end - p);
            const char *title = p + pathLength + 1;
            if (title >= end)
                break;
            const size_t titleLength = strnlen(title, end - title);
            AppendDatabase(p, static_cast<uint16_t>(pathLength), title, static_cast<uint16_t>(titleLength));
            p = title + titleLength + 1;
        }
    } catch (...) {
        OSUnlockObject(block);
        OSMemFree(block);
        throw;
    }
    // The entries hold copies of the texts, so the block can go before CreateIndex runs, and a
    // throw from there finds no block left to release.
    OSUnlockObject(block);
    OSMemFree(block);
    CreateIndex();
    *status = count_ != 0 ? KVNOERROR : KVWARN_NOT_FOUND;
}

KVDatabaseArrayBody::KVDatabaseArrayBody(const KVFolioSession *session, const KVString &server,
                                         const KVString &directory, uint16_t kinds, uint32_t *status)
    : KVBody(session) {
    KVAssert(session != nullptr && status != nullptr, "session && error", kSourceName, 227);
    Init(server);
    // A listing that succeeds with no entries becomes KVWARN_NOT_FOUND. After any status but
    // KVNOERROR no index is built, so subscripting throws even if some entries were appended
    // before the search failed.
    KVSTATUS result = ListDirectory(directory, kinds);
    if (result == KVNOERROR && count_ == 0)
        result = KVWARN_NOT_FOUND;
    if (result == KVNOERROR)
        CreateIndex();
    *status = result;
}

KVSTATUS KVDatabaseArrayBody::ListDirectory(const KVString &directory, uint16_t kinds) {
    char netpath[KVMAXPATH];
    // Ports matter only for other servers, which cannot be reached here.
    STATUS status = OSPathNetConstruct(nullptr, server_.IsNull() ? "" : server_.GetTextPtr(),
                                       directory.IsNull() ? "" : directory.GetTextPtr(), netpath);
    if (status != NOERROR)
        return KVMakeKVSTATUS(status);
    DHANDLE hDir = 0;
    status = VDBDbOpen(netpath, &hDir);
    if (status != NOERROR)
        return KVMakeKVSTATUS(status);
    // Passes this body as the callback's parameter; the entries are appended while the search
    // runs. The status is examined after the directory is closed, so every outcome closes it.
    status = VDBSearch(hDir, 0, nullptr, SEARCH_SUMMARY | SEARCH_FILETYPE, FileType(kinds), nullptr,
                       DatabaseArrayEnumFunc, this, nullptr);
    VDBDbClose(hDir);
    // A failure of the library's own inside the callback ends the search.
    if (callbackError_ != KVNOERROR)
        return callbackError_;
    return status != NOERROR ? KVMakeKVSTATUS(status) : KVNOERROR;
}

STATUS KVDatabaseArrayBody::DatabaseArrayEnumFunc(void *param, const SEARCH_MATCH *,
                                                  const ITEM_TABLE *summary) {
    // Turns a thrown KVSTATUS into a stored one plus an error return. A match without a usable
    // path is skipped with NOERROR so that the search goes on, and information that is missing or
    // cannot be parsed costs the entry its title, not its place.
    auto *body = static_cast<KVDatabaseArrayBody *>(param);
    try {
        KVAssert(summary != nullptr, "summarybuf", kSourceName, 577);
        WORD pathLength = 0, infoLength = 0;
        const char *path = SummaryText(summary, "$Path", &pathLength);
        if (path == nullptr)
            return NOERROR;
        // The information value comes from the file: it is copied into a
        // buffer of the information's own size before it is parsed, so no
        // length it claims can carry the parse beyond either.
        char title[DBINFO_SIZE] = {};
        const char *info = SummaryText(summary, "$Info", &infoLength);
        if (info != nullptr) {
            char buffer[DBINFO_SIZE] = {};
            // At most DBINFO_SIZE - 1 bytes are copied into a zeroed buffer, so its last byte
            // stays NUL and the parser gets an ended string.
            std::memcpy(buffer, info, infoLength < DBINFO_SIZE - 1 ? infoLength : DBINFO_SIZE - 1);
            if (VDBDbInfoParse(buffer, INFOPARSE_TITLE, title, sizeof title) != NOERROR)
                title[0] = '\0';
        }
        body->AppendDatabase(path, pathLength, title, static_cast<uint16_t>(std::strlen(title)));
    } catch (KVSTATUS status) {
        body->callbackError_ = status;
        return ERR_BAD_PARAMETER; // ends the search; the body reports its own status
    }
    return NOERROR;
}

KVDatabaseArrayBody::~KVDatabaseArrayBody() {
    Close();
}

void KVDatabaseArrayBody::AppendDatabase(const char *path, uint16_t pathLength, const char *title,
                                         uint16_t titleLength) {
    // One allocation holds the fixed part, both texts and their two NULs: a path of 5 and a title
    // of 4 bytes need 11 bytes after the fixed part. The list is changed only after the allocation
    // has succeeded.
    auto *entry = static_cast<Entry *>(std::malloc(sizeof(Entry) + pathLength + titleLength + 2));
    if (entry == nullptr)
        throw KVSTATUS(KVERR_NO_MEMORY);
    entry->next = list_;
    entry->database = nullptr;
    entry->pathLength = pathLength;
    entry->titleLength = titleLength;
    std::memcpy(entry->Path(), path, pathLength);
    entry->Path()[pathLength] = '\0';
    if (titleLength != 0)
        std::memcpy(entry->Title(), title, titleLength);
    entry->Title()[titleLength] = '\0';
    list_ = entry;
    ++count_;
}

void KVDatabaseArrayBody::CreateIndex() {
    if (count_ == 0 || index_ != nullptr)
        return;
    index_ = static_cast<Entry **>(std::malloc(sizeof(Entry *) * count_));
    if (index_ == nullptr)
        throw KVSTATUS(KVERR_NO_MEMORY);
    // The list runs from newest to oldest, so the index is filled from its end: after appending A,
    // B, C, the walk meets C, B, A and stores them at 2, 1, 0. An existing index is kept as it is,
    // hence all appends belong before this call.
    uint32_t i = count_;
    for (Entry *entry = list_; entry != nullptr && i > 0; entry = entry->next)
        index_[--i] = entry;
}

KVDatabase KVDatabaseArrayBody::operator[](uint32_t index) {
    if (index >= count_ || index_ == nullptr)
        throw KVSTATUS(KVERR_SUBSCRIPT_OUT_OF_RANGE);
    Entry *entry = index_[index];
    KVDatabase database;
    if (entry->database != nullptr) {
        database = entry->database;
        return database;
    }
    char server[KVMAXPATH], file[KVMAXPATH];
    // Splits the stored path into server and file. An entry whose path names no server takes the
    // one the array was made for.
    STATUS platformStatus = OSPathNetParse(entry->Path(), nullptr, server, file);
    if (platformStatus != NOERROR)
        throw KVSTATUS(KVMakeKVSTATUS(platformStatus));
    auto *session = const_cast<KVFolioSession *>(static_cast<const KVFolioSession *>(GetSession()));
    uint32_t status = KVNOERROR;
    auto *body = new KVDatabaseBody(
        session, KVString(reinterpret_cast<const int *>(file)),
        server[0] != '\0' ? KVString(reinterpret_cast<const int *>(server)) : server_, &status,
        entry->titleLength != 0 ? reinterpret_cast<const int *>(entry->Title()) : nullptr);
    // A body that failed is not yet in the session's list or in the entry, so it can be deleted
    // directly, and the next call for this index tries again.
    if (status != KVNOERROR) {
        delete body;
        throw KVSTATUS(status);
    }
    KVSTATUS listed = session->AddObjectToList(body);
    KVAssert(listed == KVNOERROR, "error == 0", kSourceName, 358);
    // This reference belongs to the entry and keeps the body alive for later calls after the
    // caller's handle is gone.
    body->IncRef();
    entry->database = body;
    database = body;
    return database;
}

KVSTATUS KVDatabaseArrayBody::Close() {
    if (count_ == 0)
        return KVNOERROR;
    while (list_ != nullptr) {
        Entry *entry = list_;
        // The next pointer is read before the entry is freed. A database body is deleted here only
        // if the entry held its last reference; otherwise the remaining holders keep it.
        list_ = entry->next;
        if (entry->database != nullptr && entry->database->DecRef() == 0)
            delete entry->database;
        std::free(entry);
    }
    std::free(index_);
    index_ = nullptr;
    // A zero count makes a further Close, such as the destructor's after an explicit one, return
    // at once.
    count_ = 0;
    return KVNOERROR;
}

KVDatabase KVDatabaseArray::operator[](uint32_t index) {
    // Must come before the body is dereferenced. The parentheses below then apply the body's own
    // subscript operator instead of indexing the pointer.
    CheckBody();
    return (*GetDatabaseArrayBody())[index];
}
