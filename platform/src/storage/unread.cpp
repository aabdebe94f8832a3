// Unread marks per user (folio/vdb.h).
//
// Two tables in the database file, made on first use, so that files made
// before them open as they are:
//   unread_lists  user                the users who have an unread list
//   unread_seen   user, note, oid     the user has read the note as it was
//                                     when its originator ID was oid
// A user is the canonical name in ASCII upper case. A live document is
// unread for a user with a list unless unread_seen holds its current
// originator ID for that user. Every store of a note counts the sequence
// of its originator ID up, so any change, by any process and through any
// function, makes the note unread for everybody; VDBNoteUpdate then marks
// it read again for the user who stored it (KeepReadByWriter).
//
// VDBDbUpdateUnread needs to know whose table it is given and since when the
// table is current; the platform remembers that for the tables it hands out
// and is given (Bindings below).
#include "storage/unread.h"

#include <iterator>
#include <mutex>
#include <string>
#include <unordered_map>
#include <vector>

#include "acl/enforce.h"
#include "core/ascii.h"
#include "folio/idtable.h"
#include "folio/names.h"
#include "folio/os.h"
#include "folio/vdb.h"
#include "names/identity.h"
#include "storage/api.h"

using namespace folio::storage;

namespace {

const char kCreateTables[] =
    "CREATE TABLE IF NOT EXISTS unread_lists (user BLOB PRIMARY KEY) WITHOUT ROWID;"
    "CREATE TABLE IF NOT EXISTS unread_seen (user BLOB NOT NULL, note INTEGER NOT NULL, "
    "oid BLOB NOT NULL, PRIMARY KEY (user, note)) WITHOUT ROWID;";

// Steps a statement that answers no rows.
STATUS Run(Statement &statement) {
    return SqlStatus(statement.Step());
}

// Whether the file holds the tables (a file nobody kept marks in has none).
STATUS HaveTables(Database::Tables &tables, bool *have) {
    Database::Cached query(tables, "SELECT count(*) FROM sqlite_master WHERE type = 'table' "
                                   "AND name IN ('unread_lists', 'unread_seen')");
    const STATUS status = query->NextRow(ERR_FILE_CORRUPT);
    *have = status == NOERROR && query->Int(0) == 2;
    return status;
}

STATUS MakeTables(Database::Tables &tables) {
    return SqlStatus(Exec(tables.Connection(), kCreateTables));
}

// Whether the user has a list; false when the file has no tables.
STATUS HasList(Database::Tables &tables, const std::string &user, bool *has) {
    bool have = false;
    STATUS status = HaveTables(tables, &have);
    *has = false;
    if (status != NOERROR || !have)
        return status;
    Database::Cached query(tables, "SELECT 1 FROM unread_lists WHERE user = ?");
    query->BindBlob(1, user.data(), user.size());
    status = query->NextRow(ERR_NOTE_NOT_FOUND);
    *has = status == NOERROR;
    return status == ERR_NOTE_NOT_FOUND ? NOERROR : status;
}

// Steps a query whose first column is a note ID into ids.
STATUS CollectIDs(Statement &query, std::vector<NOTEID> *ids) {
    int rc;
    while ((rc = query.Step()) == SQLITE_ROW)
        ids->push_back(static_cast<NOTEID>(query.Int(0)));
    return SqlStatus(rc);
}

// The documents unread for the user, modified after the instant (any time
// when it is negative), in note-ID order. The caller knows the user has a
// list.
STATUS UnreadDocuments(Database::Tables &tables, const std::string &user, int64_t since,
                       std::vector<NOTEID> *ids) {
    Database::Cached query(tables, "SELECT n.id FROM notes AS n LEFT JOIN unread_seen AS s "
                                   "ON s.user = ?1 AND s.note = n.id "
                                   "WHERE n.deleted = 0 AND (n.class & 1) != 0 AND n.modified_at > ?2 "
                                   "AND (s.oid IS NULL OR s.oid != n.oid) ORDER BY n.id");
    query->BindBlob(1, user.data(), user.size()).Bind(2, since);
    return CollectIDs(*query, ids);
}

// Every live document, in note-ID order.
STATUS LiveDocuments(Database::Tables &tables, std::vector<NOTEID> *ids) {
    Database::Cached query(tables, "SELECT id FROM notes WHERE deleted = 0 AND (class & 1) != 0 ORDER BY id");
    return CollectIDs(*query, ids);
}

// Marks one note read (as it is now) or unread for the user; a note that is
// no live document is left alone.
STATUS MarkRead(Database::Tables &tables, const std::string &user, NOTEID id) {
    Database::Cached insert(
        tables, "INSERT OR REPLACE INTO unread_seen (user, note, oid) "
                "SELECT ?1, id, oid FROM notes WHERE id = ?2 AND deleted = 0 AND (class & 1) != 0");
    insert->BindBlob(1, user.data(), user.size()).Bind(2, id);
    return Run(*insert);
}

STATUS MarkUnread(Database::Tables &tables, const std::string &user, NOTEID id) {
    Database::Cached erase(tables, "DELETE FROM unread_seen WHERE user = ? AND note = ?");
    erase->BindBlob(1, user.data(), user.size()).Bind(2, id);
    return Run(*erase);
}

// Makes the tables and gives the user a list.
STATUS StartList(Database::Tables &tables, const std::string &user) {
    STATUS status = MakeTables(tables);
    if (status != NOERROR)
        return status;
    Database::Cached insert(tables, "INSERT OR IGNORE INTO unread_lists (user) VALUES (?)");
    insert->BindBlob(1, user.data(), user.size());
    return Run(*insert);
}

// The user a caller names: canonical, ASCII upper case.
STATUS UserKey(const char *name, WORD length, std::string *key) {
    if (name == nullptr || length == 0)
        return ERR_BAD_PARAMETER;
    std::string canonical;
    const STATUS status = folio::CanonicalName(std::string(name, length), &canonical);
    if (status != NOERROR)
        return status;
    *key = folio::AsciiUpper(canonical);
    return NOERROR;
}

// The user a database handle was opened for: the names list's user, else
// the process's identity.
STATUS HandleUser(const DbEntry &entry, std::string *key) {
    const std::string name = entry.user.empty() ? folio::ProcessIdentity() : entry.user;
    if (name.empty())
        return ERR_NO_IDENTITY;
    if (name.size() > 0xFFFF)
        return ERR_BAD_PARAMETER;
    return UserKey(name.data(), static_cast<WORD>(name.size()), key);
}

// The IDs of a caller's table, ascending; the table is read through a copy,
// so that its own scan position stays as it was.
STATUS TableIDs(DHANDLE table, std::vector<NOTEID> *ids) {
    DHANDLE copy = NULLHANDLE;
    const STATUS status = IDTableCopy(table, &copy);
    if (status != NOERROR)
        return status;
    DWORD id = 0;
    for (BOOL more = IDScan(copy, TRUE, &id); more; more = IDScan(copy, FALSE, &id))
        ids->push_back(id);
    IDDestroyTable(copy);
    return NOERROR;
}

// A new ID table holding the IDs (ascending).
STATUS NewTable(const std::vector<NOTEID> &ids, DHANDLE *table) {
    STATUS status = IDCreateTable(4, table);
    for (size_t i = 0; status == NOERROR && i < ids.size(); ++i)
        status = IDInsert(*table, ids[i], nullptr);
    if (status != NOERROR && *table != NULLHANDLE) {
        IDDestroyTable(*table);
        *table = NULLHANDLE;
    }
    return status;
}

// The instant from which a reading made now misses no change: one hundredth
// before now, so a change in this hundredth counts as later.
int64_t ReadingInstant() {
    return Instant(Now()) - 1;
}

// Whose tables are which: for each table handed out or given, the database
// file, the user and the instant since which changes may be missing from
// it. Entries of freed tables are dropped as new ones come.
class Bindings {
public:
    struct Binding {
        std::string path;
        std::string user;
        int64_t since = -1;
    };

