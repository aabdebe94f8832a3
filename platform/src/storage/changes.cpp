// The change sequence of a database file (storage/changes.h).
#include "storage/changes.h"

#include "folio/status.h"

namespace folio::storage {

// One row per note: the number of its latest change. The next number is the
// highest so far plus one (an index lookup), given inside the writer's own
// transaction, so numbers rise in commit order.
const char kChangeLogSchema[] = R"(
CREATE TABLE IF NOT EXISTS note_changes (note INTEGER PRIMARY KEY, seq INTEGER NOT NULL);
CREATE INDEX IF NOT EXISTS note_changes_seq ON note_changes (seq);
CREATE TRIGGER IF NOT EXISTS note_changes_insert AFTER INSERT ON notes BEGIN
  INSERT OR REPLACE INTO note_changes (note, seq)
    VALUES (NEW.id, (SELECT IFNULL(MAX(seq), 0) + 1 FROM note_changes));
END;
CREATE TRIGGER IF NOT EXISTS note_changes_update
  AFTER UPDATE OF modified_at, deleted, class, parent_unid, unid ON notes BEGIN
  INSERT OR REPLACE INTO note_changes (note, seq)
    VALUES (NEW.id, (SELECT IFNULL(MAX(seq), 0) + 1 FROM note_changes));
END;
CREATE TRIGGER IF NOT EXISTS note_changes_delete AFTER DELETE ON notes BEGIN
  INSERT OR REPLACE INTO note_changes (note, seq)
    VALUES (OLD.id, (SELECT IFNULL(MAX(seq), 0) + 1 FROM note_changes));
END;
CREATE TRIGGER IF NOT EXISTS note_changes_folder_add AFTER INSERT ON folders BEGIN
  INSERT OR REPLACE INTO note_changes (note, seq)
    VALUES (NEW.note, (SELECT IFNULL(MAX(seq), 0) + 1 FROM note_changes));
END;
CREATE TRIGGER IF NOT EXISTS note_changes_folder_remove AFTER DELETE ON folders BEGIN
  INSERT OR REPLACE INTO note_changes (note, seq)
    VALUES (OLD.note, (SELECT IFNULL(MAX(seq), 0) + 1 FROM note_changes));
END;
)";

STATUS EnsureChangeLog(Database &db, bool *created) {
    bool have = false;
    STATUS status = db.ReadTables([&](Database::Tables &tables) -> STATUS {
        Database::Cached query(tables, "SELECT count(*) FROM sqlite_master WHERE type = 'trigger' "
                                       "AND name LIKE 'note\\_changes\\_%' ESCAPE '\\'");
        const STATUS s = query->NextRow(ERR_FILE_CORRUPT);
        have = s == NOERROR && query->Int(0) == 5;
        return s;
    });
    if (status != NOERROR)
        return status;
    if (created)
        *created = !have;
    if (have)
        return NOERROR;
    return db.ChangeTables(false, [](Database::Tables &tables) -> STATUS {
        return SqlStatus(Exec(tables.Connection(), kChangeLogSchema));
    });
}

STATUS LastChange(Database &db, int64_t *sequence) {
    return db.ReadTables([&](Database::Tables &tables) -> STATUS {
        Database::Cached query(tables, "SELECT IFNULL(MAX(seq), 0) FROM note_changes");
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
        Database::Cached top(tables, "SELECT IFNULL(MAX(seq), 0) FROM note_changes");
        STATUS s = top->NextRow(ERR_FILE_CORRUPT);
        if (s != NOERROR)
            return s;
        *last = top->Int(0);
        Database::Cached query(tables, "SELECT note FROM note_changes WHERE seq > ? ORDER BY note");
        query->Bind(1, sequence);
        while ((s = query->NextRow(ERR_UNID_NOT_FOUND)) == NOERROR)
            notes->push_back(static_cast<NOTEID>(query->Int(0)));
        return s == ERR_UNID_NOT_FOUND ? NOERROR : s;
    });
}

} // namespace folio::storage
