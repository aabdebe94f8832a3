// The stored index of a view or folder: one row per place a document takes
// in the collection (a document with several values in a categorised or
// "separate multiple values" column takes several), kept in the view's
// database file. A build writes the rows in key order, so reading a
// collection is one scan in rowid order (the few rows updates appended since
// are sorted and merged in). Tables, made on first use:
//   vix_index      id, view (note ID), source (the entry database: its ID
//                  for the view's own file, else its ID, device, inode
//                  and path, see SourceKey),
//                  design (stamp of the view note, and for another
//                  file's index the stamp of the user's rights there),
//                  applied (change
//                  sequence of the entry database the rows reflect), built,
//                  rowcount, entries (its places; -1: not counted)
//   vix_rows_<id>  one table per index: rowid; key (collation keys of the
//                  sorted columns, then the note ID; unique by
//                  construction; indexed, for pages read by key); note
//                  (indexed); class; unid; parent
//                  (UNID from "$REF" or null; indexed, as unid is); meta (sort values and
//                  category levels); summary (ITEM_TABLE)
//   vix_cats_<id>  one table per index: per category (key bytes to the end
//                  of its level, and level) the places below it (each
//                  counted in its thread's main row's categories), those
//                  directly in it, its subcategories directly below and
//                  all below, per totalled column its total, and the main
//                  documents' places below it; kept with the places
//   vix_places_<id> one table per index: per document entry its place in
//                  collection order (see PlacedRow), its row (indexed) and
//                  level
//   vix_ranks_<id> one table per index: the entries (categories and
//                  places) counted in a tree, for positions (ReadSiblings)
//   vix_threads_<id> one table per index: per place with responses below
//                  it, how many are below it and how many directly
//                  (ReadThread); kept with the places
// The entry database's change sequence (storage/changes.h) tells which
// notes to look at again; a change of the view note's design rebuilds.
//
// Library internal to the collection family; used by one thread at a time
// per call, no state between calls but a handle's ReadContext.
#ifndef FOLIO_COLLECTION_INDEX_H
#define FOLIO_COLLECTION_INDEX_H

#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "collection/design.h"
#include "folio/global.h"
#include "folio/vix.h"
#include "storage/database.h"

namespace folio::acl {
class Access;
}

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

// Rows live in a store shared by the row lists of one index: an update
// copies the list of pointers and adds only the rows of the notes that
// changed, so no row is copied or touched for it. A store frees its rows
// when the last list sharing it goes; rows an update replaced stay in it
// until then (a merge starts a new store once they outnumber the listed).
using RowPtr = const IndexRow *;

class RowList {
public:
    RowList() : store_(std::make_shared<Store>()) {}
    // A list of rows made elsewhere (a reading fills a deque of its own,
    // with no lock taken for each row), in their order; the store takes
    // the deque over, so no row is moved or copied.
    explicit RowList(std::deque<IndexRow> rows) : RowList() {
        store_->rows = std::move(rows);
        order_.reserve(store_->rows.size());
        for (const IndexRow &row : store_->rows)
            order_.push_back(&row);
    }
    // An empty list whose rows go into (and may come from) other's store.
    static RowList Sharing(const RowList &other) {
        RowList list;
        list.store_ = other.store_;
        return list;
    }
    // Keeps the row in the store (not yet listed); the pointer lives as
    // long as the store.
    RowPtr Add(IndexRow row) {
        std::lock_guard<std::mutex> hold(store_->mutex);
        store_->rows.push_back(std::move(row));
        return &store_->rows.back();
    }
    size_t Stored() const {
        std::lock_guard<std::mutex> hold(store_->mutex);
        return store_->rows.size();
    }
    bool SameStore(const RowList &other) const { return store_ == other.store_; }

    std::vector<RowPtr> &Order() { return order_; }
    const std::vector<RowPtr> &Order() const { return order_; }
    void push_back(RowPtr row) { order_.push_back(row); }
    void reserve(size_t n) { order_.reserve(n); }
    size_t size() const { return order_.size(); }
    bool empty() const { return order_.empty(); }
    RowPtr operator[](size_t i) const { return order_[i]; }
    std::vector<RowPtr>::const_iterator begin() const { return order_.begin(); }
    std::vector<RowPtr>::const_iterator end() const { return order_.end(); }

private:
    struct Store {
        Store();
        ~Store();
        Store(const Store &) = delete;
        Store &operator=(const Store &) = delete;
        std::mutex mutex;
        std::deque<IndexRow> rows; // a deque keeps its elements in place
    };
    std::shared_ptr<Store> store_;
    std::vector<RowPtr> order_;
};