    void Bind(DHANDLE table, const std::string &path, const std::string &user, int64_t since) {
        std::lock_guard<std::mutex> hold(mutex_);
        if (bindings_.size() >= pruneAt_) {
            for (auto it = bindings_.begin(); it != bindings_.end();) {
                DWORD size = 0;
                it = OSMemGetSize(it->first, &size) != NOERROR ? bindings_.erase(it) : std::next(it);
            }
            pruneAt_ = 2 * bindings_.size() + 64;
        }
        bindings_[table] = Binding{path, user, since};
    }
    bool Find(DHANDLE table, Binding *binding) const {
        std::lock_guard<std::mutex> hold(mutex_);
        auto found = bindings_.find(table);
        if (found == bindings_.end())
            return false;
        *binding = found->second;
        return true;
    }

private:
    mutable std::mutex mutex_;
    std::unordered_map<DHANDLE, Binding> bindings_;
    size_t pruneAt_ = 64;
};

Bindings &TableBindings() {
    static Bindings *bindings = new Bindings; // lives until the process ends
    return *bindings;
}

// What SetUnreadNoteTable stores: the whole list, or the differences
// between previous and table.
STATUS StoreMarks(Database::Tables &tables, const std::string &user, const std::vector<NOTEID> *previous,
                  const std::vector<NOTEID> &unread) {
    STATUS status = StartList(tables, user);
    if (status != NOERROR)
        return status;
    if (previous == nullptr) {
        // Every document read, then the listed ones unread; marks of notes
        // deleted meanwhile go with the rest.
        {
            Database::Cached erase(tables, "DELETE FROM unread_seen WHERE user = ?");
            erase->BindBlob(1, user.data(), user.size());
            status = Run(*erase);
        }
        if (status == NOERROR) {
            Database::Cached insert(tables,
                                    "INSERT INTO unread_seen (user, note, oid) SELECT ?, id, oid FROM notes "
                                    "WHERE deleted = 0 AND (class & 1) != 0");
            insert->BindBlob(1, user.data(), user.size());
            status = Run(*insert);
        }
        for (size_t i = 0; status == NOERROR && i < unread.size(); ++i)
            status = MarkUnread(tables, user, unread[i]);
        return status;
    }
    // Both lists ascending: walk them side by side.
    size_t p = 0, u = 0;
    while (status == NOERROR && (p < previous->size() || u < unread.size())) {
        if (u == unread.size() || (p < previous->size() && (*previous)[p] < unread[u]))
            status = MarkRead(tables, user, (*previous)[p++]);
        else if (p == previous->size() || unread[u] < (*previous)[p])
            status = MarkUnread(tables, user, unread[u++]);
        else
            ++p, ++u;
    }
    return status;
}

// The handle of a call on unread marks, for a user who may keep them.
STATUS LookupForMarks(DBHANDLE db, std::shared_ptr<DbEntry> *entry) {
    STATUS status = LookupDb(db, true, entry);
    return status != NOERROR ? status : folio::acl::CheckUnreadMarks((*entry)->access);
}

// Reading or changing the marks of the user (a key): the handle's own
// user's, or another's by a manager.
STATUS CheckWhoseMarks(const DbEntry &entry, const std::string &user) {
    return folio::acl::CheckUnreadMarksOf(entry.access, user);
}

} // namespace

