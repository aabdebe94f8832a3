// The change sequence of a database file (storage/changes.h).
#include "storage/changes.h"

#include <algorithm>

#include "folio/status.h"

namespace folio::storage {

// One row per note: the number of its latest change, taken from a counter
// row inside the writer's own transaction, so numbers rise in commit order
// and are never given twice. A number is one above the last, and at least
// the time of the change in microseconds since 1970 (SQLite's clock, to the
// millisecond): a file written over by an older copy of itself (a backup put
// back in place) numbers its next change above every number it gave before,
// so whoever remembers a number of it (a view's index kept in another file,
// a replica's record of the last exchange) never takes a later change for
// one already seen. The trigger bodies use no conflict clause: an outer
// statement's clause (INSERT OR IGNORE into folders) would override it.
// Every trigger is dropped before it is made, so running the whole text
// gives a file of an earlier form the current triggers (the tables and the
// numbers already given stay).
// clang-format off
#define NEXT_CHANGE                                                                                      \
    "  UPDATE change_counter SET seq = max(seq + 1, "                                                    \
    "CAST(round((julianday('now') - 2440587.5) * 86400000.0) AS INTEGER) * 1000) WHERE id = 1;\n"
#define CHANGE_TRIGGER(name, event, note)                                                                \
    "DROP TRIGGER IF EXISTS " name ";\n"                                                                 \
    "CREATE TRIGGER " name " AFTER " event " BEGIN\n"                                                    \
    NEXT_CHANGE                                                                                          \
    "  DELETE FROM note_changes WHERE note = " note ";\n"                                                \
    "  INSERT INTO note_changes (note, seq) VALUES (" note ", "                                           \
    "(SELECT seq FROM change_counter WHERE id = 1));\n"                                                   \
    "END;\n"
const char kChangeLogSchema[] =
    "CREATE TABLE IF NOT EXISTS change_counter (id INTEGER PRIMARY KEY CHECK (id = 1), seq INTEGER NOT NULL);\n"
    "INSERT OR IGNORE INTO change_counter (id, seq) VALUES (1, 0);\n"
    "CREATE TABLE IF NOT EXISTS note_changes (note INTEGER PRIMARY KEY, seq INTEGER NOT NULL);\n"
    "CREATE INDEX IF NOT EXISTS note_changes_seq ON note_changes (seq);\n"
    CHANGE_TRIGGER("note_changes_insert", "INSERT ON notes", "NEW.id")
    CHANGE_TRIGGER("note_changes_update", "UPDATE OF modified_at, deleted, class, parent_unid, unid ON notes", "NEW.id")
    CHANGE_TRIGGER("note_changes_delete", "DELETE ON notes", "OLD.id")
    CHANGE_TRIGGER("note_changes_folder_add", "INSERT ON folders", "NEW.note")
    CHANGE_TRIGGER("note_changes_folder_remove", "DELETE ON folders", "OLD.note");
// clang-format on
#undef CHANGE_TRIGGER
#undef NEXT_CHANGE

namespace {

// What counts a file's changes: no triggers (or not all of them), the
// triggers of an earlier build (numbers one above the last only), or the
// current ones (they read the clock).
enum class LogForm { Missing, Earlier, Current };

STATUS FormOf(sqlite3 *conn, LogForm *form) {
    Statement query(conn,
                    "SELECT count(*), coalesce(sum(sql LIKE '%julianday(''now'')%'), 0) FROM "
                    "sqlite_master WHERE type = 'trigger' AND name LIKE 'note\\_changes\\_%' ESCAPE '\\'");
    const STATUS status = query.NextRow(ERR_FILE_CORRUPT);
    *form = status != NOERROR || query.Int(0) != 5 ? LogForm::Missing
            : query.Int(1) == 5                    ? LogForm::Current
                                                   : LogForm::Earlier;
    return status;
}

} // namespace

int UpgradeChangeLog(sqlite3 *conn) {
    LogForm form = LogForm::Missing;
    if (FormOf(conn, &form) != NOERROR || form != LogForm::Earlier)
        return SQLITE_OK;
    int rc = Exec(conn, "BEGIN IMMEDIATE");
    if (rc != SQLITE_OK)
        return rc;
    rc = Exec(conn, kChangeLogSchema);
    if (rc == SQLITE_OK)
        rc = Exec(conn, "COMMIT");
    if (rc != SQLITE_OK)
        Exec(conn, "ROLLBACK");
    return rc;
}

STATUS EnsureChangeLog(Database &db, bool *created) {
    LogForm form = LogForm::Missing;
    STATUS status =
        db.ReadTables([&](Database::Tables &tables) -> STATUS { return FormOf(tables.Connection(), &form); });
    if (status != NOERROR)
        return status;
    if (created)
        *created = form == LogForm::Missing;
    if (form == LogForm::Current)
        return NOERROR;
    status = db.ChangeTables(false, [](Database::Tables &tables) -> STATUS {
        return SqlStatus(Exec(tables.Connection(), kChangeLogSchema));
    });
    // Triggers of the earlier form still count every change: a file that
    // cannot be written now (read only, busy) keeps them until it can.
    return form == LogForm::Earlier ? STATUS(NOERROR) : status;
}

STATUS LastChange(Database &db, int64_t *sequence) {
    return db.ReadTables([&](Database::Tables &tables) -> STATUS {
        Database::Cached query(tables, "SELECT seq FROM change_counter WHERE id = 1");
        const STATUS s = query->NextRow(ERR_FILE_CORRUPT);
        *sequence = s == NOERROR ? query->Int(0) : 0;
        return s;
    });
}

STATUS ChangesSince(Database &db, int64_t sequence, std::vector<NOTEID> *notes, int64_t *last) {
    notes->clear();
    // A write transaction gives one consistent reading of both queries
    // (the connection may hold no read transaction of its own between calls).
    return db.ChangeTables(true, [&](Database::Tables &tables) -> STATUS {
        Database::Cached top(tables, "SELECT seq FROM change_counter WHERE id = 1");
        STATUS s = top->NextRow(ERR_FILE_CORRUPT);
        if (s != NOERROR)
            return s;
        *last = top->Int(0);
        // Read through the index by sequence (ordering by note in SQL would
        // scan the whole table in note order) and sorted here.
        Database::Cached query(tables,
                               "SELECT note FROM note_changes INDEXED BY note_changes_seq WHERE seq > ?");
        query->Bind(1, sequence);
        while ((s = query->NextRow(ERR_UNID_NOT_FOUND)) == NOERROR)
            notes->push_back(static_cast<NOTEID>(query->Int(0)));
        std::sort(notes->begin(), notes->end());
        return s == ERR_UNID_NOT_FOUND ? NOERROR : s;
    });
}

STATUS ChangedAfter(Database &db, int64_t sequence, std::vector<NoteChange> *changes) {
    changes->clear();
    return db.ReadTables([&](Database::Tables &tables) -> STATUS {
        Database::Cached query(tables,
                               "SELECT note, seq FROM note_changes INDEXED BY note_changes_seq WHERE seq > ?");
        query->Bind(1, sequence);
        STATUS s;
        while ((s = query->NextRow(ERR_UNID_NOT_FOUND)) == NOERROR)
            changes->push_back(NoteChange{static_cast<NOTEID>(query->Int(0)), query->Int(1)});
        return s == ERR_UNID_NOT_FOUND ? NOERROR : s;
    });
}

STATUS ChangedAfter(Database &db, int64_t sequence, std::vector<NOTEID> *notes) {
    std::vector<NoteChange> changes;
    const STATUS status = ChangedAfter(db, sequence, &changes);
    notes->clear();
    notes->reserve(changes.size());
    for (const NoteChange &change : changes)
        notes->push_back(change.note);
    return status;
}

} // namespace folio::storage