// Row stores alive in the process (exported for the tests, which check
// that the handles of one index share one reading of its rows).
FOLIO_API size_t LiveRowStores();

// A build of a view whose responses hang under their parents writes its
// places, the figures of its threads and its counted tree from the rows it
// holds; a folder's build writes its rows, then reads them back to place
// them. The tests make every build read them back, to compare the tables
// the two write; answers the setting it replaces.
FOLIO_API bool SetPlacesReadBack(bool readBack);

// What an update changed in the rows of the last reading (from): the rows
// it dropped and the rows it added, each in key order.
struct RowChange {
    std::shared_ptr<const RowList> from;
    std::vector<RowPtr> removed, added;
};

struct IndexInfo {
    int64_t applied = 0;
    TIMEDATE built{};
};

// An entry of the collection as the stored index keeps it in collection
// order: its place (a main document's key; a response's, its parent's
// place followed by its own key), its response level (0 for a main
// document) and its row.
struct PlacedRow {
    std::string place;
    uint32_t level = 0;
    IndexRow row;
};

// The responses below a document's place in the stored index, from the
// figures of its thread (every document's: the caller filters for its
// user): how many lie below it and how many directly below, as the places
// count them; 0 and 0 for a place without responses. AtDepth gives them as
// the tree shows them at a depth: responses past its deepest level follow
// their parent there. One row read. Figures that cannot be right (no
// response directly below, or more directly below than below) answer
// ERR_VIX_INDEX_DAMAGED (and the next open builds the index again); other
// statuses as ReadKeyPage's.
struct ThreadFigures {
    uint64_t descendants = 0, children = 0;
    ThreadFigures AtDepth(uint32_t depth) const {
        if (depth + 1 >= MAXTUMBLERLEVELS)
            return ThreadFigures();
        if (depth + 2 == MAXTUMBLERLEVELS)
            return {descendants, descendants};
        return *this;
    }
};

// What a handle keeps between its reads of one index's tables (ReadKeyPage,
// ReadSiblings, ReadOrderPage, ReadOrderBack, ReadOrderAnchor take it; may
// be null): the statements those reads use, kept prepared on the view
// database's main connection by their text (each reset after its call),
// and the counted tree's entries per depth in the state they were read in.
// Used under that database's mutex, by one thread at a time; it finalises
// its statements when it goes, which must be before the database does (a
// handle holds both).
// The counted tree of positions: a node that counts more than kRankWidth
// children splits; nodes a build makes hold kRankFill, leaving room for
// inserts. Narrow nodes keep a rank's reading short: the nodes above the
// first level stay in a handle's memory (ReadContext), and a rank reads
// the entries of one node of the first level.
constexpr int64_t kRankWidth = 64;
constexpr size_t kRankFill = 48;

// A node of the counted tree of positions: the lead (rank key) of its
// first entry, how many entries it counts and how many children it has.
struct RankNode {
    std::string lead;
    int64_t count = 0, width = 0;
};

class ReadContext {
public:
    explicit ReadContext(storage::Database &viewDb);
    ~ReadContext();
    ReadContext(const ReadContext &) = delete;
    ReadContext &operator=(const ReadContext &) = delete;

    // The statement kept for sql on conn, prepared now when it is not kept
    // yet (null, with the SQLite code in *rc, when it cannot be); null
    // with SQLITE_OK when the kept one is in use (the caller prepares its
    // own then).
    sqlite3_stmt *Take(sqlite3 *conn, const std::string &sql, int *rc);

    // The kept statements serve index ix as built at `built`: those kept
    // for another index or build (a rebuild made its tables anew) are
    // finalised. Called under the database's mutex, with none of them in
    // use.
    void Serve(int64_t ix, const TIMEDATE &built);
    // Finalises every kept statement (the handle's snapshot changed);
    // takes the database's mutex.
    void Forget();
    // How many statements are kept (for the tests).
    size_t Kept() const { return kept_.size(); }