namespace folio::storage {

void KeepReadByWriter(const Note &note, WORD updateFlags) {
    if (!(note.noteClass & NOTE_CLASS_DOCUMENT) || !note.db || note.id == 0)
        return;
    try {
        // Most files keep no lists: find that out before anything else.
        bool any = false;
        note.db->ReadTables([&](Database::Tables &tables) -> STATUS {
            bool have = false;
            STATUS status = HaveTables(tables, &have);
            if (status != NOERROR || !have)
                return status;
            Database::Cached query(tables, "SELECT 1 FROM unread_lists LIMIT 1");
            any = query->NextRow(ERR_NOTE_NOT_FOUND) == NOERROR;
            return NOERROR;
        });
        if (!any)
            return;
        // The user of the handle the note belongs to; a note whose handle is
        // closed already cannot tell, and is left unread.
        std::shared_ptr<DbEntry> entry = FindDb(note.dbHandle);
        std::string user;
        if (!entry || HandleUser(*entry, &user) != NOERROR)
            return;
        note.db->ChangeTables((updateFlags & UPDATE_NOCOMMIT) != 0, [&](Database::Tables &tables) -> STATUS {
            bool has = false;
            STATUS status = HasList(tables, user, &has);
            if (status == NOERROR && has)
                status = MarkRead(tables, user, note.id);
            return status;
        });
    } catch (...) {
        // The note is stored; its writer's mark is all that is lost.
    }
}

} // namespace folio::storage

