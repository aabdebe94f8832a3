// Database files as wholes: copies and replicas of a database, single notes
// copied between databases, and deletion.
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <initializer_list>
#include <set>
#include <string>
#include <vector>

#include "acl/enforce.h"
#include "folio/ft.h"
#include "folio/status.h"
#include "folio/vdb.h"
#include "names/identity.h"
#include "storage/api.h"
#include "storage/copy.h"
#include "storage/directory.h"
#include "storage/mailbox.h"

using namespace folio::storage;

namespace {

// Deletes a database file and its log files: the one place where this
// family removes a database.
STATUS DeleteDatabaseFile(const std::string &path) {
    if (::unlink(path.c_str()) != 0 && errno != ENOENT)
        return ERR_FILE_IO;
    RemoveDatabaseFile(path); // the log, its index and a journal with it
    return NOERROR;
}

// The object IDs that the object items (data type 3) of the copied notes
// name; their descriptor's RRV follows its WORD object type.
STATUS ObjectsUsed(sqlite3 *conn, std::set<DWORD> *ids) {
    Statement query(conn, "SELECT value FROM main.items WHERE type = 3");
    for (int rc = query.Step(); rc != SQLITE_DONE; rc = query.Step()) {
        if (rc != SQLITE_ROW)
            return SqlStatus(rc);
        const std::string_view value = query.Blob(0);
        DWORD id = 0;
        if (value.size() >= sizeof(OBJECT_DESCRIPTOR)) {
            std::memcpy(&id, value.data() + offsetof(OBJECT_DESCRIPTOR, RRV), sizeof id);
            ids->insert(id);
        }
    }
    return NOERROR;
}

// One statement that changes the attached copy, its parameters bound in
// order; an SQLite code.
int Change(sqlite3 *conn, const char *sql, std::initializer_list<int64_t> values = {}) {
    Statement statement(conn, sql);
    int index = 0;
    for (int64_t value : values)
        statement.Bind(++index, value);
    const int rc = statement.Step();
    return rc == SQLITE_DONE || rc == SQLITE_ROW ? SQLITE_OK : rc;
}

// A copy is its copier's writing (acl::CopyNamesCopier): the value (without
// its type word) of a "$UpdatedBy" of the type that a copy by copier writes
// in place of the one a note of the class carries; false when it stays (a
// class whose writer's rights do not count, a value that is no text, no
// copier, or the copier already last).
bool CopiedWriters(WORD noteClass, WORD type, std::string_view value, const std::string &copier,
                   std::string *copied) {
    if (copier.empty() || !folio::acl::CopyNamesCopier(noteClass) ||
        (type != DATATYPE_TEXT && type != DATATYPE_TEXT_LIST))
        return false;
    std::string typed(reinterpret_cast<const char *>(&type), sizeof type), stamped;
    typed.append(value);
    if (!StampedWriters(typed, copier, (noteClass & NOTE_CLASS_ACL) != 0, &stamped))
        return false;
    *copied = stamped.substr(sizeof type);
    return true;
}

// The class bits of which a copy takes every note that has one.
WORD CopiedClasses(WORD classMask, DWORD copyFlags) {
    // A private note (its class carries NOTE_CLASS_PRIVATE besides its
    // own class bit) is copied only when the mask asks for private notes.
    WORD mask = classMask & NOTE_CLASS_ALL & ~NOTE_CLASS_PRIVATE;
    if (copyFlags & DBCOPY_NO_ACL)
        mask &= ~NOTE_CLASS_ACL;
    return mask;
}

// Fills the new database (main) from the source file: the notes of the
// class mask, their items, folder entries and objects, and the database's
// own settings, without the notes of leaveOut. Runs as one transaction.
STATUS FillCopy(sqlite3 *conn, const std::string &source, WORD classMask, DWORD copyFlags,
                const std::vector<NOTEID> &leaveOut) {
    const bool replica = (copyFlags & DBCOPY_REPLICA) != 0;
    const int64_t mask = CopiedClasses(classMask, copyFlags);

    Statement attach(conn, "ATTACH DATABASE ? AS source");
    attach.BindText(1, source);
    int rc = attach.Step();
    if (rc != SQLITE_DONE)
        return SqlStatus(rc);
    rc = Exec(conn, "BEGIN IMMEDIATE");
    // A replica keeps the stubs of deleted notes, a copy only live notes;
    // both keep the notes' versions (the source, opened first, has the
    // column).
    // Rows keep the checksums they carry (a file made before checksums has
    // none), so that SealCopiedNotes checks them before it seals the copy.
    const bool sums = Statement(conn, "SELECT crc, item_count FROM source.notes LIMIT 0").Ok() &&
                      Statement(conn, "SELECT crc FROM source.items LIMIT 0").Ok();
    if (rc == SQLITE_OK)
        rc = Change(
            conn,
            sums ? "INSERT INTO main.notes (id, unid, oid, class, created, modified, modified_at, added, "
                   "accessed, deleted, flags, privileges, parent_unid, crc, item_count, versions) "
                   "SELECT id, unid, oid, class, created, modified, modified_at, added, accessed, "
                   "deleted, flags, privileges, parent_unid, crc, item_count, versions FROM source.notes "
                   "WHERE (class & ?1) != 0 AND (class & ?2) = 0 AND (deleted = 0 OR ?3)"
                 : "INSERT INTO main.notes (id, unid, oid, class, created, modified, modified_at, added, "
                   "accessed, deleted, flags, privileges, parent_unid, versions) "
                   "SELECT id, unid, oid, class, created, modified, modified_at, added, accessed, "
                   "deleted, flags, privileges, parent_unid, versions FROM source.notes "
                   "WHERE (class & ?1) != 0 AND (class & ?2) = 0 AND (deleted = 0 OR ?3)",
            {mask, NOTE_CLASS_PRIVATE & ~classMask, replica ? 1 : 0});
    // What the copying user cannot read goes no further than the notes.
    for (auto it = leaveOut.begin(); rc == SQLITE_OK && it != leaveOut.end(); ++it)
        rc = Change(conn, "DELETE FROM main.notes WHERE id = ?1", {*it});
    // The new file keys its items by note and position.
    if (rc == SQLITE_OK)
        rc = Change(
            conn,
            sums ? "INSERT INTO main.items (rowid, note, position, name, flags, type, value, modified, crc) "
                   "SELECT (note << 32) | position, note, position, name, flags, type, value, modified, "
                   "crc FROM source.items WHERE note IN (SELECT id FROM main.notes WHERE deleted = 0)"
                 : "INSERT INTO main.items (rowid, note, position, name, flags, type, value, modified) "
                   "SELECT (note << 32) | position, note, position, name, flags, type, value, modified "
                   "FROM source.items WHERE note IN (SELECT id FROM main.notes WHERE deleted = 0)");
    if (rc == SQLITE_OK)
        rc = Change(conn,
                    "INSERT INTO main.folders (folder, note) SELECT folder, note FROM source.folders "
                    "WHERE folder IN (SELECT id FROM main.notes) AND note IN (SELECT id FROM main.notes)");
    // Objects keep their IDs, so the descriptors stay true.
    std::set<DWORD> objects;
    STATUS status = SqlStatus(rc);
    if (status == NOERROR)
        status = ObjectsUsed(conn, &objects);
    for (auto it = objects.begin(); status == NOERROR && it != objects.end(); ++it)
        status = SqlStatus(Change(conn,
                                  "INSERT INTO main.objects (id, class, privileges, bytes) "
                                  "SELECT id, class, privileges, bytes FROM source.objects WHERE id = ?1",
                                  {*it}));
    // The further chunks of large objects (a source file made before chunk
    // rows has none).
    const bool sourceChunks = Statement(conn, "SELECT 1 FROM source.object_chunks LIMIT 0").Ok();
    for (auto it = objects.begin(); sourceChunks && status == NOERROR && it != objects.end(); ++it)
        status = SqlStatus(Change(conn,
                                  "INSERT INTO main.object_chunks (object, seq, bytes) "
                                  "SELECT object, seq, bytes FROM source.object_chunks WHERE object = ?1",
                                  {*it}));
    // Values stored apart and streamed objects' chunks in the source's
    // object file go to the copy's.
    if (status == NOERROR)
        status = CopyApartValues(conn, source);
    if (status == NOERROR)
        status = CopyObjectExtents(conn, source, objects);
    if (status == NOERROR)
        status =
            SqlStatus(Change(conn, "UPDATE main.dbinfo SET "
                                   "info = (SELECT info FROM source.dbinfo WHERE id = 1), "
                                   "options = (SELECT options FROM source.dbinfo WHERE id = 1), "
                                   "next_note = (SELECT next_note FROM source.dbinfo WHERE id = 1), "
                                   "replica_flags = (SELECT replica_flags FROM source.dbinfo WHERE id = 1), "
                                   "cutoff_days = (SELECT cutoff_days FROM source.dbinfo WHERE id = 1), "
                                   "cutoff = (SELECT cutoff FROM source.dbinfo WHERE id = 1) "
                                   "WHERE id = 1"));
    if (status == NOERROR && replica)
        status = SqlStatus(Change(conn, "UPDATE main.dbinfo SET replica_id = "
                                        "(SELECT replica_id FROM source.dbinfo WHERE id = 1) WHERE id = 1"));
    if (status == NOERROR)
        status = SqlStatus(Exec(conn, "COMMIT"));
    CountLocalChange();
    if (status != NOERROR && !sqlite3_get_autocommit(conn))
        Exec(conn, "ROLLBACK");
    Exec(conn, "DETACH DATABASE source");
    return status;
}

// The database class of the source.
STATUS ClassOf(Database &db, WORD *dbClass) {
    return db.WithConnection([&](sqlite3 *conn) -> STATUS {
        Statement query(conn, "SELECT db_class FROM dbinfo WHERE id = 1");
        if (const STATUS status = query.NextRow(ERR_FILE_CORRUPT))
            return status;
        *dbClass = static_cast<WORD>(query.Int(0));
        return NOERROR;
    });
}

bool Exists(const std::string &path) {
    struct stat st {};
    return ::lstat(path.c_str(), &st) == 0;
}

} // namespace