    // The counted tree's entries at each depth (up to the first depth
    // without any) in the index state `figured`, when `counted`.
    bool counted = false;
    IndexInfo figured;
    std::vector<uint64_t> depths;
    // The rows of the last page ReadOrderPage read, kept for the room of
    // their strings: the next page is read into them.
    std::vector<PlacedRow> pageRows;
    std::vector<ThreadFigures> pageThreads;
    // The children of the counted tree's nodes above its first level, by
    // level and lead, as read in the index state `rankedState` (when
    // `ranked`): about one node per 190 entries of the view.
    bool ranked = false;
    IndexInfo rankedState;
    std::map<std::pair<int64_t, std::string>, std::vector<RankNode>> rankNodes;
    // The leads of the nodes of level 1 whose entries were read whole and
    // checked in that state.
    std::set<std::string> rankLeaves;

private:
    void Finalise();

    storage::Database &db_;
    sqlite3 *conn_ = nullptr;
    std::unordered_map<std::string, sqlite3_stmt *> kept_;
    int64_t servedIx_ = 0;
    TIMEDATE servedBuilt_{};
};

// Brings the index up to date as the open flags ask (OPEN_REBUILD_INDEX,
// OPEN_NOUPDATE, OPEN_DO_NOT_CREATE) and gives its rows in key order. The
// rows of the last reading of each index stay in memory while a snapshot
// holds them; the next reading takes them and applies only the changes,
// when the stored index is still the one they were read from. change (may
// be null) gets what changed when the rows are those of the last reading
// with the changes applied; its `from` stays null otherwise. An index over
// another file than the view's keeps rows only of the documents the user of
// dataAccess (the data handle's) may read, and is made again whenever what
// that user may read there changes other than through the documents; it is
// kept in the view's file only when keepRows (acl::MayKeepRows), else made
// for this reading alone and not written.
//
// readingBelow: a stored index that holds this many entries or more (its
// places, as `entries` of vix_index counts them) once it is up to date is
// not read: *rows stays null and *entries (may be null) gets its count; the
// caller reads it from its tables. A build still makes every row once, to
// sort them.
STATUS SyncAndLoad(storage::Database &viewDb, storage::Database &dataDb,
                   const std::shared_ptr<acl::Access> &dataAccess, NOTEID viewID, const ViewDesign &design,
                   WORD openFlags, std::shared_ptr<const RowList> *rows, IndexInfo *info, RowChange *change,
                   bool keepRows = true, uint64_t readingBelow = UINT64_MAX, uint64_t *entries = nullptr);

// What the stored index holds, counted from its tables (every document's:
// the caller answers for its user): its categories and the documents it
// shows (each once, whatever places it takes). Statuses as ReadKeyPage's.
STATUS ReadStoredCounts(storage::Database &viewDb, storage::Database &dataDb, NOTEID viewID,
                        const ViewDesign &design, uint64_t *categories, uint64_t *documents, IndexInfo *info);

// Takes the stored index's design stamp, so that the next open or update
// builds it again: for damage a reader finds in figures no single read
// answers for (a counted tree short of the index's places).
void ForgetStoredIndex(storage::Database &viewDb, storage::Database &dataDb, NOTEID viewID,
                       const ViewDesign &design);

// The first row in key order of each of the notes (in their order) in the
// stored index: (*found)[i] says whether notes[i] has one, and rows holds
// those found, in the same order. Each row is checked as ReadKeyPage
// checks its rows. Statuses as ReadKeyPage's.
STATUS ReadNoteRows(storage::Database &viewDb, storage::Database &dataDb, NOTEID viewID,
                    const ViewDesign &design, const std::vector<NOTEID> &notes, std::deque<IndexRow> *rows,
                    std::vector<bool> *found, IndexInfo *info);

// A page of the stored index, read through its index by key without the
// rest of its rows: up to limit rows from the key `from` on (at it when
// inclusive, else after it), in key order, each checked as a whole reading
// checks it (ERR_VIX_INDEX_DAMAGED for one that fails: the next open builds
// the index again). The rows are the index's as stored, every document's:
// the caller filters them for its user. ERR_NO_COLLECTION when the view has
// no stored index of this design over dataDb (an open makes it). info (may
// be null) gets the state of the index the page was read from. mains (may
// be null) gets, per row, whether the collection shows it as a main
// document (its key is a place of its own: not a response under a parent).
STATUS ReadKeyPage(storage::Database &viewDb, storage::Database &dataDb, NOTEID viewID,
                   const ViewDesign &design, std::string_view from, bool inclusive, size_t limit,
                   std::vector<IndexRow> *rows, IndexInfo *info, ReadContext *context = nullptr,
                   std::vector<bool> *mains = nullptr);

