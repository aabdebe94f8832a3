// Databases found through a directory or the configuration: the database of
// a replica ID, compaction of a file, the address books.
#include <sys/stat.h>

#include <cstring>
#include <string>
#include <vector>

#include "acl/enforce.h"
#include "collection/index.h"
#include "core/nativetext.h"
#include "folio/os.h"
#include "folio/status.h"
#include "folio/vdb.h"
#include "fulltext/index.h"
#include "names/identity.h"
#include "storage/api.h"
#include "storage/directory.h"
#include "storage/unusedpages.h"

using namespace folio::storage;

namespace {

// The address books when the ini file names none.
const char kDefaultAddressBook[] = "names.vdb";

// The entries of a comma-separated ini list, blanks around them removed.
std::vector<std::string> ListEntries(const std::string &list) {
    std::vector<std::string> entries;
    size_t start = 0;
    while (start <= list.size()) {
        size_t end = list.find(',', start);
        if (end == std::string::npos)
            end = list.size();
        size_t first = start, last = end;
        while (first < last && (list[first] == ' ' || list[first] == '\t'))
            ++first;
        while (last > first && (list[last - 1] == ' ' || list[last - 1] == '\t'))
            --last;
        if (last > first)
            entries.push_back(list.substr(first, last - first));
        start = end + 1;
    }
    return entries;
}

// The title of the database at path; false when it is no database.
bool TitleOf(const std::string &path, std::string *title) {
    ResolvedPath resolved;
    std::shared_ptr<Database> db;
    std::string info;
    if (ResolvePath(path.c_str(), &resolved) != NOERROR ||
        Database::Open(resolved.absolute, &db) != NOERROR || db->InfoBuffer(&info) != NOERROR)
        return false;
    info.resize(DBINFO_SIZE, '\0');
    char text[DBINFO_SIZE];
    if (VDBDbInfoParse(info.data(), INFOPARSE_TITLE, text, sizeof text) != NOERROR)
        return false;
    title->assign(text);
    return true;
}

} // namespace

STATUS folio::storage::OpenUnusedDatabase(const char *path, STATUS inUse, ResolvedPath *resolved,
                                          std::shared_ptr<Database> *db) {
    STATUS status = ResolvePath(path, resolved);
    if (status != NOERROR)
        return status;
    struct stat st {};
    if (::stat(resolved->absolute.c_str(), &st) != 0)
        return ERR_DB_NOT_FOUND;
    if (S_ISDIR(st.st_mode))
        return ERR_DB_IS_DIRECTORY;
    if (IsDbOpen(resolved->absolute))
        return inUse;
    return Database::Open(resolved->absolute, db);
}

extern "C" {

FOLIO_API STATUS VDBDbLocateByReplicaID(DBHANDLE directory, const TIMEDATE *replicaID, char *retPath,
                                        WORD size) {
    return Guarded([&]() -> STATUS {
        std::shared_ptr<DbEntry> entry;
        STATUS status = LookupDb(directory, false, &entry);
        if (status != NOERROR)
            return status;
        if (!entry->directory)
            return ERR_BAD_PARAMETER;
        if (replicaID == nullptr || retPath == nullptr || size == 0)
            return ERR_BAD_PARAMETER;
        std::vector<std::string> files;
        status = ListFiles(entry->path, FILE_TYPE_ANY | FILE_TYPE_RECURSE, &files);
        if (status != NOERROR)
            return status;
        for (const std::string &file : files) {
            // Files that are no databases of ours are passed over, and so
            // are those the user could not open: their replica ID is theirs.
            std::shared_ptr<Database> db;
            DBREPLICAINFO info{};
            if (Database::Open(file, &db) != NOERROR || ReadReplicaInfo(*db, &info) != NOERROR ||
                std::memcmp(&info.ID, replicaID, sizeof info.ID) != 0 ||
                !folio::acl::MayFind(db, entry->user, entry->names))
                continue;
            const std::string path = RelativeToData(folio::PlatformText(file));
            if (path.size() >= size)
                return ERR_BUFFER_TOO_SMALL;
            std::memcpy(retPath, path.c_str(), path.size() + 1);
            return NOERROR;
        }
        return ERR_REPLICA_NOT_FOUND;
    });
}

FOLIO_API STATUS VDBDbCompact(const char *path, DWORD options, DWORD *retSizes) {
    (void)options;
    return Guarded([&]() -> STATUS {
        // Rewriting the file under open handles would make them wait on
        // this process's own locks.
        ResolvedPath resolved;
        std::shared_ptr<Database> db;
        STATUS status = OpenUnusedDatabase(path, ERR_COMPACT_OPEN, &resolved, &db);
        if (status == ERR_SERVER_UNREACHABLE)
            return ERR_COMPACT_REMOTE;
        if (status == NOERROR)
            status = folio::acl::CheckCompactFile(db);
        if (status != NOERROR)
            return status;
        DWORD sizes[2] = {0, 0};
        // A damaged page of a derived index does not stop the rewrite: the
        // index goes (unread), and its damaged pages, which the rewrite
        // would still read, are written anew as pages of nothing.
        std::vector<int64_t> damaged;
        status = FindDamagedPages(*db, &damaged);
        if (status == NOERROR && !damaged.empty())
            status = folio::fulltext::DropDamagedIndex(*db);
        // Indexes of views that are gone are not copied.
        if (status == NOERROR)
            status = folio::collection::SweepIndexes(*db, !damaged.empty());
        if (status == NOERROR)
            status = ClearUnusedDamagedPages(*db, damaged);
        if (status == NOERROR)
            status = db->Compact(&sizes[0], &sizes[1]);
        db.reset();
        if (status != NOERROR)
            return status;
        if (retSizes) {
            retSizes[0] = sizes[0];
            retSizes[1] = sizes[1];
        }
        return NOERROR;
    });
}

FOLIO_API STATUS NAMEGetAddressBooks(const char *server, WORD option, WORD *retCount, WORD *retLength,
                                     DHANDLE *retBlock) {
    (void)option;
    return Guarded([&]() -> STATUS {
        if (retCount == nullptr || retLength == nullptr || retBlock == nullptr)
            return ERR_BAD_PARAMETER;
        *retCount = 0;
        *retLength = 0;
        *retBlock = NULLHANDLE;
        if (server != nullptr && server[0] != '\0' && !folio::IsThisMachine(server))
            return ERR_SERVER_UNREACHABLE;
        char list[MAXENVVALUE + 1];
        const std::string names =
            OSGetEnvironmentString("names", list, MAXENVVALUE) ? std::string(list) : kDefaultAddressBook;
        std::string block;
        WORD count = 0;
        for (const std::string &path : ListEntries(names)) {
            std::string title;
            if (!TitleOf(path, &title))
                continue; // named but missing or damaged: not an address book here
            if (block.size() + path.size() + title.size() + 2 > 0xFFFF)
                break;
            block.append(path).push_back('\0');
            block.append(title).push_back('\0');
            ++count;
        }
        if (count == 0)
            return NOERROR;
        DHANDLE handle = NULLHANDLE;
        STATUS status = NewBlock(block, &handle);
        if (status != NOERROR)
            return status;
        *retCount = count;
        *retLength = static_cast<WORD>(block.size());
        *retBlock = handle;
        return NOERROR;
    });
}

} // extern "C"