STATUS folio::storage::ReadNoteImage(Database &db, NOTEID id, NoteRow *row, NoteImage *image) {
    std::vector<StoredItem> items;
    STATUS status = db.LoadNote(id, row, &items);
    if (status != NOERROR)
        return status;
    *image = NoteImage();
    image->oid = row->oid;
    image->noteClass = row->noteClass;
    image->flags = row->flags;
    image->privileges = row->privileges;
    image->hasParent = row->hasParent;
    image->parentUnid = row->parentUnid;
    image->items.reserve(items.size());
    for (StoredItem &stored : items) {
        ItemImage item;
        item.name = std::move(stored.name);
        item.flags = stored.flags;
        item.type = stored.type;
        item.data = std::move(stored.data);
        item.modified = stored.modified;
        DWORD objectID = 0;
        if (ObjectOf(item, &objectID) && image->objects.count(objectID) == 0) {
            status = db.ReadWholeObject(objectID, &image->objects[objectID]);
            if (status != NOERROR)
                return status;
        }
        image->items.push_back(std::move(item));
    }
    return NOERROR;
}

namespace {

// Builds the copy (VDBDbCreateAndCopy without its full-text index).
STATUS CopyDatabase(const char *source, const char *target, WORD classMask, WORD sizeLimitMB, DWORD copyFlags,
                    DBHANDLE *retDb) {
    return Guarded([&]() -> STATUS {
        if (retDb == nullptr)
            return ERR_BAD_PARAMETER;
        *retDb = NULLHANDLE;
        if (copyFlags & DBCOPY_ENCRYPT_MASK)
            return ERR_NOT_SUPPORTED;
        ResolvedPath from, to;
        STATUS status = ResolvePath(source, &from);
        if (status == NOERROR)
            status = EnsureMailBox(from); // the mail template is made on first use, a copy included
        if (status == NOERROR)
            status = ResolvePath(target, &to);
        if (status != NOERROR)
            return status;
        if (Exists(to.absolute))
            return ERR_FILE_EXISTS;
        if (!Exists(from.absolute))
            return ERR_DB_NOT_FOUND;
        // A copy or replica made at a shared database's path takes no list
        // from its source: it gets that database's own, as a first open gives
        // it. A mail file copied from the mail template does not take the
        // template's list (which lets every user read) either: it gets one of
        // its own, naming its maker.
        folio::acl::Shared kind = folio::acl::Shared::MailFile, fromKind;
        const bool listed = folio::acl::SharedNamed(RelativeToData(to.absolute), &kind) ||
                            ((copyFlags & DBCOPY_REPLICA) == 0 &&
                             folio::acl::SharedNamed(RelativeToData(from.absolute), &fromKind) &&
                             fromKind == folio::acl::Shared::MailTemplate);
        if (listed)
            copyFlags |= DBCOPY_NO_ACL;
        std::shared_ptr<Database> sourceDb;
        WORD dbClass = 0;
        std::vector<NOTEID> leaveOut;
        status = Database::Open(from.absolute, &sourceDb);
        if (status == NOERROR)
            status = folio::acl::CheckCopyDatabase(
                std::make_shared<folio::acl::Access>(sourceDb, folio::ProcessIdentity()), &leaveOut);
        // Whether the list's note (NOTE_CLASS_ACL | NOTE_CLASS_DEFAULT) is
        // copied hangs on its ACL bit alone: no mask holds the other.
        if (status == NOERROR && (copyFlags & DBCOPY_REPLICA))
            status = folio::acl::CheckNewReplica(*sourceDb,
                                                 (CopiedClasses(classMask, copyFlags) & NOTE_CLASS_ACL) != 0);
        if (status == NOERROR)
            status = ClassOf(*sourceDb, &dbClass);
        if (status != NOERROR)
            return status;

        // The copy is made whole beside the target and linked into place, so
        // nobody sees a half-filled database and an existing file is never
        // replaced.
        const std::string temp = TemporaryBeside(to.absolute, "copy");
        const uint64_t limit = uint64_t(sizeLimitMB) << 20;
        status = Database::Create(temp, dbClass, false, limit > 0xFFFFFFFFu ? 0xFFFFFFFFu : DWORD(limit));
        if (status != NOERROR)
            return status;
        {
            std::shared_ptr<Database> copy;
            status = Database::Open(temp, &copy);
            if (status == NOERROR)
                status = copy->WithConnection([&](sqlite3 *conn) {
                    return FillCopy(conn, from.absolute, classMask, copyFlags, leaveOut);
                });
            // Without the request to keep them, a copy's notes are modified
            // now; a replica's notes are the same notes and keep their times.
            const bool touch = (copyFlags & (DBCOPY_REPLICA | DBCOPY_KEEP_MODIFIED)) == 0;
            const TIMEDATE now = Now();
            // Agents and the list are the copier's writing here, a replica's
            // too: a whole copy is made as the process's identity.
            const std::string copier = WriterName(std::string());
            const auto nameCopier = [&](WORD noteClass, StoredItem *item) {
                std::string copied;
                if (!SameItemName(item->name, kUpdatedByItem) ||
                    !CopiedWriters(noteClass, item->type, item->data, copier, &copied))
                    return false;
                item->type = DATATYPE_TEXT_LIST;
                item->data = std::move(copied);
                return true;
            };
            if (status == NOERROR)
                status = copy->SealCopiedNotes(touch ? &now : nullptr, nameCopier);
        }
        if (status == NOERROR && listed)
            status = folio::acl::GiveCopyList(temp, kind);
        sourceDb.reset();
        // A log left beside the target by a deleted database would be read
        // into the copy once it has the target's name.
        if (status == NOERROR)
            RemoveStaleLogs(to.absolute);
        // The object file is in place before the database that names it.
        if (status == NOERROR && Exists(ObjectFilePath(temp)) &&
            ::link(ObjectFilePath(temp).c_str(), ObjectFilePath(to.absolute).c_str()) != 0)
            status = errno == EEXIST ? ERR_FILE_EXISTS : ERR_FILE_IO;
        if (status == NOERROR && ::link(temp.c_str(), to.absolute.c_str()) != 0)
            status = errno == EEXIST ? ERR_FILE_EXISTS : ERR_FILE_IO;
        DeleteDatabaseFile(temp);
        if (status != NOERROR)
            return status;

        auto entry = std::make_shared<DbEntry>();
        entry->path = to.absolute;
        entry->server = to.server;
        entry->canonical = to.canonical;
        status = Database::Open(to.absolute, &entry->db);
        if (status == NOERROR)
            status = folio::acl::CheckOpen(*entry);
        if (status != NOERROR)
            return status;
        *retDb = AddDb(std::move(entry));
        return NOERROR;
    });
}

} // namespace