// The least string after every one that starts with prefix (empty when
// there is none).
std::string PastPrefix(std::string prefix);

// A page of the stored index in collection order (documents only; their
// categories are in the category table): up to limit entries from the place
// `from` on (at it when inclusive, else after it), read through the places
// without the rest of the index and checked as ReadKeyPage checks its rows
// (and each place against its row's key). Statuses as ReadKeyPage's.
STATUS ReadPlacePage(storage::Database &viewDb, storage::Database &dataDb, NOTEID viewID,
                     const ViewDesign &design, std::string_view from, bool inclusive, size_t limit,
                     std::vector<PlacedRow> *rows, IndexInfo *info);

// The siblings of an entry in the stored index, from its counted tree of
// positions (every document's entries: the caller filters for its user):
// the entries at depth (their level in the tree, 0 at the top) below the
// entry whose place (a category's key bytes to the end of its level, or a
// document's place) is parent (empty: the top). count: how many; ordinal:
// how many of them come before place (when place is given); found and
// place: the one k come before, when there is one. Each costs O(log n)
// pages. Figures that do not add up answer ERR_VIX_INDEX_DAMAGED (and the
// next open builds the index again); other statuses as ReadKeyPage's.
struct Siblings {
    uint64_t count = 0, ordinal = 0;
    bool found = false;
    std::string place;
};
STATUS ReadSiblings(storage::Database &viewDb, storage::Database &dataDb, NOTEID viewID,
                    const ViewDesign &design, uint32_t depth, std::string_view parent, std::string_view place,
                    uint64_t k, Siblings *out, IndexInfo *info, ReadContext *context = nullptr);

// The figures of a thread (see ThreadFigures above).
STATUS ReadThread(storage::Database &viewDb, storage::Database &dataDb, NOTEID viewID,
                  const ViewDesign &design, std::string_view place, ThreadFigures *out, IndexInfo *info,
                  ReadContext *context = nullptr);

// An entry of the collection in collection order, a category or a
// document, as the stored index keeps it (see ReadOrderPage).
struct OrderEntry {
    std::string place; // a category's key bytes to the end of its level, or a document's place
    bool category = false;
    uint32_t depth = 0; // its level in the tree (0 at the top)
    // A category's figures: the places below it, those directly in it, its
    // subcategories directly below and all below.
    uint64_t places = 0, direct = 0, kids = 0, cats = 0;
    // A document's entry (its place is `place` above, not repeated here);
    // for a category the first document below it, whose row names it (its
    // level's value).
    PlacedRow doc;
    // A document's responses as the tree shows them at its depth, and its
    // indent (0 for a main document; for a response its levels below its
    // main document, those past the deepest level sharing the indent of
    // the entries they follow there).
    ThreadFigures thread;
    uint32_t indent = 0;
};

// A page of the collection in collection order, categories and documents
// together: up to limit entries from the place `from` on (at it when
// inclusive, else after it), read through the places and the categories
// without the rest of the index, in one read transaction, each row checked
// as ReadPlacePage checks it. A category no document below names is damage
// (ERR_VIX_INDEX_DAMAGED; the next open builds the index again). Other
// statuses as ReadKeyPage's. entries is resized to the page (empty on a
// failure); the entries it held are made over, their strings' room used
// again.
STATUS ReadOrderPage(storage::Database &viewDb, storage::Database &dataDb, NOTEID viewID,
                     const ViewDesign &design, std::string_view from, bool inclusive, size_t limit,
                     std::vector<OrderEntry> *entries, IndexInfo *info, ReadContext *context = nullptr);

// The place of the entry `back` entries before the place `from` in
// collection order, or of the first entry when there are fewer (empty when
// none comes before `from`).
STATUS ReadOrderBack(storage::Database &viewDb, storage::Database &dataDb, NOTEID viewID,
                     const ViewDesign &design, std::string_view from, size_t back, std::string *place,
                     IndexInfo *info, ReadContext *context = nullptr);

// An entry with where it stands in the collection, from the counted tree
// and the categories (see ReadOrderAnchor).
struct OrderAnchor {
    OrderEntry entry;
    uint64_t index = 0;               // entries before it in collection order
    std::vector<uint32_t> ordinals;   // per level down to its own: the ordinal among its siblings (from 1)
    std::vector<uint64_t> children;   // per level down to its own: how many children the entry above has
    std::vector<uint64_t> subcats;    // the same, how many of them are categories (level 0: 1 when any)
    std::vector<std::string> parents; // per level above its own: the category's place
};

