// The stored index of a view or folder: one row per place a document takes
// in the collection (a document with several values in a categorised or
// "separate multiple values" column takes several), kept in the view's
// database file. A build writes the rows in key order, so reading a
// collection is one scan in rowid order (the few rows updates appended since
// are sorted and merged in). Tables, made on first use:
//   vix_index      id, view (note ID), source (the entry database's ID),
//                  design (stamp of the view note), applied (change
//                  sequence of the entry database the rows reflect), built
//   vix_rows_<id>  one table per index: rowid; key (collation keys of the
//                  sorted columns, then the note ID; unique by
//                  construction); note (indexed); class; unid; parent
//                  (UNID from "$REF" or null); meta (sort values and
//                  category levels); summary (ITEM_TABLE)
// The entry database's change sequence (storage/changes.h) tells which
// notes to look at again; a change of the view note's design rebuilds.
//
// Library internal to the collection family; used by one thread at a time
// per call, no state between calls.
#ifndef FOLIO_COLLECTION_INDEX_H
#define FOLIO_COLLECTION_INDEX_H

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "collection/design.h"
#include "storage/database.h"

namespace folio::collection {

struct CategoryLevel {
    WORD sort = 0;       // the sort column it comes from
    uint32_t prefix = 0; // key bytes up to the end of this level
    std::string value;   // the category's value (type word + data)
};

struct IndexRow {
    std::string key;
    NOTEID note = 0;
    WORD noteClass = 0;
    UNIVERSALNOTEID unid{};
    bool hasParent = false;
    UNIVERSALNOTEID parent{};
    // Per sort column: the single value the row sorts by, for a column that
    // puts a document under each of its values; empty for any other column,
    // whose value is the summary item of its name.
    std::vector<std::string> sortValues;
    std::vector<CategoryLevel> levels;
    std::string summary;
};

// Rows are shared between the snapshots of one index: an update copies the
// pointers and replaces only the rows of the notes that changed.
using RowPtr = std::shared_ptr<const IndexRow>;
using RowList = std::vector<RowPtr>;

struct IndexInfo {
    int64_t applied = 0;
    TIMEDATE built{};
};

// Brings the index up to date as the open flags ask (OPEN_REBUILD_INDEX,
// OPEN_NOUPDATE, OPEN_DO_NOT_CREATE) and gives its rows in key order. The
// rows of the last reading of each index stay in memory while a snapshot
// holds them; the next reading takes them and applies only the changes,
// when the stored index is still the one they were read from.
STATUS SyncAndLoad(storage::Database &viewDb, storage::Database &dataDb, NOTEID viewID,
                   const ViewDesign &design, WORD openFlags, std::shared_ptr<const RowList> *rows,
                   IndexInfo *info);

// Encodes and decodes the meta column.
std::string EncodeMeta(const IndexRow &row);
bool DecodeMeta(std::string_view meta, IndexRow *row);

// The rows of one stored note under the design: none when the view does not
// select it. compute is a context of the design's code (see CodeFor).
STATUS RowsOf(const ViewDesign &design, DHANDLE compute, const storage::NoteRow &row,
              const std::vector<storage::StoredItem> &items, const TIMEDATE &now,
              std::vector<IndexRow> *rows);
// The compiled code the design selects and computes with: its "$Formula",
// or select-all with the columns' names and formulas when it has none.
STATUS CodeFor(const ViewDesign &design, DHANDLE *compute);

} // namespace folio::collection

#endif
