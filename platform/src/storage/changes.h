// The change sequence of a database file: every note row inserted, changed
// (modification, deletion, class or parent) or removed, and every folder
// membership added or removed, gives its note the next number of one
// sequence kept in the file. Whoever keeps something derived from the notes
// (the collection indexes) remembers the number it has applied and reads
// only the notes changed after it.
//
// A number is one above the last and at least the time of the change in
// microseconds since 1970, so a file written over by an older copy of
// itself numbers its next changes above every number it gave before (while
// the clock is not set back past them): a reader compares numbers only
// (they are not dense and may jump).
//
// The numbers are given by triggers on the notes and folders tables, so
// every writer of note rows (note saves, deletions, stubs, received
// versions, file copies) counts without a change to it, and the rows and
// their checksums stay as the writers make them. A file made by an earlier
// build gains the table and triggers when EnsureChangeLog first runs on it;
// one whose triggers number the earlier way (one above the last only) gets
// the current ones when it is opened, or else by EnsureChangeLog, and the
// numbers it gave stay valid.
#ifndef FOLIO_STORAGE_CHANGES_H
#define FOLIO_STORAGE_CHANGES_H

#include <cstdint>
#include <vector>

#include "folio/global.h"
#include "storage/database.h"

namespace folio::storage {

// The SQL that makes the sequence's table and triggers (run in a new file's
// schema, and by EnsureChangeLog).
extern const char kChangeLogSchema[];

// Makes the table and triggers when the file lacks them, and gives
// triggers of the earlier form the current ones (a file that cannot be
// written keeps them, and they still count); *created (may be null) tells
// that they were made just now (nothing counted before).
STATUS EnsureChangeLog(Database &db, bool *created);
// For the open of a file: gives triggers of the earlier form the current
// ones in a write transaction of its own; nothing for a file with the
// current triggers or none. An SQLite code.
int UpgradeChangeLog(sqlite3 *conn);
// The last number given (0 before any change was counted).
STATUS LastChange(Database &db, int64_t *sequence);
// The notes changed after the number, in note-ID order, and the last number
// given (read in one transaction).
STATUS ChangesSince(Database &db, int64_t sequence, std::vector<NOTEID> *notes, int64_t *last);
// The notes changed after the number, read without a transaction of its
// own: for a reader that first took LastChange and reads the notes as they
// stand afterwards (a note changed later may be listed too).
STATUS ChangedAfter(Database &db, int64_t sequence, std::vector<NOTEID> *notes);
// A note and the number of its latest change.
struct NoteChange {
    NOTEID note = 0;
    int64_t sequence = 0;
};
// The same, each note with the number of its latest change (in no order).
STATUS ChangedAfter(Database &db, int64_t sequence, std::vector<NoteChange> *changes);

} // namespace folio::storage

#endif