// The entry at place (a category's or a document's) and where it stands,
// in one read transaction: O(depth²·log n) pages. ERR_UNID_NOT_FOUND when
// the index has no entry there; other statuses as ReadOrderPage's.
STATUS ReadOrderAnchor(storage::Database &viewDb, storage::Database &dataDb, NOTEID viewID,
                       const ViewDesign &design, std::string_view place, OrderAnchor *anchor, IndexInfo *info,
                       ReadContext *context = nullptr);

// Drops the stored indexes of the file whose view note is gone or a
// deletion stub, and row tables no index names (compaction runs it before
// the copy); with damaged (the file has damaged pages), also every index
// whose tables cannot be read whole, unread.
STATUS SweepIndexes(storage::Database &db, bool damaged = false);

// Encodes and decodes the meta column.
std::string EncodeMeta(const IndexRow &row);
bool DecodeMeta(std::string_view meta, IndexRow *row);

// The checksum a stored row carries: every column, each with its length,
// so a row changed, cut or moved into another's place shows (exported for
// the tests, which forge rows the checksum passes).
FOLIO_API uint32_t RowSum(std::string_view key, int64_t note, int64_t noteClass, std::string_view unid,
                          std::string_view parent, bool hasParent, std::string_view meta,
                          std::string_view summary);

// Whether a summary buffer (ITEM_TABLE) holds together: its length word is
// its size, its items' names and values fill it exactly and each value is
// well formed.
bool SummaryHolds(std::string_view summary);

// Bounds of one view: a document takes at most kMaxPlaces places (the
// product of its multi-value columns' values is cut there; a response takes
// one entry under each place of its thread's main document). A view that a
// handle reads whole (its rows made a reading in memory) holds at most
// kMaxViewEntries entries (every place, a response's under each place of
// its parent) and kMaxViewBytes bytes of keys and summaries; a build or
// update whose index would be read whole answers ERR_VIX_TOO_MANY_ENTRIES
// past them, before it makes the rows of the notes that take several
// places (those take the time and the memory), or the entries past the
// rows. An index that no reading holds (one the tables serve alone, at or
// past the handle's threshold of a whole reading) is not bounded by them.
constexpr size_t kMaxPlaces = 1024;
constexpr size_t kMaxViewEntries = 1000000;
constexpr size_t kMaxViewBytes = size_t(512) << 20;

// A build holds its rows in memory up to this many bytes (as RowBudget
// counts a row: the row, its summary and its sort values); past it they go
// in batches into a table of their own on the view database's connection,
// in its temporary store (files, not memory), and SQLite's sort writes them
// into the index in key order. SetBuildWorkingSet changes it (the tests
// lower it) and answers the setting it replaces.
constexpr size_t kBuildWorkingSet = size_t(64) << 20;
FOLIO_API size_t SetBuildWorkingSet(size_t bytes);
// Builds that went past the working set (the tests check that a lowered
// setting is taken).
FOLIO_API size_t SpilledBuilds();

// What a build or update may still add.
struct RowBudget {
    size_t entries = kMaxViewEntries;
    size_t bytes = kMaxViewBytes;
    // Whether anything is refused (a budget of SIZE_MAX for both is none).
    bool Bounded() const { return entries != SIZE_MAX || bytes != SIZE_MAX; }
};

// A note's places in a view before their rows exist: its row without key,
// sort values and category levels, and the values each sort column offers.
struct Places {
    IndexRow base;
    std::vector<std::vector<std::string>> choices;
    size_t count = 0; // 0: the view does not select the note
};

// The places of one stored note under the design (none when the view does
// not select it). compute is a context of the design's code (see CodeFor).
// The places are taken from budget (ERR_VIX_TOO_MANY_ENTRIES, and no place,
// when they do not fit).
STATUS PlacesOf(const ViewDesign &design, DHANDLE compute, const storage::NoteRow &row,
                const std::vector<storage::StoredItem> &items, const TIMEDATE &now, RowBudget *budget,
                Places *places);
// Appends the rows of the places, one per key.
void MakeRows(const ViewDesign &design, Places places, std::deque<IndexRow> *rows);
// The compiled code the design selects and computes with: its "$Formula",
// or select-all with the columns' names and formulas when it has none.
STATUS CodeFor(const ViewDesign &design, DHANDLE *compute);

} // namespace folio::collection

#endif