extern "C" {

FOLIO_API STATUS VDBDbCreateAndCopy(const char *source, const char *target, WORD classMask, WORD sizeLimitMB,
                                    DWORD copyFlags, DBHANDLE *retDb) {
    STATUS status = CopyDatabase(source, target, classMask, sizeLimitMB, copyFlags, retDb);
    // Unless asked not to, the copy gets a full-text index of its own; a
    // copy that cannot have one is not left behind.
    if (status == NOERROR && (copyFlags & DBCOPY_NO_FULLTEXT) == 0) {
        status = FTIndex(*retDb, FT_INDEX_AUTOOPTIONS, nullptr, nullptr);
        if (status != NOERROR) {
            VDBDbClose(*retDb);
            *retDb = NULLHANDLE;
            VDBDbDelete(target);
        }
    }
    return status;
}

FOLIO_API STATUS VDBDbCopyNote(DBHANDLE source, const TIMEDATE *sourceDbID,
                               const DBREPLICAINFO *sourceReplica, NOTEID noteID, DBHANDLE target,
                               const TIMEDATE *targetDbID, const DBREPLICAINFO *targetReplica,
                               NOTEID *retNoteID, WORD *retClass) {
    (void)sourceDbID;
    (void)sourceReplica;
    (void)targetDbID;
    (void)targetReplica;
    return Guarded([&]() -> STATUS {
        std::shared_ptr<DbEntry> from, to;
        STATUS status = LookupDb(source, true, &from);
        if (status == NOERROR)
            status = LookupDb(target, true, &to);
        if (status != NOERROR)
            return status;
        NOTEID id = 0;
        NoteRow row;
        NoteImage image;
        status = ResolveNoteID(*from->db, noteID, &id);
        bool freshUnid = false;
        if (status == NOERROR)
            status = folio::acl::CheckCopy(from->access, *from->db, id, to->access, *to->db, &freshUnid);
        if (status == NOERROR)
            status = ReadNoteImage(*from->db, id, &row, &image);
        std::string copied;
        for (ItemImage &item : image.items)
            if (status == NOERROR && SameItemName(item.name, kUpdatedByItem) && !item.unheld &&
                CopiedWriters(image.noteClass, item.type, item.Value(), WriterName(to->user), &copied)) {
                item.type = DATATYPE_TEXT_LIST;
                item.data = std::move(copied);
                item.held = std::string_view();
                item.changed = true;
            }
        UNIVERSALNOTEID unid{};
        if (status == NOERROR && freshUnid && (status = to->db->NewUNID(&unid)) == NOERROR) {
            image.oid.File = unid.File;
            image.oid.Note = unid.Note;
        }
        if (status != NOERROR)
            return status;
        StoreResult result;
        status = to->db->StoreNote(&image, false, &result);
        if (status == ERR_UNID_IN_USE)
            return ERR_NOTE_NOT_COPYABLE;
        if (status != NOERROR)
            return status;
        if (retNoteID)
            *retNoteID = result.id;
        if (retClass)
            *retClass = row.noteClass;
        return NOERROR;
    });
}

FOLIO_API STATUS VDBDbDelete(const char *path) {
    return Guarded([&]() -> STATUS {
        // Only a database of this platform is deleted through here (it must
        // open): any other file named by mistake stays.
        ResolvedPath resolved;
        std::shared_ptr<Database> db;
        STATUS status = OpenUnusedDatabase(path, ERR_DB_IN_USE, &resolved, &db);
        if (status == NOERROR)
            status = folio::acl::CheckDeleteFile(db);
        db.reset();
        return status != NOERROR ? status : DeleteDatabaseFile(resolved.absolute);
    });
}

} // extern "C"