extern "C" {

FOLIO_API STATUS VDBDbGetUnreadNoteTable(DBHANDLE db, const char *userName, WORD userNameLength, BOOL create,
                                         DHANDLE *retTable) {
    return Guarded([&]() -> STATUS {
        if (retTable == nullptr)
            return ERR_BAD_PARAMETER;
        *retTable = NULLHANDLE;
        std::shared_ptr<DbEntry> entry;
        STATUS status = LookupForMarks(db, &entry);
        std::string user;
        if (status == NOERROR)
            status = UserKey(userName, userNameLength, &user);
        // Another user's list is read and made only by a manager.
        const bool start = create != FALSE;
        if (status == NOERROR)
            status = CheckWhoseMarks(*entry, user);
        if (status != NOERROR)
            return status;
        const int64_t since = ReadingInstant();
        bool has = false;
        std::vector<NOTEID> ids;
        auto read = [&](Database::Tables &tables) -> STATUS {
            STATUS s = start ? StartList(tables, user) : NOERROR;
            if (s == NOERROR)
                s = HasList(tables, user, &has);
            if (s == NOERROR && has)
                s = UnreadDocuments(tables, user, -1, &ids);
            return s;
        };
        status = start ? entry->db->ChangeTables(false, read) : entry->db->ReadTables(read);

        // A mark tells that a document exists.
        if (status == NOERROR && has)
            status = folio::acl::KeepReadable(entry->access, &ids);
        if (status != NOERROR || !has)
            return status;
        status = NewTable(ids, retTable);
        if (status == NOERROR)
            TableBindings().Bind(*retTable, entry->path, user, since);
        return status;
    });
}

FOLIO_API STATUS VDBDbSetUnreadNoteTable(DBHANDLE db, const char *userName, WORD userNameLength, BOOL flush,
                                         DHANDLE previous, DHANDLE table) {
    return Guarded([&]() -> STATUS {
        std::shared_ptr<DbEntry> entry;
        STATUS status = LookupForMarks(db, &entry);
        std::string user;
        if (status == NOERROR)
            status = UserKey(userName, userNameLength, &user);
        if (status == NOERROR)
            status = CheckWhoseMarks(*entry, user);
        std::vector<NOTEID> unread, before;
        if (status == NOERROR)
            status = TableIDs(table, &unread);
        if (status == NOERROR && previous != NULLHANDLE)
            status = TableIDs(previous, &before);
        if (status != NOERROR)
            return status;
        const int64_t since = ReadingInstant();
        status = entry->db->ChangeTables(!flush, [&](Database::Tables &tables) -> STATUS {
            return StoreMarks(tables, user, previous != NULLHANDLE ? &before : nullptr, unread);
        });
        if (status != NOERROR)
            return status;
        // The table is the user's list from now on; one already bound to it
        // keeps the instant it is current since.
        Bindings::Binding binding;
        const bool bound =
            TableBindings().Find(table, &binding) && binding.path == entry->path && binding.user == user;
        TableBindings().Bind(table, entry->path, user, bound ? binding.since : since);
        return NOERROR;
    });
}

FOLIO_API STATUS VDBDbUpdateUnread(DBHANDLE db, DHANDLE table) {
    return Guarded([&]() -> STATUS {
        std::shared_ptr<DbEntry> entry;
        STATUS status = LookupForMarks(db, &entry);
        std::vector<NOTEID> held;
        if (status == NOERROR)
            status = TableIDs(table, &held);
        if (status != NOERROR)
            return status;
        Bindings::Binding binding;
        int64_t since = -1;
        std::string user;
        if (TableBindings().Find(table, &binding)) {
            user = binding.user;
            if (binding.path == entry->path)
                since = binding.since;
            // Bound to another user's marks: read as that user's are.
            if ((status = CheckWhoseMarks(*entry, user)) != NOERROR)
                return status;
        } else {
            status = HandleUser(*entry, &user);
            if (status != NOERROR)
                return status;
        }
        const int64_t now = ReadingInstant();
        std::vector<NOTEID> live, changed;
        status = entry->db->ReadTables([&](Database::Tables &tables) -> STATUS {
            bool has = false;
            STATUS s = HasList(tables, user, &has);
            if (s == NOERROR)
                s = LiveDocuments(tables, &live);
            if (s == NOERROR && has)
                s = UnreadDocuments(tables, user, since, &changed);
            return s;
        });
        // A document the user cannot read counts as none: the table would
        // otherwise keep it where it drops an ID that names nothing.
        if (status == NOERROR)
            status = folio::acl::KeepReadable(entry->access, &live);
        if (status == NOERROR)
            status = folio::acl::KeepReadable(entry->access, &changed);
        if (status != NOERROR)
            return status;
        // Both ascending: what the table holds that is no live document goes.
        size_t l = 0;
        for (NOTEID id : held) {
            while (l < live.size() && live[l] < id)
                ++l;
            if ((l == live.size() || live[l] != id) && (status = IDDelete(table, id, nullptr)) != NOERROR)
                return status;
        }
        for (NOTEID id : changed) {
            status = IDInsert(table, id, nullptr);
            if (status != NOERROR && status != ERR_ID_PRESENT)
                return status;
        }
        TableBindings().Bind(table, entry->path, user, now);
        return NOERROR;
    });
}

} // extern "C"
