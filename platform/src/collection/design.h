// What the collection engine reads of a view or folder note: its columns
// ("$ViewFormat"), its sort columns ("$Collation", else the sorted columns
// of the format), its merged selection code ("$Formula"), and how one
// column value becomes a sort key.
//
// Library internal to the collection family. Values are plain data; the
// key builders keep per-thread ICU collators.
#ifndef FOLIO_COLLECTION_DESIGN_H
#define FOLIO_COLLECTION_DESIGN_H

#include <string>
#include <string_view>
#include <vector>

#include "acl/enforce.h"
#include "folio/global.h"
#include "names/identity.h"
#include "storage/api.h"
#include "storage/database.h"

namespace folio::collection {

struct Column {
    std::string name; // internal name: the summary item of its value
    WORD flags1 = 0, flags2 = 0, extFlags = 0;
    std::string code;      // compiled formula code (may be empty)
    bool constant = false; // has a constant value (no summary item)
};

struct SortColumn {
    std::string name; // summary item
    bool descending = false;
    bool category = false;
    bool permuted = false; // a document goes under each of its values
    bool caseSensitive = false;
    bool accentSensitive = false;
};

struct ViewDesign {
    bool folder = false;
    WORD viewFlags = 0;
    std::vector<Column> columns;
    std::vector<SortColumn> sorts;
    std::string formula;              // merged selection code (bytes), empty: select every document
    std::vector<std::string> summary; // summary item names in entry order
    std::vector<WORD> totals;         // per summary item: the totals option (0: none)
    std::string title;
    // The stamp that changes whenever the design changes.
    std::string stamp;
    bool Hierarchy() const;
};

// Reads the design of a stored view note. ERR_VIX_NOT_VIEW for a note of
// another class; ERR_VIX_VIEW_FORMAT for a damaged format or collation.
STATUS ReadDesign(const storage::NoteRow &row, const std::vector<storage::StoredItem> &items,
                  ViewDesign *design);
// The parsed records of a "$ViewFormat" value (data after the type word).
STATUS ParseViewFormat(std::string_view value, WORD *viewFlags, std::vector<Column> *columns);
// The sort columns of a "$Collation" value (data after the type word).
STATUS ParseCollation(std::string_view value, std::vector<SortColumn> *sorts);

// A value split into single values (type word + data each); a list gives
// each entry, anything else itself. An empty value gives none.
std::vector<std::string> SingleValues(std::string_view value);

// Appends the key of one single value (or of none) under the column's rules.
// For a category column each "\"-level of a text ends at an offset recorded
// in *levels (the key length after it); otherwise *levels gets one offset.
// A text in a column that sorts without case ends with a tie-break (the
// levels of its collation key with case that the key without case lacks,
// and a 0 byte) unless tieBreak is false (the bytes every spelling of the
// text starts with).
void AppendKey(const SortColumn &column, std::string_view single, std::string *key,
               std::vector<size_t> *levels, bool tieBreak = true);

// Whether a find key value matches a column value: equal (or, with
// partial, a prefix) under the column's accent rule, with case counting
// exactly when the find is not caseInsensitive (the column's own case rule
// orders the rows and does not loosen a find that matches case).
bool KeyMatches(const SortColumn &column, std::string_view key, std::string_view value, bool partial,
                bool caseInsensitive);

// Where the key bytes AppendKey wrote for one column end, given where they
// start in a row's key; std::string::npos for bytes it did not write.
size_t KeyPartEnd(const SortColumn &column, std::string_view key, size_t at);

// The leading key bytes that every value a text key matches under looser
// rules than the column sorts by (a partial key, or a key compared without
// case in a column that sorts by case) starts its column's key bytes with:
// the kind byte, the category levels before the last "" when their bytes
// are known, then the primary level of the ICU collation key of the rest
// (ucol_getBound), inverted for a descending column. *complete is true when
// every character of the key is in them (the bytes then say a partial
// match at primary strength whole); a whole key then adds the level
// separator that ends the primary weights. False when nothing narrows the
// values (an empty key, or no collator).
bool LooseKey(const SortColumn &column, std::string_view key, bool caseInsensitive, bool partial,
              std::string *bytes, bool *complete);

// "$Flags" letters and "$TITLE" names of a stored note.
std::string ItemText(const std::vector<storage::StoredItem> &items, std::string_view name);
// The names of a title: "name|alias|..." or a text list, trimmed.
std::vector<std::string> TitleNames(const std::vector<storage::StoredItem> &items);
bool SameName(std::string_view a, std::string_view b);

// Loads a stored note for a reader of many notes: one deleted since it was
// listed, or one damaged note (listed among the damaged notes), answers 0
// with *skip set; any other failure is the answer.
STATUS LoadForReading(storage::Database &db, NOTEID id, storage::NoteRow *row,
                      std::vector<storage::StoredItem> *items, bool *skip);

// The user a handle acts for: its names list's user, else the process's
// identity. Private views and folders are that user's.
std::string UserOf(const storage::DbEntry &entry);

// fn(row, items) for each live note of the handle's database whose class
// has a bit of mask, in note-ID order, leaving out what the handle's user
// may not read and the private notes of other users; a status other than 0
// from fn ends the walk.
template <typename Fn> STATUS ForEachLiveNote(const storage::DbEntry &entry, WORD mask, Fn fn) {
    storage::Database &db = *entry.db;
    const std::string user = UserOf(entry);
    acl::Filter readable;
    STATUS status = acl::FilterFor(entry.access, &readable);
    // A file too damaged to tell its list is still walked, so that its
    // damage can be listed.
    const bool filtered = status == 0;
    if (status == ERR_FILE_CORRUPT)
        status = 0;
    std::vector<storage::NoteRow> rows;
    if (status == 0)
        status = db.LiveNotes(mask, -1, &rows);
    std::vector<storage::StoredItem> items;
    for (size_t i = 0; status == 0 && i < rows.size(); ++i) {
        if (filtered && readable.Hides(rows[i].id, rows[i].noteClass))
            continue;
        bool skip = false;
        items.clear();
        status = LoadForReading(db, rows[i].id, &rows[i], &items, &skip);
        if (status == 0 && !skip && acl::ShowsPrivate(rows[i].noteClass, items, user))
            status = fn(rows[i], items);
    }
    return status;
}

} // namespace folio::collection

#endif
