// The change sequence of a database file (storage/changes.h).
#include "storage/changes.h"

#include <algorithm>

#include "folio/status.h"

namespace folio::storage {

// One row per note: the number of its latest change, taken from a counter
// row inside the writer's own transaction, so numbers rise in commit order
// and are never given twice. The trigger bodies use no conflict clause: an
// outer statement's clause (INSERT OR IGNORE into folders) would override it.
const char kChangeLogSchema[] = R"(
CREATE TABLE IF NOT EXISTS change_counter (id INTEGER PRIMARY KEY CHECK (id = 1), seq INTEGER NOT NULL);
INSERT OR IGNORE INTO change_counter (id, seq) VALUES (1, 0);
CREATE TABLE IF NOT EXISTS note_changes (note INTEGER PRIMARY KEY, seq INTEGER NOT NULL);
CREATE INDEX IF NOT EXISTS note_changes_seq ON note_changes (seq);
CREATE TRIGGER IF NOT EXISTS note_changes_insert AFTER INSERT ON notes BEGIN
  UPDATE change_counter SET seq = seq + 1 WHERE id = 1;
  DELETE FROM note_changes WHERE note = NEW.id;
  INSERT INTO note_changes (note, seq) VALUES (NEW.id, (SELECT seq FROM change_counter WHERE id = 1));
END;
CREATE TRIGGER IF NOT EXISTS note_changes_update AFTER UPDATE OF modified_at, deleted, class, parent_unid, unid ON notes BEGIN
  UPDATE change_counter SET seq = seq + 1 WHERE id = 1;
  DELETE FROM note_changes WHERE note = NEW.id;
  INSERT INTO note_changes (note, seq) VALUES (NEW.id, (SELECT seq FROM change_counter WHERE id = 1));
END;
CREATE TRIGGER IF NOT EXISTS note_changes_delete AFTER DELETE ON notes BEGIN
  UPDATE change_counter SET seq = seq + 1 WHERE id = 1;
  DELETE FROM note_changes WHERE note = OLD.id;
  INSERT INTO note_changes (note, seq) VALUES (OLD.id, (SELECT seq FROM change_counter WHERE id = 1));
END;
CREATE TRIGGER IF NOT EXISTS note_changes_folder_add AFTER INSERT ON folders BEGIN
  UPDATE change_counter SET seq = seq + 1 WHERE id = 1;
  DELETE FROM note_changes WHERE note = NEW.note;
  INSERT INTO note_changes (note, seq) VALUES (NEW.note, (SELECT seq FROM change_counter WHERE id = 1));
END;
CREATE TRIGGER IF NOT EXISTS note_changes_folder_remove AFTER DELETE ON folders BEGIN
  UPDATE change_counter SET seq = seq + 1 WHERE id = 1;
  DELETE FROM note_changes WHERE note = OLD.note;
  INSERT INTO note_changes (note, seq) VALUES (OLD.note, (SELECT seq FROM change_counter WHERE id = 1));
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

STATUS ChangedAfter(Database &db, int64_t sequence, std::vector<NOTEID> *notes) {
    notes->clear();
    return db.ReadTables([&](Database::Tables &tables) -> STATUS {
        Database::Cached query(tables,
                               "SELECT note FROM note_changes INDEXED BY note_changes_seq WHERE seq > ?");
        query->Bind(1, sequence);
        STATUS s;
        while ((s = query->NextRow(ERR_UNID_NOT_FOUND)) == NOERROR)
            notes->push_back(static_cast<NOTEID>(query->Int(0)));
        return s == ERR_UNID_NOT_FOUND ? NOERROR : s;
    });
}

} // namespace folio::storage
